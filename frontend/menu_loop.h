// The frame loop's side of the menus: the screen-change block, Esc, the mouse
// (hover moves menu_row, a drag sends code 16), the 2-D state the screens draw
// in, and the pending binding capture of Customize Controls.
#pragma once

#include "ui/options.h"

// An event that finds another screen than the previous event of the step left
// blocks the menu's keys until the next frame.
void menu_note_screen(int *noted_screen);
// Esc: opens the main menu when none is open, else closes the open screen; row 0.
void menu_toggle_on_esc(void);

struct MenuMouse {
    int prev_x, prev_y;    // the previous frame's position
    int hover_x, hover_y;  // the last position the hover logic saw
};
// Once per frame after pacing: the widgets' mouse position, drag or hover while a
// screen is open, then menu_events_blocked cleared.
void menu_mouse_frame(MenuMouse *mouse, int x, int y, int left_held);
// A press of the left button on an open screen, at the place where it happened:
// the widgets' mouse and the highlighted row follow it there, so a click right
// after a move within one frame acts on the row under it, not on the one the
// frame's hover left.
void menu_mouse_click(MenuMouse *mouse, int x, int y);
// Takes (x, y) as the position last seen, for hover and drag alike: after a mode
// switch the pointer has a new place in the window without having moved.
void menu_mouse_rebase(MenuMouse *mouse, int x, int y);

// The scene's projection for the window, and the widgets' view over it.
void menu_set_projection(int width, int height);
// The open screen over the frame, with depth test, lighting and culling off.
void menu_frame_draw(void);

// A capture started on Customize Controls, NULL when none is pending; the axes
// it watches (NULL where an axis did not open or was off centre; NULL as a whole
// without axes) and their names.
extern BindingOption *binding_capture;
extern AxisHandle **capture_axes;
extern const char *const *capture_axis_names;
extern int capture_axis_count;
// An event while a capture is pending: a press of Esc cancels it, a press of a
// code with a name binds that key or button. 1 when the event goes no further
// (every press while a capture is pending).
int menu_capture_event(int code, int pressed);
// Once per step: the watched axis moved furthest, when past half its travel, is
// bound with the range 0.0625..0.9375 in its direction.
void menu_capture_axes_step(void);
// Ends a pending capture: the axes not taken are closed, the lists dropped.
void menu_capture_end(void);
