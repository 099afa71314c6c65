// Inside the platform layer only: the window record and the glue between SDL
// events and the event ring. No SDL header here (the SDL types are opaque).
#pragma once
#include <cstdint>
#include "platform/kobl_input.h"
#include "platform/kobl_util.h"
#include "platform/kobl_window.h"

union SDL_Event;

// Window flags byte.
enum : unsigned char {
    KOBL_WF_RESIZABLE = 0x02,  // may switch between fullscreen and windowed
    KOBL_WF_THREADED = 0x04,   // lives on a thread of its own (never here: see kobl_window.cpp)
    KOBL_WF_FULLSCREEN = 0x08, // fullscreen now
};

// Mode requests posted to the window.
enum : int32_t { KOBL_MSG_FULLSCREEN = 0x8006, KOBL_MSG_WINDOWED = 0x8007 };

struct KoblWindow {
    void *sdl_window; // SDL_Window*
    FrameInfo frame;
    int32_t width;
    int32_t height;
    int32_t colour_bits;
    int32_t fullscreen_width;
    int32_t fullscreen_height;
    char *title;
    KoblMutex *window_lock;
    KoblDevice *devices;
    GrowArray axis_list;       // interned names while the window opens
    const char **axis_names;   // then the NULL-terminated array
    KoblMutex *queue_lock;
    EventQueue queue;
    unsigned char option_flags;
    int32_t close_flag;
    int32_t busy;
    unsigned char flags;
    void *gl_context; // SDL_GLContext
    void *cursor;     // SDL_Cursor*, the crosshair
    // The layer's own view of the window, kept from SDL's window events.
    int32_t minimised;
    int32_t hidden;
    int32_t in_frame;
    // A mode request taken while a frame was open, applied when it ends.
    int32_t pending_request; // 0 or KOBL_MSG_*
    int32_t pending_width;
    int32_t pending_height;
    int32_t mode_switches; // switches applied (for the log and tests)
    int32_t geometry_changes; // moves and resizes the system reported
    int32_t joysticks_up;  // the SDL joystick subsystem was started for this window
    int32_t recorded;      // a record window: no system window, no context
    long frames;           // frames ended
    // The pointer in the window as of the system event being taken (known once a
    // mouse event came), where it was for each event in the ring (by slot), and
    // where it was for the event the game took last.
    int32_t pointer_x, pointer_y, pointer_known;
    int32_t event_x[KOBL_QUEUE_SIZE], event_y[KOBL_QUEUE_SIZE];
    unsigned char event_pointer_known[KOBL_QUEUE_SIZE];
    int32_t taken_x, taken_y, taken_known;
};

// Under the queue lock: pushes the event with the pointer's place as the window
// knows it now; 0 when the ring is full.
int kobl_window_push(KoblWindow *window, uint32_t code, int pressed, int seconds, int microseconds);

// A record without a system window (tests of the queue and devices use it too).
KoblWindow *kobl_window_alloc_record(const char *title);
void kobl_window_free_record(KoblWindow *window);
// Closing: the close flag, then kobl_destroy_window (devices, the system window),
// then the record is freed.
void kobl_close_window(KoblWindow *window);
void kobl_destroy_window(KoblWindow *window);

// Devices of a window: joysticks (option "dinput"), the cursor, with
// "dinputsticksonly" off the mouse; then the axis-name array and the aliases.
void kobl_input_open(KoblWindow *window);
void kobl_input_close(KoblWindow *window);
int kobl_joystick_roll_call(KoblWindow *window);
void kobl_add_cursor_device(KoblWindow *window);
void kobl_add_mouse_device(KoblWindow *window);
void kobl_install_aliases(int joysticks);

// "<device>.<kind>[<n>" or "<device> <word> <n>" (device names up to 63 characters).
int kobl_parse_device_item(const char *name, const char *kind, const char *word, char *device, int *number);

// Scan code (0..0x1ff) of an SDL scancode, or -1 for a key the game cannot name.
int kobl_scan_code_of_sdl(int sdl_scancode);

// What one SDL event puts into the ring.
struct KoblEventBatch {
    int count;
    uint32_t code[40];
    int pressed[40];
};
// Translation without side effects, so the pump can leave an event in SDL's
// queue while the ring lacks room for it.
void kobl_translate_event(KoblWindow *window, const SDL_Event *event, KoblEventBatch *batch);
// The event's effect on the window and devices (sizes, minimise, mode requests,
// device button states, mouse motion).
void kobl_apply_event(KoblWindow *window, const SDL_Event *event);
// Takes one SDL event as the pump does: 1 when taken, 0 when the ring lacks room.
int kobl_take_event(KoblWindow *window, const SDL_Event *event, int64_t stamp_ms);

// Device hooks for SDL events (joystick buttons, mouse motion and buttons).
void kobl_joystick_translate(KoblWindow *window, const SDL_Event *event, KoblEventBatch *batch);
void kobl_joystick_apply(KoblWindow *window, const SDL_Event *event);
void kobl_mouse_translate(KoblWindow *window, const SDL_Event *event, KoblEventBatch *batch);
void kobl_mouse_apply(KoblWindow *window, const SDL_Event *event);

// SDL start-up with the layer's hints; the clock offset is taken at the first call.
int kobl_sdl_init(uint32_t subsystems);
void kobl_sdl_quit(uint32_t subsystems);
// An SDL event time (ms since SDL started, 32 bits) on the layer's clock, never later than now.
int64_t kobl_sdl_stamp(uint32_t sdl_timestamp);
uint32_t kobl_private_event_type(void);

// Mode switches and the display mode for fullscreen. kobl_enter_fullscreen gives 0
// for a fixed-style window (which never switches).
void kobl_apply_mode_request(KoblWindow *window, int32_t request, int width, int height);
int kobl_enter_fullscreen(KoblWindow *window, int width, int height);
int kobl_set_display_mode(KoblWindow *window, int width, int height);
void kobl_desktop_size(int *width, int *height);
