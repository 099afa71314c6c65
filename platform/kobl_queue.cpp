// The event ring and the window's locked access to it.
#include "platform/kobl_input.h"
#include "platform/kobl_time.h"
#include "platform/kobl_window_internal.h"

// Stores timed key codes in a fixed ring, oldest first, and gives windows access to it under
// queue_lock. The kobl_queue functions take no lock themselves; the window functions add it, along
// with the pointer position kept per slot in arrays parallel to the ring. Fetching an event pumps
// messages, tries the ring, and polls the devices only if the ring is empty before trying once
// more.
int kobl_queue_push(EventQueue *queue, uint32_t code, int pressed, int seconds, int microseconds)
{
    if (queue->count >= KOBL_QUEUE_SIZE)
        return 0;
    // The ring wraps: with head on the last slot and one event waiting, the new one goes to slot
    // 0.
    int slot = (queue->head + queue->count) % KOBL_QUEUE_SIZE;
    // Press or release travels in one bit of the stored code, and the pop splits it off again, so
    // codes cannot use that bit themselves.
    queue->code[slot] = pressed ? (code & ~KOBL_RELEASE_BIT) : (code | KOBL_RELEASE_BIT);
    queue->seconds[slot] = seconds;
    queue->microseconds[slot] = microseconds;
    queue->count++;
    return 1;
}

int kobl_queue_push_now(EventQueue *queue, uint32_t code, int pressed)
{
    int seconds, microseconds;
    kobl_time_now(&seconds, &microseconds);
    return kobl_queue_push(queue, code, pressed, seconds, microseconds);
}

int kobl_queue_pop(EventQueue *queue, uint32_t *code, int *pressed, int *seconds, int *microseconds)
{
    // An empty ring leaves the caller's outputs untouched.
    if (queue->count <= 0)
        return 0;
    int slot = queue->head;
    uint32_t raw = queue->code[slot];
    *code = raw & ~KOBL_RELEASE_BIT;
    *pressed = (raw & KOBL_RELEASE_BIT) ? 0 : 1;
    // Either time pointer may be null when the caller doesn't need it.
    if (seconds)
        *seconds = queue->seconds[slot];
    if (microseconds)
        *microseconds = queue->microseconds[slot];
    queue->head = (queue->head + 1) % KOBL_QUEUE_SIZE;
    queue->count--;
    return 1;
}

int kobl_queue_pop_until(EventQueue *queue, uint32_t *code, int *pressed, int *seconds, int *microseconds,
                         int until_seconds, int until_microseconds)
{
    if (queue->count <= 0)
        return 0;
    int slot = queue->head;
    int s = queue->seconds[slot], us = queue->microseconds[slot];
    // The limit is inclusive: with 10 s 500000 us, an event at exactly that time is taken and one
    // at 10 s 501000 us stays. Only the head is examined, so an event behind a later-stamped head
    // has to wait.
    if (s > until_seconds || (s == until_seconds && us > until_microseconds))
        return 0;
    return kobl_queue_pop(queue, code, pressed, seconds, microseconds);
}

int kobl_queue_room(const EventQueue *queue)
{
    return KOBL_QUEUE_SIZE - queue->count;
}

// The caller must hold queue_lock, as kobl_post_event does, because the slot is worked out apart
// from the push that fills it.
int kobl_window_push(KoblWindow *window, uint32_t code, int pressed, int seconds, int microseconds)
{
    // Taken before the push, which raises count. In a full ring this would be the head's slot, so
    // the pointer arrays are written only after the push succeeds; otherwise the oldest event
    // would lose its position.
    int slot = (window->queue.head + window->queue.count) % KOBL_QUEUE_SIZE;
    if (!kobl_queue_push(&window->queue, code, pressed, seconds, microseconds))
        return 0;
    window->event_x[slot] = window->pointer_x;
    window->event_y[slot] = window->pointer_y;
    window->event_pointer_known[slot] = window->pointer_known ? 1 : 0;
    return 1;
}

int kobl_post_event(KoblWindow *window, uint32_t code, int pressed, int seconds, int microseconds)
{
    kobl_mutex_lock(window->queue_lock);
    int ok = kobl_window_push(window, code, pressed, seconds, microseconds);
    kobl_mutex_unlock(window->queue_lock);
    return ok;
}

int kobl_post_event_now(KoblWindow *window, uint32_t code, int pressed)
{
    int seconds, microseconds;
    kobl_time_now(&seconds, &microseconds);
    return kobl_post_event(window, code, pressed, seconds, microseconds);
}

static int pop_locked(KoblWindow *window, uint32_t *code, int *pressed, int *seconds, int *microseconds,
                      int until, int until_seconds, int until_microseconds)
{
    kobl_mutex_lock(window->queue_lock);
    // Remembered before the pop moves head on, and under the same lock, so the position belongs to
    // the event being taken.
    int slot = window->queue.head;
    int got = until ? kobl_queue_pop_until(&window->queue, code, pressed, seconds, microseconds, until_seconds,
                                           until_microseconds)
                    : kobl_queue_pop(&window->queue, code, pressed, seconds, microseconds);
    if (got) {
        window->taken_x = window->event_x[slot];
        window->taken_y = window->event_y[slot];
        window->taken_known = window->event_pointer_known[slot];
    }
    kobl_mutex_unlock(window->queue_lock);
    return got;
}

static int queue_empty(KoblWindow *window)
{
    kobl_mutex_lock(window->queue_lock);
    int empty = window->queue.count == 0;
    kobl_mutex_unlock(window->queue_lock);
    return empty;
}

static int next_event(KoblWindow *window, uint32_t *code, int *pressed, int *seconds, int *microseconds,
                      int until, int until_seconds, int until_microseconds)
{
    kobl_pump_messages(window);
    if (pop_locked(window, code, pressed, seconds, microseconds, until, until_seconds, until_microseconds))
        return 1;
    // Devices are polled only when nothing at all is waiting, so a held-back
    // later event is never overtaken by a poll.
    if (!queue_empty(window))
        return 0;
    kobl_poll_devices(window);
    // The same limit holds after the poll, so a fresh event stamped past it stays queued for a
    // later call.
    return pop_locked(window, code, pressed, seconds, microseconds, until, until_seconds, until_microseconds);
}

int kobl_next_event(KoblWindow *window, uint32_t *code, int *pressed, int *seconds, int *microseconds)
{
    return next_event(window, code, pressed, seconds, microseconds, 0, 0, 0);
}

int kobl_next_event_until(KoblWindow *window, uint32_t *code, int *pressed, int seconds, int microseconds)
{
    return next_event(window, code, pressed, nullptr, nullptr, 1, seconds, microseconds);
}

int kobl_next_event_untimed(KoblWindow *window, uint32_t *code, int *pressed)
{
    return next_event(window, code, pressed, nullptr, nullptr, 0, 0, 0);
}

// Tells where the pointer was when the last taken event was queued, not where it is now. It
// returns 0 and leaves x and y alone if no position was known then.
int kobl_event_pointer(KoblWindow *window, int *x, int *y)
{
    if (!window || !window->taken_known)
        return 0;
    *x = window->taken_x;
    *y = window->taken_y;
    return 1;
}
