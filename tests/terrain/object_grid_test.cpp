// The object grid: cells, filling, candidate lists against brute force, and the
// rider pass through fake bike hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "assets/shape.h"
#include "terrain/object_grid.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"
#include "terrain/track_load.h"
#include "terrain/track_objects.h"

namespace {

Shape *make_shape(float radius)
{
    Shape *s = (Shape *)calloc(1, sizeof(Shape));
    s->radius = radius;
    return s;
}

// Appends a statue; radius < 0 gives one without a shape.
int add_statue(float x, float z, float radius, float face_camera = 0)
{
    Statue s;
    memset(&s, 0, sizeof s);
    s.x = x;
    s.y = 3;
    s.z = z;
    s.shape = radius >= 0 ? make_shape(radius) : NULL;
    s.face_camera = face_camera;
    s.last_contact_tick = -1;
    for (int i = 0; i < 9; i++)
        s.orientation[i] = (float)(i + 2);
    EXPECT_EQ(kobl_array_append(&statues, &s), 1);
    return statues.count - 1;
}

Statue *statue(int i) { return (Statue *)statues.items + i; }

std::vector<int> cell(int z, int x)
{
    const int32_t *p = (const int32_t *)objgrid_cells[z][x].items;
    return std::vector<int>(p, p + objgrid_cells[z][x].count);
}

struct ObjectGrid : ::testing::Test {
    float saved_extent = 0;
    void SetUp() override
    {
        saved_extent = terrain->extent;
        terrain->extent = 1024;
        track_objects_create();
        objgrid_create();
        objgrid_merge_create();
        objgrid_hooks = ObjgridHooks{};
    }
    void TearDown() override
    {
        objgrid_hooks = ObjgridHooks{};
        objgrid_merge_free();
        objgrid_free();
        track_objects_free();
        terrain->extent = saved_extent;
    }
};

TEST_F(ObjectGrid, CellsCoverTheMiddleOfTheField)
{
    struct {
        float extent, c;
        int cell;
    } cases[] = {
        {1024, 100, 0},   {1024, 127.9f, 0}, {1024, 128, 0},  {1024, 223.9f, 0}, {1024, 224, 1},
        {1024, 799.9f, 6}, {1024, 800, 7},  {1024, 896, 7},  {1024, 900, 7},    {1024, 2000, 7},
        {1024, -50, 0},   {1024, NAN, 0},    {1024, INFINITY, 7}, {1024, -INFINITY, 0},
        {0, 500, 0},      {NAN, 500, 0},     {-4, 500, 0},    {192, 96, 4},
    };
    for (const auto &c : cases) {
        terrain->extent = c.extent;
        EXPECT_EQ(objgrid_cell(c.c), c.cell) << "extent " << c.extent << " c " << c.c;
    }
}

TEST_F(ObjectGrid, InsertEntersEveryCellTheShapeReaches)
{
    int on_border = add_statue(224, 500, 10);  // x border of cells 0 and 1
    int inside = add_statue(400, 400, 1);
    int corner = add_statue(224, 224, 10);     // four cells
    int no_shape = add_statue(600, 600, -1);
    objgrid_rebuild();
    int row = objgrid_cell(500);
    EXPECT_EQ(cell(row, 0), std::vector<int>{on_border});
    EXPECT_EQ(cell(row, 1), std::vector<int>{on_border});
    EXPECT_EQ(cell(objgrid_cell(400), objgrid_cell(400)), std::vector<int>{inside});
    for (int z = 0; z < 2; z++)
        for (int x = 0; x < 2; x++)
            EXPECT_EQ(cell(z, x), std::vector<int>{corner});
    for (int z = 0; z < 8; z++)
        for (int x = 0; x < 8; x++)
            for (int v : cell(z, x))
                EXPECT_NE(v, no_shape);

    // Indices outside the statues enter nothing; a rebuild gives the same lists.
    objgrid_insert(-1);
    objgrid_insert(statues.count);
    std::vector<std::vector<int>> before;
    for (int z = 0; z < 8; z++)
        for (int x = 0; x < 8; x++)
            before.push_back(cell(z, x));
    objgrid_rebuild();
    for (int z = 0; z < 8; z++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(cell(z, x), before[z * 8 + x]);
}

TEST_F(ObjectGrid, ListsGrowPastTheirFirstCapacity)
{
    for (int i = 0; i < 100; i++)
        add_statue(400, 400, 1);
    objgrid_rebuild();
    std::vector<int> all = cell(objgrid_cell(400), objgrid_cell(400));
    ASSERT_EQ(all.size(), 100u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

// Every query over random statues gives what a brute-force walk over the cells gives.
TEST_F(ObjectGrid, CandidatesMatchBruteForce)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-100, 1124), rad(0, 120), half(0, 150);
    for (int i = 0; i < 300; i++)
        add_statue(pos(rng), pos(rng), i % 17 == 0 ? -1 : rad(rng));
    objgrid_rebuild();
    for (int q = 0; q < 2000; q++) {
        float x = pos(rng), z = pos(rng), h = q % 3 == 0 ? 6.0f : half(rng);
        std::set<int> want;
        for (int i = 0; i < statues.count; i++) {
            const Statue *s = statue(i);
            if (!s->shape)
                continue;
            float r = s->shape->radius;
            // Statue cells and query cells overlap in both axes.
            bool ox = objgrid_cell(s->x - r) <= objgrid_cell(x + h) && objgrid_cell(x - h) <= objgrid_cell(s->x + r);
            bool oz = objgrid_cell(s->z - r) <= objgrid_cell(z + h) && objgrid_cell(z - h) <= objgrid_cell(s->z + r);
            if (ox && oz)
                want.insert(i);
        }
        int n = -1;
        const int32_t *got = objgrid_candidates(x, z, h, &n);
        std::vector<int> list(got, got + n);
        ASSERT_EQ(list, std::vector<int>(want.begin(), want.end())) << "query " << q;
    }
}

struct PassLog {
    int terrain_calls = 0;
    std::vector<int> tested;  // statue index by position
    std::vector<std::vector<float>> rotations;
    float frame[3] = {0, 0, 0};
    std::set<int> touching;
    int parts = 1;  // the part mask a touch reports
};
PassLog *pass = NULL;

int index_of(const float pos[3])
{
    for (int i = 0; i < statues.count; i++)
        if (statue(i)->x == pos[0] && statue(i)->z == pos[2])
            return i;
    return -1;
}

void install_fake_bike(void)
{
    objgrid_hooks.collide_terrain = [](Rider *) { pass->terrain_calls++; };
    objgrid_hooks.frame_position = [](const Rider *, float out[3]) { memcpy(out, pass->frame, sizeof pass->frame); };
    objgrid_hooks.collide_object = [](Rider *, Shape *, const float p[3], const float rot[9]) {
        int i = index_of(p);
        pass->tested.push_back(i);
        pass->rotations.emplace_back(rot, rot + 9);
        return pass->touching.count(i) ? pass->parts : 0;
    };
}

TEST_F(ObjectGrid, RiderNearABorderTestsEachStatueOnce)
{
    PassLog log;
    pass = &log;
    install_fake_bike();
    int both = add_statue(224, 500, 10);   // in cells 0 and 1
    int left = add_statue(150, 500, 2);    // cell 0
    int right = add_statue(300, 500, 2);   // cell 1
    add_statue(700, 500, 2);               // far away
    int facing = add_statue(224, 505, 3, 1);
    add_statue(226, 500, -1);              // no shape
    objgrid_rebuild();
    log.frame[0] = 218;  // 6 ft from the border at 224
    log.frame[1] = 1;
    log.frame[2] = 500;
    objgrid_collide_rider(NULL);
    EXPECT_EQ(log.terrain_calls, 1);
    EXPECT_EQ(log.tested, (std::vector<int>{both, left, right, facing}));
    std::vector<float> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(log.rotations[3], identity);
    EXPECT_EQ(log.rotations[0], std::vector<float>(statue(both)->orientation, statue(both)->orientation + 9));

    // One cell only: its list in order.
    log.tested.clear();
    log.frame[0] = 150;
    objgrid_collide_rider(NULL);
    EXPECT_EQ(log.tested, (std::vector<int>{both, left, facing}));
    pass = NULL;
}

// A statue whose bounding sphere lies beyond everything the rider can reach is never
// handed to the bike's test; one the rider's reach touches still is, and a reach the
// bike cannot give (negative, NaN, infinite) skips nothing.
TEST_F(ObjectGrid, StatuesBeyondTheRidersReachAreSkipped)
{
    PassLog log;
    pass = &log;
    install_fake_bike();
    static float reach;
    objgrid_hooks.reach = [](const Rider *) { return reach; };
    int near = add_statue(402, 400, 1);     // 2 ft away, 1 ft radius: inside a reach of 3
    int edge = add_statue(403.9f, 400, 1);  // 3.9 ft: the bounding spheres overlap
    add_statue(404.2f, 400, 1);             // 4.2 ft: 0.2 ft clear of a reach of 3
    int at = add_statue(400, 400, 1);       // at the frame itself
    add_statue(400, 405, 1);                // 5 ft away
    objgrid_rebuild();
    log.frame[0] = 400;
    log.frame[1] = 3;  // the statues' height
    log.frame[2] = 400;
    reach = 3;
    objgrid_collide_rider(NULL);
    EXPECT_EQ(log.tested, (std::vector<int>{near, edge, at}));
    // Height counts too: 3 ft below, the one at the frame is still in reach, the
    // 3.9 ft one no longer.
    log.tested.clear();
    log.frame[1] = 0;
    objgrid_collide_rider(NULL);
    EXPECT_EQ(log.tested, (std::vector<int>{near, at}));

    for (float unknown : {-1.0f, NAN, INFINITY}) {
        log.tested.clear();
        reach = unknown;
        objgrid_collide_rider(NULL);
        EXPECT_EQ(log.tested.size(), 5u) << unknown;
    }
    pass = NULL;
}

TEST_F(ObjectGrid, TouchedStatuesTakeTheRaceTick)
{
    PassLog log;
    pass = &log;
    install_fake_bike();
    int a = add_statue(400, 400, 5);
    int b = add_statue(402, 400, 5);
    objgrid_rebuild();
    log.frame[0] = 400;
    log.frame[2] = 400;
    log.touching = {a};
    int32_t saved = race_tick;
    race_tick = 777;
    log.parts = 0x02;
    objgrid_collide_rider(NULL);  // two riders in one step: the parts of both
    log.parts = 0x40;
    objgrid_collide_rider(NULL);
    EXPECT_EQ(statue(a)->last_contact_tick, 777);
    EXPECT_EQ(statue(a)->last_contact_parts, 0x42);
    EXPECT_EQ(statue(b)->last_contact_tick, -1);
    EXPECT_EQ(statue(b)->last_contact_parts, 0);
    // The next step's touch starts its own parts.
    race_tick = 778;
    log.parts = 0x04;
    objgrid_collide_rider(NULL);
    EXPECT_EQ(statue(a)->last_contact_tick, 778);
    EXPECT_EQ(statue(a)->last_contact_parts, 0x04);

    // Without the bike's hooks nothing is tested and nothing breaks.
    objgrid_hooks = ObjgridHooks{};
    race_tick = 900;
    objgrid_collide_rider(NULL);
    EXPECT_EQ(statue(a)->last_contact_tick, 778);
    race_tick = saved;
    pass = NULL;
}

TEST_F(ObjectGrid, TrackHooksAreTheGrid)
{
    TrackHooks saved = track_hooks;
    objgrid_install_track_hooks();
    EXPECT_EQ(track_hooks.objgrid_create, &objgrid_create);
    EXPECT_EQ(track_hooks.objgrid_insert, &objgrid_insert);
    EXPECT_EQ(track_hooks.objgrid_free, &objgrid_free);
    track_hooks = saved;
}

}  // namespace
