// The "Video Mode" values from a display-mode list.
#include "frontend/video_modes.h"

#include <gtest/gtest.h>

#include <string>

// Checks that a display-mode list ended by a zero entry becomes two parallel arrays, names and
// sizes, headed by two fixed entries of width 0. Only modes with the first mode's depth follow:
// here the 16-bit 1024x768 is dropped, leaving 2 + 3 = 5 values. The last test covers the choice
// of a window size.
TEST(VideoModes, OnlyTheFirstModesDepth)
{
    const DisplayMode list[] = {{1280, 1024, 32}, {800, 600, 32}, {1024, 768, 16}, {640, 480, 32}, {0, 0, 0}};
    video_modes_from_list(list);
    ASSERT_EQ(video_mode_count, 5);
    const char *want[] = {"Default Fullscreen", "Windowed", "1280x1024", "800x600", "640x480"};
    const int widths[] = {0, 0, 1280, 800, 640};
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(video_mode_values[i], want[i]);
        EXPECT_EQ(video_mode_sizes[i].width, widths[i]);
    }
    EXPECT_EQ(video_mode_sizes[4].height, 480);
    video_modes_free();
}

TEST(VideoModes, EmptyAndHugeModes)
{
    const DisplayMode none[] = {{0, 0, 0}};
    video_modes_from_list(none);
    EXPECT_EQ(video_mode_count, 2);
    EXPECT_STREQ(video_mode_values[1], "Windowed");
    // Builds over the earlier list with no free between, and the count starts again: 2 fixed
    // entries + 2 modes = 4. The first name needs 21 characters plus its terminator, and a
    // negative size does not end the list.
    const DisplayMode huge[] = {{2000000000, 2000000000, 32}, {-1, -1, 32}, {0, 0, 0}};
    video_modes_from_list(huge);
    ASSERT_EQ(video_mode_count, 4);
    EXPECT_STREQ(video_mode_values[2], "2000000000x2000000000");
    EXPECT_STREQ(video_mode_values[3], "-1x-1");
    EXPECT_EQ(video_mode_sizes[2].width, 2000000000);
    video_modes_free();
}

// The stored windowed size is used only when both sides are sensible; otherwise the
// desktop's size (a huge xres from the config must not stop every start).
TEST(VideoModes, WindowedSizeFallsBackToTheDesktop)
{
    const struct {
        int xres, yres, desk_w, desk_h;
        int fallback, width, height;
    } cases[] = {
        {640, 480, 1920, 1080, 0, 640, 480},
        {VIDEO_WINDOW_MIN, VIDEO_WINDOW_MAX, 1920, 1080, 0, VIDEO_WINDOW_MIN, VIDEO_WINDOW_MAX},
        {2147483647, 480, 1920, 1080, 1, 1920, 1080},
        {800, 99999999, 1280, 1024, 1, 1280, 1024},
        {800, -5, 1280, 1024, 1, 1280, 1024},
        {0, 0, 1280, 1024, 1, 1280, 1024},
        {159, 480, 1280, 1024, 1, 1280, 1024},
        {70000, 70000, 0, 0, 1, 640, 480},  // no desktop size either
    };
    for (const auto &c : cases) {
        // Start values that no case expects, so an output left unwritten fails the checks. One bad
        // side replaces both: 800 by -5 gives 1280x1024, not 800x1024.
        int w = -1, h = -1;
        EXPECT_EQ(video_windowed_size(c.xres, c.yres, c.desk_w, c.desk_h, &w, &h), c.fallback) << c.xres << "x" << c.yres;
        EXPECT_EQ(w, c.width) << c.xres << "x" << c.yres;
        EXPECT_EQ(h, c.height) << c.xres << "x" << c.yres;
    }
}
