// The tool panel, recorded through the widget kit's sink: which widgets each
// mode shows, that no two overlap, the readouts, and how presses on the panel
// reach the widgets instead of the terrain.
#include "tests/editor/ed_fixture.h"

#include <set>

#include "ui/gui_sink.h"

namespace {

struct Panel : EditorFixture {
    void SetUp() override
    {
        EditorFixture::SetUp();
        window_width = 640;
        window_height = 480;
        gui_view = GuiView{4.0f / 3.0f * 0.75f, 0.75f, 640, 480};
    }
    void draw(int mode)
    {
        ed.mode = mode;
        gui_record_begin();
        ed_draw_panel();
        gui_record_end();
    }
    static bool shown(const PixelRect *r) { return r->x0 >= 0 && r->x1 > r->x0 && r->y1 > r->y0; }
};

TEST_F(Panel, EachModeShowsItsWidgetsAndNoTwoOverlap)
{
    // Widgets shown only in one mode (the rest are shown in every mode, 34 is the backstop).
    const struct {
        int mode;
        std::set<int> own;
    } table[] = {
        {ED_RAISE, {}},
        {ED_SNAP, {}},
        {ED_GRADIENT_PLACEMENT, {24, 25}},
        {ED_GRADIENT_EDIT, {26, 27, 28, 29}},
        {ED_BILLBOARDS, {22, 23}},
        {ED_TILEMAP, {30}},
        {ED_DECALS, {31, 32, 33}},
        {ED_TIMING_GATE, {}},
    };
    for (const auto &row : table) {
        draw(row.mode);
        for (int id = 0; id < ED_WIDGET_DUMMY; id++) {
            bool always = id <= ED_WIDGET_RADIUS;
            EXPECT_EQ(shown(ed_hit_table[id]), always || row.own.count(id) > 0) << "mode " << row.mode << " id " << id;
        }
        const PixelRect &strip = *ed_hit_table[ED_WIDGET_DUMMY];
        EXPECT_EQ(strip.x0, 0);
        EXPECT_EQ(strip.x1, 150);  // 20 units of 480 / 64 pixels
        EXPECT_EQ(strip.y1, 480);
        for (int a = 0; a < ED_WIDGET_DUMMY; a++) {
            const PixelRect &ra = *ed_hit_table[a];
            if (!shown(&ra))
                continue;
            EXPECT_TRUE(ra.x0 >= strip.x0 && ra.x1 <= strip.x1 + 4 && ra.y0 >= 0 && ra.y1 <= strip.y1) << a;
            for (int b = a + 1; b < ED_WIDGET_DUMMY; b++) {
                const PixelRect &rb = *ed_hit_table[b];
                if (!shown(&rb))
                    continue;
                bool overlap = ra.x0 < rb.x1 && rb.x0 < ra.x1 && ra.y0 < rb.y1 && rb.y0 < ra.y1;
                EXPECT_FALSE(overlap) << "mode " << row.mode << ": " << a << " and " << b;
            }
        }
    }
}

TEST_F(Panel, ReadoutsFollowTheSettings)
{
    draw(ED_RAISE);
    // u = (256 / 2) / 480 ft per pixel: 64 px is 17.07 ft.
    EXPECT_NE(gui_record_find_text("Actual Radius: 17.07 (8.53)"), nullptr);
    EXPECT_NE(gui_record_find_text("OK"), nullptr);
    EXPECT_NE(gui_record_find_text("Raise"), nullptr);
    ed_zoom.value = 2.0;
    draw(ED_RAISE);
    EXPECT_NE(gui_record_find_text("Actual Radius: 8.53 (4.27)"), nullptr);
    draw(ED_BILLBOARDS);
    EXPECT_NE(gui_record_find_text("[none]"), nullptr);
    ed_gradient_new();
    draw(ED_GRADIENT_PLACEMENT);
    EXPECT_NE(gui_record_find_text("Length: 50.00"), nullptr);
    ed.point = 0;
    draw(ED_GRADIENT_EDIT);
    EXPECT_NE(gui_record_find_text("Slope: 0.000"), nullptr);
    EXPECT_NE(gui_record_find_text("Height: 0.00"), nullptr);
    // The cursor readout: x, the height there, z.
    set_height(64, 64, 2.5f);
    mouse_x = 320;
    mouse_y = 240;
    draw(ED_RAISE);
    EXPECT_NE(gui_record_find_text("128.00 2.50 128.00"), nullptr);
}

TEST_F(Panel, PressesOnThePanelGoToItsWidgetsNotTheTerrain)
{
    draw(ED_RAISE);
    // Over the strip between widgets: the backstop takes the press, nothing is painted.
    mouse_x = 149;
    mouse_y = 470;
    EXPECT_EQ(ed_handle_input(TK_MOUSE_LEFT, 1), 0);
    EXPECT_EQ(ed.hovered_widget, ED_WIDGET_DUMMY);
    steps(64);
    ed_handle_input(TK_MOUSE_LEFT, 0);
    for (int k = 0; k < 129 * 129; k++)
        ASSERT_EQ(terrain->heights[k], 0.0f);
    // The "Snap" button selects its mode; a mode button of the current mode takes no checkpoint.
    const PixelRect &snap = ed_mode_buttons[ED_SNAP].rect;
    mouse_x = (snap.x0 + snap.x1) / 2;
    mouse_y = (snap.y0 + snap.y1) / 2;
    ed_handle_input(TK_MOUSE_LEFT, 1);
    ed_handle_input(TK_MOUSE_LEFT, 0);
    EXPECT_EQ(ed.mode, ED_SNAP);
    // Widgets of other modes take no clicks: the Tile slider is not drawn in Snap mode.
    draw(ED_SNAP);
    EXPECT_FALSE(shown(&ed_tile.rect));
    // The "Segment Type" choice changes the selected point's type.
    ed_gradient_new();
    ed.point = 0;
    draw(ED_GRADIENT_EDIT);
    const PixelRect &seg = ed_segment_type.rect;
    mouse_x = (seg.x0 + seg.x1) / 2;
    mouse_y = (seg.y0 + seg.y1) / 2;
    ed_handle_input(TK_MOUSE_LEFT, 1);
    ed_handle_input(TK_MOUSE_LEFT, 0);
    EXPECT_EQ(ed_segment_type.index, ED_SEGMENT_CURVE);
    EXPECT_EQ(((uint8_t *)ed_selected_gradient()->segment_types.items)[0], ED_SEGMENT_CURVE);
    // "New Gradient" in mode 9.
    draw(ED_GRADIENT_PLACEMENT);
    const PixelRect &nb = ed_new_gradient.rect;
    mouse_x = (nb.x0 + nb.x1) / 2 + 1;  // the hover follows the mouse when it moves
    mouse_y = (nb.y0 + nb.y1) / 2;
    ed_handle_input(TK_MOUSE_LEFT, 1);
    EXPECT_EQ(ed.gradients.count, 2);
}

} // namespace
