// The cursor device (absolute client position) and the mouse device (relative
// motion and buttons; only with the option "dinputsticksonly" off).
#include <SDL2/SDL.h>
#include <cstdlib>
#include "platform/kobl_input.h"
#include "platform/kobl_log.h"
#include "platform/kobl_window_internal.h"

namespace {

// Fills in two KoblDevice records whose callbacks are reached through function pointers. The
// cursor keeps no state and asks SDL at each read, while the mouse gathers motion, wheel steps and
// button levels in a Mouse record hung on device->driver. For a button event kobl_mouse_translate
// has to run before kobl_mouse_apply: the first compares the event with the stored level to drop
// repeats, and the second stores the new level.
int always(KoblDevice *)
{
    return 1;
}

void nothing(KoblDevice *) {}

int cursor_read(KoblDevice *, int index)
{
    int x = 0, y = 0;
    // SDL gives the position as of its last event pump, so a read is no fresher than that.
    SDL_GetMouseState(&x, &y);
    return index == 0 ? x : y;
}

struct Mouse {
    int32_t axes[3];            // motion since the last read: x, y, wheel
    unsigned char buttons[3];   // left, right, middle
};

// SDL's buttons in the mouse device's order: 0 left, 1 right, 2 middle.
int mouse_button(int sdl_button)
{
    switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

int mouse_read(KoblDevice *device, int index)
{
    Mouse *m = (Mouse *)device->driver;
    int value = m->axes[index];
    // Reading takes the motion away: after xrel 5 and -2 the first read gives 3 and the next gives
    // 0 until more events arrive.
    m->axes[index] = 0;
    return value;
}

void mouse_destroy(KoblDevice *device)
{
    kobl_log("Killing %s\n", device->name);
    free(device->driver);
    kobl_device_free(device);
}

KoblDevice *find_mouse(KoblWindow *window)
{
    // The destroy callback identifies the mouse, because its name is made unique per window and
    // may vary.
    for (KoblDevice *d = kobl_device_list(window); d; d = d->next)
        if (d->destroy == mouse_destroy)
            return d;
    return nullptr;
}

} // namespace

void kobl_add_cursor_device(KoblWindow *window)
{
    KoblDevice *device = kobl_device_alloc("cursor");
    if (!device)
        return;
    device->id = kobl_device_id(window, "cursor");
    device->axis_count = 2;
    device->activate = always;
    device->open = always;
    device->close = nothing;
    device->poll = nothing;
    device->read_axis = cursor_read;
    kobl_device_add(window, device);
}

void kobl_add_mouse_device(KoblWindow *window)
{
    char name[80];
    kobl_device_unique_name(window, "Mouse", name, sizeof name);
    KoblDevice *device = kobl_device_alloc(name);
    // Zeroed memory means no motion yet and all buttons up.
    Mouse *m = (Mouse *)calloc(1, sizeof(Mouse));
    if (!device || !m) {
        kobl_log("Out of memory\n");
        free(device);
        free(m);
        return;
    }
    kobl_log("%s (%s)\n", "Mouse", "Mouse");
    kobl_log("%d axes, %d keys\n", 3, 3);
    for (int k = 0; k < 3; k++)
        kobl_log("axis %d is %s\n", k, "relative");
    device->driver = m;
    device->id = kobl_device_id(window, name);
    device->axis_count = 3;
    device->button_count = 3;
    device->activate = always;
    device->open = always;
    device->close = nothing;
    device->poll = nothing;
    device->read_axis = mouse_read;
    device->destroy = mouse_destroy;
    kobl_device_add(window, device);
}

// Meant for button events only: event->button is read before the type is looked at, and a type
// other than SDL_MOUSEBUTTONDOWN counts as a release.
void kobl_mouse_translate(KoblWindow *window, const SDL_Event *event, KoblEventBatch *batch)
{
    KoblDevice *device = find_mouse(window);
    int button = mouse_button(event->button.button);
    if (!device || !device->active || button < 0)
        return;
    unsigned char state = event->type == SDL_MOUSEBUTTONDOWN;
    Mouse *m = (Mouse *)device->driver;
    // A repeated level adds nothing, and a full batch drops the event rather than write past its
    // arrays.
    if (state == m->buttons[button] || batch->count >= (int)(sizeof batch->code / sizeof batch->code[0]))
        return;
    batch->code[batch->count] = (uint32_t)device->id + (uint32_t)button;
    batch->pressed[batch->count] = state;
    batch->count++;
}

void kobl_mouse_apply(KoblWindow *window, const SDL_Event *event)
{
    KoblDevice *device = find_mouse(window);
    if (!device)
        return;
    Mouse *m = (Mouse *)device->driver;
    switch (event->type) {
    case SDL_MOUSEMOTION:
        m->axes[0] += event->motion.xrel;
        m->axes[1] += event->motion.yrel;
        break;
    case SDL_MOUSEWHEEL:
        // One wheel step counts 120, so two steps up and one down leave 120.
        m->axes[2] += event->wheel.y * 120;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int button = mouse_button(event->button.button);
        // Motion adds up even while the device is inactive, but levels change only when it is
        // active, the same test that kobl_mouse_translate makes.
        if (device->active && button >= 0)
            m->buttons[button] = event->type == SDL_MOUSEBUTTONDOWN;
        break;
    }
    default:
        break;
    }
}
