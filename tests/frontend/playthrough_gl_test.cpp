// A newcomer's first evening with the real game, driven only through its window
// (xdotool keys and mouse) from a fresh home folder, on the built data:
//   - the main menu; a New Race on Rabbit Hill with four robots at the lowest level,
//     one lap, recorded; the player's bike moves under the throttle key (read back
//     from the recording with the game's own replay reader);
//   - a second New Race with the robots alone, finished by their lap; the results
//     file lists every rider;
//   - Playback Race plays the recording; a Time Trial starts;
//   - Quit ends the game with status 0;
//   - the game joins the loopback race server with --connect and races one remote
//     rider whose states the server sends;
//   - the editor on a copy of the oval: a Raise stroke dragged with the mouse, "s"
//     saves it, "p" writes "track.pov", which renders with povray.
// Every stage leaves a screen capture in the build folder ("playthrough_*.png"),
// checked for what it must show.
#include "tests/support/data_folders.h"
#include "tests/support/files.h"
#include "tests/support/game_process.h"
#include "tests/support/game_window.h"
#include "tests/support/paths.h"
#include "tests/support/race_server.h"
#include "tests/support/track_hash.h"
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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/shape.h"
#include "assets/stream.h"
#include "assets/tex.h"
#include "race/replay.h"
#include "sim/packed_state.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_load.h"

namespace fs = std::filesystem;

namespace {

// What the test needs of a sample track, computed as the game computes it.
struct TrackFacts {
    uint8_t hash[20] = {};
    float extent = 0, min_height = 0;
};

TrackFacts track_facts(const char *folder)
{
    TrackFacts f;
    int loaded = with_sample_track(folder, "playthrough-facts", [&] {
        std::memcpy(f.hash, track_hash, 20);
        f.extent = terrain->extent;
        f.min_height = terrain->min_height;
    });
    if (loaded != 1)
        ADD_FAILURE() << "the sample track " << folder << " does not load";
    return f;
}

// A fresh home folder (only a small window asked for, so the software renderer keeps
// up), the built data through QL_HOME and a log file.
struct Folders {
    std::string root, home, log;
    std::vector<std::string> env;
};

Folders fresh_folders(const char *tag)
{
    Folders f;
    f.root = test_temp_dir(tag);
    f.home = f.root + "/home";
    f.log = f.root + "/log.txt";
    fs::create_directories(f.home + "/Quellix");
    test_write_file(f.home + "/Quellix/config", "video_mode=Windowed\nxres=640\nyres=480\n");
    f.env = {"XDG_DATA_HOME=" + f.home, "QL_HOME=" + test_data_dir(), "KOBL_LOGFILE=" + f.log,
             "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null"};
    return f;
}

int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Waits until the log holds the text at least n times.
bool wait_log(const std::string &log, const std::string &text, int n, double seconds)
{
    for (int i = 0; i < (int)(seconds * 10); i++) {
        if (count_of(test_read_file(log), text) >= n)
            return true;
        usleep(100000);
    }
    return false;
}

// Captures the screen into the build folder and checks the window is not one colour;
// with hud, also the lower quarter where the tachometer and shifter sit.
void capture_stage(const GameWindow &w, const char *name, bool hud)
{
    std::string dump = xwd_capture();
    ASSERT_FALSE(dump.empty());
    EXPECT_TRUE(xwd_capture_png(test_build_dir() + "/playthrough_" + name + ".png"));
    int whole = xwd_distinct_colours(dump, w, 0, 0, w.width, w.height);
    EXPECT_GT(whole, 16) << name << ": the window shows a picture, not one colour";
    if (hud) {
        int lower = xwd_distinct_colours(dump, w, 0, w.height * 3 / 4, w.width, w.height);
        EXPECT_GT(lower, 16) << name << ": the HUD's region";
    }
}

// Rows of the main menu and of New Race (in the order the screens' hit tables list them).
enum { MAIN_NEW_RACE = 0, MAIN_PLAYBACK = 1, MAIN_TIME_TRIAL = 3, MAIN_QUIT = 8 };
enum { RACE_START = 1, RACE_TRACK = 2, RACE_RECORD = 3, RACE_LAPS = 6, RACE_GATE0 = 7 };

// From the main menu at row 0: open a screen of it.
void open_main_row(int row)
{
    game_key_repeat("Down", row, 100, 100);
    game_keys({"Return"}, 100, 600);
}

// Moves from row `from` to row `to` of a screen with Down or Up.
void move_rows(int from, int to)
{
    if (to > from)
        game_key_repeat("Down", to - from, 80, 150);
    else if (to < from)
        game_key_repeat("Up", from - to, 80, 150);
}

bool wait_exit(RunningProcess &p, double seconds, int *status)
{
    *status = wait_process(p, seconds);
    return *status != -1;
}

// The recording's frames of one row: throttle and position per frame.
struct RiderTrack {
    std::vector<float> throttle;
    std::vector<float> x, z;
};

RiderTrack read_replay_row(const std::string &data_dir, const std::string &home, int row, const TrackFacts &facts,
                           const char *track, int *riders)
{
    RiderTrack t;
    setenv("QL_HOME", data_dir.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    fs_reset_for_test();
    const char *dirs[] = {"oval", "rabbithill"};
    DemoClock clock{};
    if (demo_play_open(DEMO_DEFAULT_NAME, dirs, 2, &clock) != 1) {
        ADD_FAILURE() << "the recording does not open";
        return t;
    }
    *riders = demo_play_riders;
    EXPECT_STREQ(demo_play_track, track);
    std::vector<PackedRiderState> frame((size_t)demo_play_riders);
    std::vector<int> ok((size_t)demo_play_riders);
    BikeStateScale scale{facts.extent, facts.min_height, 1.0f, 1.0f};
    while (row < demo_play_riders && demo_play_read_frame(frame.data(), demo_play_riders, ok.data()) > 0) {
        if (!ok[(size_t)row])
            break;
        const uint8_t *b = frame[(size_t)row].bytes;
        BikeStateValues v{};
        bikestate_decode(&v, b, demo_play_version, &scale);
        t.throttle.push_back(bikestate_throttle_of(b[BIKESTATE_STATE]));
        t.x.push_back(v.frame_pos[0]);
        t.z.push_back(v.frame_pos[2]);
    }
    demo_play_close();
    return t;
}

// The lines of "results.txt" that name a rider's bike ("|Bike=" style or the table).
int results_rider_rows(const std::string &text)
{
    // One block per finisher: a blank line, then its gate count on a line of its own.
    int rows = 0;
    std::istringstream in(text);
    std::string line, previous = "x";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (previous.empty() && !line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            rows++;
        previous = line;
    }
    return rows;
}

} // namespace

TEST(Playthrough, RaceResultsPlaybackTimeTrialAndQuit)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    TrackFacts rabbithill = track_facts("rabbithill");
    Folders f = fresh_folders("playthrough");
    std::string q = f.home + "/Quellix";

    // The main menu shows, New Race highlighted.
    // --debug names in the log each track folder a session loads.
    GameWindow w = game_window_start({test_build_dir() + "/quellix", "--debug"}, f.env, f.root, f.log, 60);
    ASSERT_GT(w.process.pid, 0);
    ASSERT_FALSE(w.id.empty()) << test_read_file(f.log);
    sleep(1);
    capture_stage(w, "main_menu", false);

    // New Race: record, one lap, gate 18 emptied (robots at 19, 21, 22, 23, the player at 20),
    // Robot Skill left at Novice, Track left at Rabbit Hill; Start.
    open_main_row(MAIN_NEW_RACE);
    move_rows(0, RACE_RECORD);
    game_keys({"Right"});
    move_rows(RACE_RECORD, RACE_LAPS);
    game_key_repeat("Left", 4);
    move_rows(RACE_LAPS, RACE_GATE0 + 17);
    game_keys({"Left", "Left"});
    move_rows(RACE_GATE0 + 17, RACE_START);
    capture_stage(w, "new_race", false);
    game_keys({"Return"}, 100, 100);
    ASSERT_TRUE(wait_log(f.log, "Loading bikes...", 1, 60)) << test_read_file(f.log);
    EXPECT_NE(test_read_file(f.log).find("Loading '@rabbithill'"), std::string::npos);

    // The gate drops 13 to 15 s of race after the start; then the throttle key is held for
    // 4 s of race. The recording, flushed every tick, tells how far the race is (a slow
    // build runs it slower than the wall clock).
    auto wait_frames = [&](int64_t frames) {
        std::string path = q + "/demos/default.qldemo";
        for (int i = 0; i < 1200; i++) {
            std::error_code e;
            int64_t size = (int64_t)fs::file_size(path, e);
            if (!e && size >= 4096 + frames * 5 * BIKESTATE_SIZE)
                return true;
            usleep(100000);
        }
        return false;
    };
    EXPECT_TRUE(wait_frames(16 * 128)) << "the race is recorded";
    xdo_run({"keydown", "x"});
    EXPECT_TRUE(wait_frames(20 * 128));
    capture_stage(w, "racing", true);
    xdo_run({"keyup", "x"});

    // Back to the menu; New Race again: the oval, the player's gate emptied, no recording:
    // the four robots race one lap alone and finish it.
    game_keys({"Escape"}, 100, 600);
    open_main_row(MAIN_NEW_RACE);
    move_rows(0, RACE_TRACK);
    game_keys({"Right"});
    game_keys({"Down", "Left"});
    move_rows(RACE_RECORD, RACE_GATE0 + 19);
    game_keys({"Left"});
    move_rows(RACE_GATE0 + 19, RACE_START);
    game_keys({"Return"}, 100, 100);
    ASSERT_TRUE(wait_log(f.log, "Loading bikes...", 2, 60)) << test_read_file(f.log);
    std::string results = q + "/results.txt";
    for (int i = 0; i < 1500 && !fs::exists(results); i++)
        usleep(100000);
    ASSERT_TRUE(fs::exists(results)) << "the robots finish their lap\n" << test_read_file(f.log);
    capture_stage(w, "results", false);
    std::string text = test_read_file(results);
    EXPECT_EQ(results_rider_rows(text), 4) << text;
    EXPECT_NE(text.find("Track=oval"), std::string::npos) << text;

    // Quit from the main menu, then any key.
    game_keys({"Escape"}, 100, 600);
    open_main_row(MAIN_QUIT);
    capture_stage(w, "quit", false);
    game_keys({"a"});
    int status = -2;
    ASSERT_TRUE(wait_exit(w.process, 60, &status));
    EXPECT_EQ(status, 0) << test_read_file(w.process.err_path);

    // The recording: five riders; the player (gate 20, the second recorded slot) held the
    // throttle and moved along the track.
    int riders = 0;
    RiderTrack player = read_replay_row(test_data_dir(), f.home, 1, rabbithill, "rabbithill", &riders);
    EXPECT_EQ(riders, 5);
    ASSERT_GT(player.x.size(), 128u * 10) << "ten seconds of race";
    float most = 0, moved = 0;
    for (size_t k = 0; k < player.x.size(); k++) {
        most = std::fmax(most, player.throttle[k]);
        moved = std::fmax(moved, std::hypot(player.x[k] - player.x[0], player.z[k] - player.z[0]));
    }
    EXPECT_GT(most, 0.9f) << "the throttle key reached the bike";
    EXPECT_GT(moved, 20.0f) << "feet ridden under throttle";

    // A second run on the same home: Playback Race lists the recording and plays it.
    fs::rename(q + "/demos/default.qldemo", q + "/demos/first race.qldemo");
    test_write_file(f.log, "");
    w = game_window_start({test_build_dir() + "/quellix", "--debug"}, f.env, f.root, f.log, 60);
    ASSERT_FALSE(w.id.empty()) << test_read_file(f.log);
    sleep(1);
    open_main_row(MAIN_PLAYBACK);
    move_rows(0, 3);
    game_keys({"Return"}, 100, 100);
    ASSERT_TRUE(wait_log(f.log, "Loading bikes...", 1, 60)) << test_read_file(f.log);
    EXPECT_NE(test_read_file(f.log).find("Loading '@rabbithill'"), std::string::npos) << "the recording's track";
    sleep(3);
    capture_stage(w, "playback", false);

    // Time Trial on the Track choice (Rabbit Hill again at start-up): the session starts
    // with the player alone on the track, the HUD up. A lap (and so a ghost) needs a
    // rider, which keys sent blind cannot be: the lap swap has its own tests.
    game_keys({"Escape"}, 100, 600);
    open_main_row(MAIN_TIME_TRIAL);
    move_rows(0, RACE_START);
    game_keys({"Return"}, 100, 100);
    ASSERT_TRUE(wait_log(f.log, "Loading bikes...", 2, 60)) << test_read_file(f.log);
    sleep(2);
    capture_stage(w, "time_trial", true);
    EXPECT_FALSE(fs::exists(q + "/rabbithill/fastlap.qldemo")) << "no ghost before a lap is ridden";

    game_keys({"Escape"}, 100, 600);
    open_main_row(MAIN_QUIT);
    game_keys({"a"});
    ASSERT_TRUE(wait_exit(w.process, 60, &status));
    EXPECT_EQ(status, 0) << test_read_file(w.process.err_path);
    EXPECT_NE(test_read_file(f.log).find("Shutdown complete"), std::string::npos);
}

TEST(Playthrough, JoinsTheRaceServerAndRacesARemoteRider)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    TrackFacts oval = track_facts("oval");
    RaceServerConfig c;
    c.track_dir = "oval";
    std::memcpy(c.track_hash, oval.hash, 20);
    c.client_slot = 2;
    c.laps = 1;
    c.countdown_ticks = 256;
    c.remotes = {{5, "tx250(2009)||||\n31\nOra Vance"}};
    // The remote rider rides a circle round the oval's middle.
    BikeStateScale scale{oval.extent, oval.min_height, 1.0f, 1.0f};
    c.remote_state = [scale](int, int32_t frame, uint8_t out[39]) {
        BikeStateValues v{};
        double a = frame * (1.0 / 128.0) * 0.2;
        v.frame_pos[0] = (float)(scale.extent / 2 + 60 * std::cos(a));
        v.frame_pos[1] = scale.min_height + 3.0f;
        v.frame_pos[2] = (float)(scale.extent / 2 + 60 * std::sin(a));
        v.frame_quat[0] = 1;
        v.torso_quat[0] = 1;
        v.torso_offset[1] = 2.5f;
        bikestate_encode(out, &v, &scale);
    };
    RaceServer *server = race_server_open(c, 0);
    ASSERT_NE(server, nullptr);
    race_server_start_thread(server, 90);

    Folders f = fresh_folders("playthrough-net");
    // The race is recorded, so the remote rider's states can be read back.
    test_write_file(f.home + "/Quellix/config", "video_mode=Windowed\nxres=640\nyres=480\nrecord=Yes\n");
    std::string address = "127.0.0.1:" + std::to_string(race_server_port(server));
    GameWindow w = game_window_start({test_build_dir() + "/quellix", "--connect", address}, f.env, f.root, f.log, 60);
    ASSERT_FALSE(w.id.empty()) << test_read_file(f.log);
    bool racing = false;
    for (int i = 0; i < 600 && !racing; i++) {
        racing = race_server_log(server).racing;
        if (!racing)
            usleep(100000);
    }
    EXPECT_TRUE(racing) << test_read_file(f.log);
    // Past the server's countdown, the throttle held: both riders on the track.
    sleep(3);
    xdo_run({"keydown", "x"});
    sleep(2);
    capture_stage(w, "online", true);
    xdo_run({"keyup", "x"});
    RaceServerLog log = race_server_log(server);
    EXPECT_GT(log.states, 20) << "the own rider's states reach the server";
    EXPECT_NE(log.client_info.find("tx250"), std::string::npos) << log.client_info;

    // Quit from the menu: the leave packet goes out and the game ends with status 0.
    game_keys({"Escape"}, 100, 600);
    open_main_row(MAIN_QUIT);
    game_keys({"a"});
    int status = -2;
    ASSERT_TRUE(wait_exit(w.process, 60, &status));
    EXPECT_EQ(status, 0) << test_read_file(w.process.err_path);
    usleep(300000);
    EXPECT_GE(race_server_log(server).leaves, 1);
    race_server_close(server);

    // The recording holds both riders; the remote one (slot 5, after the own slot 2) rode
    // the server's circle.
    int riders = 0;
    RiderTrack remote = read_replay_row(test_data_dir(), f.home, 1, oval, "oval", &riders);
    EXPECT_EQ(riders, 2);
    int on_circle = 0;
    float first = 0, last = 0;
    for (size_t k = 0; k < remote.x.size(); k++) {
        float dx = remote.x[k] - oval.extent / 2, dz = remote.z[k] - oval.extent / 2;
        if (std::fabs(std::hypot(dx, dz) - 60.0f) < 3.0f) {
            float a = std::atan2(dz, dx);
            if (on_circle++ == 0)
                first = a;
            last = a;
        }
    }
    EXPECT_GT(on_circle, 128) << "a second of the remote rider on its circle, of " << remote.x.size() << " frames";
    EXPECT_GT(std::fabs(last - first), 0.1f) << "and it moved along it";
}

TEST(Playthrough, EditorStrokeSavedAndExportedToPovray)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    Folders f = fresh_folders("playthrough-editor");
    std::string copy = f.home + "/Quellix/ovalcopy";
    fs::copy(test_data_dir() + "/oval", copy, fs::copy_options::recursive);
    std::string heights_before = test_read_file(copy + "/terrain.png");
    GameWindow w = game_window_start({test_build_dir() + "/quellix", "--editor", "--track", "ovalcopy"}, f.env, f.root,
                                     f.log, 90);
    ASSERT_FALSE(w.id.empty()) << test_read_file(f.log);
    ASSERT_TRUE(wait_log(f.log, "Editor started", 1, 90)) << test_read_file(f.log);
    sleep(1);
    // The main menu is open at start: Esc closes it, Tab turns to the editor view.
    game_keys({"Escape"}, 100, 300);
    game_keys({"Tab"}, 100, 500);

    // A Raise stroke right of the tool panel.
    int ax = w.width * 3 / 5, ay = w.height / 2, bx = ax + w.width / 10, by = ay + w.height / 20;
    xdo_run({"mousemove", "--window", w.id, std::to_string(ax), std::to_string(ay)});
    usleep(300000);
    xdo_run({"mousedown", "1"});
    usleep(400000);
    for (int k = 1; k <= 10; k++) {
        xdo_run({"mousemove", "--window", w.id, std::to_string(ax + (bx - ax) * k / 10),
             std::to_string(ay + (by - ay) * k / 10)});
        usleep(100000);
    }
    usleep(400000);
    xdo_run({"mouseup", "1"});
    usleep(500000);
    capture_stage(w, "editor", false);
    xdo_run({"mousemove", "--window", w.id, std::to_string(w.width - 5), "5"});
    usleep(200000);

    // "s" saves the track folder, "p" writes the POV-Ray scene.
    game_keys({"s"}, 100, 300);
    for (int i = 0; i < 100 && !fs::exists(copy + "/edinfo"); i++)
        usleep(100000);
    ASSERT_TRUE(fs::exists(copy + "/edinfo")) << test_read_file(f.log);
    EXPECT_NE(test_read_file(copy + "/terrain.png"), heights_before) << "the stroke is in the saved heights";
    game_keys({"p"}, 100, 300);
    for (int i = 0; i < 100 && !fs::exists(copy + "/track.pov"); i++)
        usleep(100000);
    ASSERT_TRUE(fs::exists(copy + "/track.pov")) << test_read_file(f.log);

    // Tab back to the race, the menu, Quit.
    game_keys({"Tab"}, 100, 500);
    game_keys({"Escape"}, 100, 600);
    open_main_row(MAIN_QUIT);
    game_keys({"a"});
    int status = -2;
    ASSERT_TRUE(wait_exit(w.process, 60, &status));
    EXPECT_EQ(status, 0) << test_read_file(w.process.err_path);

    // The scene renders: the ground seen from above, shaded by height.
    std::string pov = test_read_file(copy + "/track.pov");
    ASSERT_NE(pov.find("#declare ground"), std::string::npos) << pov.substr(0, 400);
    // Beside it, the images its statues name (out of the game data) and a stand-in
    // macro for each billboard kind it calls.
    setenv("QL_HOME", test_data_dir().c_str(), 1);
    setenv("XDG_DATA_HOME", f.home.c_str(), 1);
    fs_reset_for_test();
    std::set<std::string> images;
    for (size_t at = pov.find("image_map { "); at != std::string::npos; at = pov.find("image_map { ", at + 1)) {
        size_t open = pov.find('"', at), close = open == std::string::npos ? open : pov.find('"', open + 1);
        if (close != std::string::npos)
            images.insert(pov.substr(open + 1, close - open - 1));
    }
    for (const std::string &name : images) {
        std::string bytes;
        ASSERT_TRUE(test_read_data(("@" + name).c_str(), &bytes)) << name;
        test_write_file(copy + "/" + name, bytes);
    }
    std::set<std::string> macros;
    for (size_t at = pov.find("object {\n\t"); at != std::string::npos; at = pov.find("object {\n\t", at + 1)) {
        size_t from = at + 10, end = from;
        while (end < pov.size() && (std::isalnum((unsigned char)pov[end]) || pov[end] == '_'))
            end++;
        if (end > from && pov.compare(end, 2, "()") == 0)
            macros.insert(pov.substr(from, end - from));
    }
    std::string stand_ins;
    for (const std::string &m : macros)
        stand_ins += "#macro " + m + "() sphere { <0, 2, 0>, 2 pigment { rgb <0, 1, 0> } } #end\n";
    test_write_file(copy + "/wrapper.pov",
                    "#version 3.7;\n" + stand_ins + "#include \"track.pov\"\n"
                    "global_settings { assumed_gamma 1.0 ambient_light 1 }\n"
                    "camera { orthographic location <256, 2000, 256> look_at <256, 0, 256> right <512, 0, 0> "
                    "up <0, 0, 512> sky <0, 0, 1> }\n"
                    "light_source { <0, 100000, 0> rgb 1 }\n"
                    "object { ground pigment { gradient y color_map { [0 rgb 0] [1 rgb 1] } scale <1, 20, 1> } }\n");
    std::string cmd = "cd '" + copy + "' && povray -D -V -A +W96 +H96 +FN +Iwrapper.pov +Otrack.png 2>&1";
    ProcessResult r = run_process({"/bin/sh", "-c", cmd}, {"PATH=/usr/bin:/bin", "HOME=" + copy}, 120);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(fs::exists(copy + "/track.png"));
    fs::copy_file(copy + "/track.png", test_build_dir() + "/playthrough_povray.png",
                  fs::copy_options::overwrite_existing);
    EXPECT_GT(fs::file_size(copy + "/track.png"), 200u);
}
