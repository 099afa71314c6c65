// The menu calls of the frame loop.
#include "frontend/menu_loop.h"

#include "frontend/menu.h"

#include <GL/gl.h>

#include <cmath>

BindingOption *binding_capture = nullptr;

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
            if ((menu_screen >= MENU_MAIN && menu_screen <= MENU_MULTIPLAYER) || menu_screen == MENU_CONSOLE) {
                int row = gui_item_under_mouse(menu_hit_table(menu_screen));
                if (row != -1)
                    menu_row = row;
            }
        }
    }
    menu_events_blocked = 0;
    m->prev_x = x;
    m->prev_y = y;
}

void menu_set_projection(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    double a = opt_fov.value * M_PI / 360.0;
    float hw, hh;
    if ((double)width / height > 4.0 / 3.0) {
        hh = (float)(std::tan(a) * 0.75);
        hw = (float)width / (float)height * hh;
    } else {
        hw = (float)std::tan(a);
        hh = hw * (float)height / (float)width;
    }
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-hw * 0.25, hw * 0.25, -hh * 0.25, hh * 0.25, 0.25, 5000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gui_view = GuiView{hw, hh, width, height};
}

void menu_frame_draw(void)
{
    if (menu_screen < 0)
        return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    menu_draw();
    glEnable(GL_CULL_FACE);
}
