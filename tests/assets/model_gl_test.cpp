// Models on a real GL context: a square model drawn from its display list, with vertex arrays
// and in immediate mode gives the same pixels; the wire pass outlines it.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/img.h"
#include "assets/tex.h"
#include "assets/model.h"
#include "platform/kobl_window.h"
#include "tests/support/gl_readback.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"

namespace {

const int W = 64, H = 64;

// A square from (-0.5, -0.5) to (0.5, 0.5) in the z = 0 plane, facing +z, of two triangles,
// then a skinned copy of it in a KM2 file.
const char *SQUARE = "KM1\n32 1 1 1 1 4 2\n"
                     "-0.5 -0.5 0  0 0 1  0 0\n 0.5 -0.5 0  0 0 1  1 0\n"
                     " 0.5  0.5 0  0 0 1  1 1\n-0.5  0.5 0  0 0 1  0 1\n"
                     "0 1 2\n0 2 3\n";

class ModelGl : public ::testing::Test {
protected:
    KoblWindow *window = nullptr;
    void SetUp() override
    {
        std::string root = test_temp_dir("modelgl");
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        ASSERT_TRUE(test_write_file(root + "/data/square.km", SQUARE));
        fs_reset_for_test();
        window = kobl_open_gl_window("model test", W, H, KOBL_WINDOW_FIXED | 24, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        model_set_backend(&model_backend_gl);
    }
    void TearDown() override
    {
        model_free_all();
        no_vertex_arrays = 0;
        use_shaders = 0;
        texture_unit_count = 1;
        if (window)
            kobl_close_gl_window(window);
        fs_reset_for_test();
    }
};

// Draws the model in orange over blue, the square filling the middle half of the window.
std::vector<uint8_t> draw(Mesh *model, void (*how)(Mesh *))
{
    glViewport(0, 0, W, H);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glColor4f(1.0f, 0.5f, 0.0f, 1.0f);
    how(model);
    return test_read_back(W, H);
}

int orange(const std::vector<uint8_t> &rgb, int x, int y)
{
    const uint8_t *p = &rgb[((size_t)y * W + x) * 3];
    return p[0] > 240 && p[1] > 100 && p[1] < 160 && p[2] < 16;
}

TEST_F(ModelGl, ListArraysAndImmediateModeDrawTheSameSquare)
{
    ASSERT_NE(kobl_gl_begin_frame(window), nullptr);
    Mesh *m = model_load("@square.km");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->display_list, 0u);
    static const float at[3] = {0, 0, 0};
    auto by_list = draw(m, [](Mesh *model) { model_draw(model, NULL, at, NULL); });
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // Inside the square orange, outside blue.
    int inside = 0, outside = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            bool in = x >= 17 && x < 47 && y >= 17 && y < 47;
            bool out = x < 15 || x >= 49 || y < 15 || y >= 49;
            if (in)
                inside += orange(by_list, x, y);
            if (out)
                outside += orange(by_list, x, y);
        }
    EXPECT_EQ(inside, 30 * 30);
    EXPECT_EQ(outside, 0);

    uint32_t list = m->display_list;
    m->display_list = 0; // the per-draw roads
    auto by_arrays = draw(m, [](Mesh *model) { model_draw(model, NULL, at, NULL); });
    no_vertex_arrays = 1;
    auto by_immediate = draw(m, [](Mesh *model) { model_draw(model, NULL, at, NULL); });
    // Tangents on unit 1 leave the picture alone, and unit 0 active.
    use_shaders = 1;
    texture_unit_count = 2;
    auto tangents_immediate = draw(m, [](Mesh *model) { model_draw(model, NULL, at, NULL); });
    no_vertex_arrays = 0;
    auto tangents_arrays = draw(m, [](Mesh *model) { model_draw(model, NULL, at, NULL); });
    use_shaders = 0;
    texture_unit_count = 1;
    GLint client_unit = 0;
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &client_unit);
    EXPECT_EQ(client_unit, GL_TEXTURE0);
    m->display_list = list;
    EXPECT_EQ(by_arrays, by_list);
    EXPECT_EQ(by_immediate, by_list);
    EXPECT_EQ(tangents_immediate, by_list);
    EXPECT_EQ(tangents_arrays, by_list);

    // The wire outline leaves the middle blue and marks the edge.
    auto wire = draw(m, [](Mesh *model) { model_draw_wire(model); });
    EXPECT_FALSE(orange(wire, 24, 40));
    int edge = 0;
    for (int y = 20; y < 44; y++)
        edge += orange(wire, 16, y) || orange(wire, 15, y) || orange(wire, 17, y);
    EXPECT_GE(edge, 20);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    kobl_gl_end_frame(window);
}

} // namespace

// The start gate of the game data, textured and raised, seen from where a rider waits
// behind it; the picture goes to <build>/startgate_gl_test.png.
TEST(ModelGlData, StartGateShowsItsYellowPanel)
{
    std::string root = test_temp_dir("gatgl");
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    setenv("QL_HOME", test_data_dir().c_str(), 1);
    fs_reset_for_test();
    const int GW = 160, GH = 120;
    KoblWindow *window = kobl_open_gl_window("gate test", GW, GH, KOBL_WINDOW_FIXED | 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    model_set_backend(&model_backend_gl);
    tex_set_backend(&tex_backend_gl);
    ASSERT_NE(kobl_gl_begin_frame(window), nullptr);
    Mesh *gate = model_load("@startgate.km");
    ASSERT_NE(gate, nullptr) << "no @startgate.km in " << test_data_dir();
    int32_t tex = tex_load("@startgate.ppm");
    ASSERT_NE(tex, 0);
    glViewport(0, 0, GW, GH);
    glClearColor(0.3f, 0.5f, 0.9f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE); // faces wound counter-clockwise from outside
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.2, 0.2, -0.15, 0.15, 0.25, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Eye 5 ft in front of the pivot and 2 ft above it, looking 20 degrees down at the
    // gate; the gate, modelled as it lies after the drop (flat, reaching along +z), raised
    // by 3 pi / 16 as the race raises it before the drop.
    glRotatef(20.0f, 1, 0, 0);
    glTranslatef(0, -2.0f, -5.0f);
    glRotatef(-3.0f * 180.0f / 16.0f, 1, 0, 0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    static const float at[3] = {0, 0, 0};
    model_draw(gate, NULL, at, NULL);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    std::vector<uint8_t> rgb((size_t)GW * GH * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GW, GH, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::string png = test_build_dir() + "/startgate_gl_test.png";
    EXPECT_EQ(img_write_png_rgb(png.c_str(), rgb.data(), GW, GH), 1);
    kobl_gl_end_frame(window);
    // The yellow panel with its white number field across the middle of the picture, sky
    // above it.
    int yellow = 0, white = 0;
    for (int y = GH / 3; y < GH * 2 / 3; y++)
        for (int x = GW / 3; x < GW * 2 / 3; x++) {
            const uint8_t *p = &rgb[((size_t)y * GW + x) * 3];
            yellow += p[0] > 180 && p[1] > 140 && p[2] < 80;
            white += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    EXPECT_GT(yellow, GW * GH / 9 / 6);
    EXPECT_GT(yellow + white, GW * GH / 9 / 3);
    const uint8_t *sky = &rgb[((size_t)(GH - 2) * GW + 2) * 3];
    EXPECT_LT(sky[0], 100);
    EXPECT_GT(sky[2], 200);
    model_free_all();
    tex_free_all();
    tex_set_backend(NULL);
    kobl_close_gl_window(window);
    fs_reset_for_test();
}
