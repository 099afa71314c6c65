// The menus in the real game under the virtual X server, driven by xdotool from a
// fresh start: the main menu shows, Down and Enter reach each screen and its
// first row leads back, Esc closes and reopens the menu, Quit ends the game with
// status 0; a video-mode switch under a pointer that stays put keeps the highlighted
// row; the window's close opens the quit screen in a menu and in a race, and a close
// there ends the game. Each screen is captured as a PNG into the build folder.
#include "tests/support/files.h"
#include "tests/support/game_process.h"
#include "tests/support/paths.h"
#include "tests/support/wm_close.h"
#include "tests/support/xdo.h"
#include "tests/support/xwd.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ui/gui.h"

namespace {

struct Screen {
    int left = 0, top = 0;  // the window on the X screen
    int w = 0, h = 0;
    GuiView view{};
    // The window's size; the widgets' plane follows the 110 degree view.
    void set_size(int width, int height)
    {
        w = width;
        h = height;
        float hw = (float)std::tan(110.0 * M_PI / 360.0);
        if ((float)w / h > 4.0f / 3.0f)
            view = GuiView{(float)w / h * hw * 0.75f, hw * 0.75f, w, h};
        else
            view = GuiView{hw, hw * h / w, w, h};
    }
    // The centre right of a row drawn at frame origin (x, y) of a 32-unit frame,
    // dy units further down and dx right, 15 units wide: where no text covers the
    // box; at fx of its width instead when given.
    void probe(float y, float dy, int *px, int *py, float fx = 0.9f, float dx = 0.0f) const
    {
        GuiFrame f;
        gui_frame_layout(&view, 32.0f, 0.0f, y, &f);
        GuiPen pen{f.pen.x + dx, f.pen.y - dy};
        PixelRect r;
        gui_widget_rect(&pen, &f.scale, 15.0f, &r);
        *px = left + r.x0 + (int)((r.x1 - r.x0) * fx);
        *py = top + (r.y0 + r.y1) / 2;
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
    std::string id;  // the game's window
    Screen s;
    int main_x = 0, main_y = 0;  // main menu row 0
    int back_x = 0, back_y = 0;  // a common screen's row 0

    void SetUp() override
    {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
        // A small window keeps the frames quick (the sanitizer build draws slowly).
        test_write_file(g.home + "/Quellix/config", "video_mode=Windowed\nxres=640\nyres=480\n");
        // A track that loads quickly beside the folder's stand-in Rabbit Hill, for a race.
        std::filesystem::copy(test_data_dir() + "/oval", g.data + "/oval", std::filesystem::copy_options::recursive);
        p = start_process({test_build_dir() + "/quellix", "--nosound"}, g.env(), g.root);
        ASSERT_GT(p.pid, 0);
        ASSERT_TRUE(wait_for_text(g.log, "GL_VERSION: ", 60)) << test_read_file(g.log);
        id = xdo_window_id();
        ASSERT_FALSE(id.empty());
        std::string geometry = xdo_out({"getwindowgeometry", "--shell", id});
        auto field = [&](const char *key) {
            size_t at = geometry.find(key);
            return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + std::strlen(key));
        };
        s.left = field("X=");
        s.top = field("Y=");
        s.set_size(field("WIDTH="), field("HEIGHT="));
        ASSERT_EQ(s.w, 640) << geometry;
        ASSERT_EQ(s.h, 480) << geometry;
        s.probe(-4.5f, 0.0f, &main_x, &main_y);
        s.probe(-1.125f, 2.0f, &back_x, &back_y);
        xdo_run({"mousemove", std::to_string(s.left + s.w - 1), std::to_string(s.top + s.h - 1)});
        xdo_run({"windowfocus", id});
        sleep(1);
    }
    void TearDown() override
    {
        if (p.pid > 0)
            wait_process(p, 0);  // still running after a failure: killed
    }
    // Keys far enough apart that each lands in a later frame than the one before.
    void keys(const std::vector<std::string> &names)
    {
        std::vector<std::string> args = {"key", "--delay", "150"};
        args.insert(args.end(), names.begin(), names.end());
        ASSERT_EQ(xdo_run(args), 0);
        usleep(300000);
    }
    // Waits until the pixel is bright (or dim); the last screen dump in shot.
    bool wait_lit(int x, int y, bool lit, std::string *shot = nullptr)
    {
        std::string dump;
        for (int i = 0; i < 50; i++) {
            dump = xwd_capture();
            int b = brightness(dump, x, y);
            if (lit ? b > 170 : (b >= 0 && b < 130))
                break;
            usleep(100000);
        }
        if (shot)
            *shot = dump;
        int b = brightness(dump, x, y);
        return lit ? b > 170 : (b >= 0 && b < 130);
    }
    // The quit screen over whatever lies under it: its backdrop halves the frame
    // below, so nothing above its title is brighter than 153, while the light
    // pixels of its white second line ("Press any key ...") show in the band where
    // it is drawn.
    bool quit_screen_in(const std::string &shot) const
    {
        GuiFrame f;
        gui_frame_layout(&s.view, 25.0f, 16.666666f, -10.0f, &f);
        GuiPen title{f.pen.x - 12.5f, f.pen.y};
        GuiPen line{f.pen.x - 12.5f, f.pen.y - 4.0f};
        PixelRect t, r;
        gui_widget_rect(&title, &f.scale, 25.0f, &t);
        gui_widget_rect(&line, &f.scale, 25.0f, &r);
        int bright_above = 0, white_in_line = 0;
        for (int y = 0; y < t.y0 - 2; y++)
            for (int x = 0; x < s.w; x++)
                bright_above += brightness(shot, s.left + x, s.top + y) > 170;
        for (int y = r.y0; y < r.y1; y++)
            for (int x = r.x0; x < r.x1; x++) {
                Rgb p{};
                if (xwd_pixel(shot, s.left + x, s.top + y, &p))
                    white_in_line += p.r > 190 && p.g > 190 && p.b > 190;
            }
        return bright_above == 0 && white_in_line > 40;
    }
    // Waits up to 10 s for the quit screen; the last screen dump in shot.
    bool wait_quit_screen(std::string *shot)
    {
        for (int i = 0; i < 50; i++) {
            *shot = xwd_capture();
            if (quit_screen_in(*shot))
                return true;
            usleep(200000);
        }
        return false;
    }
};

} // namespace

TEST_F(MenuGame, KeysReachEveryScreenAndQuitEndsTheGame)
{
    std::string shot;
    EXPECT_TRUE(wait_lit(main_x, main_y, true, &shot)) << "New Race is highlighted";
    EXPECT_TRUE(wait_lit(back_x, back_y, false)) << "nothing above the main menu's rows";
    EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_game_main.png"));

    // Row r of the main menu, its screen, and back with the screen's row 0.
    const char *screens[] = {"new_race", "playback", "series", "time_trial", "multiplayer", "bike_setup",
                             "graphics", "controls"};
    for (int r = 0; r < 8; r++) {
        std::vector<std::string> down(r, "Down");
        down.push_back("Return");
        keys(down);
        EXPECT_TRUE(wait_lit(back_x, back_y, true)) << screens[r] << ": its back button is highlighted";
        EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_game_" + screens[r] + ".png"));
        if (r == 5) {
            // Bike Setup's own screens, and back to it with their first rows.
            keys({"Down", "Return"});
            EXPECT_TRUE(wait_lit(back_x, back_y, true));
            EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_game_suspension.png"));
            keys({"Return", "Down", "Down", "Return"});
            EXPECT_TRUE(wait_lit(back_x, back_y, true));
            EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_game_stability.png"));
            keys({"Return"});
            // "Stability" one step down, then "Riding Gear" through the list chooser.
            keys({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Left"});
            keys({"Up", "Up", "Up", "Up", "Return"});
            EXPECT_TRUE(wait_lit(back_x, back_y, true)) << "the chooser's Cancel";
            EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_game_chooser.png"));
            keys({"Return", "Up", "Up", "Up", "Up", "Up", "Up"});
        }
        if (r == 7) {
            // Throttle takes the next key pressed; Esc cancels a second capture.
            keys({"Down", "Return", "q"});
            keys({"Down", "Return", "Escape"});
            EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_game_controls_bound.png"));
            keys({"Up", "Up"});
        }
        keys({"Return"});
        EXPECT_TRUE(wait_lit(main_x, main_y, true)) << screens[r] << ": back on the main menu at row 0";
        EXPECT_TRUE(wait_lit(back_x, back_y, false)) << screens[r];
    }

    // Esc closes the menu (the title screen shows: black round the title picture) and opens it again.
    keys({"Escape"});
    Rgb px{-1, -1, -1};
    for (int i = 0; i < 50; i++) {
        if (xwd_pixel(xwd_capture(), s.left + 4, s.top + 4, &px) && px.r + px.g + px.b == 0)
            break;
        usleep(100000);
    }
    EXPECT_EQ(px.r + px.g + px.b, 0) << px.r << " " << px.g << " " << px.b;
    EXPECT_TRUE(wait_lit(main_x, main_y, false)) << "no menu row over the title screen";
    EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_game_title.png"));
    keys({"Escape"});
    EXPECT_TRUE(wait_lit(main_x, main_y, true)) << "the main menu opens again at row 0";

    // Quit, then any key.
    keys({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    EXPECT_TRUE(wait_lit(main_x, main_y, false)) << "the quit screen";
    EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_game_quit.png"));
    int st = 0;
    EXPECT_EQ(waitpid(p.pid, &st, WNOHANG), 0) << "the key that opened the quit screen does not quit";
    keys({"a"});
    EXPECT_EQ(wait_process(p, 30), 0) << test_read_file(p.err_path);
    EXPECT_NE(test_read_file(g.log).find("Shutdown complete"), std::string::npos);

    // What the screens set is in the config, and a second run keeps it.
    std::string config = test_read_file(g.home + "/Quellix/config");
    EXPECT_NE(config.find("\nstability=99.000000\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\nroll_damping=79.750000\n"), std::string::npos) << "the preset follows Stability";
    std::string lower = config;
    for (char &c : lower)
        c = (char)std::tolower((unsigned char)c);
    EXPECT_NE(lower.find("\nthrottle_key=(k)q\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\nfront_brake_key=(k)c\n"), std::string::npos) << "Esc kept the old binding";
    p = start_process({test_build_dir() + "/quellix", "--nosound"}, g.env(), g.root);
    ASSERT_TRUE(wait_for_text(g.log, "GL_VERSION: ", 60));
    sleep(1);
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(wait_process(p, 30), 0);
    EXPECT_EQ(test_read_file(g.home + "/Quellix/config"), config);
}

// Switching the video mode grows the window under a pointer that stays where it is
// on the screen: the highlight stays on "Switch To Selected Mode Now" although a row
// of the bigger screen now lies under the pointer, so the next arrow keys change the
// row the player chose. Once the mouse moves, it picks the row under it again.
TEST_F(MenuGame, AModeSwitchUnderAStillPointerKeepsTheHighlight)
{
    int sw = 0, sh = 0;
    std::istringstream(xdo_out({"getdisplaygeometry"})) >> sw >> sh;
    ASSERT_EQ(sw, 1280);
    ASSERT_EQ(sh, 1024);
    Screen full;
    full.set_size(sw, sh);
    // Fullscreen, Graphics/Sound Setup row 11 ("Roost Density") lies 13.375 units
    // below row 0, row 2 (the switch) 0.5 units below it and 21.993334 right.
    int roost_x, roost_y, roost_bar_x, roost_bar_y, switch_x, switch_y;
    full.probe(-1.125f, 2.0f + 13.375f, &roost_x, &roost_y, 0.05f);
    // A highlighted slider shows in its bar: the part right of the value is bright.
    full.probe(-1.125f, 2.0f + 13.375f, &roost_bar_x, &roost_bar_y, 0.5f, 30.0f);
    full.probe(-1.125f, 2.0f + 0.5f, &switch_x, &switch_y, 0.9f, 21.993334f);
    // The pointer rests there, outside the small window: it comes into the window only
    // when the window grows.
    ASSERT_TRUE(roost_x < s.left || roost_x >= s.left + s.w || roost_y < s.top || roost_y >= s.top + s.h);
    xdo_run({"mousemove", std::to_string(roost_x), std::to_string(roost_y)});
    sleep(1);

    // Graphics/Sound Setup (row 6 of the main menu), "Video Mode" from "Windowed" to
    // the screen's mode, "Switch To Selected Mode Now".
    keys({"Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up"});
    keys({"Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    EXPECT_TRUE(wait_lit(back_x, back_y, true)) << "Graphics/Sound Setup at its back button";
    keys({"Down", "Right", "Down", "Return"});
    std::string geometry;
    for (int i = 0; i < 100; i++) {
        geometry = xdo_out({"getwindowgeometry", id});
        if (geometry.find("Geometry: 1280x1024") != std::string::npos)
            break;
        usleep(100000);
    }
    ASSERT_NE(geometry.find("Geometry: 1280x1024"), std::string::npos) << geometry;
    sleep(1);  // frames after the switch, SDL's report of the pointer among them
    EXPECT_TRUE(wait_lit(switch_x, switch_y, true)) << "the switch keeps the highlight";
    EXPECT_TRUE(wait_lit(roost_bar_x, roost_bar_y, false)) << "the row under the still pointer is not picked";
    EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_game_mode_switch.png"));

    // Up and Left work the row above the switch: "Video Mode" back to "Windowed".
    keys({"Up", "Left"});
    // The mouse moves: the row under it is picked, and Left lowers its value.
    xdo_run({"mousemove", std::to_string(roost_x), std::to_string(roost_y + 2)});
    EXPECT_TRUE(wait_lit(roost_bar_x, roost_bar_y, true)) << "a moved pointer picks the row under it";
    keys({"Left"});

    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(wait_process(p, 30), 0) << test_read_file(p.err_path);
    std::string config = test_read_file(g.home + "/Quellix/config");
    const char *kept[] = {"\nvideo_mode=Windowed\n", "\nroost_density=240.000000\n",
                          "\nmodel_texture_detail=9.000000\n", "\nmodel_detail=50.000000\n",
                          "\nlens_flare=Yes\n"};
    for (const char *line : kept)
        EXPECT_NE(config.find(line), std::string::npos) << line << config;
}

// The close button, as the window manager reports it, in the main menu and in a
// race: each time the quit screen opens (Esc goes back to the game), and a close
// on the quit screen ends the game with status 0 and the config saved.
TEST_F(MenuGame, TheWindowsCloseOpensTheQuitScreenAndASecondCloseEndsTheGame)
{
    std::string shot;
    ASSERT_TRUE(wait_lit(main_x, main_y, true)) << "the main menu";
    ASSERT_TRUE(wm_send_close(id)) << "the window takes WM_DELETE_WINDOW";
    EXPECT_TRUE(wait_quit_screen(&shot)) << "a close in the main menu opens the quit screen";
    EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_game_close_menu.png"));
    int st = 0;
    EXPECT_EQ(waitpid(p.pid, &st, WNOHANG), 0) << "one close does not end the game";

    // Esc keeps playing: the menu closes over the title screen, and opens again.
    keys({"Escape"});
    EXPECT_TRUE(wait_lit(main_x, main_y, false));
    keys({"Escape"});
    ASSERT_TRUE(wait_lit(main_x, main_y, true)) << "the main menu again";

    // New Race, the Track row one value on (to the oval), Start: the player's race, no menu over it.
    keys({"Return", "Down", "Down", "Right", "Up", "Return"});
    ASSERT_TRUE(wait_for_text(g.log, "Loading bikes...", 60)) << test_read_file(g.log);
    sleep(2);
    EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_game_close_race_before.png"));
    ASSERT_TRUE(wm_send_close(id));
    EXPECT_TRUE(wait_quit_screen(&shot)) << "a close in a race opens the quit screen";
    EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_game_close_race.png"));
    EXPECT_EQ(waitpid(p.pid, &st, WNOHANG), 0) << "one close does not end the game";

    // Gone before the last close: what is there after it, the game wrote on its way out.
    std::string config_path = g.home + "/Quellix/config";
    ASSERT_EQ(unlink(config_path.c_str()), 0);
    ASSERT_TRUE(wm_send_close(id));
    EXPECT_EQ(wait_process(p, 30), 0) << test_read_file(p.err_path);
    std::string log = test_read_file(g.log);
    EXPECT_NE(log.find("Shutdown complete"), std::string::npos) << log;
    std::string config = test_read_file(config_path);
    EXPECT_NE(config.find("\nvideo_mode=Windowed\n"), std::string::npos) << "the config saved at the end:\n"
                                                                        << config;
}
