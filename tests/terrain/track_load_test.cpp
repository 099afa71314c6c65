// Loading and freeing whole tracks: the order of the objects, flaggers, the track
// hash over a fixture folder, failures, and the sample tracks of the data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/ripemd160.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_load.h"
#include "terrain/track_objects.h"
#include "tests/support/files.h"
#include "tests/support/data_folders.h"
#include "tests/support/paths.h"

namespace {

// Shared by the suite and set once in SetUpTestSuite. data_dir ends with a slash and home_dir does
// not, so a track folder is data_dir + track with no separator between.
std::string root, data_dir, home_dir;

std::string ppm(int side)
{
    return "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n" +
           std::string((size_t)side * side * 3, '\x60');
}

// The files of a small track folder, by name; written as loose files.
struct Fixture {
    std::vector<std::pair<std::string, std::string>> files;
    // The files agree with each other: the 64 x 64 bytes of the tile map use tiles 0 and 1, the
    // two that tileinfo defines, and the three checkpoints bound the numbers in flaggers. The
    // tests count on these figures, so a change here moves their expected indices.
    Fixture()
    {
        std::string tilemap;
        for (int k = 0; k < 64 * 64; k++)
            tilemap.push_back((char)(k % 2));
        files = {
            {"terrain.hf", "6 1 0 10\n"},
            {"shading.ppm", ppm(129)},
            {"texturelist", "@assets/dirt.ppm\n@assets/grass.ppm\n"},
            {"tilemap", tilemap},
            {"tileinfo", "texture @assets/dirt.ppm\naddtile\ntexture @assets/grass.ppm\naddtile\n"},
            {"timing_gates", "startinggate:\n[ 50 0 60 ] 0\n[ 54 0 60 ] 0\ncheckpoints:\n"
                             "10 [ 20 0 20 ] [ 0 0 -1 ]\n10 [ 80 0 20 ] [ 1 0 0 ]\n10 [ 80 0 80 ] [ 0 0 1 ]\n"
                             "firstlap:\n0 1 2\nnormallap:\n0 1 2\n"},
            {"statues", "[ 10 0 10 ] 0 @assets/bale.km @assets/bale.ppm @assets/bale.shp\n"
                        "[ 12 0 10 ] 0 @assets/bale.km @assets/bale.ppm @assets/bale.shp\n"
                        "[ 14 0 10 ] 4 @assets/tree.km @assets/tree.ppm @assets/tree.shp\n"},
            {"billboards", "[ 30 0 30 ] 6 0.5 @assets/tree.ppm\n"},
            {"flaggers", "[ 1 0 1 ] [ 9 0 1 ] 6 0.5 2 @assets/w0.ppm @assets/w1.ppm @assets/w2.ppm @assets/w3.ppm @assets/w4.ppm\n"
                         "[ 5 0 5 ] 3 1 @assets/b0.ppm @assets/b1.ppm @assets/b2.ppm @assets/b3.ppm\n"
                         "[ 20 0 20 ] 5 0.5 0 1 -5 999 @assets/still.ppm @assets/wave.ppm\n"
                         "[ 25 0 20 ] 5 0.5 2 -1 1 0 @assets/still.ppm @assets/wave.ppm\n"},
            {"lighting", "sun_vector [ 0 1 0 ]\n"},
            {"decals", "[ 10 20 ] 0.5 4 0.5 @assets/dirt.ppm\n"},
        };
    }
    // Null if the fixture has no such file. The pointer goes into the vector, so setting a new
    // name or dropping a file may leave it dangling.
    std::string *get(const std::string &name)
    {
        for (auto &f : files)
            if (f.first == name)
                return &f.second;
        return nullptr;
    }
    // Replaces the bytes of a known name and appends a new one, so a name occurs once. drop relies
    // on that, as its loop passes over the file that slides into an erased place.
    void set(const std::string &name, const std::string &bytes)
    {
        if (std::string *b = get(name))
            *b = bytes;
        else
            files.push_back({name, bytes});
    }
    void drop(const std::string &name)
    {
        for (size_t k = 0; k < files.size(); k++)
            if (files[k].first == name)
                files.erase(files.begin() + (long)k);
    }
    // The folder is removed first, because tests reuse names such as trk, and a file left from an
    // earlier fixture could still be found by the next load.
    void write(const std::string &track) const
    {
        std::filesystem::remove_all(data_dir + track);
        for (const auto &f : files)
            test_write_file(data_dir + track + "/" + f.first, f.second);
    }
};

const char *kShape = "1 0 1 0 1 1 2500 250";
const char *kTreeShape = "2 0 1 0 1 1 2500 250 0 3 0 1 1 2500 250";

// The data folder, the assets and the recording backends are set up once for the suite, while the
// loaded track and the messages belong to a single test. A test that rewrites an asset or switches
// QL_HOME has to put it back for those after it.
struct TrackLoad : ::testing::Test {
    static void SetUpTestSuite()
    {
        root = test_temp_dir("track-load");
        data_dir = root + "/data/";
        home_dir = root + "/home";
        test_use_data_folders(data_dir, home_dir);
        tex_set_backend(&tex_backend_record);
        model_set_backend(&model_backend_record);
        const char *names[] = {"dirt", "grass", "tree", "bale", "w0", "w1", "w2", "w3", "w4",
                               "b0", "b1", "b2", "b3", "still", "wave"};
        for (const char *n : names)
            test_write_file(data_dir + "assets/" + n + ".ppm", ppm(2));
        test_write_file(data_dir + "assets/bale.shp", kShape);
        test_write_file(data_dir + "assets/tree.shp", kTreeShape);
        test_write_file(data_dir + "startgate.shp", kShape);
    }
    static void TearDownTestSuite()
    {
        model_free_all();
        model_set_backend(NULL);
        tex_free_all();
        tex_record_reset();
        tex_set_backend(NULL);
        shape_free_all();
    }
    void SetUp() override { msg_reset(); }
    // track_free leaves track_dir set, so it is cleared by hand and the next test starts with no
    // current track.
    void TearDown() override
    {
        track_free();
        track_dir = NULL;
    }
    // Frees the old track and the shapes first, so that a shape file rewritten between two loads
    // is read again. track_dir keeps the pointer itself, so the name must outlive the track; the
    // tests pass string literals. Returns the result of track_load, 1 on success and 0 on failure.
    int load(const char *track)
    {
        track_free();
        shape_free_all();
        track_dir = track;
        return track_load();
    }
    // Writes and loads the fixture, then copies the 20 bytes out of track_hash, since the next
    // load overwrites that global. A failed load is reported with EXPECT, because ASSERT cannot be
    // used in a function that returns a value; the bytes returned then mean nothing.
    std::vector<uint8_t> hash_of(const Fixture &f, const char *track)
    {
        f.write(track);
        fs_reset_for_test();
        EXPECT_EQ(load(track), 1) << track;
        return std::vector<uint8_t>(track_hash, track_hash + 20);
    }
    Billboard *bb(int i) { return &((Billboard *)billboards.items)[i]; }
};

std::string digest_hex(const std::string &bytes)
{
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, bytes.data(), bytes.size());
    ripemd160_final(&ctx);
    char hex[41];
    // Size 3 holds two digits and the terminating 0. The next pair overwrites that 0, and the last
    // one lands in hex[40].
    for (int k = 0; k < 20; k++)
        snprintf(hex + 2 * k, 3, "%02x", ctx.digest[k]);
    return hex;
}

TEST_F(TrackLoad, ObjectsComeInTheirOrder)
{
    Fixture f;
    f.write("trk");
    fs_reset_for_test();
    ASSERT_EQ(load("trk"), 1);
    EXPECT_STREQ(track_display_name, "trk");
    // Billboards: 2000 clod sprites, the walker, the board, two flaggers, then the file.
    ASSERT_EQ(billboards.count, 2000 + 4 + 1);
    EXPECT_EQ(bb(0)->texture, 0);
    EXPECT_FLOAT_EQ(bb(1999)->size1, 1);
    EXPECT_EQ(flagger_walker.billboard, 2000);
    EXPECT_EQ(flagger_board.billboard, 2001);
    EXPECT_EQ(first_file_billboard, 2004);
    EXPECT_EQ(billboard_order.count, 2 * billboards.count);
    EXPECT_FLOAT_EQ(flagger_walker.to[0], 9);
    EXPECT_FLOAT_EQ(flagger_walker.period, 2);
    for (int k = 0; k < 5; k++)
        EXPECT_NE(flagger_walker.textures[k], 0) << k;
    EXPECT_EQ(bb(2000)->texture, flagger_walker.textures[0]);
    EXPECT_FLOAT_EQ(bb(2001)->size1, 3);
    // Flaggers: checkpoints clamped to -1 .. count - 1 on this track of three.
    ASSERT_EQ(flaggers.count, 2);
    const Flagger *fl = (const Flagger *)flaggers.items;
    EXPECT_EQ(fl[0].billboard, 2002);
    // The file gives this flagger 0 1 -5 999: 0 and 1 stay, -5 rises to -1 and 999 drops to 2, the
    // last checkpoint.
    const int want[4] = {0, 1, -1, 2};
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(fl[0].checkpoint[k], want[k]) << k;
    EXPECT_NE(fl[0].texture_a, 0);
    EXPECT_NE(fl[0].texture_b, fl[0].texture_a);
    // Statues: the start gates first, then the file.
    EXPECT_EQ(start_gate_count, 2);
    EXPECT_EQ(first_file_statue, 2);
    EXPECT_EQ(statues.count, 5);
    EXPECT_EQ(checkpoint_count, 3);
    EXPECT_FLOAT_EQ(sun_vector[1], 1);
    EXPECT_EQ(terrain->tile_count, 2);
}

TEST_F(TrackLoad, FlaggersFileWithOnlyTheWalker)
{
    Fixture f;
    f.set("flaggers", "[ 1 0 1 ] [ 9 0 1 ] 6 0.5 2 @assets/w0.ppm @assets/w1.ppm @assets/w2.ppm @assets/w3.ppm @assets/w4.ppm\n");
    f.write("walker");
    fs_reset_for_test();
    ASSERT_EQ(load("walker"), 1);
    EXPECT_EQ(flagger_walker.billboard, 2000);
    // -1 marks a board that is not there. It takes no sprite, so the billboards of the file start
    // at 2001, right after the walker.
    EXPECT_EQ(flagger_board.billboard, -1);
    EXPECT_EQ(flaggers.count, 0);
    EXPECT_EQ(first_file_billboard, 2001);

    // A broken walker header: nothing at all, and the defaults.
    f.set("flaggers", "[ 1 0 1 ] [ 9 0 ] 6\n");
    f.write("walker");
    ASSERT_EQ(load("walker"), 1);
    // The second point has two numbers instead of three, so the walker is refused as a whole and
    // the file's billboards follow directly on the 2000 clods.
    EXPECT_EQ(flagger_walker.billboard, -1);
    EXPECT_EQ(flagger_walker.period, 1);
    EXPECT_EQ(first_file_billboard, 2000);
}

TEST_F(TrackLoad, HashIsTheDigestOfTheRidingFilesInOrder)
{
    Fixture f;
    std::vector<uint8_t> h = hash_of(f, "trk");
    // Independently: the bytes concatenated in their order, hashed once.
    std::string all;
    // The fixture has no terrain.png, so get returns null and nothing is added: a missing file
    // leaves no mark in the digest.
    for (const char *n : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo", "timing_gates"})
        if (std::string *b = f.get(n))
            all += *b;
    all += *f.get("statues");
    all += kShape;      // @startgate.shp, first
    all += kShape;      // @assets/bale.shp, once for two statues
    all += kTreeShape;  // @assets/tree.shp
    char hex[41];
    for (int k = 0; k < 20; k++)
        snprintf(hex + 2 * k, 3, "%02x", h[k]);
    EXPECT_EQ(std::string(hex), digest_hex(all));
}

TEST_F(TrackLoad, WhatTheHashCoversAndWhatNot)
{
    Fixture base;
    std::vector<uint8_t> h0 = hash_of(base, "trk");
    struct Change {
        const char *file;
        const char *bytes;  // NULL drops the file
        bool same;
    } changes[] = {
        {"billboards", "[ 31 0 30 ] 6 0.5 @assets/tree.ppm\n", true},
        {"decals", NULL, true},
        {"lighting", "sun_vector [ 1 1 0 ]\n", true},
        {"shading.ppm", NULL, true},
        {"flaggers", NULL, true},
        {"tileinfo", "", false},     // an empty tileinfo: texturelist tiles, other bytes
        {"statues", "[ 10 0 10 ] 0 @assets/bale.km @assets/bale.ppm @assets/bale.shp\n", false},
        {"timing_gates", NULL, false},
    };
    for (const Change &c : changes) {
        Fixture f;
        // The shading image is swapped for one under the other name instead of being dropped, so
        // the track still has one to load.
        if (!strcmp(c.file, "shading.ppm")) {
            f.drop("shading.ppm");
            f.set("shadingx2.ppm", ppm(129));
        } else if (c.bytes) {
            f.set(c.file, c.bytes);
        } else {
            f.drop(c.file);
        }
        EXPECT_EQ(hash_of(f, "trk") == h0, c.same) << c.file;
    }
    // A changed byte of the tile map or of a statue's shape file changes it.
    Fixture f;
    (*f.get("tilemap"))[100] ^= 1;
    // Byte 100 was 0, as 100 is even, and is now 1, so a single cell of the map differs from the
    // fixture behind h0.
    EXPECT_NE(hash_of(f, "trk"), h0);
    // This file lies in the assets folder shared by the suite, so it is written back below. The
    // return to h0 shows that the shape was read again and that nothing of the change stays
    // behind.
    test_write_file(data_dir + "assets/tree.shp", "2 0 1 0 1 1 2500 250 0 3 0 1 1 2500 251");
    EXPECT_NE(hash_of(base, "trk"), h0);
    test_write_file(data_dir + "assets/tree.shp", kTreeShape);
    EXPECT_EQ(hash_of(base, "trk"), h0);
}

TEST_F(TrackLoad, MissingAndEmptyTileinfoHashAlike)
{
    Fixture a, b;
    a.drop("tileinfo");
    b.set("tileinfo", "");
    // The two folders have different names as well, so equal hashes also show that the name is not
    // part of the hash.
    EXPECT_EQ(hash_of(a, "ta"), hash_of(b, "tb"));
}

// A shading image of side x side pixels with channels bytes each, from a pattern.
std::vector<uint8_t> shading_pattern(int side, int channels, int modulo)
{
    // The values vary along the image, so that a shifted or swapped byte shows up. For k = 10 the
    // sum is 310 + 1 = 311, which gives 55 with modulo 256 and 1 with modulo 10.
    std::vector<uint8_t> px((size_t)side * side * channels);
    for (size_t k = 0; k < px.size(); k++)
        px[k] = (uint8_t)((k * 31 + k / 7) % (size_t)modulo);
    return px;
}

// max brings its own line end: 255 and a newline for P6, a bare 255 for P3, whose values each
// carry a blank in front, and nothing for K6 and K7, whose body starts right after the size line.
std::string header(const char *magic, int side, const char *max)
{
    return std::string(magic) + "\n" + std::to_string(side) + " " + std::to_string(side) + "\n" + max;
}

std::string as_p6(const std::vector<uint8_t> &px, int side)
{
    return header("P6", side, "255\n") + std::string(px.begin(), px.end());
}

// The values one blank apart, with nothing after the last.
std::string as_p3(const std::vector<uint8_t> &px, int side)
{
    std::string s = header("P3", side, "255");
    for (uint8_t v : px)
        s += " " + std::to_string(v);
    return s;
}

// "K6" or "K7": each byte the value minus its prediction from the left, upper and
// upper-left values of its channel, modulo 256.
std::string as_predicted(const std::vector<uint8_t> &px, int side, int channels)
{
    std::string s = header(channels == 3 ? "K6" : "K7", side, "");
    auto at = [&](int x, int y, int c) { return (int)px[((size_t)y * side + x) * channels + c]; };
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++)
            for (int c = 0; c < channels; c++) {
                // The first pixel is predicted as 0, the rest of the top row from the left and the
                // first column from above. Elsewhere, left 200, upper 100 and upper-left 30 make
                // 270, clamped to 255. A value of 10 is then stored as 10 - 255 = -245, which is
                // 11 modulo 256, and 255 + 11 wraps back to 10.
                int p = y == 0 ? (x == 0 ? 0 : at(x - 1, 0, c))
                        : x == 0 ? at(0, y - 1, c)
                                 : std::clamp(at(x - 1, y, c) + at(x, y - 1, c) - at(x - 1, y - 1, c), 0, 255);
                s.push_back((char)(uint8_t)(at(x, y, c) - p));
            }
    return s;
}

// The shading image in every format its reader takes, stored ("shadingx2.ppm") or
// doubled ("shading.ppm"), plain or gzip, each body exactly as long as its header asks.
TEST_F(TrackLoad, ShadingLoadsInEveryFormat)
{
    const int side = 129;
    std::vector<uint8_t> rgb = shading_pattern(side, 3, 256), rgba = shading_pattern(side, 4, 256);
    // Values of one digit make the shortest body a P3 image of this size can have: two bytes per
    // value, 2 * 129 * 129 * 3 = 99846 in all.
    std::vector<uint8_t> digits = shading_pattern(side, 3, 10);
    std::vector<uint8_t> rgba_colours;  // the colours of rgba, its alpha dropped
    for (size_t k = 0; k < rgba.size(); k++)
        if (k % 4 != 3)
            rgba_colours.push_back(rgba[k]);
    struct Case {
        const char *track, *file;
        std::string bytes;
        const std::vector<uint8_t> *colours;
    } cases[] = {
        {"shade-p6", "shadingx2.ppm", as_p6(rgb, side), &rgb},
        {"shade-p3", "shadingx2.ppm", as_p3(rgb, side), &rgb},
        {"shade-p3-digits", "shadingx2.ppm", as_p3(digits, side), &digits},
        {"shade-k6", "shadingx2.ppm", as_predicted(rgb, side, 3), &rgb},
        {"shade-k7", "shadingx2.ppm", as_predicted(rgba, side, 4), &rgba_colours},
        {"shade-k7-doubled", "shading.ppm", as_predicted(rgba, side, 4), &rgba_colours},
        {"shade-k7-gzip", "shadingx2.ppm.gz", test_gzip(as_predicted(rgba, side, 4)), &rgba_colours},
        {"shade-p3-gzip", "shading.ppm.gz", test_gzip(as_p3(rgb, side)), &rgb},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.track);
        Fixture f;
        f.drop("shading.ppm");
        f.set(c.file, c.bytes);
        f.write(c.track);
        fs_reset_for_test();
        msg_reset();
        int head = message_head;
        // If the load fails, message_ring[head] is the first message it wrote, as head was taken
        // just before.
        ASSERT_EQ(load(c.track), 1) << (message_head != head ? message_ring[head] : "no message");
        // Eleven characters match both shading.ppm and shading.ppm.gz, but not shadingx2.ppm.
        // Values from the doubled kind are halved on loading, so 201 becomes 100.
        bool doubled = std::strncmp(c.file, "shading.ppm", 11) == 0;
        ASSERT_EQ(terrain->side, side);
        for (size_t k = 0; k < c.colours->size(); k++) {
            uint8_t want = doubled ? (uint8_t)((*c.colours)[k] / 2) : (*c.colours)[k];
            ASSERT_EQ(terrain->shading[k], want) << "byte " << k;
        }
    }
}

// When the terrain is refused, track_load itself clears track_dir and leaves the object arrays
// empty. The second call shows that loading with no name set also returns 0.
TEST_F(TrackLoad, FailedTerrainLeavesNoTrack)
{
    Fixture f;
    f.set("terrain.hf", "13 1 0 10\n");
    f.write("bad");
    fs_reset_for_test();
    EXPECT_EQ(load("bad"), 0);
    EXPECT_EQ(track_dir, nullptr);
    EXPECT_EQ(track_display_name, nullptr);
    EXPECT_EQ(billboards.items, nullptr);
    EXPECT_EQ(statues.items, nullptr);
    EXPECT_EQ(billboard_order.items, nullptr);
    EXPECT_EQ(flaggers.items, nullptr);
    track_dir = NULL;
    EXPECT_EQ(track_load(), 0);
}

TEST_F(TrackLoad, FreeingTwiceOrWithNothingLoaded)
{
    track_free();
    track_free();
    Fixture f;
    f.write("trk");
    fs_reset_for_test();
    ASSERT_EQ(load("trk"), 1);
    track_free();
    EXPECT_EQ(billboards.count, 0);
    EXPECT_EQ(statues.items, nullptr);
    EXPECT_EQ(checkpoints, nullptr);
    EXPECT_EQ(lap_gates, nullptr);
    EXPECT_EQ(flares.items, nullptr);
    // The terrain object outlives its track, though its heights are gone. track_dir stays as well,
    // so the same track can be loaded again.
    EXPECT_EQ(terrain->heights, nullptr);
    EXPECT_STREQ(track_dir, "trk");
    track_free();
}

TEST_F(TrackLoad, HooksRunInTheirPlaces)
{
    // Static, so that the lambdas can reach it without a capture; cleared in case the test runs
    // again in the same process.
    static std::vector<std::string> calls;
    calls.clear();
    track_hooks.display_name = [](const char *dir) -> const char * { return !strcmp(dir, "trk") ? "Test Track" : NULL; };
    track_hooks.loading_frame = [](const char *status) { calls.push_back(status); };
    track_hooks.clods_attach = [](int first) { calls.push_back("clods " + std::to_string(first)); };
    track_hooks.objgrid_create = [] { calls.push_back("grid"); };
    track_hooks.objgrid_insert = [](int i) { calls.push_back("insert " + std::to_string(i)); };
    track_hooks.objgrid_free = [] { calls.push_back("grid free"); };
    track_hooks.editor_init = [](TerrainField *) { calls.push_back("editor " + std::to_string(statues.count)); };
    track_hooks.editor_free = [] { calls.push_back("editor free"); };
    Fixture f;
    f.write("trk");
    fs_reset_for_test();
    // The load helper is not used here, since it would call track_free with the recording hooks
    // already installed.
    track_dir = "trk";
    ASSERT_EQ(track_load(), 1);
    track_free();
    // Cleared before TearDown frees once more. The display name checked next outlasts track_free.
    track_hooks = TrackHooks{};
    EXPECT_EQ(track_display_name, std::string("Test Track"));
    // The grid exists before the first insert, the statues go in by index, and the editor starts
    // once all five are there. Freeing runs the other way round, editor before grid.
    std::vector<std::string> want = {"grid", "Loading track...", "clods 0", "insert 0", "insert 1", "insert 2",
                                     "insert 3", "insert 4", "editor 5", "editor free", "grid free"};
    EXPECT_EQ(calls, want);
}

TEST_F(TrackLoad, SampleTracksLoadHeadless)
{
    std::string data = test_data_dir();
    if (!std::filesystem::exists(data + "/rabbithill/terrain.hf") &&
        !std::filesystem::exists(data + "/rabbithill/terrain.hf.gz"))
        GTEST_SKIP() << "no sample tracks in " << data;
    setenv("QL_HOME", data.c_str(), 1);
    fs_reset_for_test();
    for (const char *track : {"rabbithill", "oval"}) {
        ASSERT_EQ(load(track), 1) << track;
        EXPECT_GT(terrain->side, 0);
        EXPECT_GE(billboards.count, 2000);
        int nonzero = 0;
        for (uint8_t b : track_hash)
            nonzero |= b;
        EXPECT_NE(nonzero, 0);
        std::vector<uint8_t> h(track_hash, track_hash + 20);
        // A second load from scratch must give the same hash, so no state left by the first one
        // may enter it.
        ASSERT_EQ(load(track), 1);
        EXPECT_EQ(std::vector<uint8_t>(track_hash, track_hash + 20), h) << track;
    }
    track_free();
    setenv("QL_HOME", data_dir.c_str(), 1);
    fs_reset_for_test();
}

}  // namespace
