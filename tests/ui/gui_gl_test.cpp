// Widgets on a real GL context: a highlighted button and a half-full slider in a
// 4:3 frame, read back and compared with the rectangles the draws stored; a text
// field with a long text in the game's font, kept as a PNG in the build folder.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "assets/font.h"
#include "assets/fs.h"
#include "assets/img.h"
#include "ui/gui.h"
#include "platform/kobl_window.h"
#include "tests/support/gl_readback.h"
#include "tests/support/paths.h"

namespace {

const int W = 256, H = 192;
const float HW = 2.0f / 3.0f, HH = 0.5f;  // the plane at depth 1

class GuiGl : public ::testing::Test {
protected:
    KoblWindow *window = nullptr;
    std::vector<uint8_t> rgb;
    void SetUp() override
    {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
        window = kobl_open_gl_window("gui test", W, H, KOBL_WINDOW_FIXED | 24, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        if (window)
            kobl_close_gl_window(window);
    }
    void begin(float grey = 0.0f)
    {
        ASSERT_NE(kobl_gl_begin_frame(window), nullptr);
        glViewport(0, 0, W, H);
        glClearColor(grey, grey, grey, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-HW / 2, HW / 2, -HH / 2, HH / 2, 0.5, 10.0);  // half extents HW, HH at depth 1
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gui_view = GuiView{HW, HH, W, H};
    }
    void end()
    {
        rgb = test_read_back(W, H);
        kobl_gl_end_frame(window);
    }
    // Red channel at window pixel (x, y), y down.
    int red(int x, int y) const { return rgb[((size_t)(H - 1 - y) * W + x) * 3]; }
};

} // namespace

TEST_F(GuiGl, ButtonAndSliderLandInTheirRectangles)
{
    begin();

    MenuButton button{"", GUI_NO_RECT};
    NumberOption slider{"", 5.0, 1.0, 0.0, 10.0, GUI_NO_RECT, 0, 0};
    GuiPen pen;
    GuiScale scale;
    gui_begin_2d(12.0f, 0.0f, 0.0f, &pen, &scale);  // 16 pixels per unit
    EXPECT_FLOAT_EQ(scale.sx, 16.0f);
    gui_translate(&pen, &scale, 2.0f, -3.0f);
    gui_button_draw(&button, 1, &pen, &scale, 6.0f, 0.5f);
    gui_translate(&pen, &scale, 0.0f, -3.0f);
    gui_slider_draw(&slider, 0, &pen, &scale, 10.0f, 0.0f, 0.4f);
    gui_end_2d();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[12], 0.0f);

    end();

    const PixelRect &b = button.rect;
    EXPECT_EQ(b.x0, 32);
    EXPECT_EQ(b.y0, 32);
    EXPECT_EQ(b.x1, 128);
    EXPECT_EQ(b.y1, 48);
    // Inside: the highlight box once (0.9 at alpha 0.8); the border twice; beyond it, nothing.
    EXPECT_NEAR(red((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2), 184, 4);
    EXPECT_NEAR(red(b.x0 + 2, b.y0 + 2), 184, 4);
    EXPECT_NEAR(red(b.x1 + 1, (b.y0 + b.y1) / 2), 220, 4);
    EXPECT_NEAR(red(b.x0 - 1, b.y0 - 1), 220, 4);
    EXPECT_EQ(red(b.x1 + 3, (b.y0 + b.y1) / 2), 0);
    EXPECT_EQ(red(b.x0, b.y1 + 3), 0);

    const PixelRect &s = slider.rect;
    EXPECT_EQ(s.x0, 32);
    EXPECT_EQ(s.y0, 80);
    EXPECT_EQ(s.x1, 192);
    EXPECT_EQ(s.y1, 96);
    EXPECT_EQ(slider.bar_x0, 98);
    EXPECT_EQ(slider.bar_x1, s.x1);
    // The filled half of the bar ends at 32 + (4.125 + 5.875 / 2) * 16 = 145.
    int y = (s.y0 + s.y1) / 2;
    EXPECT_NEAR(red(slider.bar_x0 + 4, y), 190, 4);
    EXPECT_NEAR(red(143, y), 190, 4);
    EXPECT_NEAR(red(147, y), 32, 4);
    EXPECT_NEAR(red(slider.bar_x1 - 4, y), 32, 4);
    EXPECT_EQ(red(slider.bar_x0 - 4, y), 0);  // the value box: black at a quarter over black
    EXPECT_EQ(red(s.x1 + 4, y), 0);
}

TEST_F(GuiGl, CaretOnlyInTheHighlightedFieldAndTheLeftFrame)
{
    // Widths without a font texture: every character half a unit, no glyphs drawn.
    Font saved = main_font;
    for (float &a : main_font.advance)
        a = 0.5f;
    main_font.texture = 0;
    char buf[9] = "ab";
    TextOption field{"", 8, buf, 1, 1, GUI_NO_RECT};
    for (int highlighted = 0; highlighted < 2; highlighted++) {
        begin();
        GuiPen pen;
        GuiScale scale;
        gui_begin_2d(12.0f, 2.0f, -3.0f, &pen, &scale);
        gui_textfield_draw(&field, highlighted, &pen, &scale, 12.0f, 0.0f, 0.5f);
        gui_end_2d();
        gui_begin_2d_left(12.0f);
        gui_fill_rect(GuiColor{1, 1, 1, 1}, 0.0f, 0.0f, 1.0f, 1.0f);
        gui_end_2d();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        end();
        EXPECT_EQ(field.rect.x0, 32);
        EXPECT_EQ(field.rect.x1, 224);
        // The box starts at 32 + 6.125 * 16 = 130; the caret covers the character at 1.
        int y = (field.rect.y0 + field.rect.y1) / 2;
        int box = highlighted ? 184 : 32;
        EXPECT_NEAR(red(135, y), box, 4) << highlighted;
        EXPECT_NEAR(red(142, y), highlighted ? 128 : box, 4) << highlighted;
        EXPECT_NEAR(red(150, y), box, 4) << highlighted;
        // The left frame's top line is the window's top 16 pixels.
        EXPECT_EQ(red(8, 8), 255);
        EXPECT_EQ(red(20, 8), 0);
        EXPECT_EQ(red(8, 20), 0);
    }
    main_font = saved;
}

// A name longer than its box: the part around the caret is drawn inside the box and
// nothing of it beyond, over a mid-grey backdrop where the black text would show.
TEST_F(GuiGl, ALongTextStaysInsideItsFieldsBox)
{
    setenv("QL_HOME", test_data_dir().c_str(), 1);
    setenv("XDG_DATA_HOME", test_temp_dir("guigl").c_str(), 1);
    fs_reset_for_test();
    Font saved = main_font;
    font_init();
    ASSERT_NE(main_font.texture, 0);
    char buf[64] = "Rider With A Much Too Long Name";
    TextOption field{"Name", 63, buf, 31, 1, GUI_NO_RECT};
    begin(0.5f);
    GuiPen pen;
    GuiScale scale;
    gui_begin_2d(12.0f, 0.5f, -2.0f, &pen, &scale);
    gui_textfield_draw(&field, 1, &pen, &scale, 10.0f, 0.0f, 0.33f);
    gui_end_2d();
    end();
    EXPECT_EQ(img_write_png_rgb((test_build_dir() + "/gui_long_field.png").c_str(), rgb.data(), W, H), 1);
    // The box runs to the widget's right edge: text inside it, the backdrop beyond.
    int dark_inside = 0, off_backdrop = 0;
    for (int y = field.rect.y0 + 2; y < field.rect.y1 - 2; y++) {
        for (int x = field.rect.x1 - 40; x < field.rect.x1 - 2; x++)
            dark_inside += red(x, y) < 100;
        for (int x = field.rect.x1 + 4; x < W; x++)
            off_backdrop += std::abs(red(x, y) - 128) > 6;
    }
    EXPECT_GT(dark_inside, 20) << "no text at the caret's end of the box";
    EXPECT_EQ(off_backdrop, 0) << "the text runs past its box";
    font_free(&main_font);
    main_font = saved;
    fs_reset_for_test();
}
