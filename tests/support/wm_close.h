// The close button of a window as a window manager reports it: a WM_PROTOCOLS
// client message naming WM_DELETE_WINDOW, sent straight to the window (the test
// servers run no window manager, and xdotool cannot send it).
#pragma once
#include <string>

// Sends the close to the X window of that id (decimal or 0x hex, as xdotool
// prints it) on $DISPLAY. False when the display cannot be opened, the id is no
// window, or the window does not take WM_DELETE_WINDOW (a window manager would
// then kill the client instead).
bool wm_send_close(const std::string &window_id);
