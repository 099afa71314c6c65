// The choice of a display mode for a wanted size.
#include <gtest/gtest.h>
#include "platform/kobl_window.h"

namespace {

TEST(ModeChoice, SmallestExcessFirstOfEqualsElseDesktop)
{
    const DisplayMode modes[] = {
        {800, 600, 32}, {1024, 768, 32}, {1280, 720, 32}, {1152, 640, 32}, {1024, 768, 16}, {0, 0, 0},
    };
    struct Case {
        int width, height;
        int want_width, want_height;
    };
    const Case cases[] = {
        {1000, 700, 1024, 768},  // excess 92 against 300 for 1280 x 720
        {800, 600, 800, 600},    // an exact fit
        {640, 480, 800, 600},
        {1100, 600, 1152, 640},  // 1152 x 640 (excess 92) before 1280 x 720 (300)
        {1024, 700, 1024, 768},  // the 32-bit 1024 x 768 comes first in the list
        {1280, 721, 1920, 1080}, // nothing is that tall and wide: the desktop
        {2000, 100, 1920, 1080},
        {0, 0, 1920, 1080},      // 0 x 0 asks for the desktop
        {1024, 0, 1920, 1080},
    };
    for (const Case &c : cases) {
        int w = -1, h = -1;
        kobl_choose_mode(modes, c.width, c.height, 1920, 1080, &w, &h);
        EXPECT_EQ(w, c.want_width) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.want_height) << c.width << "x" << c.height;
    }
}

TEST(ModeChoice, TiesGoToTheFirstListed)
{
    // 1000 x 800 and 1100 x 700 both exceed 1000 x 700 by 100.
    const DisplayMode modes[] = {{1100, 700, 32}, {1000, 800, 32}, {0, 0, 0}};
    int w, h;
    kobl_choose_mode(modes, 1000, 700, 640, 480, &w, &h);
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 700);
    const DisplayMode swapped[] = {{1000, 800, 32}, {1100, 700, 32}, {0, 0, 0}};
    kobl_choose_mode(swapped, 1000, 700, 640, 480, &w, &h);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 800);
}

TEST(ModeChoice, EmptyListGivesTheDesktop)
{
    const DisplayMode none[] = {{0, 0, 0}};
    int w, h;
    kobl_choose_mode(none, 800, 600, 1280, 1024, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1024);
}

} // namespace
