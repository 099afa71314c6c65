// The hash the game computes for a sample track of the built data, for tests that
// give it to the test race server. Header only; calls track loading (the terrain
// library and above), which every test that includes this links.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/tex.h"
#include "terrain/track.h"
#include "terrain/track_load.h"
#include "tests/support/paths.h"

// Loads the track folder with the recording backends and frees it again.
inline void sample_track_hash(const char *folder, uint8_t out[20])
{
    setenv("QL_HOME", test_data_dir().c_str(), 1);
    setenv("XDG_DATA_HOME", test_temp_dir("track-hash").c_str(), 1);
    fs_reset_for_test();
    tex_set_backend(&tex_backend_record);
    model_set_backend(&model_backend_record);
    track_dir = folder;
    ASSERT_EQ(track_load(), 1);
    std::memcpy(out, track_hash, 20);
    track_free();
    track_dir = nullptr;
    model_free_all();
    tex_free_all();
    model_record_reset();
    tex_record_reset();
    tex_set_backend(nullptr);
    model_set_backend(nullptr);
}
