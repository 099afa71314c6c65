// The menu calls of the frame loop.
#include "frontend/menu_loop.h"

#include "frontend/menu.h"

#include "assets/strpool.h"
#include "assets/tex.h"
#include "frontend/main_routine.h"
#include "platform/kobl_input.h"
#include "platform/kobl_log.h"
#include "render/scene.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

// Links the frame loop to the open menu screen: it passes on pointer movement, draws the screen
// over the frame, and turns the next key press or axis movement into a control binding. A non-null
// binding_capture marks a pending capture; while it is set, hovering and clicks leave the row
// alone, and both capture paths finish through menu_capture_end. MenuMouse holds the last
// positions, so a pointer at rest sends no drag and leaves the highlighted row to the keys.
BindingOption *binding_capture = nullptr;
AxisHandle **capture_axes = nullptr;
const char *const *capture_axis_names = nullptr;
int capture_axis_count = 0;

void menu_capture_end(void)
{
    if (!binding_capture)
        return;
    for (int i = 0; capture_axes && i < capture_axis_count; i++)
        if (capture_axes[i])
            kobl_axis_close(capture_axes[i]);
    std::free(capture_axes);
    capture_axes = nullptr;
    capture_axis_names = nullptr;
    capture_axis_count = 0;
    binding_capture = nullptr;
    if (verbosity)
        kobl_log("Done watching pots\n");
}

int menu_capture_event(int code, int pressed)
{
    if (!binding_capture || !pressed)
        return 0;
    if (code == key_esc) {
        menu_capture_end();
        return 1;
    }
    const char *name = kobl_code_name(main_window, (uint32_t)code);
    if (!name)
        return 1;  // still waiting
    BindingOption *b = binding_capture;
    binding_release_axis(b);
    b->key_name = str_intern(name);
    b->key_code = code;
    b->axis_name = nullptr;
    menu_capture_end();
    return 1;
}

void menu_capture_axes_step(void)
{
    if (!binding_capture || !capture_axes)
        return;
    int best = -1;
    float best_v = 0.0f;
    for (int i = 0; i < capture_axis_count; i++) {
        if (!capture_axes[i])
            continue;
        // Scaling by 32768 puts a reading of 24576 at 0.75, which binds, while 16384 gives exactly
        // 0.5 and is still refused by the strict test below.
        float v = kobl_axis_read(capture_axes[i]) / 32768.0f;
        if (best < 0 || std::fabs(v) > std::fabs(best_v)) {
            best = i;
            best_v = v;
        }
    }
    if (best < 0 || !(std::fabs(best_v) > 0.5f))
        return;
    BindingOption *b = binding_capture;
    binding_release_axis(b);
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = str_intern(capture_axis_names[best]);
    b->axis = capture_axes[best];
    // Unless this slot is emptied, menu_capture_end would close the handle the binding now uses.
    capture_axes[best] = nullptr;  // taken over by the binding
    // A reading of -0.75 gives the range -0.0625 to -0.9375, so the sign records which way the
    // axis was pushed.
    b->axis_min = best_v > 0.0f ? 0.0625f : -0.0625f;
    b->axis_max = best_v > 0.0f ? 0.9375f : -0.9375f;
    menu_capture_end();
}

void menu_note_screen(int *noted_screen)
{
    if (menu_screen != *noted_screen) {
        *noted_screen = menu_screen;
        menu_events_blocked = 1;
    }
}

void menu_toggle_on_esc(void)
{
    menu_screen = menu_screen < 0 ? MENU_MAIN : MENU_NONE;
    menu_row = 0;
}

namespace {

// The row under the mouse becomes the highlighted one, on the screens that follow it.
void hover_row(void)
{
    if ((menu_screen >= MENU_MAIN && menu_screen <= MENU_MULTIPLAYER) || menu_screen == MENU_CONSOLE) {
        int row = gui_item_under_mouse(menu_hit_table(menu_screen));
        if (row != -1)
            menu_row = row;
    }
}

} // namespace

void menu_mouse_frame(MenuMouse *m, int x, int y, int left_held)
{
    mouse_x = x;
    mouse_y = y;
    if (menu_screen >= 0) {
        if (left_held) {
            if (x != m->prev_x || y != m->prev_y)
                menu_handle_key(GUI_KEY_DRAG);
        } else if (!binding_capture && (x != m->hover_x || y != m->hover_y)) {
            m->hover_x = x;
            m->hover_y = y;
            hover_row();
        }
    }
    // Cleared after the drag above, so a block set by menu_note_screen still stands while that
    // drag is handled.
    menu_events_blocked = 0;
    m->prev_x = x;
    m->prev_y = y;
}

void menu_mouse_click(MenuMouse *m, int x, int y)
{
    if (menu_screen < 0 || binding_capture)
        return;
    mouse_x = x;
    mouse_y = y;
    // Recording the click position here keeps the next frame from hovering again at the same
    // place.
    m->hover_x = x;
    m->hover_y = y;
    hover_row();
}

void menu_mouse_rebase(MenuMouse *m, int x, int y)
{
    m->prev_x = m->hover_x = x;
    m->prev_y = m->hover_y = y;
}

void menu_set_projection(int width, int height)
{
    // A window without area keeps the previous projection and view.
    if (width <= 0 || height <= 0)
        return;
    scene_set_projection((float)width, (float)height);
    gui_view = GuiView{view_half_width, view_half_height, width, height};
}

void menu_frame_draw(void)
{
    if (menu_screen < 0)
        return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    menu_draw();
    // Depth test and lighting stay off on return; only culling is switched back on, so later
    // drawing that needs the other two has to enable them itself.
    glEnable(GL_CULL_FACE);
}
