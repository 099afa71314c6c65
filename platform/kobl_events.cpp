// SDL events into the window's event ring: keys with the control characters SDL
// does not send, typed characters, mouse buttons, the close button, window state.
#include <SDL2/SDL.h>
#include "platform/kobl_input.h"
#include "platform/kobl_log.h"
#include "platform/kobl_time.h"
#include "platform/kobl_window_internal.h"

static void batch_add(KoblEventBatch *batch, uint32_t code, int pressed)
{
    if (batch->count < (int)(sizeof batch->code / sizeof batch->code[0])) {
        batch->code[batch->count] = code;
        batch->pressed[batch->count] = pressed;
        batch->count++;
    }
}

// The character a key press makes that SDL's text input leaves out, or 0.
static int control_character(const SDL_KeyboardEvent &key)
{
    switch (key.keysym.scancode) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_DELETE: return 127;
    default: break;
    }
    SDL_Keycode sym = key.keysym.sym;
    // Ctrl+letter (AltGr, which is Ctrl+Alt to some layouts, types real characters).
    if ((key.keysym.mod & KMOD_CTRL) && !(key.keysym.mod & KMOD_ALT) && sym >= SDLK_a && sym <= SDLK_z)
        return (int)(sym - SDLK_a) + 1;
    return 0;
}

// UTF-8 text into code points 1..255; longer or broken sequences are skipped.
static void add_text(KoblEventBatch *batch, const char *text, size_t size)
{
    const unsigned char *p = (const unsigned char *)text;
    const unsigned char *end = p + size;
    while (p < end && *p) {
        uint32_t c = *p;
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0) {
            p++;
            continue;
        }
        uint32_t point = extra == 0 ? c : c & (0x3Fu >> extra);
        int i = 1;
        for (; i <= extra; i++) {
            if (p + i >= end || (p[i] & 0xC0) != 0x80)
                break;
            point = (point << 6) | (p[i] & 0x3Fu);
        }
        if (i <= extra) {
            p += i;
            continue;
        }
        p += 1 + extra;
        if (point >= 1 && point <= 255)
            batch_add(batch, point, 1);
    }
}

void kobl_translate_event(KoblWindow *window, const SDL_Event *event, KoblEventBatch *batch)
{
    batch->count = 0;
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_KeyboardEvent &key = event->key;
        int pressed = event->type == SDL_KEYDOWN;
        int scan = kobl_scan_code_of_sdl(key.keysym.scancode);
        if (scan >= 0)
            batch_add(batch, KOBL_KEY_BASE + (uint32_t)scan, pressed);
        int character = pressed ? control_character(key) : 0;
        if (character)
            batch_add(batch, (uint32_t)character, 1);
        break;
    }
    case SDL_TEXTINPUT:
        add_text(batch, event->text.text, sizeof event->text.text);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int pressed = event->type == SDL_MOUSEBUTTONDOWN;
        if (event->button.button == SDL_BUTTON_LEFT)
            batch_add(batch, KOBL_MOUSE_LEFT, pressed);
        else if (event->button.button == SDL_BUTTON_MIDDLE)
            batch_add(batch, KOBL_MOUSE_MIDDLE, pressed);
        else if (event->button.button == SDL_BUTTON_RIGHT)
            batch_add(batch, KOBL_MOUSE_RIGHT, pressed);
        kobl_mouse_translate(window, event, batch);
        break;
    }
    case SDL_WINDOWEVENT:
        // SDL also sends SDL_QUIT for the same click; only this one counts.
        if (event->window.event == SDL_WINDOWEVENT_CLOSE)
            batch_add(batch, KOBL_CLOSE, 1);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        kobl_joystick_translate(window, event, batch);
        break;
    default:
        break;
    }
}

static void store_size(KoblWindow *window, int width, int height)
{
    kobl_mutex_lock(window->window_lock);
    window->width = width;
    window->height = height;
    kobl_mutex_unlock(window->window_lock);
    kobl_log("WM_SIZE message %dx%d\n", width, height);
}

void kobl_apply_event(KoblWindow *window, const SDL_Event *event)
{
    if (event->type == SDL_WINDOWEVENT) {
        switch (event->window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            window->geometry_changes++;
            if (window->gl_context)
                store_size(window, event->window.data1, event->window.data2);
            break;
        case SDL_WINDOWEVENT_MOVED: window->geometry_changes++; break;
        case SDL_WINDOWEVENT_MINIMIZED: window->minimised = 1; break;
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED: window->minimised = 0; break;
        case SDL_WINDOWEVENT_HIDDEN: window->hidden = 1; break;
        case SDL_WINDOWEVENT_SHOWN: window->hidden = 0; break;
        default: break;
        }
        return;
    }
    if (event->type == kobl_private_event_type() && event->type != 0) {
        int32_t request = event->user.code;
        int width = (int)(intptr_t)event->user.data1, height = (int)(intptr_t)event->user.data2;
        if (window->in_frame) {
            // The last request of a frame wins; it runs when the frame ends.
            window->pending_request = request;
            window->pending_width = width;
            window->pending_height = height;
        } else {
            kobl_apply_mode_request(window, request, width, height);
        }
        return;
    }
    kobl_joystick_apply(window, event);
    kobl_mouse_apply(window, event);
}

static int64_t message_ms = -1; // stamp of the system event being handled

int kobl_msg_time(int *seconds, int *microseconds)
{
    int64_t ms = message_ms >= 0 ? message_ms : kobl_time_ms();
    if (seconds)
        *seconds = (int)(ms / 1000);
    if (microseconds)
        *microseconds = (int)(ms % 1000) * 1000;
    return 1;
}

// The pointer as of this event: mouse events carry their own place in the window.
static void note_pointer(KoblWindow *window, const SDL_Event *event)
{
    if (event->type == SDL_MOUSEMOTION) {
        window->pointer_x = event->motion.x;
        window->pointer_y = event->motion.y;
    } else if (event->type == SDL_MOUSEBUTTONDOWN || event->type == SDL_MOUSEBUTTONUP) {
        window->pointer_x = event->button.x;
        window->pointer_y = event->button.y;
    } else {
        return;
    }
    window->pointer_known = 1;
}

// The event's batch into the ring, stamped with the event's pointer; 0 when it does
// not fit (nothing is noted then).
static int push_batch(KoblWindow *window, const SDL_Event *event, const KoblEventBatch *batch, int64_t stamp_ms)
{
    kobl_mutex_lock(window->queue_lock);
    if (batch->count > kobl_queue_room(&window->queue)) {
        kobl_mutex_unlock(window->queue_lock);
        return 0;
    }
    note_pointer(window, event);
    int seconds = (int)(stamp_ms / 1000), microseconds = (int)(stamp_ms % 1000) * 1000;
    for (int i = 0; i < batch->count; i++)
        kobl_window_push(window, batch->code[i], batch->pressed[i], seconds, microseconds);
    kobl_mutex_unlock(window->queue_lock);
    return 1;
}

static int batch_fits(KoblWindow *window, const KoblEventBatch *batch)
{
    kobl_mutex_lock(window->queue_lock);
    int fits = batch->count <= kobl_queue_room(&window->queue);
    kobl_mutex_unlock(window->queue_lock);
    return fits;
}

int kobl_take_event(KoblWindow *window, const SDL_Event *event, int64_t stamp_ms)
{
    KoblEventBatch batch;
    kobl_translate_event(window, event, &batch);
    if (!push_batch(window, event, &batch, stamp_ms))
        return 0;
    message_ms = stamp_ms;
    kobl_apply_event(window, event);
    return 1;
}

void kobl_pump_messages(KoblWindow *window)
{
    if (!window || !SDL_WasInit(SDL_INIT_EVENTS))
        return;
    SDL_PumpEvents();
    SDL_Event event, taken;
    // An event that does not fit waits in SDL's queue until the ring drains, so
    // no press or release is ever dropped.
    while (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        KoblEventBatch batch;
        kobl_translate_event(window, &event, &batch);
        if (!batch_fits(window, &batch))
            break;
        if (SDL_PeepEvents(&taken, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1)
            break;
        if (taken.type == SDL_DROPFILE || taken.type == SDL_DROPTEXT)
            SDL_free(taken.drop.file);
        int64_t stamp = event.type == SDL_WINDOWEVENT ? kobl_time_ms() : kobl_sdl_stamp(event.common.timestamp);
        message_ms = stamp;
        push_batch(window, &event, &batch, stamp);
        // Applied after the event left SDL's queue: a mode switch may pump more into it.
        kobl_apply_event(window, &event);
    }
}
