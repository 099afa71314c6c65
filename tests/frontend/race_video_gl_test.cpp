// The game on the sample track with --record-video: a session starts at start-up,
// fixed steps run the race, and standard output carries P6 frames of the window's
// size, one per drawn frame. The last frame is kept as a PNG in the build folder.
#include "assets/img.h"
#include "tests/support/game_process.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Frame {
    int width, height;
    size_t offset;  // of the pixels in the stream
};

// Splits the stream into frames; false at the first malformed header.
bool split_frames(const std::string &s, std::vector<Frame> *frames, size_t *tail)
{
    size_t at = 0;
    while (at < s.size()) {
        int w = 0, h = 0, max = 0, n = 0;
        if (std::sscanf(s.c_str() + at, "P6\n%d %d\n%d\n%n", &w, &h, &max, &n) != 3 || max != 255 || w <= 0 ||
            h <= 0)
            return false;
        size_t bytes = (size_t)w * h * 3;
        if (at + n + bytes > s.size()) {
            *tail = s.size() - at;  // the frame being written when the game stopped
            return true;
        }
        frames->push_back(Frame{w, h, at + n});
        at += n + bytes;
    }
    *tail = 0;
    return true;
}

} // namespace

TEST(RaceVideo, SampleTrackRecordsFramesOfTheWindowSize)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    GameFolders g = game_folders("racevideo");
    // A small window keeps the stream short.
    test_write_file(g.home + "/Quellix/config", "video_mode=Windowed\nxres=320\nyres=240\n");
    std::vector<std::string> env = g.env_with_build_data();

    RunningProcess p = start_process({test_build_dir() + "/quellix", "--track", "rabbithill", "--nosound",
                                      "--lock-fps", "32", "--record-video"},
                                     env, g.root);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(wait_for_text(g.log, "texture memory used", 60)) << test_read_file(g.log);
    // Twelve frames of the race, however slowly a loaded machine draws them.
    const size_t frame_bytes = std::strlen("P6\n320 240\n255\n") + 320 * 240 * 3;
    for (int i = 0; i < 600 && std::filesystem::file_size(p.out_path) < 12 * frame_bytes; i++)
        usleep(100000);
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);

    std::string log = test_read_file(g.log);
    // The start-up session's status frames, in order.
    const char *road[] = {"Resetting...", "Cleaning up...", "Loading track...", "Analyzing lines...",
                          "Loading bikes...", "texture memory used", "Frame loop done"};
    size_t at = 0;
    for (const char *step : road) {
        size_t found = log.find(step, at);
        EXPECT_NE(found, std::string::npos) << step << "\n" << log;
        if (found != std::string::npos)
            at = found;
    }

    std::string video = test_read_file(p.out_path);
    std::vector<Frame> frames;
    size_t tail = 0;
    ASSERT_TRUE(split_frames(video, &frames, &tail)) << "not a stream of P6 frames";
    ASSERT_GE(frames.size(), 8u) << video.size() << " bytes";
    for (const Frame &f : frames) {
        EXPECT_EQ(f.width, 320);
        EXPECT_EQ(f.height, 240);
    }
    const Frame &last = frames.back();
    std::string png = test_build_dir() + "/race_video_last_frame.png";
    EXPECT_EQ(img_write_png_rgb(png.c_str(), (const uint8_t *)video.data() + last.offset, last.width, last.height),
              1);
}
