// Loading and saving the terrain files of a track folder, and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "assets/fs.h"
#include "assets/img.h"
#include "assets/img_source.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "tests/support/data_folders.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"

namespace {

// SetUpTestSuite fills these once and the tests share the folders, so a track name used twice
// finds what the earlier test left. Track::write replaces its own five files but leaves others,
// such as a shadows.pgm, in place.
std::string root, data_dir, home_dir;

// A fatal assertion returns only from the function it stands in, so a failed write is reported
// here while the calling test runs on.
void write_file(const std::string &path, const std::string &bytes)
{
    ASSERT_TRUE(test_write_file(path, bytes)) << path;
}

// A small track of depth 6: heights from a formula as inline samples, a shading
// pattern, a tile map over three tiles, decals.
struct Track {
    std::string name;
    int n = 6;
    // Must agree with n: a side is 2^(n+1) + 1 vertices, here 2^7 + 1 = 129. The header carries n
    // while the sample and shading bodies are sized by side.
    int side = 129;
    float lo = -3, hi = 12.5f;
    std::string header() const
    {
        char buf[128];
        // Gives "6 1.500000 -3.000000 12.500000". There is no ':' here; inline_heights() supplies
        // it, and a header left without one sends the loader to terrain.png.
        snprintf(buf, sizeof buf, "%d %f %f %f\n", n, 1.5, lo, hi);
        return buf;
    }
    // The two axes have different factors, so swapped rows and columns show up: sample(1, 0) is
    // 397 and sample(0, 1) is 1021. The mask wraps the sum to the 16 bits that a stored sample
    // has.
    uint16_t sample(int i, int j) const { return (uint16_t)((i * 397 + j * 1021 + i * j * 7) & 0xffff); }
    std::string inline_heights() const
    {
        std::string s = ":";
        for (int j = 0; j < side; j++)
            for (int i = 0; i < side; i++) {
                // The low byte goes first: 397 is 0x018D and is written as 8D 01.
                uint16_t v = sample(i, j);
                s.push_back((char)(v & 0xff));
                s.push_back((char)(v >> 8));
            }
        return s;
    }
    std::string shading() const
    {
        std::string s = "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
        for (int k = 0; k < side * side * 3; k++)
            s.push_back((char)((k * 31) & 0xff));
        return s;
    }
    std::string tilemap() const
    {
        std::string s;
        // Every fifth byte is 200, beyond the three tiles, to make the loader lower it. The others
        // cycle through valid tiles: byte 3 is 0, byte 4 is 200, byte 5 is 2.
        for (int k = 0; k < 64 * 64; k++)
            s.push_back((char)(k % 5 == 4 ? 200 : k % 3));
        return s;
    }
    void write(const std::string &folder) const
    {
        std::string d = folder + "/" + name + "/";
        write_file(d + "terrain.hf", header() + inline_heights());
        write_file(d + "shadingx2.ppm", shading());
        write_file(d + "tilemap", tilemap());
        write_file(d + "tileinfo", "texture @" + name + "/dirt.png\naddtile\ntexture @" + name +
                                       "/grass.png\naddtile\ntexture @" + name + "/dirt-grass-0011.png\naddtile\n");
        // The fourth record breaks off after one coordinate and so ends the scan with three
        // decals. None of the pictures named by the tile and decal lines is written here, so a
        // load has to get by without them.
        write_file(d + "decals", "[ 10 20 ] 0.5 4 0.5 @" + name + "/mark.png\n[ 30.5 40 ] -1 2 1 @" + name +
                                     "/missing.png\n[ 1 2 ] 3 4 5 @" + name + "/mark.png\n[ 7 ]\n");
    }
};

// The folders and the recording texture backend are set once for the suite, while the field and
// the messages are reset before each test. TearDown frees only t; a test that makes further fields
// has to free them itself.
struct TerrainFiles : ::testing::Test {
    std::unique_ptr<TerrainField> t{new TerrainField()};
    static void SetUpTestSuite()
    {
        root = test_temp_dir("terrain-files");
        data_dir = root + "/data";
        home_dir = root + "/home";
        test_use_data_folders(data_dir, home_dir);
        tex_set_backend(&tex_backend_record);
    }
    static void TearDownTestSuite()
    {
        tex_free_all();
        tex_record_reset();
    }
    void SetUp() override
    {
        terrain_reset(t.get());
        msg_reset();
    }
    void TearDown() override { terrain_free(t.get()); }
    // The caller notes message_head before the action and passes it in; the walk goes from there
    // to the present head, wrapping at the end of the ring. Exactly MESSAGE_LINES new messages
    // would bring the head back to its start and look like none.
    std::vector<std::string> messages_since(int head)
    {
        std::vector<std::string> out;
        for (int k = head; k != message_head; k = (k + 1) % MESSAGE_LINES)
            out.push_back(message_ring[k]);
        return out;
    }
};

std::string repeat(const std::string &piece, int times)
{
    std::string s;
    for (int k = 0; k < times; k++)
        s += piece;
    return s;
}

// The checks on side, depth and decal count are fatal because they bound the loops and comparisons
// after them. A failure ends only this helper, not the test that called it. A tolerance of 0
// demands equal heights.
void expect_same_terrain(const TerrainField *a, const TerrainField *b, float height_tolerance)
{
    ASSERT_EQ(a->side, b->side);
    ASSERT_EQ(a->depth, b->depth);
    EXPECT_EQ(a->spacing, b->spacing);
    size_t verts = (size_t)a->side * (size_t)a->side;
    // Fatal, so one wrong scale gives a single failure and not up to 129 * 129 = 16641 of them.
    for (size_t k = 0; k < verts; k++)
        ASSERT_NEAR(a->heights[k], b->heights[k], height_tolerance) << k;
    EXPECT_EQ(0, memcmp(a->shading, b->shading, verts * 3));
    // One byte per leaf tile: 1 << (2 * 6) is 4096, which is 64 x 64.
    EXPECT_EQ(0, memcmp(a->tilemap, b->tilemap, (size_t)1 << (2 * a->depth)));
    ASSERT_EQ(a->decals.count, b->decals.count);
    const Decal *da = (const Decal *)a->decals.items, *db = (const Decal *)b->decals.items;
    for (int k = 0; k < a->decals.count; k++) {
        EXPECT_FLOAT_EQ(da[k].x, db[k].x);
        EXPECT_FLOAT_EQ(da[k].z, db[k].z);
        EXPECT_FLOAT_EQ(da[k].angle, db[k].angle);
        EXPECT_FLOAT_EQ(da[k].size, db[k].size);
        EXPECT_FLOAT_EQ(da[k].aspect, db[k].aspect);
        EXPECT_STREQ(da[k].name, db[k].name);
    }
}

TEST_F(TerrainFiles, InlineHeightsLoadThenSaveThenLoadAgain)
{
    Track tr;
    tr.name = "roundtrip";
    tr.write(data_dir);
    ASSERT_EQ(terrain_load(t.get(), "@roundtrip", 1), 1);
    EXPECT_EQ(t->render_method, 1);
    EXPECT_EQ(t->side, 129);
    EXPECT_FLOAT_EQ(t->spacing, 1.5f);
    EXPECT_FLOAT_EQ(t->extent, 192);
    // Samples 0 to 65535 spread over lo to hi. For i = 5, j = 0 the sample is 1985, so the height
    // is -3 + 15.5 * 1985 / 65535, about -2.5305.
    for (int j = 0; j < t->side; j += 7)
        for (int i = 0; i < t->side; i += 5)
            ASSERT_FLOAT_EQ(t->heights[j * t->side + i], tr.lo + (tr.hi - tr.lo) * tr.sample(i, j) / 65535.0f);
    // 155, the byte as it stands in the file: shadingx2.ppm is taken unchanged, whereas
    // shading.ppm is halved on loading.
    EXPECT_EQ(t->shading[5], (5 * 31) & 0xff);
    EXPECT_EQ(t->tile_count, 3);
    // 259 for the third tile, the one whose file name joins the first two and ends in 0011.
    EXPECT_EQ(t->tile_transition[2], (1 << 8) | 3);
    EXPECT_EQ(t->tilemap[4], 2);  // 200 lowered to the last tile
    EXPECT_EQ(t->tilemap[3], 0);
    // Three decals scan (one with a texture that does not load keeps its name); the
    // fourth record ends the file.
    ASSERT_EQ(t->decals.count, 3);
    EXPECT_STREQ(((Decal *)t->decals.items)[1].name, "@roundtrip/missing.png");
    EXPECT_EQ(t->modified, 0);
    EXPECT_EQ(t->edit_count, 1);
    EXPECT_EQ(t->camera_cell_x, -1000000);

    // terrain_save takes its folder from this global and writes below Quellix in the home folder.
    // It is cleared at the end so that later tests start without a track.
    track_dir = "roundtrip";
    ASSERT_EQ(terrain_save(t.get()), 1);
    std::string saved = home_dir + "/Quellix/roundtrip/";
    std::string hf = test_read_file(saved + "terrain.hf");
    // Saved heights go to terrain.png, and a ':' would announce inline samples instead.
    EXPECT_EQ(hf.find(':'), std::string::npos);
    // Nine characters, so the last of the six decimals is cut off.
    EXPECT_EQ(hf.substr(0, 9), "6 1.50000");
    EXPECT_TRUE(std::filesystem::exists(saved + "terrain.png"));
    EXPECT_TRUE(std::filesystem::exists(saved + "decals"));
    // Files are written under a .tmp name and then renamed, so a finished save leaves no such name
    // behind.
    EXPECT_FALSE(std::filesystem::exists(saved + "terrain.hf.tmp"));
    std::string ppm = test_read_file(saved + "shading.ppm");
    std::string head = "P6\n129 129\n255\n";
    ASSERT_EQ(ppm.substr(0, head.size()), head);
    for (int k = 0; k < 300; k++) {
        int v = (k * 31) & 0xff;
        // shading.ppm holds the doubled values, capped at 255: byte 4 is 124 and is saved as 248,
        // byte 5 is 155 and is saved as 255.
        ASSERT_EQ((uint8_t)ppm[head.size() + k], v > 127 ? 255 : 2 * v);
    }

    std::unique_ptr<TerrainField> back(new TerrainField());
    terrain_reset(back.get());
    // Home comes first in the search path, so this reads what was just saved.
    ASSERT_EQ(terrain_load(back.get(), "@roundtrip", 1), 1);
    // Saving rounds each height to one of 65536 steps over the actual range, so it can move by
    // half a step; 0.51 leaves a little room for float error. With the full range of 15.5 a step
    // is about 0.00024 and the tolerance about 0.00012.
    expect_same_terrain(t.get(), back.get(), (t->max_height - t->min_height) / 65535 * 0.51f);

    // A second round through the PNG gives back exactly the same heights.
    ASSERT_EQ(terrain_save(back.get()), 1);
    std::unique_ptr<TerrainField> again(new TerrainField());
    terrain_reset(again.get());
    ASSERT_EQ(terrain_load(again.get(), "@roundtrip", 2), 1);
    EXPECT_EQ(again->render_method, 2);
    // No tolerance this time: the heights already lie on the steps of the saved range, so rounding
    // them again must pick the same samples.
    expect_same_terrain(back.get(), again.get(), 0);
    terrain_free(back.get());
    terrain_free(again.get());
    track_dir = NULL;
}

TEST_F(TerrainFiles, FlatFieldSavesZeroSamplesAndNoPngMeansFlat)
{
    Track tr;
    tr.name = "flat";
    tr.write(data_dir);
    // A header without ':' and no terrain.png: flat at the minimum.
    write_file(data_dir + "/flat/terrain.hf", "6 2 5 9\n");
    ASSERT_EQ(terrain_load(t.get(), "@flat", 1), 1);
    for (int k = 0; k < t->side * t->side; k++)
        ASSERT_EQ(t->heights[k], 5.0f);
    track_dir = "flat";
    ASSERT_EQ(terrain_save(t.get()), 1);
    // The saved range comes from the heights themselves, not from the loaded header, so the
    // maximum of 9 becomes 5. The equal bounds must load again, which the next lines check.
    EXPECT_EQ(test_read_file(home_dir + "/Quellix/flat/terrain.hf"), "6 2.000000 5.000000 5.000000\n");
    std::unique_ptr<TerrainField> back(new TerrainField());
    terrain_reset(back.get());
    ASSERT_EQ(terrain_load(back.get(), "@flat", 1), 1);
    for (int k = 0; k < back->side * back->side; k++)
        ASSERT_EQ(back->heights[k], 5.0f);
    terrain_free(back.get());
    track_dir = NULL;
}

TEST_F(TerrainFiles, WithoutDecalsFileThereIsNoListAndNoneIsSaved)
{
    Track tr;
    tr.name = "nodecals";
    tr.write(data_dir);
    std::filesystem::remove(data_dir + "/nodecals/decals");
    ASSERT_EQ(terrain_load(t.get(), "@nodecals", 1), 1);
    // A missing file gives no list at all, and the save then writes no decals file.
    EXPECT_EQ(t->decals.items, nullptr);
    track_dir = "nodecals";
    ASSERT_EQ(terrain_save(t.get()), 1);
    EXPECT_FALSE(std::filesystem::exists(home_dir + "/Quellix/nodecals/decals"));
    track_dir = NULL;
}

TEST_F(TerrainFiles, ShortFilesAndTheShadingFallback)
{
    Track tr;
    tr.name = "short";
    tr.write(data_dir);
    std::string d = data_dir + "/short/";
    // Inline heights that end early: the missing samples are the maximum.
    std::string heights = tr.inline_heights();
    // Keeps the ':', 100 whole rows and one odd byte, which is half of the first sample in row
    // 100. The checks below therefore use rows 101 and 128, which are wholly missing.
    write_file(d + "terrain.hf", tr.header() + heights.substr(0, 1 + 2 * 129 * 100 + 1));
    write_file(d + "tilemap", std::string(10, '\1'));
    // With shadingx2.ppm gone the loader falls back to shading.ppm and halves its bytes, so 201
    // becomes 100.
    std::filesystem::remove(d + "shadingx2.ppm");
    std::string doubled = "P6\n129 129\n255\n" + std::string(129 * 129 * 3, (char)201);
    write_file(d + "shading.ppm", doubled);
    int head = message_head;
    ASSERT_EQ(terrain_load(t.get(), "@short", 1), 1);
    // Short heights and a short tile map only warn, and the load still succeeds. The order is the
    // order of loading, and the texts are compared whole, including the newline that just the
    // warnings carry.
    std::vector<std::string> want = {
        "terrain.hf warning: the heights end early, the rest is the maximum\n",
        "Terrain texture rendering with TexSubImage",
        "tilemap warning: 10 of 4096 bytes, the rest is tile 0\n",
    };
    EXPECT_EQ(messages_since(head), want);
    EXPECT_FLOAT_EQ(t->heights[128 * 129 + 128], tr.hi);
    EXPECT_FLOAT_EQ(t->heights[101 * 129 + 5], tr.hi);
    EXPECT_EQ(t->tilemap[9], 1);
    EXPECT_EQ(t->tilemap[10], 0);
    EXPECT_EQ(t->shading[77], 100);  // halved
}

TEST_F(TerrainFiles, NoTilesAtAllMakesEveryTileByte255)
{
    Track tr;
    tr.name = "notiles";
    tr.write(data_dir);
    write_file(data_dir + "/notiles/tileinfo", "");
    ASSERT_EQ(terrain_load(t.get(), "@notiles", 1), 1);
    // An empty tileinfo is accepted, unlike a missing one. With no last tile to lower a byte to,
    // even the bytes 0 to 2 become 255.
    EXPECT_EQ(t->tile_count, 0);
    for (int k = 0; k < 64 * 64; k++)
        ASSERT_EQ(t->tilemap[k], 255);
}

TEST_F(TerrainFiles, EveryRefusalHasItsMessageAndLeavesTheRecordEmpty)
{
    Track tr;
    struct Case {
        const char *name;
        const char *file;      // replaced (or removed when contents is NULL)
        std::string contents;
        // This flag alone chooses between deleting the file and writing contents. Empty contents
        // without it give an empty file, as in "emptyhf".
        bool remove;
        std::vector<std::string> messages;
    };
    // Logged once the shading has been accepted, so a list that begins with it shows that the load
    // got as far as the shadows, tiles or tile map.
    const std::string method = "Terrain texture rendering with TexSubImage";
    const std::vector<std::string> bad = {"Bad height field parameters", "Error reading heights"};
    // Each case spoils one file of a good track. 1e4000 is too large for a float. A message may
    // name the fallback tried last: shading.ppm for shadingx2.ppm, texturelist for tileinfo. The
    // 10x12 picture has its full 360 bytes, so only its size is wrong, and the K6 and K7 bodies
    // are one byte short at 3 and 4 bytes per pixel.
    std::vector<Case> cases = {
        {"nohf", "terrain.hf", "", true, {"Can't open '@nohf/terrain.hf'"}},
        {"depth5", "terrain.hf", "5 1 0 10\n", false, bad},
        {"depth13", "terrain.hf", "13 1 0 10\n", false, bad},
        {"depthneg", "terrain.hf", "-2147483648 1 0 10\n", false, bad},
        {"spacing0", "terrain.hf", "6 0 0 10\n", false, bad},
        {"spacingneg", "terrain.hf", "6 -1.5 0 10\n", false, bad},
        {"spacinghuge", "terrain.hf", "6 1e4000 0 10\n", false, bad},
        {"maxbelowmin", "terrain.hf", "6 1 10 0\n", false, bad},
        {"rangehuge", "terrain.hf", "6 1 -1e4000 1e4000\n", false, bad},
        {"threefields", "terrain.hf", "6 1 0\n", false, bad},
        {"emptyhf", "terrain.hf", "", false, bad},
        {"garbagehf", "terrain.hf", "hello world\n", false, bad},
        // The shading's header is checked before the field is made.
        {"noshading", "shadingx2.ppm", "", true, {"Can't open '@noshading/shading.ppm'"}},
        {"smallshading", "shadingx2.ppm", "P6\n10 12\n255\n" + std::string(360, 'x'), false,
         {"Bad shading dimensions (10x12)"}},
        {"depth12", "terrain.hf", "12 1 0 10\n", false, {"Bad shading dimensions (129x129)"}},
        // A body shorter than its header claims, in each format, is refused before
        // the field is made (a text body needs a separator and a digit per value).
        {"shortshading", "shadingx2.ppm", "P6\n129 129\n255\n" + std::string(1000, 'x'), false,
         {"Error reading shading"}},
        {"shortk6shading", "shadingx2.ppm", "K6\n129 129\n" + std::string(129 * 129 * 3 - 1, 'x'), false,
         {"Error reading shading"}},
        {"shortk7shading", "shadingx2.ppm", "K7\n129 129\n" + std::string(129 * 129 * 4 - 1, 'x'), false,
         {"Error reading shading"}},
        {"shorttextshading", "shadingx2.ppm", "P3\n129 129\n255" + repeat("\n7", 129 * 129 * 3 - 1) + "\n", false,
         {"Error reading shading"}},
        {"junkshading", "shadingx2.ppm", "GIF89a", false, {"Error reading shading"}},
        {"zeromaxshading", "shadingx2.ppm", "P6\n129 129\n0\n" + std::string(129 * 129 * 3, 'x'), false,
         {"Error reading shading"}},
        {"notiles", "tileinfo", "", true, {method, "Can't open '@notiles/texturelist'"}},
        {"notilemap", "tilemap", "", true, {method, "Can't open '@notilemap/tilemap'"}},
        {"junkshadows", "shadows.pgm", "P5\n129 129\n255\n" + std::string(50, 'x'), false,
         {method, "Error reading shadows"}},
        {"smallshadows", "shadows.pgm", "P5\n4 4\n255\n" + std::string(16, 'x'), false, {method}},
    };
    // The same t serves all cases without a reset in between, so a refused load must also leave it
    // fit for the next one.
    for (const Case &c : cases) {
        tr.name = c.name;
        tr.write(data_dir);
        std::string path = data_dir + "/" + c.name + "/" + c.file;
        if (c.remove)
            std::filesystem::remove(path);
        else
            write_file(path, c.contents);
        int head = message_head;
        EXPECT_EQ(terrain_load(t.get(), (std::string("@") + c.name).c_str(), 1), 0) << c.name;
        EXPECT_EQ(messages_since(head), c.messages) << c.name;
        EXPECT_EQ(t->heights, nullptr) << c.name;
        EXPECT_EQ(t->shading, nullptr) << c.name;
        EXPECT_EQ(t->tilemap, nullptr) << c.name;
        EXPECT_EQ(t->decals.items, nullptr) << c.name;
    }
}

// Exits with 0 when the load fails and the process's peak size grew by less than 64 MiB.
[[noreturn]] void exit_with_load_peak(TerrainField *t, const char *folder)
{
    // ru_maxrss is a high-water mark that never falls, counted in KiB on Linux. An earlier, higher
    // peak in the same process would hide the growth, which is why the callers need a fresh one.
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    int loaded = terrain_load(t, folder, 1);
    getrusage(RUSAGE_SELF, &after);
    long grew_kib = after.ru_maxrss - before.ru_maxrss;
    fprintf(stderr, "peak grew by %ld KiB\n", grew_kib);
    // Leaves at once, without destructors or exit handlers. A load that succeeds also counts as a
    // failure.
    std::_Exit(loaded == 0 && grew_kib < 64 * 1024 ? 0 : 1);
}

// A few bytes of "terrain.hf" asking for the deepest field over a small track cost
// no more than the small track: the field (268 MB of heights alone) is never made.
// The load runs in a fresh process of its own, whose peak size no other test raised.
TEST_F(TerrainFiles, DeepHeaderOverASmallTrackAllocatesNothingBig)
{
    // This style starts the test program anew and runs this test again up to the EXPECT_EXIT, so
    // the child has its own peak and writes the track files once more. A plain fork could start
    // from the parent's size.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Track tr;
    tr.name = "deepheader";
    tr.write(data_dir);
    write_file(data_dir + "/deepheader/terrain.hf", "12 1 0 10\n");
    EXPECT_EXIT(exit_with_load_peak(t.get(), "@deepheader"), ::testing::ExitedWithCode(0), "");
}

// A shading header that claims the deepest field over a body of a few bytes costs no
// more than the deep header over a small track: the body is missing, so the field is
// never made. Each format the shading reader takes, and a gzip file.
TEST_F(TerrainFiles, ShortShadingOfTheDeepestFieldAllocatesNothingBig)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string ten = "0123456789";
    // Each body is ten bytes, while 8193 x 8193 pixels of three bytes need 201375747. In the gzip
    // case the size of the file on disk does not tell the length of the body.
    struct Case {
        const char *name;
        std::string bytes;
        bool gzip;
    } cases[] = {
        {"deepshort-p6", "P6\n8193 8193\n255\n" + ten, false},
        {"deepshort-p3", "P3\n8193 8193\n255\n1 2 3 4 5 ", false},
        {"deepshort-k6", "K6\n8193 8193\n" + ten, false},
        {"deepshort-k7", "K7\n8193 8193\n" + ten, false},
        {"deepshort-gz", "P6\n8193 8193\n255\n" + ten, true},
    };
    for (const Case &c : cases) {
        Track tr;
        tr.name = c.name;
        tr.write(data_dir);
        std::string d = data_dir + "/" + c.name + "/";
        write_file(d + "terrain.hf", "12 1 0 10\n");
        // Removed first so that in the gzip case the packed file is the only shading in the
        // folder.
        std::filesystem::remove(d + "shadingx2.ppm");
        if (c.gzip)
            write_file(d + "shadingx2.ppm.gz", test_gzip(c.bytes));
        else
            write_file(d + "shadingx2.ppm", c.bytes);
        EXPECT_EXIT(exit_with_load_peak(t.get(), (std::string("@") + c.name).c_str()),
                    ::testing::ExitedWithCode(0), "")
            << c.name;
    }
}

TEST_F(TerrainFiles, ShadowsAreStoredInverted)
{
    Track tr;
    tr.name = "shadows";
    tr.write(data_dir);
    std::string pgm = "P5\n129 129\n255\n";
    for (int k = 0; k < 129 * 129; k++)
        pgm.push_back((char)(k & 0xff));
    write_file(data_dir + "/shadows/shadows.pgm", pgm);
    ASSERT_EQ(terrain_load(t.get(), "@shadows", 1), 1);
    EXPECT_EQ(t->shadows[0], 255);
    EXPECT_EQ(t->shadows[255], 0);
    // 300 wraps to 44 in the file, so 211 is stored. A black pixel becomes 255, which is full
    // shadow.
    EXPECT_EQ(t->shadows[300], 255 - (300 & 0xff));
}

TEST_F(TerrainFiles, SaveWithoutATrackOrIntoAnUnwritableFolderFails)
{
    Track tr;
    tr.name = "readonly";
    tr.write(data_dir);
    ASSERT_EQ(terrain_load(t.get(), "@readonly", 1), 1);
    track_dir = NULL;
    EXPECT_EQ(terrain_save(t.get()), 0);
    // A folder in place of the file: nothing can be written there.
    std::filesystem::create_directories(root + "/blocked/terrain.png.tmp");
    int head = message_head;
    EXPECT_EQ(terrain_save_to(t.get(), (root + "/blocked").c_str()), 0);
    std::vector<std::string> want = {"Can't write 'terrain.png'"};
    EXPECT_EQ(messages_since(head), want);
    EXPECT_FALSE(std::filesystem::exists(root + "/blocked/terrain.hf"));
}

// The height image is put in place before its header: when the image cannot be, the
// old header stays, so a header never describes an image it was not written with.
TEST_F(TerrainFiles, FailedImageRenameKeepsTheOldHeader)
{
    Track tr;
    tr.name = "pairing";
    tr.write(data_dir);
    ASSERT_EQ(terrain_load(t.get(), "@pairing", 1), 1);
    // With the range changed, the old header would scale the new image wrongly, so the two files
    // have to change together.
    t->heights[5] += 40.0f;  // a new height range
    std::string dir = root + "/pairing-out";
    // Here the temporary image can be written but not renamed, because a folder that is not empty
    // stands at its final name. Both temporary files must be gone afterwards.
    std::filesystem::create_directories(dir + "/terrain.png/in-the-way");
    write_file(dir + "/terrain.hf", "old header\n");
    int head = message_head;
    EXPECT_EQ(terrain_save_to(t.get(), dir.c_str()), 0);
    std::vector<std::string> want = {"Can't write 'terrain.png'"};
    EXPECT_EQ(messages_since(head), want);
    EXPECT_EQ(test_read_file(dir + "/terrain.hf"), "old header\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/terrain.hf.tmp"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/terrain.png.tmp"));
}

// The height map picture need not be side x side: a smaller one repeats its last row
// and column, a larger one is cut.
TEST_F(TerrainFiles, HeightPngOfAnotherSizeRepeatsOrCuts)
{
    struct Case {
        const char *name;
        // Smaller both ways, larger both ways, and narrower but taller, so that repeating and
        // cutting also meet in one picture.
        int w, h;
    } cases[] = {{"png100", 100, 100}, {"png200x150", 200, 150}, {"png1x300", 1, 300}};
    for (const Case &c : cases) {
        Track tr;
        tr.name = c.name;
        tr.write(data_dir);
        std::string d = data_dir + "/" + c.name + "/";
        // Only the header, without ':', so that the heights come from the picture.
        write_file(d + "terrain.hf", tr.header());
        std::vector<uint16_t> px((size_t)c.w * c.h);
        for (int j = 0; j < c.h; j++)
            for (int i = 0; i < c.w; i++)
                px[(size_t)j * c.w + i] = (uint16_t)(i * 300 + j * 7);
        ASSERT_EQ(img_write_png_gray16((d + "terrain.png").c_str(), px.data(), c.w, c.h), 1);
        ASSERT_EQ(terrain_load(t.get(), (std::string("@") + c.name).c_str(), 1), 1) << c.name;
        for (int j = 0; j < t->side; j++)
            for (int i = 0; i < t->side; i++) {
                // Past the edge the last column or row is used: in the 100 x 100 picture column
                // 128 reads column 99.
                int pi = i < c.w ? i : c.w - 1, pj = j < c.h ? j : c.h - 1;
                float want = tr.lo + (tr.hi - tr.lo) * (float)(pi * 300 + pj * 7) / 65535.0f;
                // Compared exactly, so the loader has to do the same float arithmetic in the same
                // order as the line above.
                ASSERT_EQ(t->heights[j * t->side + i], want) << c.name << " at " << i << "," << j;
            }
        // t is loaded again in the next round. After the last one TearDown frees it a second time,
        // so terrain_free must accept a field that is already freed.
        terrain_free(t.get());
    }
}

// Every file of a save that cannot be opened ends the save with its own message; the
// files before it stay written, none after it is.
TEST_F(TerrainFiles, EachSaveFileThatCannotBeOpenedHasItsMessage)
{
    Track tr;
    tr.name = "saveblock";
    tr.write(data_dir);
    ASSERT_EQ(terrain_load(t.get(), "@saveblock", 1), 1);
    // The order in which the save writes them, which the check on q below relies on. terrain.png
    // is left out and checked by itself.
    const char *order[] = {"terrain.hf", "shading.ppm", "shadingx2.ppm", "tilemap", "decals"};
    for (int k = 0; k < 5; k++) {
        std::string dir = root + "/saveblock-" + std::to_string(k);
        // A folder under the temporary name blocks just this one file.
        std::filesystem::create_directories(dir + "/" + order[k] + ".tmp");
        int head = message_head;
        EXPECT_EQ(terrain_save_to(t.get(), dir.c_str()), 0) << order[k];
        std::vector<std::string> want = {std::string("Can't open '") + order[k] + "'"};
        EXPECT_EQ(messages_since(head), want);
        // With k = 2, terrain.hf and shading.ppm are there and the other three are not.
        for (int q = 0; q < 5; q++)
            EXPECT_EQ(std::filesystem::is_regular_file(dir + "/" + order[q]), q < k) << order[k] << " " << order[q];
        // When terrain.hf cannot be opened the image is not put in place either, so header and
        // image arrive together or not at all.
        EXPECT_EQ(std::filesystem::is_regular_file(dir + "/terrain.png"), k > 0) << order[k];
        EXPECT_FALSE(std::filesystem::exists(dir + "/terrain.png.tmp")) << order[k];
    }
}

// The deepest field the format allows: its header is valid, and its side passes the
// image readers' limits so its shading and shadow images can load.
TEST(TerrainHeader, DepthTwelveFitsAndTheRestIsRefused)
{
    // Equal bounds are valid and describe a flat field. Two refusals have finite numbers but
    // overflow a float when combined: 8192 cells of 1e35 make 8.2e38, and the range from -3e38 to
    // 3e38 is 6e38, both above the limit of about 3.4e38.
    struct Case {
        int depth;
        float spacing, lo, hi;
        int valid;
    } cases[] = {
        {6, 1, 0, 10, 1},         {12, 1, 0, 10, 1},       {12, 0.25f, -5, -5, 1},
        {5, 1, 0, 10, 0},         {13, 1, 0, 10, 0},       {-1, 1, 0, 10, 0},
        {6, 0, 0, 10, 0},         {6, -1, 0, 10, 0},       {6, NAN, 0, 10, 0},
        {6, INFINITY, 0, 10, 0},  {12, 1e35f, 0, 10, 0},   {6, 1, 10, 0, 0},
        {6, 1, NAN, 10, 0},       {6, 1, 0, INFINITY, 0},  {6, 1, -3e38f, 3e38f, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(terrain_header_valid(c.depth, c.spacing, c.lo, c.hi), c.valid)
            << c.depth << " " << c.spacing << " " << c.lo << " " << c.hi;
    // 2^13 + 1 = 8193 is exactly the largest side the image readers take, as the refusal of 8194
    // shows. A greater TERRAIN_MAX_DEPTH would need a higher limit there too.
    int side = (1 << (TERRAIN_MAX_DEPTH + 1)) + 1;
    EXPECT_EQ(side, 8193);
    EXPECT_EQ(img_sides_ok(side, side), 1);
    EXPECT_EQ(img_sides_ok(side + 1, side), 0);
}

}  // namespace
