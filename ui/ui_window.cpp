/*
 * Holds the single definitions of the shared window globals, all zero until assigned.
 */
#include "ui/ui_window.h"

int window_width = 0, window_height = 0;
int key_up, key_down, key_left, key_right, key_enter, key_keypad_enter, key_esc, key_pause, key_mouse_left,
    key_mouse_right, key_page_up, key_page_down;
