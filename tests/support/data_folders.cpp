/*
 * Points the file layer at a test's own folders through environment variables, reads data back
 * through that layer, and returns the asset caches, backends and search folders to their defaults
 * afterwards.
 */
#include "tests/support/data_folders.h"

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/shape.h"
#include "assets/tex.h"

#include <cstdlib>
#include <filesystem>

void test_use_data_folders(const std::string &data_dir, const std::string &home_dir)
{
    std::filesystem::create_directories(data_dir);
    std::filesystem::create_directories(home_dir);
    setenv("QL_HOME", data_dir.c_str(), 1);
    setenv("XDG_DATA_HOME", home_dir.c_str(), 1);
    // Must come after both setenv calls, because the search folders are rebuilt from those
    // variables.
    fs_reset_for_test();
}

bool test_read_data(const char *name, std::string *out)
{
    out->clear();
    Stream *s = fs_fopen(name, "rb");
    if (!s)
        return false;
    char piece[4096];
    int n;
    while ((n = fs_read(s, piece, sizeof piece)) > 0)
        out->append(piece, (size_t)n);
    fs_fclose(s);
    return true;
}

void test_free_assets(void)
{
    model_free_all();
    model_record_reset();
    model_set_backend(nullptr);
    tex_free_all();
    tex_record_reset();
    tex_set_backend(nullptr);
    shape_free_all();
    fs_reset_for_test();
}
