// Windows without a display: the record window's frames and events, and the seam
// that makes the game's window one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/kobl_input.h"
#include "platform/kobl_window.h"
#include "platform/kobl_window_internal.h"

// Three begin and end pairs per window check that the size holds from frame to frame and that the
// count follows them.
TEST(RecordWindow, FramesAtItsSizeWithoutASwap)
{
    struct Case {
        int width, height, want_width, want_height;
    };
    // A size of 0 by 0 falls back to 640 by 480, while 320 by 200 is kept as given.
    const Case cases[] = {{320, 200, 320, 200}, {0, 0, 640, 480}};
    for (const Case &c : cases) {
        KoblWindow *w = kobl_open_record_window("Quellix", c.width, c.height);
        ASSERT_NE(w, nullptr);
        for (int i = 0; i < 3; i++) {
            FrameInfo *f = kobl_gl_begin_frame(w);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->width, c.want_width);
            EXPECT_EQ(f->height, c.want_height);
            EXPECT_EQ(kobl_gl_end_frame(w), 1);
        }
        EXPECT_EQ(kobl_window_frames(w), 3);
        // No frame to end outside one; a minimised window begins none.
        EXPECT_EQ(kobl_gl_end_frame(w), 0);
        // Set by hand, as no desktop is there to minimise the window.
        w->minimised = 1;
        EXPECT_EQ(kobl_gl_begin_frame(w), nullptr);
        kobl_close_gl_window(w);
    }
}

TEST(RecordWindow, PostedEventsComeBackInOrder)
{
    KoblWindow *w = kobl_open_record_window("Quellix", 0, 0);
    ASSERT_NE(w, nullptr);
    // The same key goes down and then up, so only the pressed value tells the two events apart.
    EXPECT_EQ(kobl_post_event_now(w, KOBL_KEY_BASE + 0x19, 1), 1);
    EXPECT_EQ(kobl_post_event_now(w, KOBL_KEY_BASE + 0x19, 0), 1);
    uint32_t code = 0;
    // Starts at -1, which is neither up nor down, so a call that leaves it unwritten fails the
    // check.
    int pressed = -1;
    ASSERT_EQ(kobl_next_event_untimed(w, &code, &pressed), 1);
    EXPECT_EQ(code, KOBL_KEY_BASE + 0x19);
    EXPECT_EQ(pressed, 1);
    ASSERT_EQ(kobl_next_event_untimed(w, &code, &pressed), 1);
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(kobl_next_event_untimed(w, &code, &pressed), 0);
    kobl_close_gl_window(w);
}

TEST(RecordWindow, TheSeamOpensOneWithoutADisplay)
{
    // The variables stay unset for the rest of the process, not just this test.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(kobl_open_gl_window("Quellix", 100, 100, 0, 0, 16, 0, 0), nullptr);
    kobl_window_record_for_test(1);
    KoblWindow *w = kobl_open_gl_window("Quellix", 800, 600, 32 | KOBL_WINDOW_FULLSCREEN, 0, 16, 0, 0);
    // Switched off before the assertion, which returns on failure and would otherwise leave
    // recording on for later tests.
    kobl_window_record_for_test(0);
    ASSERT_NE(w, nullptr);
    FrameInfo *f = kobl_gl_begin_frame(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width, 800);
    EXPECT_EQ(kobl_gl_end_frame(w), 1);
    kobl_close_gl_window(w);
}
