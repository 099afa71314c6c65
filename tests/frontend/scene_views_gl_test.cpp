// The game draws the race: on the sample track with --record-video, a frame of
// each view (on-bike, chase, free camera, switched with Tab) shows sky at the top,
// textured ground below, the start gate and the rider. The frames are kept as PNGs
// in the build folder for a person to look at.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/img.h"
#include "tests/support/game_process.h"
#include "tests/support/paths.h"
#include "tests/support/xdo.h"

namespace {

const int W = 320, H = 240;
const size_t FRAME_BYTES = 15 + (size_t)W * H * 3;  // "P6\n320 240\n255\n" and the pixels

size_t file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (size_t)st.st_size : 0;
}

// One frame as RGB rows from the top.
struct Picture {
    std::vector<uint8_t> rgb;
    const uint8_t *at(int x, int y) const { return &rgb[((size_t)y * W + x) * 3]; }
};

bool frame_at(const std::string &video, size_t index, Picture *out)
{
    size_t at = index * FRAME_BYTES;
    if (at + FRAME_BYTES > video.size() || video.compare(at, 15, "P6\n320 240\n255\n") != 0)
        return false;
    const uint8_t *px = (const uint8_t *)video.data() + at + 15;
    out->rgb.resize((size_t)W * H * 3);
    for (int y = 0; y < H; y++)  // the stream holds the bottom row first
        std::copy(px + (size_t)(H - 1 - y) * W * 3, px + (size_t)(H - y) * W * 3, out->rgb.begin() + (size_t)y * W * 3);
    return true;
}

struct Stats {
    double r, g, b, luma_sd;
    int count;
};

Stats region(const Picture &p, int x0, int y0, int x1, int y1, bool (*keep)(const uint8_t *) = nullptr)
{
    double s[3] = {0, 0, 0}, l = 0, l2 = 0;
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const uint8_t *q = p.at(x, y);
            if (keep && !keep(q))
                continue;
            for (int k = 0; k < 3; k++)
                s[k] += q[k];
            double lum = 0.3 * q[0] + 0.59 * q[1] + 0.11 * q[2];
            l += lum;
            l2 += lum * lum;
            n++;
        }
    if (n == 0)
        return {0, 0, 0, 0, 0};
    double mean = l / n;
    return {s[0] / n, s[1] / n, s[2] / n, std::sqrt(std::fmax(l2 / n - mean * mean, 0)), n};
}

bool gate_yellow(const uint8_t *q) { return q[0] > 150 && q[1] > 120 && q[2] < 100; }
bool bike_blue(const uint8_t *q) { return q[2] > q[1] + 30 && q[2] > q[0] + 30 && q[2] > 120; }

void expect_sky_and_ground(const Picture &p, const char *view)
{
    Stats sky = region(p, 0, 0, W, H / 8);
    EXPECT_GT(sky.b, sky.r + 15) << view << ": the top is not sky";
    EXPECT_GT(sky.b, 120) << view;
    // The lower left: grass or dirt, with the texture's grain.
    Stats ground = region(p, 0, H * 6 / 10, W / 3, H * 9 / 10);
    EXPECT_GT(std::fmax(ground.g, ground.r), ground.b + 20) << view << ": no ground below";
    EXPECT_GT(ground.luma_sd, 3) << view << ": the ground is flat colour";
}

}  // namespace

TEST(SceneViews, OnBikeChaseAndFreeCameraFrames)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    GameFolders g = game_folders("sceneviews");
    test_write_file(g.home + "/Quellix/config", "video_mode=Windowed\nxres=320\nyres=240\n");
    std::vector<std::string> env = g.env_with_build_data();
    RunningProcess p = start_process({test_build_dir() + "/quellix", "--track", "rabbithill", "--nosound",
                                      "--lock-fps", "32", "--record-video"},
                                     env, g.root);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(wait_for_text(g.log, "texture memory used", 60)) << test_read_file(g.log);
    std::string id = xdo_window_id();
    ASSERT_FALSE(id.empty());
    // Frames are coming: the ground textures of the first frame are composed.
    for (int i = 0; i < 200 && file_size(p.out_path) < 4 * FRAME_BYTES; i++)
        usleep(50000);
    // The main menu is open at start: Esc closes it. Tab: on-bike -> chase -> free.
    xdo_out({"key", "--window", id, "Escape"});
    usleep(2000000);
    size_t marks[3];
    marks[0] = file_size(p.out_path) / FRAME_BYTES;
    xdo_out({"key", "--window", id, "Tab"});
    usleep(2000000);
    marks[1] = file_size(p.out_path) / FRAME_BYTES;
    xdo_out({"key", "--window", id, "Tab"});
    usleep(2000000);
    marks[2] = file_size(p.out_path) / FRAME_BYTES;
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);

    std::string video = test_read_file(p.out_path);
    const char *names[3] = {"on-bike", "chase", "free"};
    Picture views[3];
    for (int v = 0; v < 3; v++) {
        // A frame a little before the next key press, well inside the view.
        ASSERT_GE(marks[v], 3u) << names[v];
        ASSERT_TRUE(frame_at(video, marks[v] - 2, &views[v])) << names[v] << " frame " << marks[v];
        std::string png = test_build_dir() + "/scene_view_" + names[v] + ".png";
        // The writer takes rows bottom first, as the stream holds them.
        const uint8_t *raw = (const uint8_t *)video.data() + (marks[v] - 2) * FRAME_BYTES + 15;
        EXPECT_EQ(img_write_png_rgb(png.c_str(), raw, W, H), 1);
        expect_sky_and_ground(views[v], names[v]);
    }
    // On the bike: its front below the middle and the gate ahead across the track.
    EXPECT_GT(region(views[0], W / 3, H * 3 / 4, W * 2 / 3, H, bike_blue).count, 60);
    EXPECT_GT(region(views[0], 0, H / 2, W, H, gate_yellow).count, 500);
    // Chase: the rider on the bike in the middle of the picture.
    EXPECT_GT(region(views[1], W * 2 / 5, H / 3, W * 3 / 5, H * 4 / 5, bike_blue).count, 30);
    // Free camera above the rider, looking along +z at the gate.
    EXPECT_GT(region(views[2], 0, H / 2, W, H, gate_yellow).count, 500);
    // The views differ.
    EXPECT_NE(views[0].rgb, views[1].rgb);
    EXPECT_NE(views[1].rgb, views[2].rgb);
}
