// SDL joysticks as the window's input devices "Joystick1", "Joystick2", ...
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "platform/kobl_input.h"
#include "platform/kobl_log.h"
#include "platform/kobl_window_internal.h"

namespace {

// Wraps each SDL joystick in a device record whose function pointers lead back into this code. The
// roll call opens a stick briefly to count its axes and buttons, then closes it until the device
// is opened or activated. Button changes arrive on two paths, SDL events and polling, and both
// compare with the same stored states, so a change already told by one is not repeated by the
// other.
constexpr int MAX_AXES = 100;
constexpr int MAX_BUTTONS = 500;

struct Joystick {
    // Sticks are told apart by this id, because SDL's device index can shift when others are
    // plugged in or removed.
    SDL_JoystickID instance;
    SDL_Joystick *handle;
    unsigned char buttons[256]; // last state told to the game
};

Joystick *joy(KoblDevice *device)
{
    return (Joystick *)device->driver;
}

// Does nothing when the handle is already open, so activating and opening can come in either
// order. The device index is searched afresh from the instance id; a stick that is gone gives 0.
int joy_open_handle(KoblDevice *device)
{
    Joystick *j = joy(device);
    if (j->handle)
        return 1;
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == j->instance) {
            j->handle = SDL_JoystickOpen(i);
            break;
        }
    if (!j->handle)
        return 0;
    // Buttons held when the device opens are its starting state, not presses.
    SDL_JoystickUpdate();
    int count = device->button_count < 256 ? device->button_count : 256;
    for (int b = 0; b < count; b++)
        j->buttons[b] = SDL_JoystickGetButton(j->handle, b) ? 1 : 0;
    return 1;
}

int joy_activate(KoblDevice *device)
{
    return joy_open_handle(device);
}

int joy_open(KoblDevice *device)
{
    return joy_open_handle(device);
}

void joy_close(KoblDevice *device)
{
    Joystick *j = joy(device);
    // An active device keeps its handle, since polling and button events still need it.
    if (device->active || !j->handle)
        return;
    SDL_JoystickClose(j->handle);
    j->handle = nullptr;
}

int joy_read_axis(KoblDevice *device, int index)
{
    Joystick *j = joy(device);
    if (!j->handle)
        return 0;
    SDL_JoystickUpdate();
    int value = SDL_JoystickGetAxis(j->handle, index);
    // SDL's range is -32768..32767; folding the lowest value makes both directions equally long.
    return value < -32767 ? -32767 : value;
}

void joy_poll(KoblDevice *device)
{
    Joystick *j = joy(device);
    if (!j->handle)
        return;
    SDL_JoystickUpdate();
    // Only 256 states are kept, matching the button numbers 0..255 that fit an event code.
    int count = device->button_count < 256 ? device->button_count : 256;
    for (int b = 0; b < count; b++) {
        unsigned char state = SDL_JoystickGetButton(j->handle, b) ? 1 : 0;
        if (state != j->buttons[b]) {
            // Stored before posting, so the next poll or a late SDL event for the same change
            // finds nothing new.
            j->buttons[b] = state;
            kobl_post_event_now(device->window, (uint32_t)device->id + (uint32_t)b, state);
        }
    }
}

void joy_destroy(KoblDevice *device)
{
    Joystick *j = joy(device);
    kobl_log("Killing %s\n", device->name);
    if (j->handle)
        SDL_JoystickClose(j->handle);
    free(j);
    kobl_device_free(device);
}

KoblDevice *find_joystick(KoblWindow *window, SDL_JoystickID instance)
{
    // The destroy pointer marks the devices made here; it must be tested before joy(), as another
    // device's driver state is no Joystick.
    for (KoblDevice *d = kobl_device_list(window); d; d = d->next)
        if (d->destroy == joy_destroy && joy(d)->instance == instance)
            return d;
    return nullptr;
}

void add_joystick(KoblWindow *window, int index)
{
    char instance[32], name[80];
    snprintf(instance, sizeof instance, "Joystick%d", index + 1);
    const char *product = SDL_JoystickNameForIndex(index);
    kobl_log("%s (%s)\n", instance, product ? product : "");
    kobl_device_unique_name(window, instance, name, sizeof name);

    SDL_Joystick *handle = SDL_JoystickOpen(index);
    if (!handle) {
        kobl_log("Can't create \"%s\"\n", name);
        return;
    }
    int axes = SDL_JoystickNumAxes(handle), buttons = SDL_JoystickNumButtons(handle);
    SDL_JoystickID id = SDL_JoystickInstanceID(handle);
    // The instance id was read while the handle was open; joy_open_handle uses it to find the
    // stick again.
    SDL_JoystickClose(handle);
    if (axes < 0 || buttons < 0) {
        kobl_log("Can't get device caps\n");
        return;
    }
    if (axes == 0 && buttons == 0) {
        kobl_log("Ignoring Dunsel device\n");
        return;
    }
    kobl_log("%d axes, %d keys\n", axes, buttons);
    if (axes > MAX_AXES) {
        kobl_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s axis %d\"\n", name,
                 MAX_AXES);
        axes = MAX_AXES;
    }
    if (buttons > MAX_BUTTONS) {
        kobl_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"%s button %d\"\n",
                 name, MAX_BUTTONS);
        buttons = MAX_BUTTONS;
    }

    KoblDevice *device = kobl_device_alloc(name);
    Joystick *j = (Joystick *)calloc(1, sizeof(Joystick));
    if (!device || !j) {
        kobl_log("Out of memory\n");
        free(device);
        free(j);
        return;
    }
    j->instance = id;
    device->driver = j;
    // The id's low 16 bits stay free for the button number, which is simply added to it.
    device->id = kobl_device_id(window, name);
    device->axis_count = axes;
    device->button_count = buttons;
    device->activate = joy_activate;
    device->open = joy_open;
    device->close = joy_close;
    device->read_axis = joy_read_axis;
    device->poll = joy_poll;
    device->destroy = joy_destroy;
    for (int k = 0; k < axes; k++) {
        kobl_log("axis %d is %s\n", k, "absolute");
        char axis_name[240];
        // The name is cut at 200 characters so that the axis number always fits behind it.
        snprintf(axis_name, sizeof axis_name, "%.200s axis %d", name, k);
        kobl_log("Adding axis \"%s\"\n", axis_name);
        kobl_add_axis_name(window, axis_name);
    }
    kobl_device_add(window, device);
}

} // namespace

int kobl_joystick_roll_call(KoblWindow *window)
{
    if (!kobl_option_bool("dinput", 1)) {
        kobl_log("DirectInput disabled\n");
        return 0;
    }
    if (!kobl_sdl_init(SDL_INIT_JOYSTICK)) {
        kobl_log("Can't open direct input library\n");
        return 0;
    }
    window->joysticks_up = 1;
    kobl_log("DirectInput roll call...\n");
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; i++)
        add_joystick(window, i);
    kobl_log("End of DirectInput roll call\n");
    return 1;
}

// Only reads the stored state. An event that finds the ring full is translated again later, and
// would look like no change if this had already recorded it; kobl_joystick_apply does the
// recording.
void kobl_joystick_translate(KoblWindow *window, const SDL_Event *event, KoblEventBatch *batch)
{
    KoblDevice *device = find_joystick(window, event->jbutton.which);
    int button = event->jbutton.button;
    if (!device || !device->active || button >= device->button_count || button > 255)
        return;
    unsigned char state = event->type == SDL_JOYBUTTONDOWN;
    // Equal states mean that a poll, or the reading at opening, has already seen this change.
    if (state == joy(device)->buttons[button] || batch->count >= (int)(sizeof batch->code / sizeof batch->code[0]))
        return;
    batch->code[batch->count] = (uint32_t)device->id + (uint32_t)button;
    batch->pressed[batch->count] = state;
    batch->count++;
}

void kobl_joystick_apply(KoblWindow *window, const SDL_Event *event)
{
    if (event->type != SDL_JOYBUTTONDOWN && event->type != SDL_JOYBUTTONUP)
        return;
    KoblDevice *device = find_joystick(window, event->jbutton.which);
    int button = event->jbutton.button;
    // Uses the same limits as the translation, which keeps the index inside the 256 stored states.
    if (device && device->active && button < device->button_count && button <= 255)
        joy(device)->buttons[button] = event->type == SDL_JOYBUTTONDOWN;
}
