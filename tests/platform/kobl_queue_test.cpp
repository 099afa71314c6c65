// The event ring: capacity, order, time limits, and the window's locked access.
#include <gtest/gtest.h>
#include "platform/kobl_input.h"
#include "platform/kobl_window_internal.h"

namespace {

// Tests the ring of input events, first by pushing and popping on a bare EventQueue, then through
// a window whose device adds events when polled. The bare tests start from a zeroed queue, which
// is a valid empty one, and cover the 256-event limit, wrapping, the release bit and time limits.
// The window test shows how the ring and device polling work together.
TEST(EventQueue, KeepsOrderAndDropsThe257thEvent)
{
    EventQueue queue = {};
    // Code, press state and both time parts differ from event to event, so a field read back from
    // the wrong slot shows up.
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(kobl_queue_push(&queue, 0x1000 + (uint32_t)i, i % 2, i, i * 10), 1);
    // A push into a full ring returns 0 and drops the new event; the loop below finds the 256
    // older ones untouched.
    EXPECT_EQ(kobl_queue_push(&queue, 0x5555, 1, 999, 0), 0);
    EXPECT_EQ(kobl_queue_room(&queue), 0);
    for (int i = 0; i < 256; i++) {
        uint32_t code;
        int pressed, s, us;
        ASSERT_EQ(kobl_queue_pop(&queue, &code, &pressed, &s, &us), 1);
        EXPECT_EQ(code, 0x1000 + (uint32_t)i);
        EXPECT_EQ(pressed, i % 2);
        EXPECT_EQ(s, i);
        EXPECT_EQ(us, i * 10);
    }
    uint32_t code;
    int pressed, s, us;
    EXPECT_EQ(kobl_queue_pop(&queue, &code, &pressed, &s, &us), 0);
}

TEST(EventQueue, WrapsAroundTheEndOfTheRing)
{
    EventQueue queue = {};
    uint32_t code;
    int pressed, s, us;
    // Three rounds of 200 send 600 events through 256 slots, so the ring's end is crossed in the
    // second round (event 256) and again in the third (event 512).
    for (int round = 0; round < 3; round++) {
        for (int i = 0; i < 200; i++)
            ASSERT_EQ(kobl_queue_push(&queue, (uint32_t)(round * 1000 + i), 1, 0, 0), 1);
        for (int i = 0; i < 200; i++) {
            ASSERT_EQ(kobl_queue_pop(&queue, &code, &pressed, &s, &us), 1);
            EXPECT_EQ(code, (uint32_t)(round * 1000 + i));
        }
    }
    EXPECT_EQ(queue.count, 0);
}

TEST(EventQueue, ReleaseBitNeverLeaksIntoTheCode)
{
    EventQueue queue = {};
    // Bit 31 is no part of the code: a release comes back with its code unchanged, and a press
    // given as 0x80001000 comes back as 0x1000, still a press.
    kobl_queue_push(&queue, 0x7fff0003u, 0, 1, 2);
    kobl_queue_push(&queue, 0x80001000u, 1, 1, 2); // a stray bit 31 on a press
    uint32_t code;
    int pressed, s, us;
    kobl_queue_pop(&queue, &code, &pressed, &s, &us);
    EXPECT_EQ(code, 0x7fff0003u);
    EXPECT_EQ(pressed, 0);
    kobl_queue_pop(&queue, &code, &pressed, &s, &us);
    EXPECT_EQ(code, 0x1000u);
    EXPECT_EQ(pressed, 1);
}

TEST(EventQueue, PopUntilTakesOnlyEventsAtOrBeforeTheTime)
{
    // The limit is inclusive: 2.499999 leaves the event and 2.500000 takes it. The rows 3.0 and
    // 1.999999 fail if microseconds are compared without the seconds.
    struct Case {
        int until_s, until_us;
        int taken;
    };
    // The head event is stamped 2.5 s.
    const Case cases[] = {
        {2, 400000, 0}, {2, 499999, 0}, {2, 500000, 1}, {2, 500001, 1}, {3, 0, 1}, {1, 999999, 0},
    };
    for (const Case &c : cases) {
        EventQueue queue = {};
        kobl_queue_push(&queue, 0x1039, 1, 2, 500000);
        uint32_t code = 0;
        int pressed = 0, s = 0, us = 0;
        EXPECT_EQ(kobl_queue_pop_until(&queue, &code, &pressed, &s, &us, c.until_s, c.until_us), c.taken)
            << c.until_s << "." << c.until_us;
        // A refused event stays in the ring for a later call.
        EXPECT_EQ(queue.count, c.taken ? 0 : 1);
        if (c.taken) {
            EXPECT_EQ(code, 0x1039u);
            EXPECT_EQ(s, 2);
            EXPECT_EQ(us, 500000);
        }
    }
}

TEST(EventQueue, ALaterEventHoldsBackTheEventsBehindIt)
{
    EventQueue queue = {};
    // Code 1 is stamped 5 s and code 2 behind it 1 s. With a limit of 4 s neither comes out,
    // because the head alone is compared and order is kept.
    kobl_queue_push(&queue, 1, 1, 5, 0);
    kobl_queue_push(&queue, 2, 1, 1, 0);
    uint32_t code;
    int pressed, s, us;
    EXPECT_EQ(kobl_queue_pop_until(&queue, &code, &pressed, &s, &us, 4, 0), 0);
    EXPECT_EQ(queue.count, 2);
    EXPECT_EQ(kobl_queue_pop_until(&queue, &code, &pressed, &s, &us, 5, 0), 1);
    EXPECT_EQ(code, 1u);
}

// counting_poll receives nothing but the device, so its count and the press state it posts are
// kept here; the test sets both before use.
int polls;
int poll_code_pressed;

void counting_poll(KoblDevice *device)
{
    polls++;
    kobl_post_event(device->window, (uint32_t)device->id + 7, poll_code_pressed, 0, 0);
}

TEST(WindowQueue, NextEventPollsDevicesOnlyWhenTheRingIsEmpty)
{
    KoblWindow *window = kobl_window_alloc_record("queue test");
    ASSERT_NE(window, nullptr);
    KoblDevice *device = kobl_device_alloc("Pad");
    device->id = 0x10000;
    device->active = 1;
    device->poll = counting_poll;
    kobl_device_add(window, device);
    polls = 0;
    poll_code_pressed = 1;

    // A later event waits at the head: no poll may overtake it.
    kobl_post_event(window, 0x101E, 1, 10, 0);
    uint32_t code;
    int pressed, s, us;
    // The head is stamped 10 s, past the limit of 9 s, so nothing comes out; the ring still isn't
    // empty and the device is left alone.
    EXPECT_EQ(kobl_next_event_until(window, &code, &pressed, 9, 0), 0);
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(kobl_next_event_until(window, &code, &pressed, 10, 0), 1);
    EXPECT_EQ(code, 0x101Eu);

    // Empty ring: one poll, and its event comes out.
    EXPECT_EQ(kobl_next_event(window, &code, &pressed, &s, &us), 1);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(code, 0x10007u);
    EXPECT_EQ(pressed, 1);

    // Inactive devices are not polled.
    device->active = 0;
    EXPECT_EQ(kobl_next_event_untimed(window, &code, &pressed), 0);
    EXPECT_EQ(polls, 1);

    kobl_close_devices(window);
    EXPECT_EQ(kobl_device_list(window), nullptr);
    kobl_window_free_record(window);
}

} // namespace
