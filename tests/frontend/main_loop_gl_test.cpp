// The game's frame loop in this process with its real window on the virtual X
// server: the pointer and the buttons come from the X server through SDL into the
// window's queue, and each pass of the loop takes them as the game runs it. A move
// and a click that reach the game within one frame act on the row under the click.
#include "frontend/main_routine.h"

#include "frontend/menu.h"
#include "ui/options.h"
#include "tests/support/files.h"
#include "tests/support/game_inproc.h"
#include "tests/support/paths.h"
#include "tests/support/xdo.h"
#include "tests/support/xwd.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class LoopWindow : public ::testing::Test {
protected:
    static inline int started = 0;
    static inline std::string log;

    static void SetUpTestSuite()
    {
        log = game_inproc_folders("loop-window", "video_mode=Windowed\nxres=640\nyres=480\n").log;
        started = game_inproc_start({"quellix", "--nosound"}, 0);
    }
    static void TearDownTestSuite() { game_inproc_stop(); }
    void SetUp() override
    {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
        ASSERT_TRUE(started) << test_read_file(log);
    }
    // Passes of the loop with a pause after each, in which the X server's events come in.
    static void passes(int n)
    {
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(main_loop_pass(), 1);
            usleep(20000);
        }
    }
};

} // namespace

// The pointer rests on Gate 23 of New Race, so hovering highlights it; then it
// moves to Gate 21 and clicks there, both before the next pass. That pass's hover
// still sees the pointer on Gate 23 (the frame reads the mouse before it takes the
// events), yet the click changes Gate 21 and leaves Gate 23 as it was.
TEST_F(LoopWindow, AClickRightAfterAMoveActsOnTheRowUnderTheClick)
{
    std::string id = xdo_window_of(getpid());
    ASSERT_FALSE(id.empty());
    std::string geometry = xdo_out({"getwindowgeometry", "--shell", id});
    auto field = [&](const char *key) {
        size_t at = geometry.find(key);
        return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + std::strlen(key));
    };
    int left = field("X="), top = field("Y=");
    ASSERT_GE(left, 0) << geometry;
    ASSERT_GE(top, 0) << geometry;
    xdo_run({"windowfocus", id});
    passes(10);

    // New Race from the main menu, with Enter as a player opens it.
    ASSERT_EQ(menu_screen, MENU_MAIN);
    ASSERT_EQ(xdo_run({"key", "Return"}), 0);
    for (int i = 0; i < 100 && menu_screen != MENU_NEW_RACE; i++)
        passes(1);
    ASSERT_EQ(menu_screen, MENU_NEW_RACE);
    passes(3);  // drawn: the rows' rectangles are those on the screen

    // Gate k's row is 6 + k; the point inside its rectangle on the X screen.
    auto point = [&](int gate, std::string *x, std::string *y) {
        const PixelRect &r = opt_gates[gate - 1].rect;
        ASSERT_LT(r.x0, r.x1) << "Gate " << gate << " is drawn";
        *x = std::to_string(left + (r.x0 + r.x1) / 2);
        *y = std::to_string(top + (r.y0 + r.y1) / 2);
    };
    std::string x21, y21, x23, y23;
    point(21, &x21, &y21);
    point(23, &x23, &y23);
    ASSERT_EQ(xdo_run({"mousemove", x23, y23}), 0);
    usleep(200000);
    passes(3);
    ASSERT_EQ(menu_row, 6 + 23) << "the pointer on Gate 23 highlights it";

    int gate21 = opt_gates[20].index, gate23 = opt_gates[22].index;
    ASSERT_EQ(xdo_run({"mousemove", x21, y21, "click", "1"}), 0);
    usleep(300000);  // both are at the game before its next pass
    ASSERT_EQ(main_loop_pass(), 1);
    EXPECT_EQ(opt_gates[20].index, (gate21 + 1) % opt_gates[20].count) << "Gate 21, where the click was, changed";
    EXPECT_EQ(opt_gates[22].index, gate23) << "Gate 23, highlighted before the move, kept its value";
    EXPECT_EQ(menu_row, 6 + 21) << "the clicked row is highlighted";
    passes(3);
    EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/main_loop_click_after_move.png"));
}
