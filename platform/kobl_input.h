// Input: one time-ordered event ring per window, input devices with buttons and
// axes, axis handles, and the names of keys, buttons and axes.
#pragma once
#include <cstdint>

struct KoblWindow;

// Event codes: 0..255 typed characters (pressed only), 0x1000 + scan code keys
// (set-1 code, +0x100 for extended keys), the three mouse buttons, the close
// button, and device id (upper 16 bits) + button number 0..255.
enum : uint32_t {
    KOBL_KEY_BASE = 0x1000,
    KOBL_KEY_LAST = 0x11FF,
    KOBL_MOUSE_LEFT = 0x2000,
    KOBL_MOUSE_MIDDLE = 0x2001,
    KOBL_MOUSE_RIGHT = 0x2002,
    KOBL_CLOSE = 0xDEAD,
    KOBL_RELEASE_BIT = 0x80000000u,
};
constexpr int KOBL_QUEUE_SIZE = 256;

// A ring of 256 events in arrival order; bit 31 of a code marks a release.
struct EventQueue {
    int32_t head;
    int32_t count;
    uint32_t code[KOBL_QUEUE_SIZE];
    int32_t seconds[KOBL_QUEUE_SIZE];
    int32_t microseconds[KOBL_QUEUE_SIZE];
};

// The bare ring (no lock). Push gives 0 when the ring is full and drops the event.
int kobl_queue_push(EventQueue *queue, uint32_t code, int pressed, int seconds, int microseconds);
int kobl_queue_push_now(EventQueue *queue, uint32_t code, int pressed);
int kobl_queue_pop(EventQueue *queue, uint32_t *code, int *pressed, int *seconds, int *microseconds);
// Pops the oldest event only when it is stamped at or before the given time.
int kobl_queue_pop_until(EventQueue *queue, uint32_t *code, int *pressed, int *seconds, int *microseconds,
                         int until_seconds, int until_microseconds);
int kobl_queue_room(const EventQueue *queue);

// The window's queue under its lock. The next_event calls first take pending
// system events, and poll the active devices once when the ring is empty.
int kobl_post_event(KoblWindow *window, uint32_t code, int pressed, int seconds, int microseconds);
int kobl_post_event_now(KoblWindow *window, uint32_t code, int pressed);
int kobl_next_event(KoblWindow *window, uint32_t *code, int *pressed, int *seconds, int *microseconds);
int kobl_next_event_until(KoblWindow *window, uint32_t *code, int *pressed, int seconds, int microseconds);
int kobl_next_event_untimed(KoblWindow *window, uint32_t *code, int *pressed);
// Where the pointer was in the window (client pixels) when the event last taken
// from its queue happened: 1, or 0 when no mouse event has told it yet.
int kobl_event_pointer(KoblWindow *window, int *x, int *y);

// An input device of a window and its operations (joysticks, the cursor, the mouse).
struct KoblDevice {
    KoblDevice *next;
    KoblWindow *window;
    const char *name;
    int32_t id;
    int32_t open_count;
    int32_t active;
    int32_t button_count;
    int32_t axis_count;
    int (*activate)(KoblDevice *device);
    int (*open)(KoblDevice *device);
    void (*close)(KoblDevice *device);
    int (*read_axis)(KoblDevice *device, int index);
    void (*poll)(KoblDevice *device);
    void (*destroy)(KoblDevice *device);
    void *driver; // the driver's own state
};

struct AxisHandle {
    KoblDevice *device;
    int32_t axis;
};

// A zeroed device record with its name stored behind it (free it with kobl_device_free).
KoblDevice *kobl_device_alloc(const char *name);
void kobl_device_free(KoblDevice *device);
KoblDevice *kobl_device_list(KoblWindow *window);
void kobl_device_add(KoblWindow *window, KoblDevice *device);
KoblDevice *kobl_device_find(KoblWindow *window, const char *name);
void kobl_poll_devices(KoblWindow *window);
void kobl_close_devices(KoblWindow *window);
// The id of a new device of that name: a hash of the name in the upper 16 bits,
// moved on past 0 and the ids the window's devices already have (0 if all taken).
int32_t kobl_device_id(KoblWindow *window, const char *name);
// The name a new device gets: the instance name without blanks and '.', with
// "#2", "#3", ... after it while another device of the window has that name.
void kobl_device_unique_name(KoblWindow *window, const char *instance, char *out, int size);
// Interns the name and adds it to the window's axis-name list unless present.
void kobl_add_axis_name(KoblWindow *window, const char *name);
const char *const *kobl_get_axis_names(KoblWindow *window);

// Names. Each gives 1 and the code, or 0 with the code set to 0.
int kobl_key_code_from_name(uint32_t *code, const char *name);
int kobl_button_code_from_name(KoblWindow *window, uint32_t *code, const char *name);
// The name of a code (interned or static), or NULL when it has none.
const char *kobl_code_name(KoblWindow *window, uint32_t code);
const char *kobl_button_name(KoblDevice *device, int button);

// Axes by name ("Joystick1.axis[0]", "Joystick1 axis 0" or an alias of one).
AxisHandle *kobl_axis_open(KoblWindow *window, const char *name);
int kobl_axis_read(AxisHandle *handle);
void kobl_axis_close(AxisHandle *handle);

// The built-in key names (98 pairs of scan code and name).
int kobl_builtin_key_count(void);
const char *kobl_builtin_key(int index, int *scan_code);
// The key name the system gives a scan code ("" when none). Linux offers no
// key-name service, so all are empty and the built-in names serve alone; tests
// may set names to check the order of the lookups.
const char *kobl_system_key_name(int scan_code);
void kobl_set_system_key_name(int scan_code, const char *name);
