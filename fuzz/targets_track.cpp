// The files of a track folder: each target replaces one file of a small valid track
// with its input and loads the whole track as the game does. The shading target also
// gives the terrain the depth its image claims.
#include "fuzz/fuzz.h"
#include "fuzz/fuzz_targets.h"

#include "assets/img.h"
#include "assets/img_source.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_load.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const char *const kTrack = "fztrack";
const char *const kTerrainHeader = "6 1 0 10\n";

std::string path_of(const char *file)
{
    return std::string(fuzz_data_dir()) + kTrack + "/" + file;
}

void put(const char *file, const uint8_t *data, size_t size)
{
    fuzz_write((std::string(kTrack) + "/" + file).c_str(), data, size);
}

// Loads the fixture track with one file replaced by the input, and with "terrain.hf"
// replaced by terrain_header when that is given; then puts the files back.
int load_with(const char *file, const uint8_t *data, size_t size, const char *terrain_header = nullptr)
{
    fuzz_fixture_track(kTrack);
    std::string path = path_of(file);
    std::string saved;
    bool existed = std::filesystem::exists(path);
    if (existed) {
        std::ifstream in(path, std::ios::binary);
        saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    put(file, data, size);
    if (terrain_header)
        put("terrain.hf", (const uint8_t *)terrain_header, std::strlen(terrain_header));
    track_dir = kTrack;
    track_load();
    track_free();
    track_dir = nullptr;
    if (terrain_header)
        put("terrain.hf", (const uint8_t *)kTerrainHeader, std::strlen(kTerrainHeader));
    if (existed)
        put(file, (const uint8_t *)saved.data(), saved.size());
    else
        std::remove(path.c_str());
    fuzz_reset_caches();
    return 0;
}

// The header of a field whose side the shading image claims (2^(n+1) + 1 for a depth n
// the terrain takes), else the fixture's own: a shading that claims any field meets a
// terrain that asks for that field, so a short body over a deep header is reached.
std::string terrain_header_for_shading(const uint8_t *data, size_t size)
{
    ImgMemory mem;
    ImgSource src;
    img_source_memory(&src, &mem, data, size);
    char token[16];
    int32_t w = 0, h = 0;
    if (img_read_token(&src, token) && img_src_header_number(&src, &w) && img_src_header_number(&src, &h) &&
        w == h)
        for (int n = TERRAIN_MIN_DEPTH; n <= TERRAIN_MAX_DEPTH; n++)
            if (w == (2 << n) + 1)
                return std::to_string(n) + " 1 0 10\n";
    return kTerrainHeader;
}

} // namespace

#define TRACK_TARGET(fn, file) \
    int fn(const uint8_t *data, size_t size) { return load_with(file, data, size); }

TRACK_TARGET(fuzz_terrain_hf, "terrain.hf")
TRACK_TARGET(fuzz_tilemap, "tilemap")
TRACK_TARGET(fuzz_tileinfo, "tileinfo")
TRACK_TARGET(fuzz_texturelist, "texturelist")
TRACK_TARGET(fuzz_decals, "decals")
TRACK_TARGET(fuzz_statues, "statues")
TRACK_TARGET(fuzz_billboards, "billboards")
TRACK_TARGET(fuzz_timing_gates, "timing_gates")
TRACK_TARGET(fuzz_flaggers, "flaggers")
TRACK_TARGET(fuzz_lighting, "lighting")
TRACK_TARGET(fuzz_shadows, "shadows.pgm")
int fuzz_shading(const uint8_t *data, size_t size)
{
    std::string header = terrain_header_for_shading(data, size);
    return load_with("shading.ppm", data, size, header.c_str());
}
