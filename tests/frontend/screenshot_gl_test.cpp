// Screenshots from a real frame buffer: the numbering after existing files, the
// PNG's row order (top of the window first) and the notice.
#include "assets/fs.h"
#include "assets/img.h"
#include "assets/msg.h"
#include "frontend/main_routine.h"
#include "frontend/screenshot.h"
#include "platform/kobl_window.h"
#include "tests/support/game_process.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Paints a real window's frame in two colours, saves it twice before the frame ends, then reads
// the first file back and compares a pixel of its first and last rows.
std::string last_notice()
{
    // The newest line sits one slot before the head; adding MESSAGE_LINES - 1 keeps the index from
    // going negative when the head is 0.
    return message_ring[(message_head + MESSAGE_LINES - 1) % MESSAGE_LINES];
}

} // namespace

TEST(ScreenshotGl, NumberedFilesHoldTheFrame)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    std::string root = test_temp_dir("shot");
    setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
    setenv("QL_HOME", (root + "/data").c_str(), 1);
    test_write_file(root + "/data/screenshot007.png", "not read, only counted");
    fs_reset_for_test();

    KoblWindow *w = kobl_open_gl_window("shot", 64, 48, 24, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    FrameInfo *frame = nullptr;
    // The window may not give a frame at once, so messages are pumped between at most 100 tries.
    for (int i = 0; i < 100 && !frame; i++) {
        kobl_pump_messages(w);
        frame = kobl_gl_begin_frame(w);
    }
    ASSERT_NE(frame, nullptr);
    window_width = frame->width;
    window_height = frame->height;
    // Rows are packed without padding: at the default alignment of 4, a 63-pixel RGB row of 189
    // bytes would take 192.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Blue below, red in the top quarter of the window.
    glClearColor(0, 0, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // GL counts y from the bottom: at height 48 the red band starts at row 36 and is 12 rows high.
    glScissor(0, window_height * 3 / 4, window_width, window_height - window_height * 3 / 4);
    glClearColor(1, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    screenshot_save();
    EXPECT_EQ(last_notice(), "Saved \"screenshot008.png\"");
    screenshot_save();
    EXPECT_EQ(last_notice(), "Saved \"screenshot009.png\"");
    kobl_gl_end_frame(w);
    kobl_close_gl_window(w);

    EXPECT_TRUE(std::filesystem::exists(root + "/home/Quellix/screenshot009.png"));
    uint8_t *pixels = nullptr;
    int32_t pw = 0, ph = 0;
    ASSERT_TRUE(img_read_rgba("@screenshot008.png", &pixels, &pw, &ph));
    ASSERT_EQ(pw, window_width);
    ASSERT_EQ(ph, window_height);
    const uint8_t *top = pixels;
    // Four bytes a pixel: at 64 x 48 the last row starts at byte 47 * 64 * 4 = 12032.
    const uint8_t *bottom = pixels + (size_t)(ph - 1) * pw * 4;
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[2], 0);
    EXPECT_EQ(bottom[0], 0);
    EXPECT_EQ(bottom[2], 255);
    std::free(pixels);
}
