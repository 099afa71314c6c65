// Text on a real GL context: the generated "@font.png" is loaded by font_init, drawn with
// text_draw and read back. The frame is also written to <build>/font_gl_test.png.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "assets/font.h"
#include "assets/fs.h"
#include "assets/img.h"
#include "assets/tex.h"
#include "platform/kobl_window.h"
#include "tests/support/paths.h"

namespace {

const int W = 320, H = 64;
const float SCALE = 32.0f, X0 = 8.0f, Y0 = 16.0f; // pixels per line height; baseline origin

class FontGl : public ::testing::Test {
protected:
    KoblWindow *window = nullptr;
    void SetUp() override
    {
        std::string root = test_temp_dir("fontgl");
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", test_data_dir().c_str(), 1);
        fs_reset_for_test();
        window = kobl_open_gl_window("font test", W, H, KOBL_WINDOW_FIXED | 24, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        tex_set_backend(&tex_backend_gl);
    }
    void TearDown() override
    {
        font_free(&main_font);
        font_free(&numbers_font);
        font_free(&numbers_condensed_font);
        if (window)
            kobl_close_gl_window(window);
        fs_reset_for_test();
    }
};

// Reads the back buffer as RGB rows from the bottom, as screenshots do.
std::vector<uint8_t> read_back()
{
    std::vector<uint8_t> rgb((size_t)W * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// Lit pixels (red above 128) in the window columns [x0, x1) and all rows.
int lit(const std::vector<uint8_t> &rgb, int x0, int x1, int y0 = 0, int y1 = H)
{
    int n = 0;
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < H; y++)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < W; x++)
            n += rgb[((size_t)y * W + x) * 3] > 128;
    return n;
}

TEST_F(FontGl, DrawsQuellixAndDigitsFromTheGeneratedFont)
{
    font_init();
    ASSERT_NE(main_font.texture, 0) << "no @font.png in " << test_data_dir();
    EXPECT_EQ(main_font.pixels, nullptr); // freed after the upload
    EXPECT_NE(numbers_font.pixels, nullptr);
    EXPECT_NE(numbers_condensed_font.pixels, nullptr);

    ASSERT_NE(kobl_gl_begin_frame(window), nullptr);
    glViewport(0, 0, W, H);
    glClearColor(0.1f, 0.1f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, 0, H, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(X0, Y0, 0);
    glScalef(SCALE, SCALE, 1);
    const char *text = "Quellix 0123";
    text_draw(text);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    std::vector<uint8_t> rgb = read_back();
    std::string png = test_build_dir() + "/font_gl_test.png";
    EXPECT_EQ(img_write_png_rgb(png.c_str(), rgb.data(), W, H), 1);
    kobl_gl_end_frame(window);

    // Every character but the blank has ink inside its own quad; the blank has none; nothing
    // lies outside the line.
    float pen = 0.0f;
    for (const char *c = text; *c; c++) {
        float adv = main_font.advance[(unsigned char)*c];
        int x0 = (int)(X0 + pen * SCALE) + 1, x1 = (int)(X0 + (pen + adv) * SCALE) - 1;
        if (*c == ' ')
            EXPECT_EQ(lit(rgb, x0 + 2, x1 - 2), 0);
        else
            EXPECT_GT(lit(rgb, x0, x1, (int)Y0 - 8, (int)(Y0 + SCALE)), 8) << *c;
        pen += adv;
    }
    int right = (int)(X0 + text_width(text) * SCALE);
    EXPECT_EQ(lit(rgb, right + 2, W), 0);
    EXPECT_EQ(lit(rgb, 0, W, (int)(Y0 + SCALE) + 1, H), 0);
    int total = lit(rgb, 0, W);
    EXPECT_GT(total, 400);
    EXPECT_LT(total, W * H / 3);
}

TEST_F(FontGl, UploadsEveryLevelThroughOpenGL)
{
    ASSERT_NE(kobl_gl_begin_frame(window), nullptr);
    int32_t tex = tex_load("!@tach.png");
    ASSERT_NE(tex, 0);
    glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
    GLint w = 0, h = 0, w8 = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 8, GL_TEXTURE_WIDTH, &w8);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    EXPECT_EQ(w8, 1);
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, 0x812F); // clamp to edge
    glBindTexture(GL_TEXTURE_2D, 0);
    int32_t plate = tex_create_text("42", 128, 128);
    EXPECT_NE(plate, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    kobl_gl_end_frame(window);
    tex_free_all();
}

} // namespace
