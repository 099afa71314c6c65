// The menus in the real game under the virtual X server, driven by xdotool from a
// fresh start: the main menu shows, Down and Enter reach each screen and its
// first row leads back, Esc closes and reopens the menu, Quit ends the game with
// status 0. Each screen is captured as a PNG into the build folder.
#include "tests/support/game_process.h"
#include "tests/support/paths.h"
#include "tests/support/xwd.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/gui.h"

namespace {

int xdo(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, {}, 30).status;
}

struct Screen {
    int w = 0, h = 0;
    GuiView view{};
    // The centre right of a row drawn at frame origin (x, y) of a 32-unit frame,
    // dy units further down, 15 units wide: where no text covers the box.
    void probe(float y, float dy, int *px, int *py) const
    {
        GuiFrame f;
        gui_frame_layout(&view, 32.0f, 0.0f, y, &f);
        GuiPen pen{f.pen.x, f.pen.y - dy};
        PixelRect r;
        gui_widget_rect(&pen, &f.scale, 15.0f, &r);
        *px = r.x0 + (r.x1 - r.x0) * 9 / 10;
        *py = (r.y0 + r.y1) / 2;
    }
};

int brightness(const std::string &xwd, int x, int y)
{
    Rgb p{};
    if (!xwd_pixel(xwd, x, y, &p))
        return -1;
    return (p.r + p.g + p.b) / 3;
}

class MenuGame : public ::testing::Test {
protected:
    GameFolders g = game_folders("menugame");
    RunningProcess p{-1, "", ""};
    Screen s;
    int main_x = 0, main_y = 0;  // main menu row 0
    int back_x = 0, back_y = 0;  // a common screen's row 0

    void SetUp() override
    {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
        p = start_process({test_build_dir() + "/quellix", "--nosound"}, g.env(), g.root);
        ASSERT_GT(p.pid, 0);
        ASSERT_TRUE(wait_for_text(g.log, "GL_VERSION: ", 60)) << test_read_file(g.log);
        std::string ids;
        for (int i = 0; i < 100 && ids.empty(); i++) {
            ids = run_process({"/usr/bin/xdotool", "search", "--name", "^Quellix$"}, {}, 30).out;
            if (ids.empty())
                usleep(100000);
        }
        ASSERT_FALSE(ids.empty());
        std::istringstream(run_process({"/usr/bin/xdotool", "getdisplaygeometry"}, {}, 30).out) >> s.w >> s.h;
        ASSERT_GT(s.w, 0);
        // The window fills the screen; the widgets' plane follows the 110 degree view.
        float hw = (float)std::tan(110.0 * M_PI / 360.0);
        if ((float)s.w / s.h > 4.0f / 3.0f)
            s.view = GuiView{(float)s.w / s.h * hw * 0.75f, hw * 0.75f, s.w, s.h};
        else
            s.view = GuiView{hw, hw * s.h / s.w, s.w, s.h};
        s.probe(-4.5f, 0.0f, &main_x, &main_y);
        s.probe(-1.125f, 2.0f, &back_x, &back_y);
        std::string id = ids.substr(0, ids.find('\n'));
        xdo({"mousemove", std::to_string(s.w - 1), std::to_string(s.h - 1)});
        xdo({"windowfocus", id});
        sleep(1);
    }
    void TearDown() override
    {
        if (p.pid > 0)
            wait_process(p, 0);  // still running after a failure: killed
    }
    void keys(const std::vector<std::string> &names)
    {
        std::vector<std::string> args = {"key", "--delay", "60"};
        args.insert(args.end(), names.begin(), names.end());
        ASSERT_EQ(xdo(args), 0);
        usleep(500000);
    }
};

} // namespace

TEST_F(MenuGame, KeysReachEveryScreenAndQuitEndsTheGame)
{
    std::string shot = xwd_capture();
    EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_game_main.png"));
    EXPECT_GT(brightness(shot, main_x, main_y), 170) << "New Race is highlighted";
    EXPECT_LT(brightness(shot, back_x, back_y), 130) << "nothing above the main menu's rows";

    // Row r of the main menu, its screen, and back with the screen's row 0.
    const char *screens[] = {"new_race", "playback", "series", "time_trial", "multiplayer", "bike_setup",
                             "graphics", "controls"};
    for (int r = 0; r < 4; r++) {
        std::vector<std::string> down(r, "Down");
        down.push_back("Return");
        keys(down);
        shot = xwd_capture();
        EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_game_" + screens[r] + ".png"));
        EXPECT_GT(brightness(shot, back_x, back_y), 170) << screens[r] << ": its back button is highlighted";
        keys({"Return"});
        shot = xwd_capture();
        EXPECT_GT(brightness(shot, main_x, main_y), 170) << screens[r] << ": back on the main menu at row 0";
        EXPECT_LT(brightness(shot, back_x, back_y), 130) << screens[r];
    }

    // Esc closes the menu (the title view's clear colour shows) and opens it again.
    keys({"Escape"});
    shot = xwd_capture();
    Rgb px{};
    ASSERT_TRUE(xwd_pixel(shot, main_x, main_y, &px));
    EXPECT_NEAR(px.r, 50, 3);
    EXPECT_NEAR(px.g, 153, 3);
    EXPECT_NEAR(px.b, 204, 3);
    keys({"Escape"});
    shot = xwd_capture();
    EXPECT_GT(brightness(shot, main_x, main_y), 170) << "the main menu opens again at row 0";

    // Quit, then any key.
    keys({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_game_quit.png"));
    int st = 0;
    EXPECT_EQ(waitpid(p.pid, &st, WNOHANG), 0) << "the key that opened the quit screen does not quit";
    keys({"a"});
    EXPECT_EQ(wait_process(p, 30), 0) << test_read_file(p.err_path);
    EXPECT_NE(test_read_file(g.log).find("Shutdown complete"), std::string::npos);
}
