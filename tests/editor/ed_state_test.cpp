// The editor's state: input routing, the view keys, the undo ring, saving and
// the "edinfo" file.
#include "tests/editor/ed_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/files.h"

namespace {

using EditorState_ = EditorFixture;

TEST_F(EditorState_, StartsInTheMiddleWithOneUndoLevel)
{
    EXPECT_EQ(ed.mode, 0);
    EXPECT_FLOAT_EQ(ed.view_x, 128.0f);
    EXPECT_FLOAT_EQ(ed.view_z, 128.0f);
    EXPECT_EQ(ed.undo_levels, 1);
    EXPECT_EQ(ed.undo_next, 1);
    EXPECT_EQ(ed.gate, -1);
    EXPECT_EQ(ed.gradient, -1);
    EXPECT_STREQ(ed.status, "OK");
    float x, z;
    ed_screen_to_world(128, 128, &x, &z);
    EXPECT_FLOAT_EQ(x, 128.0f);
    ed_screen_to_world(0, 256, &x, &z);
    EXPECT_FLOAT_EQ(x, 64.0f);  // V = 256 / 2 = 128 ft over 256 pixels
    EXPECT_FLOAT_EQ(z, 192.0f);
}

TEST_F(EditorState_, TabIsNeverConsumedAndPressesOnWidgetsReachTheFrameLoop)
{
    EXPECT_EQ(ed_handle_input(9, 1), 0);
    EXPECT_EQ(ed_handle_input(9, 0), 0);
    // Over the Zoom slider's bar: the press is the slider's and returns 0.
    ed_zoom.rect = PixelRect{0, 0, 110, 20};
    ed_zoom.bar_x0 = 50;
    ed_zoom.bar_x1 = 100;
    mouse_x = 100;
    mouse_y = 10;
    EXPECT_EQ(ed_handle_input(TK_MOUSE_LEFT, 1), 0);
    EXPECT_EQ(ed.held, (int)ED_WIDGET_ZOOM | (int)ED_HELD_WIDGET);
    EXPECT_DOUBLE_EQ(ed_zoom.value, 8.0);
    // Held over the slider, the drag code follows the mouse every step.
    mouse_x = 75;
    ed_update();
    EXPECT_DOUBLE_EQ(ed_zoom.value, 2.5);
    // Keys go to the hovered widget, not to the shortcuts; everything else handled returns 1.
    EXPECT_EQ(ed_handle_input('s', 1), 1);
    EXPECT_FALSE(std::filesystem::exists(home_track_file("edinfo")));
    EXPECT_EQ(ed_handle_input(TK_MOUSE_LEFT, 0), 1);
    EXPECT_EQ(ed.held, 0);
    // Off the widgets an unknown key is not consumed, and nor is a released arrow.
    mouse_x = mouse_y = 200;
    EXPECT_EQ(ed_handle_input('q', 1), 0);
    EXPECT_EQ(ed_handle_input(TK_LEFT, 0), 0);
    EXPECT_EQ(ed_handle_input(TK_RIGHT, 1), 1);
}

TEST_F(EditorState_, PressedStatusAndDigitKeys)
{
    mouse_x = mouse_y = 200;
    ed_handle_input('q', 1);
    EXPECT_STREQ(ed.status, "Pressed 0x71 ('q')");
    ed_handle_input(1, 1);
    EXPECT_STREQ(ed.status, "Pressed 0x01");
    // "1" selects Smooth: a checkpoint sets "OK". Pressing it again keeps the key status.
    ed_handle_input('1', 1);
    EXPECT_EQ(ed.mode, ED_SMOOTH);
    EXPECT_STREQ(ed.status, "OK");
    ed_handle_input('1', 1);
    EXPECT_STREQ(ed.status, "Pressed 0x31 ('1')");
    const int expect[9] = {2, 4, 5, 6, 7, 8, 9, 10, 11};
    for (int k = 0; k < 9; k++) {
        ed_handle_input('1' + k, 1);
        EXPECT_EQ(ed.mode, expect[k]);
    }
}

TEST_F(EditorState_, ZoomStrengthAndViewKeys)
{
    mouse_x = mouse_y = 200;
    for (int k = 0; k < 20; k++)
        ed_handle_input('=', 1);
    EXPECT_GT(ed_zoom.value, 8.0);  // past the slider's maximum
    for (int k = 0; k < 100; k++)
        ed_handle_input('-', 1);
    EXPECT_DOUBLE_EQ(ed_zoom.value, -3.0);
    for (int k = 0; k < 20; k++)
        ed_handle_input(']', 1);
    EXPECT_DOUBLE_EQ(ed_strength.value, 256.0);  // the field's extent, not the slider's 16
    ed_handle_input('[', 1);
    EXPECT_DOUBLE_EQ(ed_strength.value, 128.0);
    ed_zoom.value = 1.0;
    ed_handle_input(TK_LEFT, 1);
    EXPECT_FLOAT_EQ(ed.view_x, 128.0f - 32.0f);
    ed_handle_input(TK_DOWN, 1);
    EXPECT_FLOAT_EQ(ed.view_z, 128.0f + 32.0f);
}

TEST_F(EditorState_, RightButtonPansSoTheTerrainFollowsTheMouse)
{
    mouse_x = 100;
    mouse_y = 100;
    EXPECT_EQ(ed_handle_input(TK_MOUSE_RIGHT, 1), 1);
    mouse_x = 120;
    mouse_y = 90;
    ed_update();
    // 20 pixels right at half a foot per pixel: the view moves 10 ft left.
    EXPECT_FLOAT_EQ(ed.view_x, 118.0f);
    EXPECT_FLOAT_EQ(ed.view_z, 133.0f);
    ed_handle_input(TK_MOUSE_RIGHT, 0);
    mouse_x = 0;
    ed_update();
    EXPECT_FLOAT_EQ(ed.view_x, 118.0f);
}

TEST_F(EditorState_, UndoRingKeepsTheLastEightStates)
{
    // Nine more checkpoints, each after a change of the centre vertex to k.
    for (int k = 1; k <= 9; k++) {
        set_height(64, 64, (float)k);
        ed.dirty = 1;
        ed_checkpoint();
    }
    EXPECT_EQ(ed.undo_levels, 8);
    for (int k = 1; k <= 7; k++) {
        ed_undo();
        EXPECT_STREQ(ed.status, "Undo!");
        EXPECT_FLOAT_EQ(height(64, 64), (float)(9 - k));
        EXPECT_FLOAT_EQ(ed.snapshot[64 * 129 + 64], (float)(9 - k));
    }
    int edits = terrain->edit_count;
    ed_undo();
    EXPECT_STREQ(ed.status, "No more undo levels!");
    EXPECT_FLOAT_EQ(height(64, 64), 2.0f);
    EXPECT_EQ(terrain->edit_count, edits);
}

// "u" stores unsaved work as a level; Backspace undoes it and counts one terrain edit,
// so the level-of-detail data follows the restored heights.
TEST_F(EditorState_, UKeyTakesACheckpointAndAnUndoCountsOneEdit)
{
    set_height(64, 64, 5.0f);
    ed.dirty = 1;  // as a dab leaves it
    EXPECT_EQ(ed_handle_input('u', 1), 1);
    EXPECT_STREQ(ed.status, "OK");
    EXPECT_EQ(ed.undo_levels, 2);
    EXPECT_EQ(ed.dirty, 0);
    EXPECT_FLOAT_EQ(ed.snapshot[64 * 129 + 64], 5.0f);
    press('u');  // nothing new: nothing stored
    EXPECT_EQ(ed.undo_levels, 2);
    int edits = terrain->edit_count;
    press(8);
    EXPECT_STREQ(ed.status, "Undo!");
    EXPECT_EQ(ed.undo_levels, 1);
    EXPECT_FLOAT_EQ(height(64, 64), 0.0f);
    EXPECT_EQ(terrain->edit_count, edits + 1);
}

TEST_F(EditorState_, BackspaceAfterAStrokeRemovesIt)
{
    terrain->shading[(64 * 129 + 64) * 3] = 17;
    ed.dirty = 1;
    ed_checkpoint();
    stroke_at(128, 128, 40);
    EXPECT_GT(height(64, 64), 0.0f);
    uint8_t shaded = terrain->shading[(64 * 129 + 64) * 3];
    EXPECT_NE(shaded, 17);  // the dab reshaded it
    ed_handle_input(8, 1);
    EXPECT_STREQ(ed.status, "Undo!");
    EXPECT_FLOAT_EQ(height(64, 64), 0.0f);
    EXPECT_EQ(terrain->shading[(64 * 129 + 64) * 3], 17);
}

TEST_F(EditorState_, EdinfoRoundTripsAndHostileLinesAreSkipped)
{
    ed_gradient_new();
    EditorGradient *g = ed_selected_gradient();
    g->start_x = 10.5f;
    g->start_z = 20.25f;
    g->end_x = 70.0f;
    g->end_z = -3.0f;
    g->points.count = g->segment_types.count = 0;
    ed_gradient_append_point(g, 0.0f, 1.5f, ED_SEGMENT_CURVE);
    ed_gradient_append_point(g, 12.0f, -2.0f, ED_SEGMENT_LINE);
    ed_gradient_append_point(g, 30.0f, 4.0f, ED_SEGMENT_CURVE);
    ed_gradient_new();  // a second, flat one
    ASSERT_EQ(ed_save_edinfo(), 1);
    std::string text = test_read_file(home_track_file("edinfo"));
    EXPECT_EQ(text.rfind("add_gradient 10.500000 20.250000 70.000000 -3.000000\nadd_point 1 ", 0), 0u);
    EXPECT_NE(text.find("add_point 1 0.000000 1.500000\nadd_point 0 12.000000 -2.000000\n"), std::string::npos);

    // Back in as the editor starts, with hostile and odd lines among them.
    test_write_file(home_track_file("edinfo"),
                    "add_point 1 5 5\n"  // before any gradient: skipped
                    + text +
                    "   add_gradient 1 2 3 4\n"
                    "add_gradientx 9 9 9 9\n"
                    "add_point 1 nan 3\n"
                    "add_point 0 5\n"
                    "add_gradient 1 2 inf 4\n");
    ed_free();
    ed_init(nullptr, terrain);
    ASSERT_EQ(ed.gradients.count, 3);
    EditorGradient *all = (EditorGradient *)ed.gradients.items;
    EXPECT_FLOAT_EQ(all[0].start_x, 10.5f);
    EXPECT_FLOAT_EQ(all[0].end_z, -3.0f);
    ASSERT_EQ(all[0].points.count, 3);
    const GradientPoint *p = (const GradientPoint *)all[0].points.items;
    const uint8_t *types = (const uint8_t *)all[0].segment_types.items;
    EXPECT_FLOAT_EQ(p[1].distance, 12.0f);
    EXPECT_FLOAT_EQ(p[1].height, -2.0f);
    EXPECT_EQ(types[0], ED_SEGMENT_CURVE);
    EXPECT_EQ(types[1], ED_SEGMENT_LINE);
    EXPECT_EQ(all[1].points.count, 2);
    // "add_gradient" with no points is a gradient with an empty profile.
    EXPECT_EQ(all[2].points.count, 0);
    EXPECT_FLOAT_EQ(all[2].end_x, 3.0f);
    EXPECT_EQ(ed.gradient, -1);  // the refused last line deselected
}

TEST_F(EditorState_, RefusedEdinfoGradientDeselectsSoItsPointsAreSkipped)
{
    std::string full;
    for (int k = 0; k < ED_MAX_GRADIENTS; k++)
        full += "add_gradient 0 0 1 1\n";
    const struct {
        const char *name;
        std::string before;  // the gradients the refused line follows
        int count;           // gradients kept
    } cases[] = {
        {"nan", "add_gradient 10 20 80 20\nadd_point 0 0 1\nadd_point 1 30 2\nadd_gradient 1 2 nan 4\n", 1},
        {"inf", "add_gradient 10 20 80 20\nadd_point 0 0 1\nadd_point 1 30 2\nadd_gradient inf 2 3 4\n", 1},
        {"-inf", "add_gradient 10 20 80 20\nadd_point 0 0 1\nadd_point 1 30 2\nadd_gradient 1 2 3 -inf\n", 1},
        {"past the limit", full + "add_gradient 1 2 3 4\n", ED_MAX_GRADIENTS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test_write_file(home_track_file("edinfo"), c.before + "add_point 1 5 9\nadd_point 0 40 7\n");
        msg_reset();
        ed_free();
        ed_init(nullptr, terrain);
        ASSERT_EQ(ed.gradients.count, c.count);
        EXPECT_EQ(ed.gradient, -1);
        const EditorGradient *last = (const EditorGradient *)ed.gradients.items + c.count - 1;
        EXPECT_EQ(last->points.count, c.count == 1 ? 2 : 0);
        bool told = false;
        for (const std::string &m : messages())
            told |= m.find("edinfo") != std::string::npos;
        EXPECT_TRUE(told);
        // The next save writes back the profiles as they were, without the stray points.
        ASSERT_EQ(ed_save_edinfo(), 1);
        std::string text = test_read_file(home_track_file("edinfo"));
        EXPECT_EQ(text.find("5.000000 9.000000"), std::string::npos);
        EXPECT_EQ(text.find("40.000000 7.000000"), std::string::npos);
    }
}

TEST_F(EditorState_, SaveWritesTheFolderAndReportsAFailedWriter)
{
    ed.dirty = 1;
    set_height(3, 4, 5.0f);
    aim(128, 128);
    ed_handle_input('s', 1);
    EXPECT_STREQ(ed.status, "Saved!");
    for (const char *f : {"terrain.hf", "terrain.png", "tilemap", "statues", "billboards", "timing_gates", "edinfo"})
        EXPECT_TRUE(std::filesystem::exists(home_track_file(f))) << f;
    // A folder in the way of "edinfo" makes that one writer fail: the status says so.
    std::filesystem::remove(home_track_file("edinfo"));
    std::filesystem::create_directories(home_track_file("edinfo") + "/blocker");
    msg_reset();
    EXPECT_EQ(ed_save(), 0);
    EXPECT_STRNE(ed.status, "Saved!");
    bool told = false;
    for (const std::string &m : messages())
        told |= m.find("edinfo") != std::string::npos;
    EXPECT_TRUE(told);
    EXPECT_TRUE(std::filesystem::exists(home_track_file("terrain.hf")));
}

TEST_F(EditorState_, TileSliderCountsThePlainGroundKinds)
{
    terrain->tile_count = 4;
    terrain->tile_transition[0] = 0;
    terrain->tile_transition[1] = (1 << 16) | (1 << 8);
    terrain->tile_transition[2] = (2 << 16) | (2 << 8);
    terrain->tile_transition[3] = (0 << 16) | (1 << 8) | 3;
    ed_init(nullptr, terrain);
    EXPECT_DOUBLE_EQ(ed_tile.max, 2.0);
    terrain->tile_count = 0;
    ed_init(nullptr, terrain);
    EXPECT_DOUBLE_EQ(ed_tile.max, 0.0);
}

} // namespace
