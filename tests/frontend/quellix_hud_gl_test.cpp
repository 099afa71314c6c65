// The HUD and the console in the real game under the virtual X server: a race frame
// shows the tachometer in its corner, the Chat key opens the console, a command typed
// into it runs, and Esc closes it again. Captures go into the build folder.
#include "tests/support/game_process.h"
#include "tests/support/paths.h"
#include "tests/support/xdo.h"
#include "tests/support/xwd.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Mean brightness and spread of a rectangle of the screen.
struct Region {
    double mean = 0, spread = 0;
};
Region region(const std::string &xwd, int x0, int y0, int x1, int y1)
{
    Region r;
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = y0; y < y1; y += 2)
        for (int x = x0; x < x1; x += 2) {
            Rgb p{};
            if (!xwd_pixel(xwd, x, y, &p))
                continue;
            double v = (p.r + p.g + p.b) / 3.0;
            sum += v;
            sum2 += v * v;
            n++;
        }
    if (n) {
        r.mean = sum / n;
        r.spread = sum2 / n - r.mean * r.mean;
    }
    return r;
}

} // namespace

TEST(GameHud, RaceFrameShowsTheHudAndTheConsoleRunsACommand)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    GameFolders g = game_folders("glhud");
    std::vector<std::string> env = g.env_with_build_data();
    RunningProcess p = start_process({test_build_dir() + "/quellix", "--nosound", "--track", "oval"}, env, g.root);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(wait_for_text(g.log, "GL_VERSION: ", 60)) << test_read_file(g.log);
    std::string id = xdo_window_id();
    ASSERT_FALSE(id.empty());
    int w = 0, h = 0;
    std::istringstream(xdo_out({"getdisplaygeometry"})) >> w >> h;
    ASSERT_GT(w, 0);
    xdo_run({"mousemove", std::to_string(w - 1), "0"});
    xdo_run({"windowfocus", id});
    sleep(2);
    // Close the main menu: the race with its HUD.
    ASSERT_EQ(xdo_run({"key", "Escape"}), 0);
    sleep(4);
    std::string race = xwd_capture();
    EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/hud_race.png"));
    // The tachometer fills a square of about 0.47 of the height in the bottom-right
    // corner: a textured dial, not one flat colour.
    int side = h * 2 / 5;
    Region tach = region(race, w - side, h - side, w - 4, h - 4);
    EXPECT_GT(tach.spread, 25.0) << "no tachometer drawn";

    // The console: a dark veil over everything, the HUD included; a command; then Esc.
    ASSERT_EQ(xdo_run({"key", "t"}), 0);
    usleep(700000);
    ASSERT_EQ(xdo_run({"type", "--delay", "60", "/fov 90"}), 0);
    ASSERT_EQ(xdo_run({"key", "Return"}), 0);
    EXPECT_TRUE(wait_for_text(g.log, "fov set", 10)) << test_read_file(g.log);
    std::string console = xwd_capture();
    EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/hud_console.png"));
    // The pit board: a light panel in the bottom-left corner.
    Region veiled = region(console, w * 7 / 100, h * 80 / 100, w * 22 / 100, h * 92 / 100);
    ASSERT_EQ(xdo_run({"key", "Escape"}), 0);
    sleep(1);
    std::string closed = xwd_capture();
    EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/hud_console_closed.png"));
    Region after = region(closed, w * 7 / 100, h * 80 / 100, w * 22 / 100, h * 92 / 100);
    EXPECT_GT(after.mean, 150) << "no pit board";
    EXPECT_LT(veiled.mean, after.mean * 0.6) << "no console veil, or it did not close";

    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);
}
