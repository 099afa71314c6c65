// The game and its config file: "@config" is read at start-up, the command line
// overrides it, and the shutdown road writes it back into the home folder; a run
// that ends with a command-line error saves nothing.
#include "tests/support/game_process.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct GameDirs : GameFolders {
    explicit GameDirs(const char *tag) : GameFolders(game_folders(tag)) {}
    std::string config() const { return home + "/Quellix/config"; }
};

std::set<std::string> lines_of(const std::string &text)
{
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.insert(line);
    return out;
}

const char *saved_config = "fov=200\n"
                           "name=Tester\n"
                           "xres=800\n"
                           "video_mode=Windowed\n"
                           "bogus_key=1\n"
                           "pause_key=\n"
                           "lean_forward_key=(-0.0625,-0.9375)Joystick9 axis 1\n";

} // namespace

TEST(GameConfig, WrittenAtShutdownWithTheCommandLineOverrides)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    GameDirs d("cfggame");
    test_write_file(d.config(), saved_config);

    RunningProcess p =
        start_process({test_build_dir() + "/quellix", "--nosound", "--width", "1000", "--draw-fps=1"}, d.env(), d.root);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(wait_for_text(d.log, "GL_VERSION: ", 60)) << test_read_file(d.log);
    usleep(500000);
    // Two at once, as timeout sends them (to the process and to its group): one request.
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);
    EXPECT_NE(test_read_file(d.log).find("Shutdown complete"), std::string::npos);

    std::string text = test_read_file(d.config());
    std::set<std::string> lines = lines_of(text);
    for (const char *line : {"fov=170.000000", "name=Tester", "xres=1000", "yres=480", "draw_fps=1",
                             "video_mode=Windowed", "pause_key=", "throttle_key=(k)x",
                             "lean_forward_key=(-0.062500,-0.937500)Joystick9 axis 1", "slot19=Human",
                             // the built-in stability preset, applied before the config was read
                             "roll_damping=80.000000", "direct_steering=0.000000",
                             // the appearance lists, built before it
                             "rider_texture=default", "bike_texture=default"})
        EXPECT_TRUE(lines.count(line)) << line << "\n" << text;
    EXPECT_EQ(text.find("bogus_key"), std::string::npos);
    EXPECT_FALSE(fs::exists(d.home + "/Quellix/config.tmp"));
    // The whole file: every setting and the twenty bindings.
    EXPECT_EQ(lines_of(text).size(), 157u) << text;
}

TEST(GameConfig, CommandLineErrorSavesNothing)
{
    GameDirs d("cfgerror");
    test_write_file(d.config(), saved_config);
    ProcessResult r = run_process({test_build_dir() + "/quellix", "--width=1000", "--bogus"}, d.env(), 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test_read_file(d.config()), saved_config);
}

// "Use Shader Programs" from the config decides whether the first frame builds the programs.
TEST(GameConfig, ShaderSettingDecidesWhetherProgramsAreBuilt)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    for (const char *value : {"Yes", "No"}) {
        GameDirs d(value[0] == 'Y' ? "cfgshyes" : "cfgshno");
        test_write_file(d.config(), std::string("video_mode=Windowed\nuse_shader=") + value + "\n");
        RunningProcess p = start_process({test_build_dir() + "/quellix", "--nosound"}, d.env(), d.root);
        ASSERT_GT(p.pid, 0);
        ASSERT_TRUE(wait_for_text(d.log, "GL_VERSION: ", 60)) << test_read_file(d.log);
        usleep(300000);
        ASSERT_EQ(kill(p.pid, SIGTERM), 0);
        EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);
        bool built = test_read_file(d.log).find("link status for lit:") != std::string::npos;
        EXPECT_EQ(built, value[0] == 'Y') << value;
    }
}
