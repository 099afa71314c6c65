// What the screens below the main routine know of the window: its client size in
// pixels and the fixed interface key codes. The main routine sets them at
// start-up (the frame loop again on a resize); the widget kit, the editor and
// the front end read them.
#pragma once

extern int window_width, window_height;

// The fixed interface keys, looked up once by name at start-up.
extern int key_up, key_down, key_left, key_right, key_enter, key_keypad_enter, key_esc, key_pause, key_mouse_left,
    key_mouse_right, key_page_up, key_page_down;
