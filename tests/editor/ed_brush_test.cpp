// Height brushes, Snap and tile painting on an in-memory field.
#include "tests/editor/ed_fixture.h"

#include <cstring>

#include "terrain/tiles.h"

namespace {

using Brush = EditorFixture;

// Rolling ground with no two equal neighbours, so every brush has something to do.
void roll(void)
{
    for (int j = 0; j < terrain->side; j++)
        for (int i = 0; i < terrain->side; i++)
            terrain->heights[(size_t)j * terrain->side + i] =
                3.0f * std::sin(i * 0.37f) + 2.0f * std::cos(j * 0.23f) + 0.01f * (float)((i * 7 + j * 13) % 17);
    terrain->min_height = -6.0f;
    terrain->max_height = 6.0f;
    ed_init(nullptr, terrain);
}

TEST_F(Brush, RaiseReachesTheStrengthAtTheCentreAndNoMore)
{
    roll();
    std::vector<float> before(terrain->heights, terrain->heights + 129 * 129);
    ed_strength.value = 3.0;
    // Five seconds held still: many dabs, one raise.
    stroke_at(100, 120, 640);
    EXPECT_FLOAT_EQ(height(50, 60), before[60 * 129 + 50] + 3.0f);
    // Radius 64 px = 32 ft = 16 vertices: nothing at or beyond it moved, nothing anywhere went down.
    for (int j = 0; j < 129; j++)
        for (int i = 0; i < 129; i++) {
            float d = std::hypot((i - 50) * 2.0f, (j - 60) * 2.0f);
            float was = before[(size_t)j * 129 + i];
            if (d >= 32.0f) {
                ASSERT_EQ(height(i, j), was) << i << "," << j;
            } else {
                ASSERT_GE(height(i, j), was);
            }
            if (d < 16.0f) {  // inside the focus share (0.5): full weight
                ASSERT_FLOAT_EQ(height(i, j), was + 3.0f);
            }
        }
    EXPECT_EQ(terrain->modified, 1);
    EXPECT_GE(terrain->max_height, before[60 * 129 + 50] + 3.0f);
    EXPECT_STREQ(ed.status, "OK");  // the release took a checkpoint
    // A second stroke starts from the new heights.
    stroke_at(100, 120, 1);
    EXPECT_FLOAT_EQ(height(50, 60), before[60 * 129 + 50] + 6.0f);
}

TEST_F(Brush, LowerAndFocusShapes)
{
    struct Case {
        double focus;
        float at_8ft;  // weight 8 ft from the centre (R = 32 ft)
    } cases[] = {
        {1.0, 1.0f},
        {0.0, 2 * 0.25f * 0.25f * 0.25f - 3 * 0.25f * 0.25f + 1},
        {0.5, 1.0f},
    };
    for (const Case &c : cases) {
        ed_init(nullptr, terrain);
        std::memset(terrain->heights, 0, sizeof(float) * 129 * 129);
        ed_init(nullptr, terrain);
        ed_focus.value = c.focus;
        ed_strength.value = 4.0;
        ed_set_mode(ED_LOWER);
        stroke_at(128, 128, 1);
        EXPECT_FLOAT_EQ(height(64, 64), -4.0f) << c.focus;
        EXPECT_NEAR(height(68, 64), -4.0f * c.at_8ft, 1e-5) << c.focus;
        EXPECT_EQ(height(64 + 16, 64), 0.0f);
        EXPECT_EQ(height(64, 64 - 16), 0.0f);
    }
}

TEST_F(Brush, LaterDabsNeverPullAVertexBack)
{
    std::memset(terrain->heights, 0, sizeof(float) * 129 * 129);
    ed_init(nullptr, terrain);
    aim(128, 128);
    press(TK_MOUSE_LEFT);
    steps(1);
    float centre = height(64, 64);
    // Move so the old centre lies in the falloff: it keeps its height.
    aim(150, 128);
    steps(32);
    EXPECT_FLOAT_EQ(height(64, 64), centre);
    EXPECT_GT(height(75, 64), 0.0f);
    release(TK_MOUSE_LEFT);
}

// The smooth target computed naively for every vertex, as the running sums must give.
float naive_smooth(const std::vector<float> &snap, int i, int j, int r)
{
    double sum = 0;
    long n = 0;
    for (int k = -(r - 1); k <= r - 1; k++) {
        int w = (int)std::trunc(std::sqrt((double)r * r - (double)k * k));
        for (int c = i - w; c <= i + w; c++) {
            int ci = std::clamp(c, 0, 128), cj = std::clamp(j + k, 0, 128);
            sum += snap[(size_t)cj * 129 + ci];
            n++;
        }
    }
    return (float)(sum / (double)n);
}

TEST_F(Brush, SmoothByRunningSumsEqualsANaiveSmooth)
{
    roll();
    std::vector<float> before(terrain->heights, terrain->heights + 129 * 129);
    ed_set_mode(ED_SMOOTH);
    ed_strength.value = 5.0;
    ed_focus.value = 1.0;  // full weight inside the disc
    // Near the field's corner, so clamped samples are in the sums too.
    stroke_at(12, 10, 1);
    int checked = 0;
    for (int j = 0; j < 129; j++)
        for (int i = 0; i < 129; i++) {
            float d = std::hypot(i * 2.0f - 12.0f, j * 2.0f - 10.0f);
            if (d >= 32.0f)
                continue;
            float target = naive_smooth(before, i, j, 5);
            float was = before[(size_t)j * 129 + i];
            if (std::fabs(target - was) > 1e-4f) {
                ASSERT_NEAR(height(i, j), target, 2e-4f) << i << "," << j;
                checked++;
            }
        }
    EXPECT_GT(checked, 100);
}

TEST_F(Brush, SubModesLimitTheDirection)
{
    roll();
    std::vector<float> before(terrain->heights, terrain->heights + 129 * 129);
    ed_set_mode(ED_SMOOTH);
    ed_submode.index = ED_SUBMODE_RAISE_ONLY;
    stroke_at(128, 128, 1);
    int raised = 0;
    for (int k = 0; k < 129 * 129; k++) {
        ASSERT_GE(terrain->heights[k], before[k]);
        raised += terrain->heights[k] > before[k];
    }
    EXPECT_GT(raised, 50);
    ed_submode.index = ED_SUBMODE_LOWER_ONLY;
    std::vector<float> mid(terrain->heights, terrain->heights + 129 * 129);
    stroke_at(128, 128, 1);
    for (int k = 0; k < 129 * 129; k++)
        ASSERT_LE(terrain->heights[k], mid[k]);
}

TEST_F(Brush, SmudgeNeedsMovementAndStrength)
{
    roll();
    std::vector<float> before(terrain->heights, terrain->heights + 129 * 129);
    ed_set_mode(ED_SMUDGE);
    // The first dab of a stroke, and every dab with Strength 0, change nothing.
    stroke_at(128, 128, 1);
    EXPECT_EQ(std::memcmp(terrain->heights, before.data(), before.size() * sizeof(float)), 0);
    ed_strength.value = 0.0;
    aim(128, 128);
    press(TK_MOUSE_LEFT);
    aim(140, 128);
    steps(33);
    release(TK_MOUSE_LEFT);
    EXPECT_EQ(std::memcmp(terrain->heights, before.data(), before.size() * sizeof(float)), 0);
    // With strength the drag drags the ground along.
    ed_strength.value = 4.0;
    aim(128, 128);
    press(TK_MOUSE_LEFT);
    aim(140, 128);
    steps(33);
    release(TK_MOUSE_LEFT);
    EXPECT_NE(std::memcmp(terrain->heights, before.data(), before.size() * sizeof(float)), 0);
}

TEST_F(Brush, SnapMakesTheBlockTwoPlanes)
{
    roll();
    std::vector<float> before(terrain->heights, terrain->heights + 129 * 129);
    ed_set_mode(ED_SNAP);
    ed_strength.value = 8.0;  // 4 x spacing: k = 2, blocks of 4 x 4 cells
    stroke_at(101, 83, 1);    // vertex (50, 41) lies in the block from (48, 40)
    auto snap = [&](int i, int j) { return before[(size_t)j * 129 + i]; };
    // Block (48/4, 40/4) = (12, 10): equal parity, diagonal (48, 40) to (52, 44).
    for (int j = 40; j <= 44; j++)
        for (int i = 48; i <= 52; i++) {
            float a = (i - 48) / 4.0f, c = (j - 40) / 4.0f, expect;
            if (a >= c)
                expect = snap(48, 40) + a * (snap(52, 40) - snap(48, 40)) + c * (snap(52, 44) - snap(52, 40));
            else
                expect = snap(48, 40) + c * (snap(48, 44) - snap(48, 40)) + a * (snap(52, 44) - snap(48, 44));
            ASSERT_NEAR(height(i, j), expect, 1e-5f) << i << "," << j;
        }
    EXPECT_EQ(height(47, 42), snap(47, 42));
    EXPECT_EQ(height(53, 42), snap(53, 42));
    // With Strength at most the spacing (k = 0) the cell's corners keep their snapshot heights.
    ed_strength.value = 1.0;
    set_height(20, 20, 99.0f);
    set_height(21, 21, 99.0f);
    stroke_at(40.5f, 40.5f, 1);
    EXPECT_EQ(height(20, 20), snap(20, 20));
    EXPECT_EQ(height(21, 21), snap(21, 21));
}

// A held stroke dabs at its first step and then every period steps: 32 for the height
// brushes and tile painting, 16 for Snap. The cursor moves to fresh ground after the
// first dab; that ground changes exactly at the next dab.
TEST_F(Brush, DabsComeEveryPeriodSteps)
{
    struct Case {
        int mode, period;
    } cases[] = {{ED_RAISE, 32}, {ED_SMOOTH, 32}, {ED_SNAP, 16}};
    for (const Case &c : cases) {
        roll();
        ed_set_mode(c.mode);
        ed_strength.value = 8.0;
        std::vector<float> before(terrain->heights, terrain->heights + 129 * 129);
        auto moved_near = [&](int ci, int cj) {
            for (int j = cj - 2; j <= cj + 2; j++)
                for (int i = ci - 2; i <= ci + 2; i++)
                    if (height(i, j) != before[(size_t)j * 129 + i])
                        return true;
            return false;
        };
        aim(40, 40);
        press(TK_MOUSE_LEFT);
        steps(1);
        EXPECT_TRUE(moved_near(20, 20)) << c.mode;
        aim(200, 200);  // vertex (100, 100)
        steps(c.period - 1);
        EXPECT_FALSE(moved_near(100, 100)) << c.mode << ": dabbed before its period";
        steps(1);
        EXPECT_TRUE(moved_near(100, 100)) << c.mode << ": no dab after its period";
        release(TK_MOUSE_LEFT);
    }
}

// Smudge drags the ground the cursor came from along with it: on a ramp rising 0.1 ft
// per foot, a stroke that moves uphill pulls lower ground forward, one moving downhill
// higher ground. With Strength 4 the eight samples lie 0 .. 7 ft behind the vertex along
// the cursor's way (mean 3.5 ft), so at full weight a vertex moves by 0.35 ft.
TEST_F(Brush, SmudgeSamplesBehindTheCursor)
{
    struct Case {
        const char *what;
        bool along_x;
        float from, to;  // the cursor's x (or z) before and after
        float change;    // of the vertices near the cursor
    } cases[] = {
        {"uphill in x", true, 100, 110, -0.35f},
        {"downhill in x", true, 110, 100, 0.35f},
        {"uphill in z", false, 100, 110, -0.35f},
        {"downhill in z", false, 110, 100, 0.35f},
    };
    std::vector<std::vector<float>> smudged;
    for (const Case &c : cases) {
        for (int j = 0; j < 129; j++)
            for (int i = 0; i < 129; i++)
                set_height(i, j, 0.1f * (c.along_x ? i : j) * 2.0f);
        ed_init(nullptr, terrain);
        ed_set_mode(ED_SMUDGE);
        ed_strength.value = 4.0;
        ed_focus.value = 1.0;
        auto at = [&](float s, float *x, float *z) {
            *x = c.along_x ? s : 128.0f;
            *z = c.along_x ? 128.0f : s;
        };
        float x, z;
        at(c.from, &x, &z);
        aim(x, z);
        press(TK_MOUSE_LEFT);
        steps(1);
        at(c.to, &x, &z);
        aim(x, z);
        steps(32);
        release(TK_MOUSE_LEFT);
        // The vertex under the cursor and one 10 ft past it, both within the full-weight disc.
        for (float ahead : {0.0f, 10.0f}) {
            float s = c.to + (c.to > c.from ? ahead : -ahead);
            at(s, &x, &z);
            int i = (int)(x / 2), j = (int)(z / 2);
            EXPECT_NEAR(height(i, j), 0.1f * s + c.change, 1e-4f) << c.what << " at " << s;
        }
        // What moved, magnified: the ramp taken away.
        std::vector<float> moved(129 * 129);
        for (int j = 0; j < 129; j++)
            for (int i = 0; i < 129; i++)
                moved[(size_t)j * 129 + i] = height(i, j) - 0.1f * (c.along_x ? i : j) * 2.0f;
        smudged.push_back(moved);
    }
    write_heights_png("editor_smudge_strokes.png", smudged, 129);
}

TEST_F(Brush, LockedTerrainKeepsItsHeightsButTheDabStillCounts)
{
    terrain->locked = 1;
    int edits = terrain->edit_count;
    stroke_at(128, 128, 1);
    EXPECT_EQ(height(64, 64), 0.0f);
    EXPECT_EQ(terrain->modified, 0);
    EXPECT_EQ(terrain->edit_count, edits + 1);
}

// The tiles of test_dirt_grass_tiles on a dirt field, in Tilemap Edit.
struct Tiles : EditorFixture {
    std::vector<std::string> names;
    void SetUp() override
    {
        EditorFixture::SetUp();
        std::memset(terrain->tilemap, 0, 64 * 64);
        names = test_dirt_grass_tiles(terrain);
        ed_init(nullptr, terrain);
        ed_set_mode(ED_TILEMAP);
    }
    int tile(int tx, int tz) { return terrain->tilemap[tz * 64 + tx]; }
    // Corner kinds of the tile at (tx, tz): bits 8, 4, 2, 1.
    std::vector<int> corners(int tx, int tz)
    {
        int c[4];
        ed_tile_corners(terrain->tile_transition[tile(tx, tz)], c);
        return {c[0], c[1], c[2], c[3]};
    }
};

TEST_F(Tiles, PaintingGivesTheNeighboursMatchingCorners)
{
    EXPECT_DOUBLE_EQ(ed_tile.max, 2.0);
    ed_tile.value = 1;  // grass
    ed_radius.value = 1;  // half a foot: the one tile whose centre is under the cursor
    // Tile (20, 30) has its centre vertex (41, 61) at (82, 122).
    stroke_at(82, 122, 1);
    EXPECT_EQ(tile(20, 30), 1);
    EXPECT_EQ(terrain->modified, 1);
    // Each neighbour is the transition whose shared corners are grass.
    EXPECT_EQ(corners(19, 29), (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(corners(20, 29), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(corners(21, 29), (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(corners(19, 30), (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(corners(21, 30), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(corners(19, 31), (std::vector<int>{0, 1, 0, 0}));
    EXPECT_EQ(corners(20, 31), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(corners(21, 31), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(tile(22, 30), 0);
    // The names say it too: the tile right of the grass is dirt-grass-1010.
    EXPECT_EQ(names[tile(21, 30)], "dirt-grass-1010.png");
    // Painting grass right of it as well turns the shared neighbours further.
    stroke_at(86, 122, 1);
    EXPECT_EQ(corners(21, 29), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(names[tile(20, 29)], "dirt-grass-0011.png");
}

TEST_F(Tiles, NoTransitionLeavesTheNeighbourAndAlternativesScatter)
{
    ed_tile.value = 2;  // sand: no sand transitions exist
    ed_radius.value = 1;
    stroke_at(82, 122, 1);
    EXPECT_EQ(tile(20, 30), 2);
    EXPECT_EQ(tile(19, 30), 0);
    EXPECT_EQ(tile(21, 31), 0);
    // Dirt with its two alternative pictures: a wide dab uses all three.
    ed_tile.value = 0;
    ed_radius.value = 128;  // 64 ft
    stroke_at(128, 128, 1);
    int seen[3] = {0, 0, 0};
    for (int tz = 20; tz < 44; tz++)
        for (int tx = 20; tx < 44; tx++) {
            int k = tile(tx, tz);
            if (k == 0)
                seen[0]++;
            else if (names[k] == "dirt-alt1.png")
                seen[1]++;
            else if (names[k] == "dirt-alt2.png")
                seen[2]++;
        }
    EXPECT_GT(seen[0], 50);
    EXPECT_GT(seen[1], 50);
    EXPECT_GT(seen[2], 50);
}

TEST_F(Tiles, SetCornerKeepsTilesThatAlreadyMatch)
{
    terrain->tilemap[5 * 64 + 5] = 1;
    ed_tile_set_corner(terrain, 5, 5, 1, 15);
    EXPECT_EQ(tile(5, 5), 1);
    EXPECT_EQ(terrain->modified, 0);
    // Outside the map: nothing is written anywhere.
    ed_tile_set_corner(terrain, -1, 70, 1, 1);
    EXPECT_EQ(terrain->modified, 0);
}

} // namespace
