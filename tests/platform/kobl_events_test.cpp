// SDL events into the ring: key events with their control characters, text,
// mouse buttons, the close button, a full ring, and the shared time base.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <cstring>
#include <vector>
#include "platform/kobl_input.h"
#include "platform/kobl_time.h"
#include "platform/kobl_window_internal.h"

namespace {

// Turns hand-made SDL events into entries of a window's ring and checks the codes, order, stamps
// and pointer places that come out. Tests on the Events fixture hand each event straight to
// kobl_take_event, then pop the ring or look at the window's fields. SdlEvents goes the longer
// way, through SDL's own queue and kobl_pump_messages, so it starts SDL's event subsystem and
// flushes the queue around each test. The last test adds the mouse device to the same record and
// reads it through axis handles.
struct Ev {
    uint32_t code;
    int pressed;
    bool operator==(const Ev &o) const { return code == o.code && pressed == o.pressed; }
};

// Lets a failed comparison print readable entries: code 0x100F pressed comes out as 0x100f+.
std::ostream &operator<<(std::ostream &out, const Ev &e)
{
    return out << std::hex << "0x" << e.code << (e.pressed ? "+" : "-");
}

class Events : public ::testing::Test {
protected:
    void SetUp() override { window = kobl_window_alloc_record("events"); }
    void TearDown() override { kobl_window_free_record(window); }

    // Empties the ring, so each call returns only what came in since the last one. The stamps are
    // dropped; tests that need them pop the ring themselves.
    std::vector<Ev> drain()
    {
        std::vector<Ev> out;
        uint32_t code;
        int pressed, s, us;
        while (kobl_queue_pop(&window->queue, &code, &pressed, &s, &us))
            out.push_back({code, pressed});
        return out;
    }

    // Every key event made here carries the stamp 1500 ms, which the stamp test relies on. The
    // ASSERT leaves only this helper on failure, not the test that called it.
    void key(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = 0, int repeat = 0)
    {
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = (Uint8)repeat;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        ASSERT_EQ(kobl_take_event(window, &e, 1500), 1);
    }

    KoblWindow *window = nullptr;
};

TEST_F(Events, TabGivesTheKeyEventThenCharacter9)
{
    key(SDL_KEYDOWN, SDL_SCANCODE_TAB, SDLK_TAB);
    key(SDL_KEYUP, SDL_SCANCODE_TAB, SDLK_TAB);
    // The character has a press but no release: letting the key go gives the key code alone.
    EXPECT_EQ(drain(), (std::vector<Ev>{{0x100F, 1}, {9, 1}, {0x100F, 0}}));
}

TEST_F(Events, ControlCharactersFollowTheirKeyEvents)
{
    struct Case {
        SDL_Scancode scancode;
        SDL_Keycode sym;
        Uint16 mod;
        std::vector<Ev> want;
    };
    // Ctrl with a letter gives the letter's place in the alphabet, so C is 3 and Z is 26, while
    // Ctrl with a digit gives only the key. The two Enter keys differ in key code but share
    // character 13.
    const Case cases[] = {
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, {{0x100E, 1}, {8, 1}}},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, {{0x101C, 1}, {13, 1}}},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, {{0x111C, 1}, {13, 1}}},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, {{0x1001, 1}, {27, 1}}},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, 0, {{0x1153, 1}, {127, 1}}},
        {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, {{0x102E, 1}, {3, 1}}},
        {SDL_SCANCODE_A, SDLK_a, KMOD_RCTRL, {{0x101E, 1}, {1, 1}}},
        {SDL_SCANCODE_Z, SDLK_z, KMOD_LCTRL, {{0x102C, 1}, {26, 1}}},
        // AltGr (Ctrl+Alt) and plain letters make no control character: SDL's text does.
        {SDL_SCANCODE_Q, SDLK_q, KMOD_LCTRL | KMOD_RALT, {{0x1010, 1}}},
        {SDL_SCANCODE_A, SDLK_a, 0, {{0x101E, 1}}},
        {SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL, {{0x1002, 1}}},
        // A key the game cannot number gives nothing.
        {SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, 0, {}},
    };
    for (const Case &c : cases) {
        key(SDL_KEYDOWN, c.scancode, c.sym, c.mod);
        EXPECT_EQ(drain(), c.want) << c.scancode;
    }
}

TEST_F(Events, AutoRepeatRepeatsThePressAndItsCharacter)
{
    key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, 1);
    key(SDL_KEYUP, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    EXPECT_EQ(drain(), (std::vector<Ev>{{0x100E, 1}, {8, 1}, {0x100E, 1}, {8, 1}, {0x100E, 0}}));
}

TEST_F(Events, TextBecomesCharactersUpTo255)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    // 'a', e acute (U+00E9), the euro sign (U+20AC, dropped), a broken lead byte, 'z'.
    strcpy(e.text.text, "a\xC3\xA9\xE2\x82\xAC\xC3z");
    // The bytes C3 A9 join to 0xC0 + 0x29 = 0xE9, which fits in 255. The lone C3 is dropped
    // without swallowing the z after it, and the event still counts as taken.
    ASSERT_EQ(kobl_take_event(window, &e, 0), 1);
    EXPECT_EQ(drain(), (std::vector<Ev>{{'a', 1}, {0xE9, 1}, {'z', 1}}));
}

TEST_F(Events, MouseButtonsAndTheCloseButton)
{
    SDL_Event e;
    // The X1 button has no window code, so its press and release must leave no entry between the
    // right button and the close code.
    const Uint8 buttons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE, SDL_BUTTON_RIGHT, SDL_BUTTON_X1};
    for (Uint8 b : buttons) {
        memset(&e, 0, sizeof e);
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = b;
        kobl_take_event(window, &e, 0);
        e.type = SDL_MOUSEBUTTONUP;
        kobl_take_event(window, &e, 0);
    }
    memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    kobl_take_event(window, &e, 0);
    memset(&e, 0, sizeof e);
    // The close click has already queued 0xDEAD, so this event must add no second one.
    e.type = SDL_QUIT; // sent by SDL for the same click
    kobl_take_event(window, &e, 0);
    EXPECT_EQ(drain(), (std::vector<Ev>{{0x2000, 1}, {0x2000, 0}, {0x2001, 1}, {0x2001, 0}, {0x2002, 1},
                                        {0x2002, 0}, {0xDEAD, 1}}));
}

// Each event taken from the window's queue tells where the pointer was when it
// happened (a click at its own place, a key where the last motion left the
// pointer), though the pointer moved on before the game took them; nothing is
// told before a mouse event came.
TEST_F(Events, EachTakenEventTellsWhereThePointerWas)
{
    // Motion and button events share one union in SDL_Event, so the position has to go into the
    // member that matches the type.
    auto mouse = [&](Uint32 type, int x, int y) {
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        ASSERT_EQ(kobl_take_event(window, &e, 0), 1);
    };
    // A queue that has wrapped round, so the ring's slots are not its first ones.
    for (int i = 0; i < KOBL_QUEUE_SIZE - 2; i++) {
        // Each round pushes one entry and takes it out, which moves the ring on by a slot. The
        // five entries queued below then fall in slots size - 2, size - 1, 0, 1 and 2.
        kobl_post_event(window, 0x1039, 1, 0, 0);
        uint32_t code;
        int pressed;
        ASSERT_EQ(kobl_next_event_untimed(window, &code, &pressed), 1);
    }
    int x = -1, y = -1;
    EXPECT_EQ(kobl_event_pointer(window, &x, &y), 0) << "no mouse event yet";
    key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a);
    mouse(SDL_MOUSEMOTION, 10, 20);
    key(SDL_KEYUP, SDL_SCANCODE_A, SDLK_a);
    mouse(SDL_MOUSEBUTTONDOWN, 30, 40);
    mouse(SDL_MOUSEMOTION, 50, 60);
    mouse(SDL_MOUSEBUTTONUP, 70, 80);
    // A posted event has no place of its own, so it takes the last known one, 70, 80.
    kobl_post_event(window, 0x1039, 1, 0, 0);
    struct Want {
        uint32_t code;
        int known, x, y;
    };
    // Motion makes no entry itself. The first key keeps "unknown" although the pointer has moved
    // by the time it is taken, and 50, 60 never shows because the button release brings its own
    // place.
    const Want want[] = {{0x101E, 0, 0, 0},      {0x101E, 1, 10, 20}, {KOBL_MOUSE_LEFT, 1, 30, 40},
                         {KOBL_MOUSE_LEFT, 1, 70, 80}, {0x1039, 1, 70, 80}};
    for (const Want &w : want) {
        uint32_t code = 0;
        int pressed = 0;
        ASSERT_EQ(kobl_next_event_untimed(window, &code, &pressed), 1);
        EXPECT_EQ(code, w.code);
        // Cleared each time, so a place left over from the previous event cannot pass for this
        // one's.
        x = y = -1;
        EXPECT_EQ(kobl_event_pointer(window, &x, &y), w.known) << std::hex << code;
        if (w.known) {
            EXPECT_EQ(x, w.x) << std::hex << code;
            EXPECT_EQ(y, w.y) << std::hex << code;
        }
    }
}

TEST_F(Events, WindowEventsSetTheLayersOwnFlags)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_MINIMIZED;
    kobl_take_event(window, &e, 0);
    EXPECT_EQ(window->minimised, 1);
    e.window.event = SDL_WINDOWEVENT_RESTORED;
    kobl_take_event(window, &e, 0);
    EXPECT_EQ(window->minimised, 0);
    e.window.event = SDL_WINDOWEVENT_HIDDEN;
    kobl_take_event(window, &e, 0);
    EXPECT_EQ(window->hidden, 1);
    e.window.event = SDL_WINDOWEVENT_SHOWN;
    kobl_take_event(window, &e, 0);
    EXPECT_EQ(window->hidden, 0);
    // Window state goes only into the flags; none of these events may reach the ring.
    EXPECT_TRUE(drain().empty());
}

TEST_F(Events, StampsAreSplitIntoSecondsAndMicroseconds)
{
    key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE);
    uint32_t code;
    int pressed, s, us;
    ASSERT_EQ(kobl_queue_pop(&window->queue, &code, &pressed, &s, &us), 1);
    // 1500 ms splits into 1 s and 500 ms, which is 500000 microseconds.
    EXPECT_EQ(s, 1);
    EXPECT_EQ(us, 500000);
    // The message time is the stamp of the event being handled.
    s = us = -1;
    EXPECT_EQ(kobl_msg_time(&s, &us), 1);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(us, 500000);
}

TEST_F(Events, AnEventThatDoesNotFitIsNotTaken)
{
    // The ring holds 256 entries, so this leaves exactly one slot free.
    for (int i = 0; i < 255; i++)
        kobl_queue_push(&window->queue, 0x1001, 1, 0, 0);
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_TAB; // key event and character: two slots
    // The event is refused whole. Had the key code gone in alone, its character would be lost, or
    // the press doubled when the event is offered again.
    EXPECT_EQ(kobl_take_event(window, &e, 0), 0);
    EXPECT_EQ(window->queue.count, 255);
    e.type = SDL_KEYUP; // one slot
    EXPECT_EQ(kobl_take_event(window, &e, 0), 1);
    EXPECT_EQ(window->queue.count, 256);
}

// These need SDL's event queue (no display).
class SdlEvents : public Events {
protected:
    void SetUp() override
    {
        Events::SetUp();
        ASSERT_EQ(kobl_sdl_init(SDL_INIT_EVENTS), 1);
        // Events that SDL queued while starting would otherwise be pumped into the ring along with
        // the test's own.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        // SDL's queue does not belong to the window, so what a test left there is cleared before
        // SDL quits and the record goes.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        kobl_sdl_quit(SDL_INIT_EVENTS);
        Events::TearDown();
    }
    void push_key(Uint32 type, SDL_Scancode scancode)
    {
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = type;
        e.key.keysym.scancode = scancode;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
};

TEST_F(SdlEvents, AFullRingNeverLosesARelease)
{
    push_key(SDL_KEYDOWN, SDL_SCANCODE_UP);
    // With the other three this makes 303 events, more than the ring's 256 slots.
    for (int i = 0; i < 300; i++)
        push_key(SDL_KEYDOWN, SDL_SCANCODE_A); // auto-repeat of another key floods the ring
    push_key(SDL_KEYUP, SDL_SCANCODE_UP);
    push_key(SDL_KEYUP, SDL_SCANCODE_A);

    int ups = 0, up_releases = 0, a_presses = 0, a_releases = 0;
    uint32_t code;
    int pressed, s, us;
    for (int round = 0; round < 10; round++) {
        // Whatever does not fit has to stay in SDL's queue for a later round. At one slot an
        // event, the first pump can take 256 and the second the other 47, so ten rounds are ample.
        kobl_pump_messages(window);
        EXPECT_LE(window->queue.count, 256);
        while (kobl_queue_pop(&window->queue, &code, &pressed, &s, &us)) {
            if (code == 0x1148)
                (pressed ? ups : up_releases)++;
            if (code == 0x101E)
                (pressed ? a_presses : a_releases)++;
        }
    }
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(up_releases, 1);
    EXPECT_EQ(a_presses, 300);
    EXPECT_EQ(a_releases, 1);
}

TEST_F(SdlEvents, EventStampsShareTheClockOfKoblTimeNow)
{
    int64_t before = kobl_time_ms();
    push_key(SDL_KEYDOWN, SDL_SCANCODE_SPACE);
    // The wait tells the two possible stamps apart: one made at the push lies within 10 ms of
    // before, one made at the pump would be at least 20 ms later.
    SDL_Delay(20);
    kobl_pump_messages(window);
    int64_t after = kobl_time_ms();
    uint32_t code;
    int pressed, s, us;
    ASSERT_EQ(kobl_queue_pop(&window->queue, &code, &pressed, &s, &us), 1);
    // Widened before multiplying, so the seconds cannot overflow an int once turned into
    // milliseconds.
    int64_t stamp = (int64_t)s * 1000 + us / 1000;
    int msg_s = -1, msg_us = -1;
    kobl_msg_time(&msg_s, &msg_us);
    EXPECT_EQ(msg_s, s);
    EXPECT_EQ(msg_us, us);
    // Stamped when SDL took it, not when the ring did; both clocks tick in whole ms.
    EXPECT_GE(stamp, before - 2);
    EXPECT_LE(stamp, before + 10);
    EXPECT_LE(stamp, after);
}

TEST_F(SdlEvents, DroppedFileNamesAreFreed)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_DROPFILE;
    // The name must come from SDL's allocator, as in a real drop event, because whoever takes the
    // event has to release it with SDL_free.
    e.drop.file = SDL_strdup("/tmp/some file");
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    kobl_pump_messages(window); // the leak check of the sanitizer build sees a missed free
    EXPECT_EQ(window->queue.count, 0);
}

} // namespace

namespace {

TEST_F(Events, TheMouseDeviceGivesItsMotionOnceAndItsBoundButtons)
{
    kobl_add_mouse_device(window);
    KoblDevice *mouse = kobl_device_find(window, "Mouse");
    ASSERT_NE(mouse, nullptr);
    AxisHandle *x = kobl_axis_open(window, "Mouse.axis[0]");
    AxisHandle *y = kobl_axis_open(window, "Mouse axis 1");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = 5;
    e.motion.yrel = -3;
    kobl_take_event(window, &e, 0);
    kobl_take_event(window, &e, 0);
    // The same motion was taken twice, so 5 + 5 = 10 and -3 - 3 = -6. Reading an axis resets that
    // axis alone: y still holds its sum after x was read twice.
    EXPECT_EQ(kobl_axis_read(x), 10);
    EXPECT_EQ(kobl_axis_read(x), 0);
    EXPECT_EQ(kobl_axis_read(y), -6);
    EXPECT_EQ(kobl_axis_read(y), 0);

    // Its buttons come as device events only once bound; the window's own always.
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    kobl_take_event(window, &e, 0);
    EXPECT_EQ(drain(), (std::vector<Ev>{{0x2002, 1}}));
    uint32_t code = 0;
    // Looking up the name is what binds the device's buttons; from here on a press also gives the
    // device's code.
    ASSERT_EQ(kobl_button_code_from_name(window, &code, "Mouse.key[1]"), 1);
    e.type = SDL_MOUSEBUTTONUP;
    kobl_take_event(window, &e, 0);
    e.type = SDL_MOUSEBUTTONDOWN;
    kobl_take_event(window, &e, 0);
    // The release belongs to a press made before the binding and gives only the window's code. The
    // new press gives both, the window's first.
    EXPECT_EQ(drain(), (std::vector<Ev>{{0x2002, 0}, {0x2002, 1}, {code, 1}}));
    kobl_axis_close(x);
    kobl_axis_close(y);
    // The fixture's TearDown calls only kobl_window_free_record, so the test closes its devices
    // itself, after the handles that point to them.
    kobl_close_devices(window);
}

} // namespace
