// Placement of timing gates, billboards, statues and decals: picking, drags,
// copies, deletes, and what the save writes.
#include "tests/editor/ed_fixture.h"

#include <filesystem>

#include "tests/support/files.h"

namespace {

constexpr float PI = 3.14159265358979f;

using Objects = EditorFixture;

TEST_F(Objects, StatuePressPicksTheFirstInArrayOrderAndPositionsBeforeHandles)
{
    // h = 1.28 ft at Zoom 1: reach 0.64. Statue 1's handle lies 4h behind it, on statue 2's spot.
    statue_add(50.0f, 0, 50.0f, 0.0f, nullptr, nullptr, nullptr);
    statue_add(100.0f, 0, 100.0f + 4 * 1.28f, 0.0f, nullptr, nullptr, nullptr);
    statue_add(100.3f, 0, 100.0f, 0.0f, nullptr, nullptr, nullptr);
    statue_add(100.0f, 0, 100.2f, 0.0f, nullptr, nullptr, nullptr);
    ed_set_mode(ED_STATUES);
    aim(100, 100);
    press(TK_MOUSE_LEFT);
    EXPECT_EQ(ed.statue, 2);  // both 2 and 3 within reach: the first wins, over 1's handle
    EXPECT_EQ(ed.drag, 1);
    release(TK_MOUSE_LEFT);
    aim(100, 100 + 4 * 1.28f - 4 * 1.28f);  // on 1's handle only after moving 2 and 3 away
    Statue *s = (Statue *)statues.items;
    s[2].x = s[3].x = 200;
    press(TK_MOUSE_LEFT);
    EXPECT_EQ(ed.statue, 1);
    EXPECT_EQ(ed.drag, 2);
    // The handle follows the cursor: the statue turns to face it.
    aim(110, 105.12f);
    steps(1);
    release(TK_MOUSE_LEFT);
    EXPECT_NEAR(s[1].angle, std::atan2(-10.0f, 0.0f), 0.02);  // the cursor lands on whole pixels
    EXPECT_EQ(terrain->modified, 1);
    aim(10, 10);
    press(TK_MOUSE_LEFT);
    EXPECT_EQ(ed.statue, -1);
    release(TK_MOUSE_LEFT);
}

TEST_F(Objects, StatueTurnsKeepTheirKindAndDragsSettleOnTheGround)
{
    for (int k = 0; k < 129 * 129; k++)
        terrain->heights[k] = 3.0f;
    statue_add(60, 1.0f, 60, 4.0f, nullptr, nullptr, nullptr);    // faces the camera
    statue_add(80, 0.0f, 80, -7.0f, nullptr, nullptr, nullptr);   // upright
    ed_set_mode(ED_STATUES);
    Statue *s = (Statue *)statues.items;
    // Turning a camera-facing statue does nothing.
    ed.statue = 0;
    ed.drag = 2;
    ed.held = 1;
    aim(70, 60);
    steps(1);
    EXPECT_FLOAT_EQ(s[0].angle, 4.0f);
    // An upright one stays upright.
    ed.statue = 1;
    aim(90, 80);
    steps(1);
    EXPECT_LE(s[1].angle, -2 * PI);
    // A position drag moves it and settles it on the ground by its offset.
    ed.statue = 0;
    ed.drag = 1;
    aim(30, 40);
    steps(1);
    ed.held = 0;
    EXPECT_FLOAT_EQ(s[0].x, 30.0f);
    EXPECT_FLOAT_EQ(s[0].y, 4.0f);
    // Locked: no drag moves it.
    terrain->locked = 1;
    ed.held = 1;
    aim(50, 50);
    steps(1);
    ed.held = 0;
    EXPECT_FLOAT_EQ(s[0].x, 30.0f);
}

TEST_F(Objects, DeletingEveryFileStatueLeavesAnEmptyLoadableFileAndTheStartGates)
{
    test_write_file(data_dir + "edtrack/timing_gates", "startinggate:\n[100 0 100] 0\n[110 0 100] 0\n");
    gates_load("@edtrack/timing_gates");
    first_file_statue = statues.count;
    ASSERT_EQ(first_file_statue, 2);
    statue_add(40, 0, 40, 0, nullptr, nullptr, nullptr);
    statue_add(44, 0, 40, 0, nullptr, nullptr, nullptr);
    ed_set_mode(ED_STATUES);
    // "d" copies the selected statue at the cursor.
    ed.statue = 2;
    aim(60, 60);
    press('d');
    ASSERT_EQ(statues.count, 5);
    EXPECT_FLOAT_EQ(((Statue *)statues.items)[4].x, 60.0f);
    for (float x : {40.0f, 44.0f, 60.0f}) {
        aim(x, x == 60.0f ? 60.0f : 40.0f);
        press(x == 44.0f ? 127 : 'x');
    }
    ASSERT_EQ(statues.count, 2);
    // The start-gate statues stand 3 ft behind their gates and cannot be deleted.
    const Statue *gate = (const Statue *)statues.items;
    aim(gate[0].x, gate[0].z);
    press('x');
    EXPECT_EQ(statues.count, 2);
    ASSERT_EQ(ed_save(), 1);
    EXPECT_EQ(test_read_file(home_track_file("statues")), "");
    EXPECT_EQ(statues_load(home_track_file("statues").c_str()), 1);
    EXPECT_EQ(statues.count, 2);
}

TEST_F(Objects, DraggedGateIsSavedAndReloadsWhereItWasDropped)
{
    test_write_file(data_dir + "edtrack/timing_gates",
                    "checkpoints:\n10 [50 0 50] [1 0 0]\n10 [150 0 150] [0 0 1]\nfirstlap:\n0 1\nnormallap:\n0 1\n");
    ASSERT_EQ(gates_load("@edtrack/timing_gates"), 1);
    ASSERT_EQ(checkpoint_count, 2);
    ed_set_mode(ED_TIMING_GATE);
    // The second gate's handle: radius 10 along +z.
    aim(150, 160);
    press(TK_MOUSE_LEFT);
    EXPECT_EQ(ed.gate, 1);
    EXPECT_EQ(ed.drag, 2);
    aim(150, 170);
    steps(1);
    release(TK_MOUSE_LEFT);
    EXPECT_FLOAT_EQ(checkpoints[1].radius, 20.0f);  // the handle's distance from the point
    // Drag the first gate by its point.
    aim(50, 50);
    press(TK_MOUSE_LEFT);
    EXPECT_EQ(ed.gate, 0);
    EXPECT_EQ(ed.drag, 1);
    aim(70.5f, 33);
    steps(2);
    release(TK_MOUSE_LEFT);
    ASSERT_EQ(ed_save(), 1);
    gates_free();
    ASSERT_EQ(gates_load(home_track_file("timing_gates").c_str()), 1);
    ASSERT_EQ(checkpoint_count, 2);
    EXPECT_FLOAT_EQ(checkpoints[0].point[0], 70.5f);
    EXPECT_FLOAT_EQ(checkpoints[0].point[2], 33.0f);
    EXPECT_FLOAT_EQ(checkpoints[1].radius, 20.0f);
    EXPECT_FLOAT_EQ(checkpoints[1].direction[2], 20.0f);
    // A press on nothing selects no gate.
    aim(5, 5);
    press(TK_MOUSE_LEFT);
    EXPECT_EQ(ed.gate, -1);
    release(TK_MOUSE_LEFT);
}

TEST_F(Objects, BillboardsCycleCopyAtSpacingAndKeepTheGamesOwn)
{
    billboard_add(20, 0, 20, 1, 1, nullptr);  // the game's own
    first_file_billboard = billboards.count;
    for (int k = 0; k < 3; k++)
        billboard_add(100, (float)k, 100, 4, 0.5f, nullptr);  // a stack of three
    ed_set_mode(ED_BILLBOARDS);
    ed.billboard = 1;
    // Repeated clicks on the stack select each in turn, and show its height.
    int seen[3];
    for (int k = 0; k < 3; k++) {
        aim(100, 100);
        press(TK_MOUSE_LEFT);
        release(TK_MOUSE_LEFT);
        seen[k] = ed.billboard;
        EXPECT_DOUBLE_EQ(ed_billboard_height.value, ((Billboard *)billboards.items)[ed.billboard].y_offset);
    }
    EXPECT_EQ(seen[0], 2);
    EXPECT_EQ(seen[1], 3);
    EXPECT_EQ(seen[2], 1);
    // A click on empty ground places a copy; the stroke lays more at least size2 x size1 = 2 ft apart.
    ((Billboard *)billboards.items)[1].r = 9;
    aim(60, 60);
    press(TK_MOUSE_LEFT);
    ASSERT_EQ(billboards.count, 5);
    EXPECT_EQ(ed.last_billboard, 4);
    EXPECT_EQ(((Billboard *)billboards.items)[4].r, 9);
    for (int k = 1; k <= 20; k++) {
        aim(60 + k * 0.5f, 60);
        steps(1);
    }
    release(TK_MOUSE_LEFT);
    EXPECT_EQ(billboards.count, 5 + 5);  // 10 ft of stroke, one more every 2 ft
    // The game's own billboard is never deleted; a file one is.
    aim(20, 20);
    press('x');
    EXPECT_EQ(billboards.count, 10);
    aim(70, 60);
    press('x');
    EXPECT_EQ(billboards.count, 9);
    EXPECT_EQ(billboard_order.count, 2 * billboards.count);
    // The Height slider moves the selected billboard.
    ed.billboard = 1;
    ed_billboard_height.value = 7.5;
    ed_billboard_apply_height();
    EXPECT_FLOAT_EQ(((Billboard *)billboards.items)[1].y, 7.5f);
}

struct Decals : EditorFixture {
    void SetUp() override
    {
        EditorFixture::SetUp();
        decal_index_create(terrain);
        ed_set_mode(ED_DECALS);
    }
    int add(float x, float z, int texture)
    {
        Decal d{};
        d.x = x;
        d.z = z;
        d.size = 4;
        d.aspect = 1;
        d.texture = texture;
        d.cos = 1;
        kobl_array_append(&terrain->decals, &d);
        decal_index_add(terrain, terrain->decals.count - 1);
        return terrain->decals.count - 1;
    }
    const Decal &decal(int i) { return ((const Decal *)terrain->decals.items)[i]; }
};

TEST_F(Decals, NewDecalAnglesStayWithinPlusMinusPi)
{
    add(128, 128, 7);
    for (int orientation : {ED_ORIENT_RANDOM, ED_ORIENT_FLOW, ED_ORIENT_FLOW2, ED_ORIENT_UPHILL, ED_ORIENT_COPY}) {
        ed_orientation.index = orientation;
        for (int k = 0; k < 40; k++) {
            ed.decal = 0;
            float a = k * 0.7f;
            aim(128 + 20 * std::sin(a), 128 + 20 * std::cos(a));
            press('d');
            const Decal &d = decal(terrain->decals.count - 1);
            ASSERT_GE(d.angle, -PI) << orientation;
            ASSERT_LE(d.angle, PI) << orientation;
            ASSERT_NEAR(d.sin, std::sin(d.angle), 1e-6);
            ASSERT_NEAR(d.cos, std::cos(d.angle), 1e-6);
        }
    }
    // Random gives each its own angle; a step places the copy one step toward the cursor.
    ed_orientation.index = ED_ORIENT_RANDOM;
    ed.decal = 0;
    aim(200, 128);
    press('d');
    float a1 = decal(terrain->decals.count - 1).angle;
    EXPECT_FLOAT_EQ(decal(terrain->decals.count - 1).x, 128 + 0.75f * 4);
    ed.decal = 0;
    press('d');
    EXPECT_NE(decal(terrain->decals.count - 1).angle, a1);
}

// Angle and place of a new decal by Orientation, from a decal at (128, 128) turned 0.5
// rad (size 4, spacing 0.75: a step of 3 ft), the cursor at (140, 128), on ground rising
// 0.1 ft per foot in x and 0.05 in z. Step 1 is key "d", step 0 a press on empty ground.
TEST_F(Decals, OrientationsTurnAndPlaceTheNewDecal)
{
    for (int j = 0; j < 129; j++)
        for (int i = 0; i < 129; i++)
            set_height(i, j, 0.1f * i * 2 + 0.05f * j * 2);
    const float a0 = 0.5f, s = 3.0f, wx = 140, wz = 128;
    // Flow2 turns about the point half a step behind the selected decal.
    const float qx = 128 - s / 2 * std::sin(a0), qz = 128 - s / 2 * std::cos(a0);
    const float flow2 = std::atan2(-(wx - qx), -(wz - qz));
    const float downhill = std::atan2(-0.1f, -0.05f);
    struct Case {
        const char *what;
        int orientation, step;
        float angle, x, z;
    } cases[] = {
        {"Copy", ED_ORIENT_COPY, 1, a0, 131, 128},
        {"Flow", ED_ORIENT_FLOW, 1, (float)(-PI / 2), 131, 128},
        {"Uphill", ED_ORIENT_UPHILL, 1, downhill, 131, 128},
        {"Flow2", ED_ORIENT_FLOW2, 1, flow2, qx - std::sin(flow2) * s / 2, qz - std::cos(flow2) * s / 2},
        {"Copy at the cursor", ED_ORIENT_COPY, 0, a0, wx, wz},
        {"Flow at the cursor", ED_ORIENT_FLOW, 0, (float)(-PI / 2), wx, wz},
        {"Uphill at the cursor", ED_ORIENT_UPHILL, 0, downhill, wx, wz},
        {"Flow2 at the cursor", ED_ORIENT_FLOW2, 0, flow2, wx + std::sin(flow2) * s / 2, wz + std::cos(flow2) * s / 2},
    };
    for (const Case &c : cases) {
        terrain->decals.count = 0;
        decal_index_rebuild(terrain);
        add(128, 128, 7);
        Decal *first = (Decal *)terrain->decals.items;
        first->angle = a0;
        first->sin = std::sin(a0);
        first->cos = std::cos(a0);
        ed.decal = 0;
        ed_orientation.index = c.orientation;
        aim(wx, wz);
        if (c.step == 1) {
            press('d');
        } else {
            press(TK_MOUSE_LEFT);
            release(TK_MOUSE_LEFT);
        }
        ASSERT_EQ(terrain->decals.count, 2) << c.what;
        const Decal &d = decal(1);
        EXPECT_NEAR(d.angle, c.angle, 1e-4) << c.what;
        EXPECT_NEAR(d.x, c.x, 1e-3) << c.what;
        EXPECT_NEAR(d.z, c.z, 1e-3) << c.what;
        EXPECT_EQ(ed.decal, 1) << c.what;
    }
}

TEST_F(Decals, AFlowStrokeLaysAChainTurnedAlongIt)
{
    add(50, 100, 7);
    ed.decal = 0;
    ed_orientation.index = ED_ORIENT_FLOW;
    aim(40, 40);  // empty ground: the press places one, then the stroke follows
    press(TK_MOUSE_LEFT);
    for (int k = 1; k <= 40; k++) {
        aim(40 + k, 40);
        steps(1);
    }
    release(TK_MOUSE_LEFT);
    ASSERT_GT(terrain->decals.count, 10);
    for (int i = 3; i < terrain->decals.count; i++)
        EXPECT_NEAR(std::fabs(decal(i).angle), PI / 2, 0.05f) << i;  // pointing back along x
}

TEST_F(Decals, PickDragAndEraseByKind)
{
    add(100, 100, 7);   // 0
    add(100.4f, 100, 8);  // 1, another kind
    add(110, 100, 7);   // 2
    add(130, 100, 8);   // 3
    add(190, 100, 7);   // 4, far
    aim(100, 100);
    press(TK_MOUSE_LEFT);
    EXPECT_EQ(ed.decal, 0);  // first within reach
    EXPECT_EQ(ed.drag, 1);
    aim(102, 104);
    steps(1);
    release(TK_MOUSE_LEFT);
    EXPECT_FLOAT_EQ(decal(0).x, 102.0f);
    // The drag kept the index current: a query around the new place finds it.
    GrowArray *near = decal_query_rect(terrain, 101, 103, 103, 105);
    ASSERT_NE(near, nullptr);
    bool found = false;
    for (int k = 0; k < near->count; k++)
        found |= ((int32_t *)near->items)[k] == 0;
    EXPECT_TRUE(found);
    // "X" with Hide different: only kind 7 within 50 ft, the selected one included; then the
    // last remaining decal of that kind is selected.
    ed_hide_different.index = 1;
    aim(110, 100);
    press('X');
    ASSERT_EQ(terrain->decals.count, 3);
    EXPECT_EQ(decal(0).texture, 8);
    EXPECT_EQ(decal(1).texture, 8);
    EXPECT_EQ(decal(2).texture, 7);
    EXPECT_EQ(ed.decal, 2);
    // Erasing everything leaves selection 0 on an empty list, and placing then does nothing.
    ed_hide_different.index = 0;
    for (float x : {100.4f, 130.0f, 190.0f}) {
        aim(x, 100);
        press('x');
    }
    EXPECT_EQ(terrain->decals.count, 0);
    EXPECT_EQ(ed.decal, 0);
    press('d');
    EXPECT_EQ(terrain->decals.count, 0);
}

} // namespace
