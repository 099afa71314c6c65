// Races started from the menus of the real game, driven by xdotool: a New Race on
// the oval with four robots and the player, recorded; then Playback Race plays
// that recording back (its track, not the Track choice, is the one loaded).
#include "tests/support/data_folders.h"
#include "tests/support/files.h"
#include "tests/support/game_process.h"
#include "tests/support/paths.h"
#include "tests/support/xwd.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "race/replay.h"
#include "sim/packed_state.h"

namespace fs = std::filesystem;

namespace {

int xdo(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, {}, 30).status;
}

// Starts the game, sends the keys once its window is up, lets the race run, ends it.
void run_with_keys(const GameFolders &g, const std::vector<std::string> &keys, const char *wait_for)
{
    // --debug names the track folder each load reads.
    RunningProcess p = start_process({test_build_dir() + "/quellix", "--nosound", "--debug"}, g.env(), g.root);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(wait_for_text(g.log, "GL_VERSION: ", 60)) << test_read_file(g.log);
    std::string ids;
    for (int i = 0; i < 100 && ids.empty(); i++) {
        ids = run_process({"/usr/bin/xdotool", "search", "--name", "^Quellix$"}, {}, 30).out;
        if (ids.empty())
            usleep(100000);
    }
    ASSERT_FALSE(ids.empty());
    xdo({"mousemove", "1279", "1023"});
    xdo({"windowfocus", ids.substr(0, ids.find('\n'))});
    sleep(1);
    std::vector<std::string> args = {"key", "--delay", "200"};
    args.insert(args.end(), keys.begin(), keys.end());
    ASSERT_EQ(xdo(args), 0);
    EXPECT_TRUE(wait_for_text(g.log, wait_for, 60)) << test_read_file(g.log);
    sleep(3);  // the race runs
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);
}

} // namespace

TEST(MenuRace, NewRaceOnTheOvalThenPlayItBack)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    GameFolders g = game_folders("menurace");
    fs::copy(test_data_dir() + "/oval", g.data + "/oval", fs::copy_options::recursive);
    // Gates 19 to 23: four robots and the player at gate 20; the race is recorded.
    test_write_file(g.home + "/Quellix/config", "video_mode=Windowed\nxres=640\nyres=480\nrecord=Yes\nslot17=Empty\n");

    // New Race, the Track row one value on (from Rabbit Hill to the oval), Start.
    run_with_keys(g, {"Return", "Down", "Down", "Right", "Up", "Return"}, "Loading bikes...");
    std::string log = test_read_file(g.log);
    EXPECT_NE(log.find("Loading '@oval'"), std::string::npos) << log;
    EXPECT_EQ(log.find("did not settle"), std::string::npos) << log;

    // The recording holds the five riders and the frames of the race.
    std::string replay = g.home + "/Quellix/demos/default.qldemo";
    ASSERT_TRUE(fs::exists(replay));
    test_use_data_folders(g.data, g.home);
    const char *dirs[] = {"oval", "rabbithill"};
    DemoClock clock{};
    ASSERT_EQ(demo_play_open(DEMO_DEFAULT_NAME, dirs, 2, &clock), 1);
    EXPECT_STREQ(demo_play_track, "oval");
    EXPECT_EQ(demo_play_riders, 5);
    int64_t frames = ((int64_t)fs::file_size(replay) - demo_play_header_bytes) / (5 * demo_state_size(demo_play_version));
    EXPECT_GT(frames, 256) << "two seconds of race";
    demo_play_close();

    // Under its own name it is the one replay the list shows; Playback Race, its row.
    fs::rename(replay, g.home + "/Quellix/demos/oval run.qldemo");
    test_write_file(g.log, "");
    run_with_keys(g, {"Down", "Return", "Down", "Down", "Down", "Return"}, "Loading bikes...");
    log = test_read_file(g.log);
    EXPECT_NE(log.find("Loading '@oval'"), std::string::npos) << "the replay's track, not the Track choice\n" << log;
    EXPECT_EQ(log.find("Replay '"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(replay)) << "playing back records nothing";
}
