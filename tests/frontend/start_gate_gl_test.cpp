// A New Race from the menu of the real game on Rabbit Hill, the throttle key held from
// the start: seen from the chase camera, the player has ridden up from its row to the
// raised gate and waits against it (the default grid's first row is empty). The frame is
// kept in the build folder ("start_gate_held.png") for a person to look at.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/img.h"
#include "race/lines.h"
#include "race/replay.h"
#include "sim/packed_state.h"
#include "terrain/terrain.h"
#include "terrain/track_objects.h"
#include "tests/support/track_hash.h"
#include "tests/support/game_process.h"
#include "tests/support/paths.h"
#include "tests/support/xdo.h"

namespace {

const int W = 320, H = 240, FPS = 16;
const size_t FRAME_BYTES = 15 + (size_t)W * H * 3;  // "P6\n320 240\n255\n" and the pixels

size_t file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (size_t)st.st_size : 0;
}

// Pixels of a frame (rows bottom first, as the stream holds them) inside the box that pass.
int count_in(const uint8_t *px, int x0, int y0, int x1, int y1, bool (*keep)(const uint8_t *))
{
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            n += keep(px + ((size_t)(H - 1 - y) * W + x) * 3);
    return n;
}

bool gate_yellow(const uint8_t *q) { return q[0] > 150 && q[1] > 120 && q[2] < 100; }
// The player's orange bike and red shirt (the dirt is far less red).
bool player_red(const uint8_t *q) { return q[0] > 140 && q[0] > q[1] + 60 && q[0] > q[2] + 60; }

// The game in a 320 x 240 window, every frame recorded (1/FPS s of race each), up at its
// main menu: the window's id, or "" when it did not come up (its log tells why).
std::string start_recorded_game(const GameFolders &g, RunningProcess *p, bool debug)
{
    test_write_file(g.home + "/Quellix/config", "video_mode=Windowed\nxres=320\nyres=240\n");
    std::vector<std::string> argv = {test_build_dir() + "/quellix", "--nosound"};
    if (debug)
        argv.push_back("--debug");
    argv.insert(argv.end(), {"--lock-fps", std::to_string(FPS), "--record-video"});
    *p = start_process(argv, g.env_with_build_data(), g.root);
    if (p->pid <= 0)
        return "";
    std::string id = xdo_window_id();
    if (id.empty() || !wait_for_text(g.log, "GL_VERSION: ", 60))
        return "";
    usleep(1000000);
    return id;
}

}  // namespace

TEST(StartGateView, PlayerHeldAtTheRaisedGate)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    GameFolders g = game_folders("startgateview");
    RunningProcess p{-1, "", ""};
    ProcessEnder ender{&p};
    std::string id = start_recorded_game(g, &p, false);
    ASSERT_FALSE(id.empty()) << test_read_file(g.log);
    // New Race on Rabbit Hill with the default grid (the player on gate 20, a row back), Start.
    xdo_out({"key", "--window", id, "--delay", "200", "Return", "Down", "Return"});
    ASSERT_TRUE(wait_for_text(g.log, "texture memory used", 60)) << test_read_file(g.log);
    // The race is drawn from here on; the throttle from its first second, the chase camera.
    xdo_out({"keydown", "--window", id, "x"});
    xdo_out({"key", "--window", id, "Tab"});
    // Six seconds of race: long enough to ride into the gate, well before the drop at 13 s.
    for (int i = 0; i < 1200 && file_size(p.out_path) < (size_t)(6 * FPS) * FRAME_BYTES; i++)
        usleep(50000);
    xdo_out({"keyup", "--window", id, "x"});
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);

    std::string video = test_read_file(p.out_path);
    size_t frames = video.size() / FRAME_BYTES;
    ASSERT_GE(frames, (size_t)(6 * FPS));
    size_t at = (6 * FPS - 1) * FRAME_BYTES;
    ASSERT_EQ(video.compare(at, 15, "P6\n320 240\n255\n"), 0);
    const uint8_t *px = (const uint8_t *)video.data() + at + 15;
    std::string png = test_build_dir() + "/start_gate_held.png";
    EXPECT_EQ(img_write_png_rgb(png.c_str(), px, W, H), 1);
    // The rider in the middle, the yellow gates across the track in front of the bike.
    EXPECT_GT(count_in(px, W * 2 / 5, H / 3, W * 3 / 5, H * 4 / 5, player_red), 30) << png;
    EXPECT_GT(count_in(px, 0, H / 3, W, H, gate_yellow), 300) << png;
}

namespace {

// Mean difference of two frames' pixels inside the box, per channel.
double mean_difference(const uint8_t *a, const uint8_t *b, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            for (int c = 0; c < 3; c++) {
                size_t i = ((size_t)(H - 1 - y) * W + x) * 3 + c;
                sum += std::abs((int)a[i] - (int)b[i]);
            }
    return sum / ((double)(x1 - x0) * (y1 - y0) * 3);
}

}  // namespace

// The real game as a player starts a race: New Race with the default grid on each sample
// track, the throttle key held from the race's first second through the drop (between 13
// and 15 s) and on. Held at the raised gate, the player's picture stands still; 20 s into
// the race the player rides with the field, the ground streaming past. The last frame is
// kept in the build folder ("start_gate_away_<track>.png").
TEST(StartGateView, ThrottleHeldFromTheFirstSecondRidesAwayAtTheDrop)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    struct Case {
        const char *track;
        std::vector<std::string> keys;  // from the main menu to the race
    } cases[] = {
        {"rabbithill", {"Return", "Down", "Return"}},
        // The New Race screen's track row, one track along, then Start.
        {"oval", {"Return", "Down", "Down", "Left", "Up", "Return"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.track);
        GameFolders g = game_folders((std::string("startgateaway") + c.track).c_str());
        RunningProcess p{-1, "", ""};
        ProcessEnder ender{&p};
        // --debug: the log names the track each session loads.
        std::string id = start_recorded_game(g, &p, true);
        ASSERT_FALSE(id.empty()) << test_read_file(g.log);
        std::vector<std::string> keys = {"key", "--window", id, "--delay", "200"};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        xdo_out(keys);
        ASSERT_TRUE(wait_for_text(g.log, "texture memory used", 60)) << test_read_file(g.log);
        ASSERT_TRUE(wait_for_text(g.log, std::string("Loading '@") + c.track + "'", 1)) << test_read_file(g.log);
        xdo_out({"keydown", "--window", id, "x"});
        xdo_out({"key", "--window", id, "Tab"});
        const int last = 21 * FPS;
        for (int i = 0; i < 2400 && file_size(p.out_path) < (size_t)last * FRAME_BYTES; i++)
            usleep(50000);
        xdo_out({"keyup", "--window", id, "x"});
        ASSERT_EQ(kill(p.pid, SIGTERM), 0);
        EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);

        std::string video = test_read_file(p.out_path);
        ASSERT_GE(video.size() / FRAME_BYTES, (size_t)last);
        auto frame = [&](int k) { return (const uint8_t *)video.data() + (size_t)k * FRAME_BYTES + 15; };
        // The ground under and ahead of the bike, below the horizon and above the HUD.
        const int x0 = W / 8, x1 = W * 7 / 8, y0 = H / 2, y1 = H * 3 / 4;
        double held = mean_difference(frame(9 * FPS), frame(9 * FPS + FPS / 2), x0, y0, x1, y1);
        double away = mean_difference(frame(last - 1 - FPS / 2), frame(last - 1), x0, y0, x1, y1);
        std::string png = test_build_dir() + "/start_gate_away_" + c.track + ".png";
        EXPECT_EQ(img_write_png_rgb(png.c_str(), frame(last - 1), W, H), 1);
        std::printf("%s: ground change over half a second, held %.1f, 20 s in %.1f\n", c.track, held, away);
        EXPECT_LT(held, 4.0) << "the player's view moved while it waited at the gate";
        EXPECT_GT(away, 3 * held + 4.0) << "20 s into the race the player is not riding: " << png;
    }
}

namespace {

// What the held-and-away test needs of Rabbit Hill, read as the game loads it.
struct ChuteFacts {
    float extent = 0, min_height = 0;
    int gates = 0;
    float gate[3] = {}, gate_angle = 0;  // the player's start gate
    Checkpoint first = {};               // the first lap's first timing gate
};

ChuteFacts chute_facts(int player_gate)
{
    ChuteFacts f;
    int loaded = with_sample_track("rabbithill", "startgatefacts", [&] {
        f.extent = terrain->extent;
        f.min_height = terrain->min_height;
        f.gates = start_gate_count;
        if (start_gate_count > 0) {
            int g = player_gate % start_gate_count;
            std::memcpy(f.gate, start_gates[g], sizeof f.gate);
            f.gate_angle = start_gate_angle[g];
        }
        int c = lines_gate_checkpoint(0);
        if (c >= 0)
            f.first = checkpoints[c];
    });
    EXPECT_EQ(loaded, 1) << "Rabbit Hill does not load";
    return f;
}

// Frame positions of one recorded row, a frame per race tick.
std::vector<std::array<float, 3>> replay_row(const std::string &home, int row, const ChuteFacts &f, DemoClock *clock,
                                             int *riders)
{
    std::vector<std::array<float, 3>> out;
    setenv("QL_HOME", test_data_dir().c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    fs_reset_for_test();
    const char *dirs[] = {"oval", "rabbithill"};
    if (demo_play_open(DEMO_DEFAULT_NAME, dirs, 2, clock) != 1) {
        ADD_FAILURE() << "the recording does not open";
        return out;
    }
    *riders = demo_play_riders;
    std::vector<PackedRiderState> frame((size_t)demo_play_riders);
    std::vector<int> ok((size_t)demo_play_riders);
    BikeStateScale scale{f.extent, f.min_height, 1.0f, 1.0f};
    while (row < demo_play_riders && demo_play_read_frame(frame.data(), demo_play_riders, ok.data()) > 0 &&
           ok[(size_t)row]) {
        BikeStateValues v{};
        bikestate_decode(&v, frame[(size_t)row].bytes, demo_play_version, &scale);
        out.push_back({v.frame_pos[0], v.frame_pos[1], v.frame_pos[2]});
    }
    demo_play_close();
    return out;
}

// The timing gate's own test (on the frame here, a little behind the front wheel).
bool inside_checkpoint(const Checkpoint &c, const std::array<float, 3> &p)
{
    float dx = p[0] - c.point[0], dz = p[2] - c.point[2];
    return dx * dx + dz * dz <= c.radius * c.radius && dx * c.direction[0] + dz * c.direction[2] >= 0;
}

}  // namespace

// The player's road to a race: New Race with the default grid on Rabbit Hill (the player
// on gate 20 beside five robots), recorded; the throttle key held from the race's first
// second, the Left key held for a second while rolling up to the gates, then let go. The
// recording, read with the game's replay reader, shows the player held behind the gate
// line until the drop and through the first timing gate soon after it. Two frames are
// kept in the build folder: the rider's eye in the chute ("start_gate_chute_eye.png")
// and the chase camera behind it ("start_gate_chute_chase.png").
TEST(StartGateView, SteeredWhileRollingUpHeldThenAway)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    const int player_gate = 20;
    ChuteFacts facts = chute_facts(player_gate);
    ASSERT_GT(facts.gates, 0);
    ASSERT_GT(facts.first.radius, 0.0f);

    GameFolders g = game_folders("startgatesteer");
    RunningProcess p{-1, "", ""};
    ProcessEnder ender{&p};
    std::string id = start_recorded_game(g, &p, true);
    ASSERT_FALSE(id.empty()) << test_read_file(g.log);
    // New Race; Record Demo on (three rows down), back up to Start.
    xdo_out({"key", "--window", id, "--delay", "200", "Return", "Down", "Down", "Down", "Right", "Up", "Up",
             "Return"});
    ASSERT_TRUE(wait_for_text(g.log, "texture memory used", 60)) << test_read_file(g.log);
    ASSERT_TRUE(wait_for_text(g.log, "Loading '@rabbithill'", 1)) << test_read_file(g.log);
    xdo_out({"keydown", "--window", id, "x"});
    auto wait_seconds = [&](double s) {
        for (int i = 0; i < 2400 && file_size(p.out_path) < (size_t)(s * FPS) * FRAME_BYTES; i++)
            usleep(20000);
    };
    wait_seconds(1.0);
    xdo_out({"keydown", "--window", id, "Left"});
    wait_seconds(2.0);
    xdo_out({"keyup", "--window", id, "Left"});
    // The on-bike view until 10 s, then the chase camera.
    wait_seconds(10.0);
    xdo_out({"key", "--window", id, "Tab"});
    const int last = 21 * FPS;
    wait_seconds(last / (double)FPS);
    xdo_out({"keyup", "--window", id, "x"});
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);

    std::string video = test_read_file(p.out_path);
    ASSERT_GE(video.size() / FRAME_BYTES, (size_t)last);
    auto frame = [&](int k) { return (const uint8_t *)video.data() + (size_t)k * FRAME_BYTES + 15; };
    std::string eye = test_build_dir() + "/start_gate_chute_eye.png";
    std::string chase = test_build_dir() + "/start_gate_chute_chase.png";
    EXPECT_EQ(img_write_png_rgb(eye.c_str(), frame(9 * FPS), W, H), 1);
    EXPECT_EQ(img_write_png_rgb(chase.c_str(), frame(12 * FPS), W, H), 1);
    // The raised gates stand across the rider's view, and the chute's from behind.
    EXPECT_GT(count_in(frame(9 * FPS), 0, H / 4, W, H, gate_yellow), 300) << eye;
    EXPECT_GT(count_in(frame(12 * FPS), 0, H / 4, W, H, gate_yellow), 300) << chase;

    // The recording: the robots at gates 18, 19, 21, 22 and 23 and the player, in slot order.
    DemoClock clock{};
    int riders = 0;
    std::vector<std::array<float, 3>> pos = replay_row(g.home, 2, facts, &clock, &riders);
    EXPECT_EQ(riders, 6);
    int drop = clock.start_tick;
    ASSERT_GT(drop, 0);
    ASSERT_GT(pos.size(), (size_t)drop + 128) << "the recording goes past the drop";
    float s = -std::sin(facts.gate_angle), c = -std::cos(facts.gate_angle);
    auto ahead = [&](const std::array<float, 3> &q) {
        return (q[0] - facts.gate[0]) * s + (q[2] - facts.gate[2]) * c;
    };
    float start_ahead = ahead(pos[0]), most = -1e9f;
    for (int k = 0; k <= drop; k++) {
        most = std::fmax(most, ahead(pos[(size_t)k]));
        ASSERT_FALSE(inside_checkpoint(facts.first, pos[(size_t)k])) << "through the first timing gate at tick " << k
                                                                      << ", before the drop at " << drop;
    }
    std::printf("gate line: %.1f ft at the start, %.1f ft at most before the drop (tick %d)\n", start_ahead, most,
                drop);
    EXPECT_GT(most, start_ahead + 3.0f) << "the player rolled up from its row";
    EXPECT_LT(most, 0.0f) << "the player's frame came past the line of the gate points before the drop";
    // Away: the frame crosses the line of the first timing gate within a few seconds. Its
    // circle is not asked for: with the steering let go the bike runs on as it points.
    auto along = [&](const std::array<float, 3> &q) {
        return (q[0] - facts.first.point[0]) * facts.first.direction[0] +
               (q[2] - facts.first.point[2]) * facts.first.direction[2];
    };
    ASSERT_LT(along(pos[(size_t)drop]), 0.0f);
    int through = -1;
    for (size_t k = (size_t)drop; k < pos.size() && through < 0; k++)
        if (along(pos[k]) >= 0)
            through = (int)k;
    ASSERT_GE(through, 0) << "never up to the first timing gate after the drop";
    const std::array<float, 3> &q = pos[(size_t)through];
    std::printf("first timing gate's line %.2f s after the drop, %.1f ft from its point (radius %.1f)\n",
                (through - drop) / 128.0, std::hypot(q[0] - facts.first.point[0], q[2] - facts.first.point[2]),
                facts.first.radius);
    EXPECT_LT(through - drop, 5 * 128) << "slow away from the gate";
}
