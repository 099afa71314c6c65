// The track's object files: billboards, statues, timing gates and lighting; their
// readers, writers and edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "tests/support/files.h"
#include "tests/support/data_folders.h"
#include "tests/support/paths.h"

namespace {

// Writes small text files, loads them through the track object readers, checks the global lists
// and values they fill, then saves and compares the text written. The suite set-up creates a data
// folder and a home folder under one temporary root and puts recording backends behind textures
// and models. Before a test runs, the fixture builds new terrain, empties the object lists, gates
// and messages and names the track "objects", because the loaders work on globals that outlive a
// test. Round-trip tests load a hand-written file, save it, load the saved copy and save again, so
// the second text must equal the first.
std::string root, data_dir, home_dir;

// The header promises 2 x 2 pixels of three one-byte channels, so exactly 12 bytes have to follow
// it.
std::string ppm()
{
    return std::string("P6\n2 2\n255\n") + std::string(12, '\x7f');
}

// Files and backends are set up once for the suite, since the tests share them; terrain, lists and
// messages are renewed around each test. The helpers below read the globals directly and hold no
// state of their own.
struct TrackObjects : ::testing::Test {
    static void SetUpTestSuite()
    {
        root = test_temp_dir("track-objects");
        data_dir = root + "/data/";
        home_dir = root + "/home";
        // The folders have to be known before any "@name" is looked up: such names are found in
        // the data folder, or in the home folder for what a test has saved.
        test_use_data_folders(data_dir, home_dir);
        tex_set_backend(&tex_backend_record);
        model_set_backend(&model_backend_record);
        test_write_file(data_dir + "tree.ppm", ppm());
        test_write_file(data_dir + "flare.ppm", ppm());
        test_write_file(data_dir + "skyn.ppm", ppm());
        test_write_file(data_dir + "bale.shp", "1 0 1 0 1 1 2500 250");
        test_write_file(data_dir + "startgate.shp", "1 0 1 0 1 1 2500 250");
        test_write_file(data_dir + "sky-env.ppm", ppm());
    }
    // Models and textures are released while their recording backends are still installed, so the
    // release goes to the same backend that took the upload. The texture record is cleared after
    // the textures have gone, and only then is the backend removed.
    static void TearDownTestSuite()
    {
        model_free_all();
        model_set_backend(NULL);
        tex_free_all();
        tex_record_reset();
        tex_set_backend(NULL);
        shape_free_all();
    }
    void SetUp() override
    {
        terrain_reset(terrain);
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on terrain
        // that was not created; TearDown still runs.
        ASSERT_EQ(terrain_create(terrain, 6, 1.0f), 1);
        track_objects_create();
        gates_free();
        msg_reset();
        // Saves go to the folder named after the track, which is where saved() looks and what
        // "@objects/..." names on reload.
        track_dir = "objects";
    }
    void TearDown() override
    {
        gates_free();
        light_free();
        track_objects_free();
        terrain_free(terrain);
        track_dir = NULL;
    }
    // Walks from slot 0 up to the head, so the list is complete only while the ring has not
    // wrapped since the reset. Tests that count messages therefore reset first and cause just a
    // few.
    std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        for (int k = 0; k != message_head; k = (k + 1) % MESSAGE_LINES)
            out.push_back(message_ring[k]);
        return out;
    }
    // A second call with the same name overwrites the earlier text, which lets a loop reuse one
    // path. The name matters, because the readers quote the file's last path part in their
    // messages.
    std::string file(const std::string &name, const std::string &text)
    {
        std::string path = root + "/in/" + name;
        test_write_file(path, text);
        return path;
    }
    // Reads from the home folder: saves land there and leave the data folder as the suite wrote
    // it.
    std::string saved(const char *name) { return test_read_file(home_dir + "/Quellix/objects/" + name); }
    // The list stores its items untyped, so the cast gives them their type. There is no bounds
    // check, so i must be below the count. Looking the item up anew on each call avoids holding a
    // pointer across an add.
    Billboard *bb(int i) { return &((Billboard *)billboards.items)[i]; }
    Statue *st(int i) { return &((Statue *)statues.items)[i]; }
};

// A tint is '#', six hex digits and a closing '#', and it is cut off the kept name:
// "#ff8000#@tree.png" gives 255, 128, 0 and "@tree.png". If any part of that form is wrong, the
// colour stays white and the whole name is kept. A tint with nothing after it leaves an empty
// name, not a null one.
TEST_F(TrackObjects, BillboardTints)
{
    struct Case {
        const char *name;
        int r, g, b;
        const char *kept;
    } cases[] = {
        {"#ff8000#@tree.png", 255, 128, 0, "@tree.png"},
        {"#FF8000#@tree.png", 255, 128, 0, "@tree.png"},
        {"#ff80zz#x.png", 255, 255, 255, "#ff80zz#x.png"},
        {"#ff8000", 255, 255, 255, "#ff8000"},   // exactly 7 characters: never a tint
        {"#ff8000#", 255, 128, 0, ""},
        {"ff8000##tree", 255, 255, 255, "ff8000##tree"},
        {"@tree.png", 255, 255, 255, "@tree.png"},
    };
    for (const Case &c : cases) {
        int i = billboard_add(1, 2, 3, 4, 0.5f, c.name);
        ASSERT_GE(i, 0);
        EXPECT_EQ(bb(i)->r, c.r) << c.name;
        EXPECT_EQ(bb(i)->g, c.g) << c.name;
        EXPECT_EQ(bb(i)->b, c.b) << c.name;
        EXPECT_EQ(bb(i)->a, 255) << c.name;
        EXPECT_STREQ(bb(i)->name, c.kept) << c.name;
    }
    // Each billboard takes two entries in the drawing order, so the seven cases above leave 14.
    EXPECT_EQ(billboard_order.count, 2 * billboards.count);
}

TEST_F(TrackObjects, BillboardSitsOnTheTerrainAndWithoutNameHasNoTexture)
{
    // Level ground gives the same height wherever the position falls between grid points, so y
    // must be 5 + 1.5 = 6.5.
    for (int k = 0; k < terrain->side * terrain->side; k++)
        terrain->heights[k] = 5;
    int i = billboard_add(10, 1.5f, 20, 3, 2, NULL);
    EXPECT_FLOAT_EQ(bb(i)->y, 6.5f);
    EXPECT_EQ(bb(i)->texture, 0);
    EXPECT_EQ(bb(i)->name, nullptr);
}

TEST_F(TrackObjects, BillboardsRoundTripAndOnlyFileEntriesAreSaved)
{
    billboard_add(0, 0, 0, 1, 1, NULL);  // a clod sprite: never saved
    // Saving starts at this index. With one sprite already in the list it becomes 1, so the sprite
    // at index 0 stays out of the file.
    first_file_billboard = billboards.count;
    std::string text = "[ 1.5 2 -3 ] 4 0.25 #ff8000#@tree.ppm\n[10 0 10] 2 1 @tree.ppm\n"
                       "[ 5 5 5 ] 1 1 @missing.png\n[ 1 2 ] 3 4 @tree.ppm\n[ 9 9 9 ] 1 1 @after.png\n";
    ASSERT_EQ(billboards_load(file("billboards", text).c_str()), 1);
    // One sprite and three records make four. The record "[ 1 2 ]" lacks a number, so the
    // well-formed "@after.png" record behind it is never reached.
    ASSERT_EQ(billboards.count, 4);  // the fourth record does not scan: reading stops there
    EXPECT_NE(bb(1)->texture, 0);
    // A missing picture leaves texture 0 but keeps the record and its name, so saving does not
    // lose the entry.
    EXPECT_EQ(bb(3)->texture, 0);
    ASSERT_EQ(billboards_save(), 1);
    std::string once = saved("billboards");
    // The height written is the offset above the ground, not the resulting y, and the tint is put
    // back in front of the name.
    EXPECT_EQ(once, "[1.500000 2.000000 -3.000000] 4.000000 0.250000 #ff8000#@tree.ppm\n"
                    "[10.000000 0.000000 10.000000] 2.000000 1.000000 @tree.ppm\n"
                    "[5.000000 5.000000 5.000000] 1.000000 1.000000 @missing.png\n");
    EXPECT_FALSE(std::filesystem::exists(home_dir + "/Quellix/objects/billboards.tmp"));

    track_objects_create();
    ASSERT_EQ(billboards_load("@objects/billboards"), 1);
    // The sprite is gone and the save below writes three records, so the first index to save is
    // back at 0.
    ASSERT_EQ(billboards.count, 3);
    EXPECT_FLOAT_EQ(bb(0)->x, 1.5f);
    EXPECT_FLOAT_EQ(bb(0)->y_offset, 2);
    EXPECT_FLOAT_EQ(bb(0)->size2, 0.25f);
    EXPECT_EQ(bb(0)->g, 128);
    ASSERT_EQ(billboards_save(), 1);
    EXPECT_EQ(saved("billboards"), once);
}

struct MalformedCase {
    const char *what;
    // A std::string rather than a C string, because the binary case begins with a zero byte that
    // would end a C string at once.
    std::string text;
    int billboards, statues;
};

// Each text is given to both readers, although most are written with one of them in mind. The two
// counts differ where a text scans as one kind of record and not as the other.
TEST_F(TrackObjects, MalformedBillboardAndStatueFilesKeepWhatCameBefore)
{
    const std::string good_b = "[ 1 0 1 ] 2 1 @a.ppm\n", good_s = "[ 1 0 1 ] 0 null null null\n";
    // Each text follows one good record; the counts include it.
    const MalformedCase cases[] = {
        {"empty", "", 1, 1},
        {"binary", std::string("\x00\xff\x01[\x80", 5), 1, 1},
        {"no closing bracket", "[ 1 0 1 2 1 @a.ppm\n", 1, 1},
        {"cut in the numbers", "[ 1 0", 1, 1},
        {"cut before the name", "[ 1 0 1 ] 2 1", 1, 1},
        {"words for numbers", "[ a b c ] 2 1 @a.ppm\n", 1, 1},
        // An overflowing number skips its record (with a message) and reading goes on.
        {"billboard at infinity", "[ 1e999999999 0 1 ] 2 1 @a.ppm\n[ 2 0 2 ] 1 1 @b.ppm\n", 2, 1},
        {"statue at infinity", "[ 1 0 -1e999999999 ] 0 null null null\n[ 2 0 2 ] 0 null null null\n", 1, 2},
        // The name is cut at 1023 characters; its rest does not scan as a record.
        {"name over 1023 characters", "[ 1 0 1 ] 2 1 " + std::string(2000, 'n') + "\n", 2, 2},
    };
    for (const MalformedCase &c : cases) {
        // Loading appends to the lists, so they are emptied first; otherwise the counts would grow
        // from case to case.
        track_objects_create();
        ASSERT_EQ(billboards_load(file("billboards", good_b + c.text).c_str()), 1) << c.what;
        EXPECT_EQ(billboards.count, c.billboards) << c.what;
        // The long-name text also makes a whole statue: angle 2, then the names "1", the first
        // 1023 letters and the remaining 977. That is why its statue count is 2.
        ASSERT_EQ(statues_load(file("statues", good_s + c.text).c_str()), 1) << c.what;
        EXPECT_EQ(statues.count, c.statues) << c.what;
        for (int i = 0; i < billboards.count; i++) {
            EXPECT_LE(strlen(bb(i)->name), 1023u);
            EXPECT_TRUE(std::isfinite(bb(i)->x) && std::isfinite(bb(i)->y)) << c.what;
        }
        for (int i = 0; i < statues.count; i++)
            EXPECT_TRUE(std::isfinite(st(i)->z) && std::isfinite(st(i)->y)) << c.what;
    }
    // The messages are not reset inside the loop, so these counts cover the nine cases together.
    // The statue text at infinity adds nothing for billboards, because "null" stands where the
    // second size should be and the record does not scan.
    std::vector<std::string> m = messages();
    EXPECT_EQ(std::count(m.begin(), m.end(), "Skipping a record with a number out of range in 'billboards'\n"), 1);
    // The billboard text at infinity scans as one statue record too.
    EXPECT_EQ(std::count(m.begin(), m.end(), "Skipping a record with a number out of range in 'statues'\n"), 2);
}

// The angle's range picks the mode. In the values tried here, 4 turns the statue to the camera, -7
// is an upright heading, and 0.5 is a heading tilted to the ground.
TEST_F(TrackObjects, StatueAngleRanges)
{
    int a = statue_add(10, 0, 10, 4, NULL, NULL, NULL);
    // The stored value is the square of the angle, 4 * 4 = 16, and the orientation stays the
    // identity. The other modes store 0.
    EXPECT_FLOAT_EQ(st(a)->face_camera, 16);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(st(a)->orientation[k], identity[k]);

    // Tilt the ground: the statue of angle -7 stays upright with heading -7.
    for (int j = 0; j < terrain->side; j++)
        for (int i = 0; i < terrain->side; i++)
            terrain->heights[j * terrain->side + i] = 0.5f * (float)i;
    int b = statue_add(10, 1, 10, -7, NULL, NULL, NULL);
    const float *o = st(b)->orientation;
    EXPECT_EQ(st(b)->face_camera, 0);
    // The ground rises 0.5 per grid step along x, so at x = 10 it is 5 high, and the offset of 1
    // makes 6.
    EXPECT_FLOAT_EQ(st(b)->y, 6);
    // Elements 1, 4 and 7 form the statue's up axis; (0, 1, 0) means the slope did not tilt it.
    EXPECT_FLOAT_EQ(o[1], 0);
    EXPECT_FLOAT_EQ(o[4], 1);
    EXPECT_FLOAT_EQ(o[7], 0);
    EXPECT_NEAR(o[0], cosf(-7), 1e-6);
    EXPECT_NEAR(o[6], -sinf(-7), 1e-6);

    // Angle 0.5 on the slope: tilted to the ground normal, and a true rotation.
    int c = statue_add(10, 0, 10, 0.5f, NULL, NULL, NULL);
    o = st(c)->orientation;
    // A rise of 0.5 along x and none along z gives the normal (-0.5, 1, 0), with squared length
    // 0.25 + 1 = 1.25. Normalised, it is about (-0.447, 0.894, 0).
    float n[3] = {-0.5f, 1, 0};
    float len = sqrtf(1.25f);
    EXPECT_NEAR(o[1], n[0] / len, 1e-5);
    EXPECT_NEAR(o[4], n[1] / len, 1e-5);
    EXPECT_NEAR(o[7], n[2] / len, 1e-5);
    for (int p = 0; p < 3; p++)
        for (int q = 0; q < 3; q++) {
            // The dot product of columns p and q must be 1 for a column with itself and 0 for two
            // different ones, otherwise the statue would be stretched or skewed.
            float dot = o[p] * o[q] + o[3 + p] * o[3 + q] + o[6 + p] * o[6 + q];
            EXPECT_NEAR(dot, p == q ? 1 : 0, 1e-5) << p << " " << q;
        }
    // Settling after an edit follows the new ground.
    for (int k = 0; k < terrain->side * terrain->side; k++)
        terrain->heights[k] = 2;
    // Settling recomputes height and orientation from the stored offset and angle: 2 + 0 = 2, and
    // the up axis is vertical again.
    statue_settle(st(c));
    EXPECT_FLOAT_EQ(st(c)->y, 2);
    EXPECT_NEAR(st(c)->orientation[4], 1, 1e-6);
}

TEST_F(TrackObjects, StatuesRoundTripKeepingNamesThatFailed)
{
    std::string text = "[ 1 0.5 2 ] 0.25 @bale.km @bale.ppm @bale.shp\n"
                       "[ 3 0 4 ] 4 null null null\n"
                       "[ 5 0 6 ] -1 @tree.km @tree.ppm @nothere.shp\n"
                       "[ 7 0 8 ] 1 @x.km @x.ppm\n";
    ASSERT_EQ(statues_load(file("statues", text).c_str()), 1);
    // The fourth record has two names instead of three, so it does not scan and ends the reading.
    ASSERT_EQ(statues.count, 3);
    ASSERT_NE(st(0)->shape, nullptr);
    EXPECT_STREQ(shape_get_name(st(0)->shape), "@bale.shp");
    EXPECT_EQ(st(1)->shape, nullptr);
    // The word "null" becomes a null pointer on loading and is written as "null" again on saving.
    EXPECT_EQ(st(1)->model_name, nullptr);
    EXPECT_EQ(st(2)->shape, nullptr);
    EXPECT_EQ(st(0)->last_contact_tick, 0);
    std::vector<std::string> m = messages();
    // Only the missing shape is reported. "@bale.km" and "@tree.km" are absent too, but a missing
    // model gives no message.
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], "Warning: missing shape file @nothere.shp");

    ASSERT_EQ(statues_save(), 1);
    std::string once = saved("statues");
    EXPECT_EQ(once, "[1.000000 0.500000 2.000000] 0.250000 @bale.km @bale.ppm @bale.shp\n"
                    "[3.000000 0.000000 4.000000] 4.000000 null null null\n"
                    "[5.000000 0.000000 6.000000] -1.000000 @tree.km @tree.ppm @nothere.shp\n");
    track_objects_create();
    ASSERT_EQ(statues_load("@objects/statues"), 1);
    ASSERT_EQ(statues.count, 3);
    ASSERT_EQ(statues_save(), 1);
    EXPECT_EQ(saved("statues"), once);
}

// A statue's textures are loaded only when its model loads, so the map tests need a real model,
// however small.
const char *kTriangle = "KM1\n1 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n";

// Maps are looked for by adding "_norm" or "_spec" to the texture's name, and then to the model's
// name if that finds nothing. The files written here make each step of that search visible.
TEST_F(TrackObjects, StatueTexturesAndTheirMaps)
{
    test_write_file(data_dir + "m/bale.km", kTriangle);
    test_write_file(data_dir + "m/bale.ppm", ppm());
    test_write_file(data_dir + "m/bale_norm.ppm", ppm());  // beside the texture
    test_write_file(data_dir + "m/bale_spec.ppm", ppm());  // only beside the model
    test_write_file(data_dir + "m/skin.ppm", ppm());
    test_write_file(data_dir + "m/wall-repeat.ppm", ppm());
    test_write_file(data_dir + "m/wall_norm-repeat.ppm", ppm());
    int a = statue_add(1, 0, 1, 0, "@m/bale.km", "@m/bale.ppm", NULL);
    ASSERT_NE(st(a)->model, nullptr);
    EXPECT_NE(st(a)->texture, 0);
    EXPECT_STREQ(tex_name_by_id(st(a)->normal_map), "@m/bale_norm.ppm");
    EXPECT_STREQ(tex_name_by_id(st(a)->specular_map), "@m/bale_spec.ppm");
    int b = statue_add(1, 0, 1, 0, "@m/bale.km", "@m/skin.ppm", NULL);
    EXPECT_STREQ(tex_name_by_id(st(b)->normal_map), "@m/bale_norm.ppm");  // from the model's name
    int c = statue_add(1, 0, 1, 0, "@m/bale.km", "@m/wall-repeat.ppm", NULL);
    // The suffix goes before "-repeat", so that ending stays last in the map's name. No
    // "wall_spec-repeat.ppm" exists, so the specular map comes from the model's name.
    EXPECT_STREQ(tex_name_by_id(st(c)->normal_map), "@m/wall_norm-repeat.ppm");
    EXPECT_STREQ(tex_name_by_id(st(c)->specular_map), "@m/bale_spec.ppm");
    // Shaders with too few units: no maps. No model: no textures at all.
    use_shaders = 1;
    // With shaders on, two units leave room for the normal map but not the specular one, and a
    // single unit leaves room for neither. With shaders off, as above, both maps were loaded.
    texture_unit_count = 2;
    int d = statue_add(1, 0, 1, 0, "@m/bale.km", "@m/bale.ppm", NULL);
    EXPECT_NE(st(d)->normal_map, 0);
    EXPECT_EQ(st(d)->specular_map, 0);
    texture_unit_count = 1;
    int e = statue_add(1, 0, 1, 0, "@m/bale.km", "@m/bale.ppm", NULL);
    EXPECT_EQ(st(e)->normal_map, 0);
    // This is a global that no fixture step restores, so it is put back here.
    use_shaders = 0;
    int f = statue_add(1, 0, 1, 0, "@m/none.km", "@m/bale.ppm", NULL);
    EXPECT_EQ(st(f)->model, nullptr);
    EXPECT_EQ(st(f)->texture, 0);
    // The name survives although nothing was loaded, so a save would still write it.
    EXPECT_STREQ(st(f)->texture_name, "@m/bale.ppm");
}

TEST_F(TrackObjects, StatueTextureVariant)
{
    // The old ending is swapped for the new one, so "@tree.jpg" finds "@tree.ppm". A name with a
    // different ending, or one shorter than the ending, gives 0.
    EXPECT_NE(statue_load_texture_variant("@tree.jpg", ".jpg", ".ppm"), 0);
    EXPECT_EQ(statue_load_texture_variant("@tree.jpg", ".png", ".ppm"), 0);
    EXPECT_EQ(statue_load_texture_variant("g", ".jpg", ".ppm"), 0);
}

TEST_F(TrackObjects, StartGatesAndTheirStatues)
{
    std::string text = "startinggate:\n[ 10 0.5 20 ] 7\n[ 30 0 40 ] -1\n[ 1 2 ]\n";
    ASSERT_EQ(gates_load(file("gates", text).c_str()), 1);
    ASSERT_EQ(start_gate_count, 2);
    // Angles are brought into one turn: 7 becomes about 0.717, while -1 is already in range and
    // stays.
    float a = 7 - 2 * (float)M_PI;
    EXPECT_NEAR(start_gate_angle[0], a, 1e-5);
    EXPECT_FLOAT_EQ(start_gate_angle[1], -1);
    EXPECT_FLOAT_EQ(start_gates[0][1], 0.5f);
    const Statue *s = st(start_gate_statue[0]);
    // The statue stands 3 units behind the gate's point along its heading: x = 10 - 3 * 0.657 =
    // 8.03 and z = 20 - 3 * 0.754 = 17.74.
    EXPECT_NEAR(s->x, 10 - 3 * sinf(a), 1e-4);
    EXPECT_NEAR(s->z, 20 - 3 * cosf(a), 1e-4);
    EXPECT_FLOAT_EQ(s->y_offset, 0.5f);
    EXPECT_STREQ(s->model_name, "@startgate.km");
    EXPECT_STREQ(s->texture_name, "@startgate.ppm");
    ASSERT_NE(s->shape, nullptr);
    // The index points into the statue list, which was empty before this load, so the second gate
    // owns statue 1.
    EXPECT_EQ(start_gate_statue[1], 1);
    EXPECT_EQ(checkpoint_count, 0);  // start gates only
}

struct GateCase {
    const char *what;
    const char *text;
    int checkpoints, first, normal;
};

// Checkpoints are kept only when both lap lists follow in order, each with at least one segment;
// otherwise checkpoints and laps are dropped together. Entries of 100000 and above do not count as
// segments, which is why a normal lap of "100000 100001" fails.
TEST_F(TrackObjects, GateFilesThatKeepOrDropTheCheckpoints)
{
    const char *cps = "checkpoints:\n10 [ 1 0 1 ] [ 0 0 -1 ]\n12 [ 5 0 5 ] [ 1 0 0 ]\n";
    const GateCase cases[] = {
        {"complete", "firstlap:\n0 1\nnormallap:\n0 1\n", 2, 2, 2},
        {"no firstlap", "", 0, 0, 0},
        {"normallap first", "normallap:\n0 1\nfirstlap:\n0 1\n", 0, 0, 0},
        {"firstlap only", "firstlap:\n0 1\n", 0, 0, 0},
        {"no segment in normal lap", "firstlap:\n0\nnormallap:\n100000 100001\n", 0, 0, 0},
        {"word garbage", "firstlap:\n0 x 1\nnormallap:\n1\n", 0, 0, 0},
        {"stray word", "bogus:\nfirstlap:\n0\nnormallap:\n1\n", 0, 0, 0},
    };
    for (const GateCase &c : cases) {
        // The load still returns 1 when the checkpoints are dropped, so callers must look at the
        // count. A load also replaces the previous gates, so the cases need no freeing in between.
        ASSERT_EQ(gates_load(file("gates", std::string(cps) + c.text).c_str()), 1);
        EXPECT_EQ(checkpoint_count, c.checkpoints) << c.what;
        EXPECT_EQ(firstlap_count, c.first) << c.what;
        EXPECT_EQ(normallap_count, c.normal) << c.what;
        EXPECT_EQ(checkpoints == nullptr, c.checkpoints == 0) << c.what;
    }
    // A gate or checkpoint with an overflowing number is skipped; the rest stay.
    ASSERT_EQ(gates_load(file("gates", "startinggate:\n[ 1 0 1 ] 0\n[ 1e999999 0 1 ] 0\n[ 2 0 1 ] 0\n"
                                       "checkpoints:\n10 [ 1 0 1 ] [ 0 0 -1 ]\n10 [ 3 0 3 ] [ 0 -1e999999 1 ]\n"
                                       "12 [ 5 0 5 ] [ 1 0 0 ]\nfirstlap:\n0 1\nnormallap:\n0 1\n")
                             .c_str()),
              1);
    EXPECT_EQ(start_gate_count, 2);
    // The skipped gate leaves no gap: the third record moves up to index 1. Checkpoints close up
    // in the same way, so lap entries refer to positions among those kept.
    EXPECT_FLOAT_EQ(start_gates[1][0], 2);
    EXPECT_EQ(checkpoint_count, 2);
    EXPECT_FLOAT_EQ(checkpoints[1].radius, 12);
    EXPECT_EQ(gates_load(file("gates", "").c_str()), 1);
    // An empty file is a successful load of nothing, while a missing file returns 0.
    EXPECT_EQ(gates_load("@objects/nothing"), 0);
    EXPECT_EQ(checkpoint_count, 0);
}

TEST_F(TrackObjects, LapEntriesAreBroughtInRangeAndSegmentsCounted)
{
    // Static, because the hook is a plain function pointer and its lambda can capture nothing. The
    // -1 would show that the hook was never called.
    static int allocated = -1;
    gate_hooks.lines_alloc = [](int segments) { allocated = segments; };
    std::string text = "checkpoints:\n10 [ 1 0 1 ] [ 0 0 -1 ]\n12 [ 5 0 5 ] [ 1 0 0 ]\n"
                       "firstlap:\n100003 -4 1\nnormallap:\n7 100000 0\n";
    ASSERT_EQ(gates_load(file("gates", text).c_str()), 1);
    // Cleared so that later gate loads do not call this test's lambda.
    gate_hooks.lines_alloc = NULL;
    ASSERT_EQ(firstlap_count, 3);
    ASSERT_EQ(normallap_count, 3);
    // Both laps share one array, the first lap's entries before the normal lap's. With two
    // checkpoints the index is limited to 0..1 and an offset of 100000 is kept: 100003 becomes
    // 100001, -4 becomes 0 and 7 becomes 1.
    const int want[6] = {100001, 0, 1, 1, 100000, 0};
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(lap_gates[k], want[k]) << k;
    EXPECT_EQ(firstlap_segments, 2);
    EXPECT_EQ(normallap_segments, 2);
    // Two entries below 100000 in each lap give 2 + 2 segments, and lines for both laps are asked
    // for in one call.
    EXPECT_EQ(allocated, 4);
    EXPECT_FLOAT_EQ(checkpoints[1].radius, 12);
    EXPECT_FLOAT_EQ(checkpoints[1].direction[0], 1);
}

TEST_F(TrackObjects, TimingGatesRoundTrip)
{
    std::string text = "startinggate:\n[ 10 0.5 20 ] 1\n[ 12 0 20 ] 1\ncheckpoints:\n"
                       "10 [ 1 0 1 ] [ 0 0 -1 ]\n12.5 [ 5 0 5 ] [ 1 0 0 ]\n8 [ 9 1 9 ] [ 0.5 0 0.5 ]\n"
                       "firstlap:\n0 100001 2\nnormallap:\n1 2 0\n";
    ASSERT_EQ(gates_load(file("gates", text).c_str()), 1);
    ASSERT_EQ(gates_save(), 1);
    std::string once = saved("timing_gates");
    // Lap entries go out with their 100000 offset intact, each followed by a space, the last one
    // included.
    EXPECT_EQ(once, "startinggate:\n[10.000000 0.500000 20.000000] 1.000000\n[12.000000 0.000000 20.000000] 1.000000\n"
                    "checkpoints:\n10.000000 [1.000000 0.000000 1.000000] [0.000000 0.000000 -1.000000]\n"
                    "12.500000 [5.000000 0.000000 5.000000] [1.000000 0.000000 0.000000]\n"
                    "8.000000 [9.000000 1.000000 9.000000] [0.500000 0.000000 0.500000]\n"
                    "firstlap:\n0 100001 2 \nnormallap:\n1 2 0 \n");
    track_objects_create();
    ASSERT_EQ(gates_load("@objects/timing_gates"), 1);
    EXPECT_EQ(start_gate_count, 2);
    EXPECT_EQ(checkpoint_count, 3);
    ASSERT_EQ(gates_save(), 1);
    EXPECT_EQ(saved("timing_gates"), once);
}

TEST_F(TrackObjects, GateCountsAreCapped)
{
    std::string text = "startinggate:\n";
    for (int g = 0; g < 45; g++)
        text += "[ " + std::to_string(g) + " 0 0 ] 0\n";
    ASSERT_EQ(gates_load(file("gates", text).c_str()), 1);
    // Gates beyond the fortieth are dropped and the load still succeeds.
    EXPECT_EQ(start_gate_count, 40);
    text = "checkpoints:\n";
    for (int k = 0; k < 300; k++)
        text += "5 [ 0 0 0 ] [ 0 0 1 ]\n";
    text += "firstlap:\n";
    for (int k = 0; k < 300; k++)
        text += "1 ";
    ASSERT_EQ(gates_load(file("gates", text).c_str()), 1);
    // Since the first lap's heading is not found where expected, the 256 checkpoints already read
    // are dropped too, leaving 0 rather than 256.
    EXPECT_EQ(checkpoint_count, 0);  // the 257th checkpoint is read as a word, not "firstlap:"
}

TEST_F(TrackObjects, SavesWithoutTrackOrFolderReportTheFile)
{
    track_dir = NULL;
    EXPECT_EQ(billboards_save(), 0);
    EXPECT_EQ(statues_save(), 0);
    EXPECT_EQ(gates_save(), 0);
    std::vector<std::string> m = messages();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0], "Can't open 'billboards'\n");
    EXPECT_EQ(m[1], "Can't open 'statues'\n");
    EXPECT_EQ(m[2], "Can't open 'timing_gates'\n");
    // A save whose rename cannot land reports it and leaves no temporary file behind.
    std::string folder = root + "/blocked";
    // Writing a file inside "statues" makes that name a folder that is not empty. The temporary
    // file can be written beside it, but renaming it over the folder must fail.
    test_write_file(folder + "/statues/inside", "keep");
    msg_reset();
    EXPECT_EQ(statues_save_to(folder.c_str()), 0);
    EXPECT_EQ(test_read_file(folder + "/statues/inside"), "keep");
    EXPECT_FALSE(std::filesystem::exists(folder + "/statues.tmp"));
    m = messages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back(), "Can't write 'statues'\n");
}

// The text mixes leading blanks, a tab, an empty line and a bracket with no space after it, so the
// reader has to accept these layouts.
TEST_F(TrackObjects, LightingValuesAndDefaults)
{
    std::string text = "  sun_vector [ 0 3 4 ]\n"
                       "\tsun_color [ 0.9 0.8 0.7 ]\n"
                       "ambient [0.1 0.2 0.3]\n"
                       "global_ambient [ 0.4 0.4 0.4 ]\n"
                       "\n"
                       "sky_n @skyn.ppm\n"
                       "fog [ 0.5 0.6 0.7 ] 0.01\n";
    ASSERT_EQ(light_load(file("lighting", text).c_str()), 1);
    EXPECT_FLOAT_EQ(sun_vector[0], 0);
    // The sun vector is normalised: (0, 3, 4) has length 5, giving (0, 0.6, 0.8).
    EXPECT_FLOAT_EQ(sun_vector[1], 0.6f);
    EXPECT_FLOAT_EQ(sun_vector[2], 0.8f);
    EXPECT_FLOAT_EQ(sun_color[2], 0.7f);
    EXPECT_FLOAT_EQ(ambient[1], 0.2f);
    EXPECT_FLOAT_EQ(global_ambient[0], 0.4f);
    EXPECT_NE(sky_textures[0], 0);
    EXPECT_EQ(sky_textures[1], 0);  // "@sky-e.ppm" is not in this data
    // The file names no environment texture, so this one comes from the default name, whose
    // picture the suite wrote. Without a lighting file, as below, even the default names are not
    // loaded.
    EXPECT_NE(sky_env_texture, 0);
    EXPECT_FLOAT_EQ(fog_density, 0.01f);
    EXPECT_FLOAT_EQ(fog_color[0], 0.5f);

    // No file: the defaults, sun unnormalised, no sky, no fog.
    ASSERT_EQ(light_load("@objects/none"), 0);
    EXPECT_EQ(sun_vector[0], 1);
    EXPECT_EQ(sun_vector[2], 1);
    EXPECT_FLOAT_EQ(ambient[0], 0.5f);
    EXPECT_FLOAT_EQ(global_ambient[0], 0.2f);
    EXPECT_EQ(sky_textures[0], 0);
    EXPECT_EQ(sky_env_texture, 0);
    EXPECT_EQ(fog_density, 0);
    EXPECT_EQ(flares.count, 0);
}

struct LightCase {
    const char *what;
    const char *text;
    // A file with no usable sun vector ends with the default (1, 1, 1) normalised, about 0.577. A
    // zero vector cannot be normalised, and there the default stays at 1.
    float sun0, fog;
    int flares, messages;
};

TEST_F(TrackObjects, LightingFilesThatStopOrSkip)
{
    const LightCase cases[] = {
        {"unknown keyword ends the file", "sun_vector [ 2 0 0 ]\nsparkle 3\nfog [ 1 1 1 ] 0.5\n", 1, 0, 0, 1},
        {"zero sun keeps the default", "sun_vector [ 0 0 0 ]\n", 1, 0, 0, 0},
        {"short vector is ignored", "sun_vector [ 0 1 ]\n", 1 / sqrtf(3), 0, 0, 0},
        {"fog needs all four numbers", "fog [ 1 1 1 ]\n", 1 / sqrtf(3), 0, 0, 0},
        {"nan and words are no numbers", "fog [ nan 1 1 ] 2\nsun_vector [ inf 0 0 ]\n", 1 / sqrtf(3), 0, 0, 0},
        {"flares", "flare_element [ 1 2 ] [ 1 1 1 ] 3 @flare.ppm\nflare_point [ 1 2 3 ]\nflare_vector [ 0 1 0 ]\n",
         1 / sqrtf(3), 0, 2, 0},
        {"keyword ends at a tab", "sun_vector\t[ 0 0 5 ]\n", 0, 0, 0, 0},
    };
    for (const LightCase &c : cases) {
        msg_reset();
        // Each load begins from the defaults, so fog and flares from one case do not show up in
        // the next.
        light_load(file("lighting", c.text).c_str());
        EXPECT_NEAR(sun_vector[0], c.sun0, 1e-6) << c.what;
        EXPECT_EQ(fog_density, c.fog) << c.what;
        EXPECT_EQ(flares.count, c.flares) << c.what;
        EXPECT_EQ((int)messages().size(), c.messages) << c.what;
    }
    msg_reset();
    light_load(file("lighting", "sun_vector [ 1 0 0 ]\nsparkle 3\nfog [ 1 1 1 ] 0.5\n").c_str());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "Error reading lighting: Unknown identifier 'sparkle'\n");
}

// Elements collect until a flare_point or flare_vector line closes them into a flare, and the next
// flare begins with none. The ninth element is dropped, so the last one kept is number 7, counted
// from 0.
TEST_F(TrackObjects, FlaresKeepEightElementsAndStartAfreshAfterEach)
{
    std::string text;
    for (int k = 0; k < 9; k++)
        text += "flare_element [ " + std::to_string(k) + " 0.5 ] [ 1 0.5 0.25 ] 2 @flare.ppm\n";
    text += "flare_point [ 10 20 30 ]\nflare_element [ 7 7 ] [ 1 1 1 ] 1 @flare.ppm\nflare_vector [ 0 1 0 ]\n"
            "flare_vector [ 1 0 0 ]\n";
    ASSERT_EQ(light_load(file("lighting", text).c_str()), 1);
    ASSERT_EQ(flares.count, 3);
    const Flare *f = (const Flare *)flares.items;
    EXPECT_EQ(f[0].element_count, 8);
    // Kind 0 comes from flare_point and kind 1 from flare_vector.
    EXPECT_EQ(f[0].kind, 0);
    EXPECT_FLOAT_EQ(f[0].pos[2], 30);
    EXPECT_FLOAT_EQ(f[0].element_place[7][0], 7);
    EXPECT_FLOAT_EQ(f[0].element_color[7][2], 0.25f);
    EXPECT_NE(f[0].element_texture[0], 0);
    EXPECT_EQ(f[1].element_count, 1);
    EXPECT_EQ(f[1].kind, 1);
    // Two flare_vector lines in a row: the second has no elements of its own and does not inherit
    // those of the first.
    EXPECT_EQ(f[2].element_count, 0);
    EXPECT_EQ(f[0].visibility, 0);
}

TEST_F(TrackObjects, LightingRoundTrip)
{
    std::string text = "sun_vector [ 1 2 2 ]\nsun_color [ 1 0.9 0.8 ]\nambient [ 0.4 0.4 0.5 ]\n"
                       "global_ambient [ 0.3 0.3 0.3 ]\nsky_n @skyn.ppm\nsky_env @sky-env.ppm\n"
                       "flare_element [ 1 0.5 ] [ 1 1 0.5 ] 2 @flare.ppm\nflare_vector [ 1 2 2 ]\n"
                       "fog [ 0.7 0.7 0.8 ] 0.002\n";
    ASSERT_EQ(light_load(file("lighting", text).c_str()), 1);
    // This save takes its folder as an argument instead of using the track's, but "@objects" leads
    // to the same place saved() reads.
    ASSERT_EQ(light_save_to("@objects"), 1);
    std::string once = saved("lighting");
    ASSERT_EQ(light_load("@objects/lighting"), 1);
    // The vector (1, 2, 2) has length 3, so it is saved already normalised. Normalising it again
    // on reload must not change the digits of the second save.
    EXPECT_NEAR(sun_vector[0], 1.0f / 3, 1e-6);
    EXPECT_EQ(flares.count, 1);
    EXPECT_FLOAT_EQ(fog_density, 0.002f);
    ASSERT_EQ(light_save_to("@objects"), 1);
    EXPECT_EQ(saved("lighting"), once);
}

}  // namespace
