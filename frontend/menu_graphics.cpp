// Graphics/Sound Setup: the display, detail, camera and volume options, the
// switch to the chosen video mode, and what the graphics driver offers.
#include "frontend/menu.h"

#include "ui/gui_sink.h"
#include "frontend/main_routine.h"
#include "frontend/video_modes.h"
#include "platform/kobl_window.h"
#include "render/gl_ext.h"
#include "terrain/dirt.h"

#include <cmath>

namespace {

MenuButton graphics_back = {"Back to Main Menu", GUI_NO_RECT};
MenuButton switch_mode = {"Switch To Selected Mode Now", GUI_NO_RECT};

// These are positions in menu_table_graphics. Rows 3 to 18 make the 16 entries of detail_rows,
// indexed by row - ROW_FIRST_DETAIL.
enum { ROW_VIDEO = 1, ROW_SWITCH = 2, ROW_FIRST_DETAIL = 3, ROW_LAST = 18 };

// Rows 3..18: a choice or a slider each.
struct GraphicsRow {
    // One of the two is set and the other is null. Users test choice first and otherwise take
    // number without a check.
    ChoiceOption *choice;
    NumberOption *number;
};
// The order must match menu_table_graphics from its entry 3 on. Entries 4 and 5 are rows 7 and 8,
// which are drawn as choices with an availability mark, so they must keep a non-null choice.
const GraphicsRow detail_rows[16] = {
    {nullptr, &opt_ground_detail},       {nullptr, &opt_ground_texture_detail}, {&opt_ground_texture_dim, nullptr},
    {&opt_ground_mipmaps, nullptr},      {&opt_render_texture, nullptr},        {&opt_use_shader, nullptr},
    {nullptr, &opt_model_detail},        {nullptr, &opt_model_texture_detail},  {nullptr, &opt_roost_density},
    {&opt_lens_flare, nullptr},          {&opt_hide_rider, nullptr},            {&opt_rigid_camera, nullptr},
    {nullptr, &opt_fov},                 {nullptr, &opt_first_person_height},   {nullptr, &opt_first_person_angle},
    {nullptr, &opt_volume},
};

// The box starts three borders right of the 31.67-wide choice. Its width subtracts the same three
// borders, so it ends at 31.67 + 10.996668 - 0.67 = 41.996668, level with the MENU_WIDE rows.
void draw_mark(int available)
{
    const float b = GUI_BORDER;
    const GuiColorPair &c = available ? GUI_AVAILABLE : GUI_UNAVAILABLE;
    gui_sink->push();
    gui_sink->translate(31.67f + 3.0f * b, 0.0f);
    gui_draw_label_box(available ? "Available" : "Not Available", c.text, c.box, 10.996668f - 3.0f * b - 0.67f,
                       0.5f);
    gui_sink->pop();
}

} // namespace

extern PixelRect *const menu_table_graphics[] = {
    &graphics_back.rect,
    &opt_video_mode.rect,
    &switch_mode.rect,
    &opt_ground_detail.rect,
    &opt_ground_texture_detail.rect,
    &opt_ground_texture_dim.rect,
    &opt_ground_mipmaps.rect,
    &opt_render_texture.rect,
    &opt_use_shader.rect,
    &opt_model_detail.rect,
    &opt_model_texture_detail.rect,
    &opt_roost_density.rect,
    &opt_lens_flare.rect,
    &opt_hide_rider.rect,
    &opt_rigid_camera.rect,
    &opt_fov.rect,
    &opt_first_person_height.rect,
    &opt_first_person_angle.rect,
    &opt_volume.rect,
    nullptr,
};

// Only choice 2 depends on framebuffer objects; any other choice counts as available.
int menu_render_method_available(void) { return !(opt_render_texture.index == 2 && !fbo_available); }

int menu_shaders_mark_available(void) { return shaders_available != 0; }

void menu_draw_graphics_sound(void)
{
    GuiPen pen;
    GuiScale scale;
    menu_begin_common("Graphics/Sound Setup", &graphics_back, &pen, &scale);
    // Moves up and right from the back button, so the two video rows form a half column beside the
    // title.
    gui_translate(&pen, &scale, 21.993334f, 0.875f);
    gui_choice_draw(&opt_video_mode, menu_row == ROW_VIDEO, &pen, &scale, MENU_HALF, 0.0f, 0.5f);
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    gui_button_draw(&switch_mode, menu_row == ROW_SWITCH, &pen, &scale, MENU_HALF, 0.0f);
    // Returns to x = 21.993334 - 21.663334 = 0.33. A MENU_WIDE row from there ends at the same
    // right edge as the half column above.
    gui_translate(&pen, &scale, -21.663334f, -1.875f);
    for (int row = ROW_FIRST_DETAIL; row <= ROW_LAST; row++) {
        if (row > ROW_FIRST_DETAIL)
            gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
        const GraphicsRow &r = detail_rows[row - ROW_FIRST_DETAIL];
        int lit = menu_row == row;
        // The narrower choice leaves room for the mark. Its split of 0.66303545 * 31.67 is about
        // 21, where the 0.5 split of a MENU_WIDE row falls, so the values line up.
        if (row == 7 || row == 8) {
            gui_choice_draw(r.choice, lit, &pen, &scale, 31.67f, 0.0f, 0.66303545f);
            draw_mark(row == 7 ? menu_render_method_available() : menu_shaders_mark_available());
        } else if (r.choice) {
            gui_choice_draw(r.choice, lit, &pen, &scale, MENU_WIDE, 0.0f, 0.5f);
        } else {
            gui_slider_draw(r.number, lit, &pen, &scale, MENU_WIDE, 0.0f, 0.5f);
        }
    }
    // Brings x to 0.33 + 21.003334 = 21.333334, the middle of a 4:3 area 32 units high, and the
    // text is centred on it.
    gui_translate(&pen, &scale, 21.003334f, -1.5f);
    gui_text_centered(GuiColor{1.0f, 0.0f, 0.0f, 1.0f}, -12.5f, 12.5f,
                      "Some settings will not take effect until next restart", 1);
    // From here only the sink moves, not the pen, which is enough because no widget rectangles
    // follow.
    gui_sink->translate(0.0f, -1.0f);
    gui_sink->scale(0.75f);
    const GuiColor white{1.0f, 1.0f, 1.0f, 1.0f};
    // A driver string that is null is replaced by an empty one, which keeps the line spacing.
    const char *lines[4] = {"Driver info:", gl_vendor ? gl_vendor : "", gl_renderer ? gl_renderer : "",
                            gl_version ? gl_version : ""};
    for (int i = 0; i < 4; i++) {
        if (i > 0)
            gui_sink->translate(0.0f, -1.0f);
        gui_text_centered(white, -12.5f, 12.5f, lines[i], 1);
    }
    gui_end_2d();
}

void menu_key_graphics(int code)
{
    menu_row_move(code, ROW_LAST);
    if (menu_row == 0) {
        if (gui_button_pressed(&graphics_back, code))
            menu_open(MENU_MAIN);
    } else if (menu_row == ROW_VIDEO) {
        gui_choice_key(&opt_video_mode, code);
    } else if (menu_row == ROW_SWITCH) {
        if (!gui_button_pressed(&switch_mode, code))
            return;
        int index = opt_video_mode.index;
        // The index must lie inside the mode list before it is used to read video_mode_sizes, and
        // the request needs an open window.
        if (index < 0 || index >= video_mode_count || !main_window)
            return;
        // The windowed entry takes its size from xres and yres instead of the table.
        if (index == VIDEO_MODE_WINDOWED)
            kobl_request_mode(main_window, xres, yres, 0);
        else
            kobl_request_mode(main_window, video_mode_sizes[index].width, video_mode_sizes[index].height,
                              KOBL_WINDOW_FULLSCREEN);
        video_mode_at_open = index;
    } else {
        // menu_row_move has clamped the row to 18, so the index stays within 0 to 15.
        const GraphicsRow &r = detail_rows[menu_row - ROW_FIRST_DETAIL];
        if (r.choice)
            gui_choice_key(r.choice, code);
        else
            gui_slider_key(r.number, code);
        // Density is also copied to its global at once, so it needs no restart. The value is
        // truncated, 37.9 becoming 37, and zero or less gives 0.
        if (r.number == &opt_roost_density) {
            double v = opt_roost_density.value;
            roost_frequency = v > 0.0 ? (int32_t)v : 0;
        }
    }
}
