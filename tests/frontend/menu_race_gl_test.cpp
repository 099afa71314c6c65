// Races started from the menus of the real game, driven by xdotool: a New Race on
// the oval with four robots and the player, recorded; then Playback Race plays
// that recording back (its track, not the Track choice, is the one loaded); a
// robots' race writes "results.txt" and watching its replay, to the end or with
// skips, leaves that file as the race wrote it; and the Multiplayer screen joins
// the test race server, lists its riders and leaves.
#include "tests/support/data_folders.h"
#include "tests/support/files.h"
#include "tests/support/game_process.h"
#include "tests/support/paths.h"
#include "tests/support/xdo.h"
#include "tests/support/race_server.h"
#include "tests/support/track_hash.h"
#include "tests/support/xwd.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/tex.h"
#include "race/replay.h"
#include "terrain/track.h"
#include "terrain/track_load.h"
#include "sim/packed_state.h"

namespace fs = std::filesystem;

namespace {

// The game with its window up and focused; pid -1 when it did not come up. Without
// extra arguments it runs with no sound.
RunningProcess start_game(const GameFolders &g, const std::vector<std::string> &env,
                          const std::vector<std::string> &extra = {"--nosound"})
{
    // --debug names the track folder each load reads.
    std::vector<std::string> argv = {test_build_dir() + "/quellix", "--debug"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    RunningProcess p = start_process(argv, env, g.root);
    if (p.pid <= 0)
        return p;
    std::string ids;
    for (int i = 0; i < 600 && ids.empty(); i++) {
        if (test_read_file(g.log).find("GL_VERSION: ") != std::string::npos)
            ids = xdo_out({"search", "--name", "^Quellix$"});
        if (ids.empty())
            usleep(100000);
    }
    if (ids.empty()) {
        wait_process(p, 0);
        return p;
    }
    xdo_run({"mousemove", "1279", "1023"});
    xdo_run({"windowfocus", ids.substr(0, ids.find('\n'))});
    sleep(1);
    return p;
}

void send_keys(const std::vector<std::string> &keys)
{
    std::vector<std::string> args = {"key", "--delay", "200"};
    args.insert(args.end(), keys.begin(), keys.end());
    ASSERT_EQ(xdo_run(args), 0);
}

// Race steps run so far by a game started with --record-audio path: each step
// appends one step of 8-bit stereo sound, 690 sample frames.
int64_t steps_recorded(const std::string &audio)
{
    std::error_code ec;
    uintmax_t bytes = fs::file_size(audio, ec);
    return ec ? 0 : (int64_t)(bytes / 1380);
}

// Waits until the game has run the race steps; false after the timeout.
bool wait_for_steps(const std::string &audio, int64_t steps, double seconds)
{
    for (int i = 0; i < (int)(seconds * 10); i++) {
        if (steps_recorded(audio) >= steps)
            return true;
        usleep(100000);
    }
    return false;
}

// Starts the game, sends the keys once its window is up, lets the race run three
// seconds of race steps (a slow machine takes longer), ends it.
void run_with_keys(const GameFolders &g, const std::vector<std::string> &keys, const char *wait_for)
{
    const std::string audio = g.root + "/run_with_keys.raw";
    fs::remove(audio);
    RunningProcess p = start_game(g, g.env(), {"--record-audio", audio});
    ASSERT_GT(p.pid, 0);
    send_keys(keys);
    EXPECT_TRUE(wait_for_text(g.log, wait_for, 60)) << test_read_file(g.log);
    EXPECT_TRUE(wait_for_steps(audio, 3 * 128, 120)) << steps_recorded(audio) << " steps\n" << test_read_file(g.log);
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);
}

// The rows of the results table (between its header and the first blank line).
int results_rows(const std::string &text)
{
    size_t at = text.find("Best Time\r\n");
    if (at == std::string::npos)
        return 0;
    int rows = 0;
    for (at += 11; at < text.size() && text.compare(at, 2, "\r\n") != 0; at = text.find("\r\n", at) + 2)
        rows++;
    return rows;
}

// Main menu: Playback Race; its list's first row, the one replay ("default"), in
// the mode Playback Only.
const std::vector<std::string> kPlayFirstReplay = {"Down", "Return", "Down", "Down", "Down", "Return"};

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

// A robots' race of one lap on the oval, recorded: the race writes "results.txt".
// Its replay watched from Playback Race until past its last frame, and again with
// skips during the lap, shows its own final results and leaves the race's file
// byte for byte as it was.
TEST(MenuRace, WatchingTheReplayKeepsTheRaceResults)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    GameFolders g = game_folders("menuresults");
    fs::copy(test_data_dir() + "/oval", g.data + "/oval", fs::copy_options::recursive);
    // Robots at gates 19 and 20 and nobody else; one lap, recorded.
    test_write_file(g.home + "/Quellix/config",
                    "video_mode=Windowed\nxres=640\nyres=480\nrecord=Yes\nminutes=0\nlaps=1\n"
                    "slot17=Empty\nslot18=Robot\nslot19=Robot\nslot20=Empty\nslot21=Empty\nslot22=Empty\n");
    const std::string results = g.home + "/Quellix/results.txt";
    const std::string replay = g.home + "/Quellix/demos/default.qldemo";

    // The live race: New Race on the oval, Start; it ends once both robots finish.
    {
        RunningProcess p = start_game(g, g.env());
        ASSERT_GT(p.pid, 0);
        ProcessEnder ender{&p};
        send_keys({"Return", "Down", "Down", "Right", "Up", "Return"});
        bool written = false;
        for (int i = 0; i < 1500 && !written; i++) {
            written = fs::exists(results);
            if (!written)
                usleep(100000);
        }
        ASSERT_TRUE(written) << "the live race writes the results\n" << test_read_file(g.log);
        ASSERT_EQ(kill(p.pid, SIGTERM), 0);
        EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);
    }
    const std::string raced = test_read_file(results);
    ASSERT_EQ(results_rows(raced), 2) << raced;
    EXPECT_NE(raced.find("|Track=oval|"), std::string::npos) << raced;

    // The recording runs a little past the race's end.
    test_use_data_folders(g.data, g.home);
    const char *dirs[] = {"oval", "rabbithill"};
    DemoClock clock{};
    ASSERT_EQ(demo_play_open(DEMO_DEFAULT_NAME, dirs, 2, &clock), 1);
    ASSERT_EQ(demo_play_riders, 2);
    const int64_t frames =
        ((int64_t)fs::file_size(replay) - demo_play_header_bytes) / (2 * demo_state_size(demo_play_version));
    demo_play_close();
    ASSERT_GT(frames, clock.start_tick + 20 * 128);

    // Watched: race steps until a second past the replay's last frame (the
    // race's clock is at least the steps run, so the replayed race is over).
    struct Watch {
        const char *name;
        int skips;  // one-second skips during the lap
    } watches[] = {{"watched", 0}, {"skipped", 8}};
    for (const Watch &w : watches) {
        SCOPED_TRACE(w.name);
        const std::string audio = g.root + "/" + w.name + ".raw";
        RunningProcess p = start_game(g, g.env(), {"--record-audio", audio});
        ASSERT_GT(p.pid, 0);
        ProcessEnder ender{&p};
        send_keys(kPlayFirstReplay);
        if (w.skips) {
            // Two seconds after the gate drop, a skip every half second.
            ASSERT_TRUE(wait_for_steps(audio, clock.start_tick + 2 * 128, 120)) << test_read_file(g.log);
            std::vector<std::string> args = {"key", "--delay", "500"};
            for (int k = 0; k < w.skips; k++)
                args.push_back("slash");
            ASSERT_EQ(xdo_run(args), 0);
        }
        ASSERT_TRUE(wait_for_steps(audio, frames + 128, 240))
            << steps_recorded(audio) << " of " << frames + 128 << " steps\n" << test_read_file(g.log);
        EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_race_results_" + w.name + ".png"));
        ASSERT_EQ(kill(p.pid, SIGTERM), 0);
        EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);
        EXPECT_EQ(test_read_file(results), raced) << "the race's results, as the race wrote them";
    }
}

TEST(MenuRace, MultiplayerJoinsListsAndLeaves)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    RaceServerConfig c;
    c.track_dir = "oval";
    sample_track_hash("oval", c.track_hash);
    c.client_slot = 2;
    c.remotes = {{5, "tx250(2009)||||\n31\nOra Vance"}};
    RaceServer *server = race_server_open(c, 0);
    ASSERT_NE(server, nullptr);
    race_server_start_thread(server, 90);

    GameFolders g = game_folders("menunet");
    std::vector<std::string> env = g.env_with_build_data();
    std::string address = "127.0.0.1:" + std::to_string(race_server_port(server));
    test_write_file(g.home + "/Quellix/config",
                    "video_mode=Windowed\nxres=640\nyres=480\nserver_name=" + address + "\n");
    RunningProcess p = start_game(g, env);
    ASSERT_GT(p.pid, 0);

    // Multiplayer, Connect: the menu closes and the client walks its states.
    send_keys({"Down", "Down", "Down", "Down", "Return", "Down", "Return"});
    bool racing = false;
    for (int i = 0; i < 600 && !racing; i++) {
        racing = race_server_log(server).racing;
        if (!racing)
            usleep(100000);
    }
    EXPECT_TRUE(racing) << test_read_file(g.log);
    // Back to the screen: the rider table while racing, then Disconnect.
    send_keys({"Escape", "Down", "Down", "Down", "Down", "Return"});
    sleep(1);
    EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/menu_game_multiplayer_racing.png"));
    send_keys({"Down", "Return"});
    int leaves = 0;
    for (int i = 0; i < 100 && leaves == 0; i++) {
        leaves = race_server_log(server).leaves;
        if (!leaves)
            usleep(100000);
    }
    EXPECT_GE(leaves, 1) << "Disconnect sends the leave packet";
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);
    std::string config = test_read_file(g.home + "/Quellix/config");
    EXPECT_NE(config.find("server_name_hist00=" + address + "\n"), std::string::npos) << config;
    race_server_close(server);
}
