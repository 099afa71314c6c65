// The game's one window with its OpenGL context: opening and closing, frames under
// the window lock, display modes and mode switches, and the system message pump.
#pragma once
#include <cstdint>
#include "platform/kobl_util.h"

struct KoblWindow;

struct FrameInfo {
    void *pixels; // none for an OpenGL window
    int32_t width;
    int32_t height;
    int32_t pitch;
    int32_t reserved;
};

// Opening flags: the low byte is the colour depth.
enum : int32_t {
    KOBL_WINDOW_FIXED = 0x100,      // caption and minimise only; never switches mode
    KOBL_WINDOW_FULLSCREEN = 0x200,
};

// 1 when a display is named (DISPLAY or WAYLAND_DISPLAY) or a video driver is
// asked for by name (SDL_VIDEODRIVER); without one no window opens.
int kobl_display_available(void);

// The desktop's size (640 x 480 when it cannot be read).
void kobl_desktop_size(int *width, int *height);

// Width or height 0 means the desktop's size. NULL on failure (logged; with no
// display also said on standard error).
KoblWindow *kobl_open_gl_window(const char *title, int width, int height, int flags, int alpha_bits,
                                int depth_bits, int stencil_bits, int accum_bits);
void kobl_close_gl_window(KoblWindow *window);

// A window that draws nowhere, for running the game without a display: no system
// window and no GL context (GL calls then do nothing). Its frames always begin,
// at its size, and end without a swap; its events are only those posted to it.
KoblWindow *kobl_open_record_window(const char *title, int width, int height);
// Test seam: while on, kobl_open_gl_window opens a record window of the size asked
// for (640 x 480 for the desktop's size).
void kobl_window_record_for_test(int on);
// Frames ended on the window so far.
long kobl_window_frames(const KoblWindow *window);

// NULL while minimised, hidden or busy switching modes (nothing may be drawn).
// Otherwise the window lock is held until kobl_gl_end_frame.
FrameInfo *kobl_gl_begin_frame(KoblWindow *window);
// Swaps, releases the lock and applies a mode request that came in during the frame.
int kobl_gl_end_frame(KoblWindow *window);

// Asks for fullscreen (flags with 0x200) or windowed at that size; the switch
// happens outside any frame. 1 when the request was posted.
int kobl_request_mode(KoblWindow *window, int width, int height, int flags);
// Moves and resizes of the window so far (a mode switch gives at least one). SDL
// reports the pointer's new place in a window that moved under it together with
// them, as a motion the pointer did not make on the screen.
int kobl_window_geometry_changes(const KoblWindow *window);

// The display modes, the desktop mode first, duplicates skipped, ended by an
// all-zero entry. Built once per run.
const DisplayMode *kobl_list_modes(void);
// Among the modes at least width x height, the one of smallest excess (first of
// equals); with none, or when asked for 0 x 0, the desktop size.
void kobl_choose_mode(const DisplayMode *list, int width, int height, int desktop_width, int desktop_height,
                      int *chosen_width, int *chosen_height);

// Takes pending system messages into the window's event ring (only while it has room).
void kobl_pump_messages(KoblWindow *window);
// The time stamp of the system event being handled (the last one taken), on the
// clock of kobl_time_now; the present time before the first. Always 1.
int kobl_msg_time(int *seconds, int *microseconds);

// The native window (an SDL_Window) for the audio layer.
void *kobl_get_hwnd(KoblWindow *window);
