// Uploading a software-composed ground texture on a real GL context: every level,
// down to 1 x 1, holds the bytes composed in the scratch buffer.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "assets/img.h"
#include "platform/kobl_window.h"
#include "terrain/ground_soft.h"
#include "terrain/terrain.h"

namespace {

// Composes one ground texture in software for a small field, lets it be uploaded to a real GL
// texture, then reads each level back and compares it with the same level in the scratch buffer.
// The texture's levels must be allocated before the upload, and the field's scratch must stay
// untouched until the comparison is done.
TEST(GroundSoftGl, UploadsEveryLevelDownToOneTexel)
{
    KoblWindow *window = kobl_open_gl_window("ground test", 32, 32, KOBL_WINDOW_FIXED | 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    std::unique_ptr<TerrainField> t(new TerrainField());
    terrain_reset(t.get());
    ASSERT_EQ(terrain_create(t.get(), 6, 1.0f), 1);
    const int S = 16;
    t->ground_tex_size = S;
    memset(t->shading, 128, (size_t)t->side * t->side * 3);
    // Every cell uses tile 0, so one tile image is enough.
    memset(t->tilemap, 0, 64 * 64);
    uint8_t *tile = (uint8_t *)malloc(img_mip_chain_size(8, 8, 4));
    for (int k = 0; k < 8 * 8; k++) {
        tile[k * 4] = (uint8_t)(k * 3);
        tile[k * 4 + 1] = (uint8_t)(255 - k);
        tile[k * 4 + 2] = (uint8_t)(k * 7);
        tile[k * 4 + 3] = 255;
    }
    img_build_mips_rgba(tile, 8, 8);
    t->tile_pixels[0] = tile;
    t->tile_width[0] = t->tile_height[0] = 8;

    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Sides 16, 8, 4, 2 and 1: five levels, given storage but no contents.
    for (int level = 0, side = S; side >= 1; level++, side /= 2)
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, side, side, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Rows are tightly packed. At the default alignment of 4, the 6-byte rows of the 2 x 2 level
    // would be read and written with padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    ASSERT_EQ(groundtex_render_area_soft(t.get(), (int)tex, 10, 20, 4), 1);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // The upload has to leave no texture bound.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);

    glBindTexture(GL_TEXTURE_2D, tex);
    for (int level = 0, side = S; side >= 1; level++, side /= 2) {
        std::vector<uint8_t> got((size_t)side * side * 3);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, got.data());
        size_t off = img_mip_level_offset(S, S, 3, level, nullptr, nullptr);
        EXPECT_EQ(got, std::vector<uint8_t>(t->scratch + off, t->scratch + off + got.size())) << level;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &tex);
    free(tile);
    // The tile was freed here, so the field must not keep the old pointer when it is torn down.
    t->tile_pixels[0] = nullptr;
    terrain_free(t.get());
    kobl_close_gl_window(window);
}

}  // namespace
