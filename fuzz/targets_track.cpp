// The files of a track folder: each target replaces one file of a small valid track
// with its input and loads the whole track as the game does.
#include "fuzz/fuzz.h"
#include "fuzz/fuzz_targets.h"

#include "terrain/track.h"
#include "terrain/track_load.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const char *const kTrack = "fztrack";

int load_with(const char *file, const uint8_t *data, size_t size)
{
    fuzz_fixture_track(kTrack);
    std::string path = std::string(fuzz_data_dir()) + kTrack + "/" + file;
    std::string saved;
    bool existed = std::filesystem::exists(path);
    if (existed) {
        std::ifstream in(path, std::ios::binary);
        saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fuzz_write((std::string(kTrack) + "/" + file).c_str(), data, size);
    track_dir = kTrack;
    track_load();
    track_free();
    track_dir = nullptr;
    if (existed)
        fuzz_write((std::string(kTrack) + "/" + file).c_str(), (const uint8_t *)saved.data(), saved.size());
    else
        std::remove(path.c_str());
    fuzz_reset_caches();
    return 0;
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
TRACK_TARGET(fuzz_shading, "shading.ppm")
