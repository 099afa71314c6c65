// Text on a real GL context: the generated "@font.png" is loaded by font_init, drawn with
// text_draw and read back. The frame is also written to <build>/font_gl_test.png.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/font.h"
#include "assets/fs.h"
#include "assets/img.h"
#include "assets/mem.h"
#include "assets/tex.h"
#include "platform/kobl_window.h"
#include "tests/support/gl_readback.h"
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
    std::vector<uint8_t> rgb = test_read_back(W, H);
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

// One quad as OpenGL fed it back: its rectangle in line-height units, the colour and the
// texture coordinates of its top-left and bottom-right corners.
struct FedQuad {
    float x0, y0, x1, y1;
    float color[4];
    float top_left_st[2], bottom_right_st[2];
};

// Units to window pixels: x = (u + 4) * 16, y = (v + 2) * 16.
const float FB_SCALE = 16.0f, FB_X = 4.0f, FB_Y = 2.0f;

// Runs draw in feedback mode and returns the quads it drew, in order. A quad may come
// back as two triangles; each has three of its corners, so its bounds are the quad's.
std::vector<FedQuad> feedback(void (*draw)())
{
    std::vector<GLfloat> buf(1 << 16);
    glFeedbackBuffer((GLsizei)buf.size(), GL_3D_COLOR_TEXTURE, buf.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    GLint n = glRenderMode(GL_RENDER);
    EXPECT_GE(n, 0);
    std::vector<FedQuad> quads;
    const int per_vertex = 3 + 4 + 4;
    for (GLint i = 0; i < n;) {
        GLint token = (GLint)buf[(size_t)i++];
        if (token == GL_PASS_THROUGH_TOKEN) {
            i++;
            continue;
        }
        EXPECT_EQ(token, GL_POLYGON_TOKEN);
        if (token != GL_POLYGON_TOKEN)
            break;
        GLint count = (GLint)buf[(size_t)i++];
        FedQuad q;
        q.top_left_st[0] = q.top_left_st[1] = q.bottom_right_st[0] = q.bottom_right_st[1] = NAN;
        q.x0 = q.y0 = 1e9f;
        q.x1 = q.y1 = -1e9f;
        for (GLint v = 0; v < count; v++, i += per_vertex) {
            const GLfloat *p = &buf[(size_t)i];
            float x = p[0] / FB_SCALE - FB_X, y = p[1] / FB_SCALE - FB_Y;
            q.x0 = std::fmin(q.x0, x);
            q.x1 = std::fmax(q.x1, x);
            q.y0 = std::fmin(q.y0, y);
            q.y1 = std::fmax(q.y1, y);
            memcpy(q.color, p + 3, sizeof q.color);
        }
        // Texture coordinates by corner, now that the bounds are known.
        for (GLint v = 0; v < count; v++) {
            const GLfloat *p = &buf[(size_t)(i - (count - v) * per_vertex)];
            float x = p[0] / FB_SCALE - FB_X, y = p[1] / FB_SCALE - FB_Y;
            if (std::fabs(x - q.x0) < 1e-3f && std::fabs(y - q.y1) < 1e-3f)
                memcpy(q.top_left_st, p + 7, sizeof q.top_left_st);
            if (std::fabs(x - q.x1) < 1e-3f && std::fabs(y - q.y0) < 1e-3f)
                memcpy(q.bottom_right_st, p + 7, sizeof q.bottom_right_st);
        }
        FedQuad *last = quads.empty() ? nullptr : &quads.back();
        if (!last || std::fabs(last->x0 - q.x0) > 1e-3f || std::fabs(last->x1 - q.x1) > 1e-3f ||
            std::fabs(last->y0 - q.y0) > 1e-3f || std::fabs(last->y1 - q.y1) > 1e-3f ||
            memcmp(last->color, q.color, sizeof q.color) != 0) {
            quads.push_back(q);
        } else {
            // The quad's other triangle: take the corners the first one lacked.
            if (std::isnan(last->top_left_st[0]))
                memcpy(last->top_left_st, q.top_left_st, sizeof q.top_left_st);
            if (std::isnan(last->bottom_right_st[0]))
                memcpy(last->bottom_right_st, q.bottom_right_st, sizeof q.bottom_right_st);
        }
    }
    return quads;
}

TEST_F(FontGl, QuadsOfTheDrawingCalls)
{
    // A 32 x 8 font: magenta marks in row 0 at columns 8 and 20 give 'a' 0..8 (advance 1),
    // 'b' 8..20 (1.5) and '-' 20..32 (1.5, also the blank's advance).
    const int32_t fw = 32, fh = 8;
    uint8_t *px = (uint8_t *)mem_alloc(img_mip_chain_size(fw, fh, 4));
    for (int i = 0; i < fw * fh; i++) {
        const uint8_t grey[4] = {200, 200, 200, 255};
        memcpy(px + i * 4, grey, 4);
    }
    const uint8_t magenta[4] = {255, 0, 255, 255};
    for (int x : {0, 8, 20})
        memcpy(px + x * 4, magenta, 4);
    font_cut(&main_font, px, fw, fh, "ab-");
    ASSERT_NE(main_font.pixels, nullptr);

    ASSERT_NE(kobl_gl_begin_frame(window), nullptr);
    main_font.texture = tex_upload_flags(main_font.pixels, fw, fh, 4);
    ASSERT_NE(main_font.texture, 0);
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-FB_X, W / FB_SCALE - FB_X, -FB_Y, H / FB_SCALE - FB_Y, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    struct Want {
        float x0, x1, y0;
        float color[4];
    };
    const float s = 1.0f / 16.0f;
    const struct {
        const char *what;
        void (*draw)();
        std::vector<Want> quads;
    } cases[] = {
        {"second line one unit lower, from x = 0",
         [] { text_draw_color(1, 0.5f, 0.25f, 1, "ab\nb"); },
         {{0, 1, 0, {1, 0.5f, 0.25f, 1}}, {1, 2.5f, 0, {1, 0.5f, 0.25f, 1}}, {0, 1.5f, -1, {1, 0.5f, 0.25f, 1}}}},
        {"carriage return and blank", [] { text_draw("a\rb a"); },
         {{0, 1, 0, {1, 1, 1, 1}}, {0, 1.5f, 0, {1, 1, 1, 1}}, {3, 4, 0, {1, 1, 1, 1}}}},
        {"tab to 8 blanks", [] { text_draw("\ta"); }, {{12, 13, 0, {1, 1, 1, 1}}}},
        {"centred between 0 and 10, 4 wide", [] { text_draw_centered_color(1, 1, 1, 1, 0, 10, "ab-"); },
         {{3, 4, 0, {1, 1, 1, 1}}, {4, 5.5f, 0, {1, 1, 1, 1}}, {5.5f, 7, 0, {1, 1, 1, 1}}}},
        {"not in the font: an empty quad 2/3 wide", [] { text_draw("z"); },
         {{0, 2.0f / 3.0f, 0, {1, 1, 1, 1}}}},
        {"shadow first, shifted", [] { text_draw_shadow_color(1, 1, 1, 0.8f, "a"); },
         {{s, 1 + s, -s, {0, 0, 0, 0.4f}}, {0, 1, 0, {1, 1, 1, 0.8f}}}},
        {"right-aligned at 10", [] { text_draw_right_shadow(1, 1, 1, 1, 10, "ab"); },
         {{7.5f + s, 8.5f + s, -s, {0, 0, 0, 0.5f}},
          {8.5f + s, 10 + s, -s, {0, 0, 0, 0.5f}},
          {7.5f, 8.5f, 0, {1, 1, 1, 1}},
          {8.5f, 10, 0, {1, 1, 1, 1}}}},
        {"centred with shadow", [] { text_draw_centered_shadow(1, 1, 1, 1, 0, 10, "a"); },
         {{4.5f + s, 5.5f + s, -s, {0, 0, 0, 0.5f}}, {4.5f, 5.5f, 0, {1, 1, 1, 1}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FedQuad> got = feedback(c.draw);
        ASSERT_EQ(got.size(), c.quads.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_NEAR(got[i].x0, c.quads[i].x0, 1e-3f) << i;
            EXPECT_NEAR(got[i].x1, c.quads[i].x1, 1e-3f) << i;
            EXPECT_NEAR(got[i].y0, c.quads[i].y0, 1e-3f) << i;
            EXPECT_NEAR(got[i].y1, c.quads[i].y0 + 1, 1e-3f) << i;
            for (int k = 0; k < 4; k++)
                EXPECT_NEAR(got[i].color[k], c.quads[i].color[k], 1e-3f) << i;
        }
        // The caller's matrix is kept.
        GLfloat m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        for (int k = 0; k < 16; k++)
            EXPECT_EQ(m[k], (k % 5 == 0) ? 1.0f : 0.0f);
    }

    // Texture coordinates: u0 v0 at the top left, u1 v1 at the bottom right; all 0 for a
    // character the font lacks.
    std::vector<FedQuad> b = feedback([] { text_draw("b"); });
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NEAR(b[0].top_left_st[0], 8.0f / 32, 1e-4f);
    EXPECT_NEAR(b[0].top_left_st[1], 0.0f, 1e-4f);
    EXPECT_NEAR(b[0].bottom_right_st[0], 20.0f / 32, 1e-4f);
    EXPECT_NEAR(b[0].bottom_right_st[1], 1.0f, 1e-4f);
    std::vector<FedQuad> z = feedback([] { text_draw("z"); });
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0].top_left_st[0] + z[0].top_left_st[1] + z[0].bottom_right_st[0] + z[0].bottom_right_st[1], 0.0f);

    // Without the font's texture nothing is drawn.
    int32_t tex = main_font.texture;
    main_font.texture = 0;
    EXPECT_TRUE(feedback([] { text_draw("ab"); }).empty());
    main_font.texture = tex;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    kobl_gl_end_frame(window);
}

} // namespace
