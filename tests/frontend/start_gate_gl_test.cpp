// A New Race from the menu of the real game on Rabbit Hill, the throttle key held from
// the start: seen from the chase camera, the player has ridden up from its row to the
// raised gate and waits against it (the default grid's first row is empty). The frame is kept in the build folder ("start_gate_held.png") for a
// person to look at.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "assets/img.h"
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

}  // namespace

TEST(StartGateView, PlayerHeldAtTheRaisedGate)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    GameFolders g = game_folders("startgateview");
    test_write_file(g.home + "/Quellix/config", "video_mode=Windowed\nxres=320\nyres=240\n");
    // A locked frame rate: every recorded frame is 1/16 s of race.
    RunningProcess p = start_process({test_build_dir() + "/quellix", "--nosound", "--lock-fps", std::to_string(FPS),
                                      "--record-video"},
                                     g.env_with_build_data(), g.root);
    ASSERT_GT(p.pid, 0);
    std::string id = xdo_window_id();
    ASSERT_FALSE(id.empty()) << test_read_file(g.log);
    ASSERT_TRUE(wait_for_text(g.log, "GL_VERSION: ", 60)) << test_read_file(g.log);
    usleep(1000000);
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
        test_write_file(g.home + "/Quellix/config", "video_mode=Windowed\nxres=320\nyres=240\n");
        // --debug: the log names the track each session loads.
        RunningProcess p = start_process({test_build_dir() + "/quellix", "--nosound", "--debug", "--lock-fps",
                                          std::to_string(FPS), "--record-video"},
                                         g.env_with_build_data(), g.root);
        ASSERT_GT(p.pid, 0);
        ProcessEnder ender{&p};
        std::string id = xdo_window_id();
        ASSERT_FALSE(id.empty()) << test_read_file(g.log);
        ASSERT_TRUE(wait_for_text(g.log, "GL_VERSION: ", 60)) << test_read_file(g.log);
        usleep(1000000);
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
