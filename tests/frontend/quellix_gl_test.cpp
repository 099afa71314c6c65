// The game under the virtual X server: its window titled "Quellix" opens, frames
// show the first frame's clear colour, fixed steps follow the clock, and SIGTERM
// ends it with status 0 through the shutdown road.
#include "tests/support/game_process.h"
#include "tests/support/paths.h"
#include "tests/support/xwd.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdint>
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
