// The terrain mesh on a real GL context: a small field seen from above, drawn with
// its level-6 ground texture through vertex arrays, then untextured in immediate mode.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "assets/mem.h"
#include "platform/kobl_window.h"
#include "terrain/terrain.h"
#include "terrain/terrain_lod.h"
#include "tests/support/gl_readback.h"

namespace {

// Draws one small sine-shaped terrain twice into a real window and checks pixels of the result.
// The heights and the error pass are prepared once, then each pass sets the texture id and the
// draw path, clears, draws and reads back. One pixel inside the field must have the pass's colour
// and one outside must stay black.
const int W = 64, H = 64;

const uint8_t *pixel(const std::vector<uint8_t> &rgb, int x, int y)
{
    return &rgb[((size_t)y * W + x) * 3];
}

// Field x to screen x, field z to screen y, height to depth; the 128-ft field fills
// 128 / 160 of the window from the lower left corner.
void top_view()
{
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    // The matrix below swaps two axes, which mirrors the mesh and reverses its winding, so culling
    // could drop it.
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // 160 units over 64 pixels is 2.5 units a pixel, so the 128-ft field ends at pixel 51.2.
    glOrtho(0, 160, 0, 160, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    // Column-major: the second column sends y to depth, the third sends z to screen y.
    const float m[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    glLoadMatrixf(m);
}

TEST(TerrainLodGl, DrawsTheFieldWithItsGroundTexture)
{
    KoblWindow *window = kobl_open_gl_window("terrain test", W, H, KOBL_WINDOW_FIXED | 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    std::unique_ptr<TerrainField> t(new TerrainField());
    ASSERT_EQ(terrain_create(t.get(), 6, 1.0f), 1);
    for (int j = 0; j < t->side; j++)
        for (int i = 0; i < t->side; i++)
            t->heights[j * t->side + i] = 3 * std::sin((float)i / 7) * std::cos((float)j / 5);
    t->min_height = -3;
    t->max_height = 3;
    // The huge budget lets the pass finish in this one call.
    terrain_compute_lod(t.get(), 0x7fffffff);
    t->camera[0] = 30;
    t->camera[1] = 10;
    t->camera[2] = 40;

    GLuint red = 0;
    glGenTextures(1, &red);
    glBindTexture(GL_TEXTURE_2D, red);
    const uint8_t texels[4 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // The default minifying filter needs mipmaps; with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    t->level6_textures = (int *)mem_alloc(sizeof(int));
    t->level6_textures[0] = (int)red;

    struct Pass {
        int vertex_arrays;
        int texture;
        uint8_t r, g, b;
    };
    const Pass passes[] = {{1, (int)red, 255, 0, 0}, {0, 0, 255, 255, 255}};
    for (const Pass &p : passes) {
        // Id 0 leaves the ground untextured, hence white in the second pass.
        t->level6_textures[0] = p.texture;
        no_vertex_arrays = !p.vertex_arrays;
        ASSERT_NE(kobl_gl_begin_frame(window), nullptr);
        top_view();
        int frames = t->frame_count;
        terrain_draw(t.get());
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        std::vector<uint8_t> rgb = test_read_back(W, H);
        kobl_gl_end_frame(window);
        EXPECT_EQ(t->frame_count, frames + 1);
        EXPECT_GT(t->stat_polygons, 0);
        // Pixel (16, 21) maps to about (41, 54), inside the field; (61, 61) maps to about 154 on
        // both axes, beyond 128.
        const uint8_t *in = pixel(rgb, W / 4, H / 3), *out = pixel(rgb, W - 3, H - 3);
        EXPECT_EQ(in[0], p.r) << "vertex arrays " << p.vertex_arrays;
        EXPECT_EQ(in[1], p.g) << "vertex arrays " << p.vertex_arrays;
        EXPECT_EQ(in[2], p.b) << "vertex arrays " << p.vertex_arrays;
        EXPECT_EQ(out[0] + out[1] + out[2], 0) << "vertex arrays " << p.vertex_arrays;
    }
    no_vertex_arrays = 0;
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &red);
    free(t->level6_textures);
    // Cleared so that terrain_free finds no pointer to the freed array.
    t->level6_textures = NULL;
    terrain_free(t.get());
    kobl_close_gl_window(window);
}

}  // namespace
