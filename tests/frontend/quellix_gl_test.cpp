// The game under the virtual X server: its window titled "Quellix" opens, frames
// show the first frame's clear colour, fixed steps follow the clock, and SIGTERM
// ends it with status 0 through the shutdown road. Without its game data it shows
// its error box on the screen and waits there until the box's button is pressed.
#include "assets/img.h"
#include "tests/support/game_process.h"
#include "tests/support/paths.h"
#include "tests/support/xwd.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string run_text(const std::vector<std::string> &argv)
{
    return run_process(argv, {}, 30).out;
}

double number_after(const std::string &text, const std::string &key)
{
    size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size());
}

} // namespace

TEST(GameWindow, OpensDrawsStepsAndEndsOnSigterm)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    GameFolders g = game_folders("glgame");
    const std::string &root = g.root, &log = g.log;

    RunningProcess p = start_process({test_build_dir() + "/quellix", "--nosound"}, g.env(), root);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(wait_for_text(log, "GL_VERSION: ", 60)) << test_read_file(log);

    // The window by its title.
    std::string ids;
    for (int i = 0; i < 100 && ids.empty(); i++) {
        ids = run_text({"/usr/bin/xdotool", "search", "--name", "^Quellix$"});
        if (ids.empty())
            usleep(100000);
    }
    EXPECT_FALSE(ids.empty()) << "no window titled Quellix";

    // Let it run, then look at the screen: the title screen's black border under
    // the menu's backdrop (0.2, 0.2, 0.2) at half alpha.
    sleep(2);
    std::string xwd = run_process({"/usr/bin/xwd", "-root", "-silent"}, {}, 30).out;
    std::string geometry = run_text({"/usr/bin/xdotool", "getdisplaygeometry"});
    int w = 0, h = 0;
    std::istringstream(geometry) >> w >> h;
    Rgb px{};
    ASSERT_TRUE(xwd_pixel(xwd, 4, h / 2, &px)) << "screen dump of " << xwd.size() << " bytes";
    EXPECT_NEAR(px.r, 51 / 2, 2);
    EXPECT_NEAR(px.g, 51 / 2, 2);
    EXPECT_NEAR(px.b, 51 / 2, 2);

    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    int status = wait_process(p, 60);
    EXPECT_EQ(status, 0) << test_read_file(p.err_path);

    std::string text = test_read_file(log);
    // Fixed steps of 1/128 s follow the clock: simulated time stays within the
    // wall clock (frames are cut at 0.125 s, so it may fall behind on a slow machine).
    double steps = number_after(text, "frames, ");
    double simulated = number_after(text, "steps, ");
    double wall = number_after(text, "simulated, ");
    ASSERT_GT(steps, 0) << text;
    EXPECT_NEAR(simulated, steps / 128.0, 0.0006);
    EXPECT_GT(wall, 1.5);
    EXPECT_LE(simulated, wall + 0.01);
    EXPECT_GE(simulated, wall * 0.5);
    // The first frame: extensions, the driver's strings, all five programs built.
    const char *first_frame[] = {"texture units\n", "GL_VENDOR: ", "GL_EXTENSIONS: ", "link status for lit:",
                                 "link status for norm_spec_lit:"};
    size_t from = 0;
    for (const char *line : first_frame) {
        size_t found = text.find(line, from);
        EXPECT_NE(found, std::string::npos) << line << "\n" << text;
        if (found != std::string::npos)
            from = found;
    }
    EXPECT_EQ(text.find("shader status for"), std::string::npos) << text;
    // The shutdown road, in order.
    const char *road[] = {"Frame loop done", "Ended by signal 15", "Deallocating bikes", "Finished deallocating bikes",
                          "Shutdown complete"};
    size_t at = 0;
    for (const char *step : road) {
        size_t found = text.find(step, at);
        EXPECT_NE(found, std::string::npos) << step << "\n" << text;
        if (found != std::string::npos)
            at = found;
    }
}

// A replay given as the file argument names its track; only a discovered track
// folder is taken (a replay may come from anywhere), and the shutdown road runs
// past the replay and track steps either way.
TEST(GameWindow, ReplayArgumentTakesOnlyADiscoveredTrack)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    const struct {
        const char *track;
        bool refused;
    } cases[] = {{"rabbithill", false}, {"../outside", true}, {"nosuchtrack", true}};
    int n = 0;
    for (const auto &c : cases) {
        GameFolders g = game_folders(("glreplay" + std::to_string(n++)).c_str());
        std::string replay = g.root + "/given.qldemo";
        std::string body = std::string("QL5 1 0 3 1792\n") + c.track + "\ntx250(2009)|||\n7\n";
        body += std::string(39 * 4, '\0');
        test_write_file(replay, body);

        RunningProcess p = start_process({test_build_dir() + "/quellix", "--nosound", replay}, g.env(), g.root);
        ASSERT_GT(p.pid, 0);
        ASSERT_TRUE(wait_for_text(g.log, "GL_VERSION: ", 60)) << test_read_file(g.log);
        usleep(500000);
        ASSERT_EQ(kill(p.pid, SIGTERM), 0);
        EXPECT_EQ(wait_process(p, 60), 0) << c.track;
        std::string text = test_read_file(g.log);
        size_t refusal = text.find("is not installed");
        EXPECT_EQ(refusal != std::string::npos, c.refused) << c.track << "\n" << text;
        EXPECT_NE(text.find("Shutdown complete"), std::string::npos) << text;
        EXPECT_FALSE(fs::exists(g.root + "/outside")) << c.track;
    }
}

// A windowed size from the config that no window can have: the game says so and
// opens at the desktop's size instead of ending.
TEST(GameWindow, HugeConfiguredWindowFallsBackToTheDesktop)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    GameFolders g = game_folders("glhugewindow");
    test_write_file(g.home + "/Quellix/config", "xres=99999999\nyres=480\nvideo_mode=Windowed\n");
    RunningProcess p = start_process({test_build_dir() + "/quellix", "--nosound"}, g.env(), g.root);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(wait_for_text(g.log, "GL_VERSION: ", 60)) << test_read_file(g.log);
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(wait_process(p, 60), 0);
    std::string text = test_read_file(g.log);
    EXPECT_NE(text.find("Window size 99999999x480 is out of range; using "), std::string::npos) << text;
    // The saved config holds the size the window had.
    std::string config = test_read_file(g.home + "/Quellix/config");
    EXPECT_EQ(config.find("xres=99999999"), std::string::npos) << config;
}

namespace {

// The processes whose parent is pid: SDL shows its message box from a forked child.
std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> out;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = test_read_file(it->path().string() + "/stat");
        size_t close = stat.rfind(')');
        char state = 0;
        int parent = 0;
        if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == pid)
            out.push_back((pid_t)std::atoi(name.c_str()));
    }
    return out;
}

// However the test leaves, neither the game nor its box outlives it: a box nobody
// clicks would hold the run forever. The box goes first, so that the game, waiting
// on it, reaps it and ends; a game that does not is killed after 10 s.
struct GameAndBoxEnder {
    RunningProcess *game;
    ~GameAndBoxEnder()
    {
        if (game->pid <= 0)
            return;
        for (pid_t child : children_of(game->pid))
            kill(child, SIGKILL);
        wait_process(*game, 10);
    }
};

// 1 while the process runs (it is not reaped here).
bool still_running(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

struct ListedWindow {
    std::string id;  // empty when no window has the title
    int x = 0, y = 0, w = 0, h = 0;  // on the screen
};

// The window of that title as xwininfo lists it: "0x200002 "title": ()  WxH+x+y  +X+Y".
ListedWindow listed_window(const std::string &title)
{
    ListedWindow found;
    std::istringstream tree(run_process({"/usr/bin/xwininfo", "-root", "-tree"}, {}, 30).out);
    for (std::string line; std::getline(tree, line);) {
        size_t at = line.find(" \"" + title + "\":");
        size_t classes = at == std::string::npos ? at : line.find(')', at);
        if (classes == std::string::npos)
            continue;
        int w, h, rx, ry, ax, ay;
        if (std::sscanf(line.c_str() + classes + 1, " %dx%d%d%d %d%d", &w, &h, &rx, &ry, &ax, &ay) != 6)
            continue;
        std::istringstream(line) >> found.id;
        found.x = ax;
        found.y = ay;
        found.w = w;
        found.h = h;
        return found;
    }
    return found;
}

// The box's pixels from a screen dump, rows from the top; false when the dump does not hold it.
bool box_pixels(const ListedWindow &box, std::vector<uint8_t> *rgb)
{
    int sw, sh;
    std::vector<uint8_t> screen;
    if (box.w <= 0 || box.h <= 0 || !xwd_to_rgb(xwd_capture(), &sw, &sh, &screen) || box.x < 0 || box.y < 0 ||
        box.x + box.w > sw || box.y + box.h > sh)
        return false;
    rgb->assign((size_t)box.w * box.h * 3, 0);
    for (int y = 0; y < box.h; y++)
        std::copy(screen.begin() + ((size_t)(box.y + y) * sw + box.x) * 3,
                  screen.begin() + ((size_t)(box.y + y) * sw + box.x + box.w) * 3, rgb->begin() + (size_t)y * box.w * 3);
    return true;
}

// The button: whatever differs from the box's background (its corner) in its lower half,
// the text being above it. False while nothing is drawn there.
bool button_rect(const ListedWindow &box, const std::vector<uint8_t> &rgb, int *x0, int *y0, int *x1, int *y1)
{
    auto far_from_corner = [&](int x, int y) {
        int d = 0;
        for (int c = 0; c < 3; c++)
            d += std::abs((int)rgb[((size_t)y * box.w + x) * 3 + c] - (int)rgb[c]);
        return d > 24;
    };
    *x0 = box.w, *y0 = box.h, *x1 = -1, *y1 = -1;
    for (int y = box.h / 2; y < box.h; y++)
        for (int x = 0; x < box.w; x++)
            if (far_from_corner(x, y)) {
                *x0 = std::min(*x0, x);
                *y0 = std::min(*y0, y);
                *x1 = std::max(*x1, x);
                *y1 = std::max(*y1, y);
            }
    return *x1 >= *x0 + 4 && *y1 >= *y0 + 4;
}

} // namespace

// Without the game data, a player at a desktop sees the box: "Problem starting Quellix"
// on the screen, the game waiting on it, and its button ends the game with status 0.
// The box is written into the build folder as startup_box.png.
TEST(GameWindow, MissingGameDataShowsTheBoxUntilItsButtonIsPressed)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    std::string root = test_temp_dir("glnodata");
    fs::create_directories(root + "/home");
    fs::create_directories(root + "/data");
    const std::string title = "Problem starting Quellix";
    ASSERT_TRUE(listed_window(title).id.empty()) << "a box of an earlier run is still up";

    RunningProcess p = start_process({test_build_dir() + "/quellix", "--nosound"},
                                     {"XDG_DATA_HOME=" + root + "/home", "QL_HOME=" + root + "/data",
                                      "KOBL_LOGFILE=" + root + "/log.txt", "SDL_VIDEODRIVER=x11"},
                                     root);
    ASSERT_GT(p.pid, 0);
    GameAndBoxEnder ender{&p};

    // The box shows, drawn with its text and its button.
    ListedWindow box;
    std::vector<uint8_t> rgb;
    int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    bool drawn = false;
    for (int i = 0; i < 300 && !drawn; i++) {
        if (box.id.empty())
            box = listed_window(title);
        drawn = !box.id.empty() && box_pixels(box, &rgb) && button_rect(box, rgb, &bx0, &by0, &bx1, &by1);
        if (!drawn) {
            ASSERT_TRUE(still_running(p.pid)) << "the game ended without a box: " << test_read_file(p.err_path);
            usleep(100000);
        }
    }
    ASSERT_TRUE(drawn) << "no box titled \"" << title << "\" (" << box.id << ")\n" << test_read_file(p.err_path);
    std::vector<uint8_t> flipped(rgb.size());
    for (int y = 0; y < box.h; y++)
        std::copy(rgb.begin() + (size_t)y * box.w * 3, rgb.begin() + (size_t)(y + 1) * box.w * 3,
                  flipped.begin() + (size_t)(box.h - 1 - y) * box.w * 3);
    EXPECT_EQ(img_write_png_rgb((test_build_dir() + "/startup_box.png").c_str(), flipped.data(), box.w, box.h), 1);

    // The box waits for the player: the game has not gone on, nor ended.
    usleep(500000);
    ASSERT_TRUE(still_running(p.pid));
    EXPECT_NE(test_read_file(p.err_path).find(title + ": Can't find game data\n"), std::string::npos);
    EXPECT_FALSE(listed_window(title).id.empty());

    // Its button, pressed with the mouse, closes the box and ends the game.
    int cx = box.x + (bx0 + bx1) / 2, cy = box.y + (by0 + by1) / 2;
    ASSERT_EQ(run_process({"/usr/bin/xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "1"}, {},
                          30)
                  .status,
              0);
    for (int i = 0; i < 300 && still_running(p.pid); i++)
        usleep(100000);
    ASSERT_FALSE(still_running(p.pid)) << "the button did not end the game";
    EXPECT_EQ(wait_process(p, 10), 0);
    EXPECT_TRUE(listed_window(title).id.empty()) << "the box is still up";
}
