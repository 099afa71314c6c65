// The dozer: blade position, dirt sliding, tile repainting, and a scripted run
// that drives forward across a grass field and cuts a trench of dirt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "editor/dozer.h"
#include "editor/editor.h"
#include "sim/bike.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"
#include "tests/editor/ed_fixture.h"

namespace {

struct DozerTest : ::testing::Test {
    dWorldID world = nullptr;
    dJointGroupID group = nullptr;
    TerrainField *t = terrain;
    void SetUp() override
    {
        dInitODE2(0);
        world = dWorldCreate();
        dWorldSetGravity(world, 0, -32, 0);
        bike_set_world(world);
        group = dJointGroupCreate(0);
        terrain_reset(t);
        ASSERT_EQ(terrain_create(t, 6, 2.0f), 1);
    }
    void TearDown() override
    {
        terrain_free(t);
        dJointGroupDestroy(group);
        bike_set_world(nullptr);
        dWorldDestroy(world);
        dCloseODE();
    }
    float h(int i, int j) const { return t->heights[(size_t)j * t->side + i]; }
};

TEST_F(DozerTest, BladeFollowsItsTarget)
{
    Dozer *d = dozer_create();
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->blade_position, 0.5f);
    // At standstill a blade above its target drops to it; one below stays.
    dozer_set_blade_target(d, 0.1f);
    dozer_update_blade(d);
    EXPECT_FLOAT_EQ(d->blade_position, 0.1f);
    dozer_set_blade_target(d, 0.8f);
    dozer_update_blade(d);
    EXPECT_FLOAT_EQ(d->blade_position, 0.1f);
    // Moving, a lower blade rises by half of v dt target / 7 per step.
    dBodySetLinearVel(dozer_get_chassis(d), 0, 0, -14);
    dozer_update_blade(d);
    EXPECT_NEAR(d->blade_position, 0.1f + 14.0f / 128 * 0.8f / 7 / 2, 1e-6);
    // A manual rate moves it on and the range stays -1..1.
    dozer_set_blade_rate(d, -1000.0f);
    dozer_update_blade(d);
    EXPECT_FLOAT_EQ(d->blade_position, -1.0f);
    dozer_reset(d);
    EXPECT_FLOAT_EQ(d->blade_position, 0.5f);
    EXPECT_FLOAT_EQ(d->blade_rate, 0.0f);
    dozer_destroy(d);
}

TEST_F(DozerTest, PushedDirtSettlesAtHalfACellPerCell)
{
    // Ground rising gently toward +z, so the walk toward +x always finds the x neighbour lower.
    for (int j = 0; j < 129; j++)
        for (int i = 0; i < 129; i++)
            t->heights[(size_t)j * 129 + i] = 0.01f * (float)j;
    float dir[3] = {1, 0, 1};
    dozer_slump(t, 40, 40, dir, 10.0f, 0);
    float total = 0;
    for (int i = 38; i < 129; i++) {
        total += h(i, 40) - 0.4f;
        if (i > 40 && i < 128) {
            EXPECT_LE(h(i - 1, 40) - h(i, 40), t->spacing / 2 + 1e-5f) << i;
        }
    }
    EXPECT_NEAR(total, 10.0f, 1e-3f);  // nothing lost, nothing made
    EXPECT_FLOAT_EQ(h(40, 40), 1.4f);  // raised to half a cell above the next
    EXPECT_FLOAT_EQ(h(39, 40), 0.4f);
    EXPECT_FLOAT_EQ(h(40, 41), 0.41f);
    EXPECT_EQ(t->modified, 1);
    // Skipping the first vertex leaves it alone; a locked field keeps every height.
    dozer_slump(t, 10, 10, dir, 0.5f, 1);
    EXPECT_FLOAT_EQ(h(10, 10), 0.1f);
    EXPECT_FLOAT_EQ(h(11, 10), 0.6f);
    t->locked = 1;
    dozer_slump(t, 100, 100, dir, 50.0f, 0);
    EXPECT_FLOAT_EQ(h(100, 100), 1.0f);
}

TEST_F(DozerTest, DrivesForwardAndCutsATrench)
{
    Dozer *d = dozer_create();
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names = test_dirt_grass_tiles(t);
    std::memset(t->tilemap, 1, 64 * 64);  // grass
    dozer_move(d, 128, 0, 200);
    dozer_set_blade_target(d, -0.2f);
    dozer_update_blade(d);
    dozer_set_track_speed(d, 4.0f);
    for (int step = 0; step < 3 * 128; step++) {
        dozer_blade_step(d, t, group);
        dozer_update_blade(d);
        dWorldStep(world, SIM_STEP);
        dJointGroupEmpty(group);
    }
    const dReal *p = dBodyGetPosition(dozer_get_chassis(d));
    EXPECT_LT(p[2], 200 - 5.0);  // forward is -z
    EXPECT_NEAR(p[0], 128, 1.0);
    ASSERT_TRUE(std::isfinite(p[1]));
    // A trench along the path: the middle is cut well down, the ground far aside untouched.
    int jm = (int)((p[2] + 200) / 2 / t->spacing);
    EXPECT_LT(h(64, jm), -0.5f);
    EXPECT_EQ(h(20, jm), 0.0f);
    EXPECT_EQ(h(64, 10), 0.0f);  // far ahead
    EXPECT_EQ(t->modified, 1);
    EXPECT_GT(t->edit_count, 1);
    // The cut ground is dirt; across the trench's row the tiles run grass, a transition with
    // dirt on its +x corners, dirt, one with dirt on its -x corners, grass.
    std::string row;
    int tz = jm / 2;
    for (int tx = 0; tx < 64; tx++) {
        int k = t->tilemap[tz * 64 + tx];
        const std::string &n = names[k];
        std::string mark = k == 0 ? "d" : k == 1 ? "g" : n.substr(11, 4);
        if (row.empty() || row.substr(row.rfind(' ') + 1) != mark)
            row += (row.empty() ? "" : " ") + mark;
    }
    EXPECT_EQ(row, "g 1010 d 0101 g");
    EXPECT_EQ(t->tilemap[tz * 64 + 32], 0);
    dozer_destroy(d);
}

// Painting one tile gives its eight neighbours the kind on their shared corners, as the
// editor's tile painting does; a tile that has the kind already leaves them alone, and a
// locked terrain does not stop the dozer's tiles.
TEST_F(DozerTest, PaintedTileTurnsItsNeighbours)
{
    std::vector<std::string> names = test_dirt_grass_tiles(t);
    std::memset(t->tilemap, 1, 64 * 64);
    t->locked = 1;
    dozer_paint_tile(t, 20, 30, 0);
    auto name = [&](int tx, int tz) { return names[t->tilemap[tz * 64 + tx]]; };
    EXPECT_EQ(name(20, 30), "dirt.png");
    struct Neighbour {
        int dx, dz;
        const char *want;  // grass where the corner is not shared
    } around[] = {
        {-1, -1, "dirt-grass-1110.png"}, {0, -1, "dirt-grass-1100.png"}, {1, -1, "dirt-grass-1101.png"},
        {-1, 0, "dirt-grass-1010.png"},  {1, 0, "dirt-grass-0101.png"},  {-1, 1, "dirt-grass-1011.png"},
        {0, 1, "dirt-grass-0011.png"},   {1, 1, "dirt-grass-0111.png"},
    };
    for (const Neighbour &n : around)
        EXPECT_EQ(name(20 + n.dx, 30 + n.dz), n.want) << n.dx << "," << n.dz;
    EXPECT_EQ(name(22, 30), "grass.png");
    // Already dirt: the neighbours keep what they have, even a grass tile put back by hand.
    t->tilemap[30 * 64 + 21] = 1;
    dozer_paint_tile(t, 20, 30, 0);
    EXPECT_EQ(name(21, 30), "grass.png");
    // Off the map: nothing anywhere.
    std::vector<uint8_t> before(t->tilemap, t->tilemap + 64 * 64);
    dozer_paint_tile(t, -1, 64, 0);
    EXPECT_EQ(std::memcmp(before.data(), t->tilemap, before.size()), 0);
}

TEST_F(DozerTest, FillAndSmoothModes)
{
    Dozer *d = dozer_create();
    ASSERT_NE(d, nullptr);
    dozer_move(d, 128, 0, 127);  // the blade line then runs along the vertex row z = 120
    // Fill: a blade held above a pit drops dirt into it.
    for (int j = 0; j < 129; j++)
        for (int i = 0; i < 129; i++)
            t->heights[(size_t)j * 129 + i] = -3.0f;
    dozer_set_blade_target(d, 0.0f);
    dozer_update_blade(d);
    dozer_set_blade_mode(d, 2);
    dozer_blade_step(d, t, nullptr);
    float most = -3.0f;
    for (int k = 0; k < 129 * 129; k++)
        most = std::fmax(most, t->heights[k]);
    EXPECT_GT(most, -3.0f);
    // Smooth: a spike under the blade goes to the local mean.
    for (int k = 0; k < 129 * 129; k++)
        t->heights[k] = 0.0f;
    dozer_set_blade_mode(d, 3);
    // The blade's centre: 7 ft ahead of the chassis, at (128, 120), over vertex (64, 60).
    t->heights[(size_t)60 * 129 + 64] = 441.0f;
    t->heights[(size_t)61 * 129 + 64] = 441.0f;
    dozer_blade_step(d, t, nullptr);
    EXPECT_LT(h(64, 60), 441.0f);
    EXPECT_GT(h(64, 60), 0.5f);
    dozer_destroy(d);
}

} // namespace
