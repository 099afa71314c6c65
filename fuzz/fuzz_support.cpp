// The fuzz targets' temporary folders and the small fixture track they load.
#include "fuzz/fuzz.h"

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "terrain/terrain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Set once by fuzz_init; an empty root means it hasn't run. data_dir ends in a slash and home_dir
// doesn't, which the path building below relies on.
std::string root, data_dir, home_dir;

// The error_code form keeps a failed removal from throwing inside an exit handler, which would end
// the process abnormally.
void remove_root(void)
{
    std::error_code ec;
    if (!root.empty())
        std::filesystem::remove_all(root, ec);
}

// Makes the parent folders first, so a name like "fztrack/tilemap" needs no preparation. An
// existing file is replaced; one that can't be opened is silently left out.
void write_file(const std::string &path, const void *data, size_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    // An empty input may come with a null pointer, so fwrite is skipped, but the file is still
    // created.
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void write_text(const std::string &path, const std::string &text)
{
    write_file(path, text.data(), text.size());
}

// A binary PPM with every byte 0x60: ppm(2) is an 11-byte header and 2 * 2 * 3 = 12 bytes of
// pixels.
std::string ppm(int side)
{
    return "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n" +
           std::string((size_t)side * side * 3, '\x60');
}

} // namespace

void fuzz_init(void)
{
    if (!root.empty())
        return;
    char tmpl[] = "/tmp/quellix-fuzz-XXXXXX";
    const char *made = mkdtemp(tmpl);
    if (!made)
        std::abort();
    root = made;
    data_dir = root + "/data/";
    home_dir = root + "/home";
    std::filesystem::create_directories(data_dir);
    std::filesystem::create_directories(home_dir);
    // Registered after the path strings were constructed, so at exit it runs before they are
    // destroyed.
    std::atexit(remove_root);
    // The folders are put in the environment before the reset below, so a lookup after it finds
    // the temporary ones.
    setenv("QL_HOME", data_dir.c_str(), 1);
    setenv("XDG_DATA_HOME", home_dir.c_str(), 1);
    setenv("KOBL_LOGFILE", "/dev/null", 1);
    fs_reset_for_test();
    // The level-of-detail values are computed from heights already read and checked,
    // and would take most of each input's time: leave them out.
    terrain_hooks.compute_lod = nullptr;
    tex_set_backend(&tex_backend_record);
    model_set_backend(&model_backend_record);
    // Images and shapes the fixture track names.
    const char *names[] = {"dirt", "grass", "tree", "bale", "w0", "w1", "w2", "w3", "w4",
                           "b0", "b1", "b2", "b3", "still", "wave"};
    for (const char *n : names)
        write_text(data_dir + "fzassets/" + n + ".ppm", ppm(2));
    write_text(data_dir + "fzassets/bale.shp", "1 0 1 0 1 1 2500 250");
    write_text(data_dir + "fzassets/tree.shp", "2 0 1 0 1 1 2500 250 0 3 0 1 1 2500 250");
}

const char *fuzz_data_dir(void)
{
    return data_dir.c_str();
}

void fuzz_write(const char *name, const uint8_t *data, size_t size)
{
    write_file(data_dir + name, data, size);
}

void fuzz_write_home(const char *name, const uint8_t *data, size_t size)
{
    write_file(home_dir + "/Quellix/" + name, data, size);
}

void fuzz_fixture_track(const char *to)
{
    std::string dir = data_dir + to + "/";
    // An existing desc marks the folder as done. A later call therefore doesn't put back files
    // that a target has replaced since.
    if (std::filesystem::exists(dir + "desc"))
        return;
    std::string tilemap;
    // 4096 bytes alternating 0 and 1, matching the two tiles that tileinfo adds.
    for (int k = 0; k < 64 * 64; k++)
        tilemap.push_back((char)(k % 2));
    const std::pair<const char *, std::string> files[] = {
        {"desc", "Fuzz Fixture\n"},
        {"terrain.hf", "6 1 0 10\n"},
        {"shading.ppm", ppm(129)},
        {"texturelist", "@fzassets/dirt.ppm\n@fzassets/grass.ppm\n"},
        {"tilemap", tilemap},
        {"tileinfo", "texture @fzassets/dirt.ppm\naddtile\ntexture @fzassets/grass.ppm\naddtile\n"},
        {"timing_gates", "startinggate:\n[ 50 0 60 ] 0\n[ 54 0 60 ] 0\ncheckpoints:\n"
                         "10 [ 20 0 20 ] [ 0 0 -1 ]\n10 [ 80 0 20 ] [ 1 0 0 ]\n10 [ 80 0 80 ] [ 0 0 1 ]\n"
                         "firstlap:\n0 1 2\nnormallap:\n0 1 2\n"},
        {"statues", "[ 10 0 10 ] 0 @fzassets/bale.km @fzassets/bale.ppm @fzassets/bale.shp\n"
                    "[ 14 0 10 ] 4 @fzassets/tree.km @fzassets/tree.ppm @fzassets/tree.shp\n"},
        {"billboards", "[ 30 0 30 ] 6 0.5 @fzassets/tree.ppm\n"},
        {"flaggers", "[ 1 0 1 ] [ 9 0 1 ] 6 0.5 2 @fzassets/w0.ppm @fzassets/w1.ppm @fzassets/w2.ppm "
                     "@fzassets/w3.ppm @fzassets/w4.ppm\n"
                     "[ 5 0 5 ] 3 1 @fzassets/b0.ppm @fzassets/b1.ppm @fzassets/b2.ppm @fzassets/b3.ppm\n"},
        {"lighting", "sun_vector [ 0 1 0 ]\n"},
        {"decals", "[ 10 20 ] 0.5 4 0.5 @fzassets/dirt.ppm\n"},
    };
    for (const auto &f : files)
        write_text(dir + f.first, f.second);
}

void fuzz_reset_caches(void)
{
    // Both caches are emptied before the recorders are reset, so anything recorded during the
    // freeing is cleared as well.
    model_free_all();
    tex_free_all();
    tex_record_reset();
    model_record_reset();
    shape_free_all();
    msg_reset();
}
