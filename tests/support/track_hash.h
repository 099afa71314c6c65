// A sample track of the built data loaded as the game loads it, and its hash for
// tests that give it to the test race server. Header only; calls track loading (the terrain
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
#include "tests/support/data_folders.h"
#include "tests/support/paths.h"

// Loads a sample track of the built data with the recording backends (a home folder
// of its own under the test's temporary folder), hands it to use while the track's
// globals hold it, and frees it and every asset again; track_load's answer.
template <typename F>
int with_sample_track(const char *folder, const char *home, F &&use)
{
    setenv("QL_HOME", test_data_dir().c_str(), 1);
    setenv("XDG_DATA_HOME", test_temp_dir(home).c_str(), 1);
    fs_reset_for_test();
    tex_set_backend(&tex_backend_record);
    model_set_backend(&model_backend_record);
    track_dir = folder;
    int loaded = track_load();
    if (loaded == 1)
        use();
    track_free();
    track_dir = nullptr;
    test_free_assets();
    return loaded;
}

// The hash of a sample track, as the game computes it.
inline void sample_track_hash(const char *folder, uint8_t out[20])
{
    ASSERT_EQ(with_sample_track(folder, "track-hash", [&] { std::memcpy(out, track_hash, 20); }), 1);
}
