// Ground textures composed on the graphics card (back buffer copy and framebuffer
// object) against the software composition of the same area: tiles, a half
// transparent decal and smooth shading agree within 2 levels per channel.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/img.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "platform/kobl_window.h"
#include "render/gl_ext.h"
#include "render/ground_gl_ops.h"
#include "terrain/decal_index.h"
#include "terrain/ground_gl.h"
#include "terrain/ground_soft.h"
#include "terrain/terrain.h"
#include "tests/support/paths.h"

namespace {

// Side in pixels of each composed texture. The areas rendered below are 16 leaves wide, so a leaf
// covers 4 x 4 pixels.
const int S = 64;

// A terrain of 64 x 64 leaves with four plain tiles and one decal. The constructor uploads
// textures and the destructor destroys some, so a GL context has to be current for the object's
// whole life; the tests put it in an inner block that ends before the window closes.
struct Fixture {
    std::unique_ptr<TerrainField> t{new TerrainField()};
    // Owns the malloc'ed tile and decal pixels; the terrain and the decal only point at them.
    std::vector<uint8_t *> images;
    // Uniform shading per channel (128, 96 and 160: exact in both arithmetics), or a
    // gradient of one level per vertex along x in red, so the lookups' placement shows.
    explicit Fixture(bool gradient = false)
    {
        terrain_reset(t.get());
        EXPECT_EQ(terrain_create(t.get(), 6, 1.0f), 1);
        t->ground_tex_size = S;
        for (int j = 0; j < t->side; j++)
            for (int i = 0; i < t->side; i++) {
                uint8_t *p = t->shading + ((size_t)j * t->side + i) * 3;
                p[0] = (uint8_t)(gradient ? 80 + i : 128);
                p[1] = 96;
                p[2] = 160;
            }
        // Each tile is one flat colour, so it makes no difference which of its texels a renderer
        // samples; a wrong tile or wrong shading does show.
        const uint8_t colours[4][3] = {{120, 40, 30}, {40, 110, 60}, {50, 60, 120}, {110, 100, 70}};
        for (int k = 0; k < 4; k++) {
            // Sized for the whole mip chain, because img_build_mips_rgba gets only the base
            // pointer and has to put the smaller levels in the same buffer.
            uint8_t *px = (uint8_t *)malloc(img_mip_chain_size(16, 16, 4));
            for (int q = 0; q < 256; q++) {
                memcpy(px + q * 4, colours[k], 3);
                px[q * 4 + 3] = 255;
            }
            img_build_mips_rgba(px, 16, 16);
            t->tile_pixels[k] = px;
            t->tile_width[k] = t->tile_height[k] = 16;
            t->tile_textures[k] = tex_upload(px, 16, 16, 4, 1, 1);
            images.push_back(px);
        }
        int leaves = 1 << 6;
        // Blocks 3 leaves wide and 5 deep, so swapped axes or a shifted origin change the picture.
        // Leaf (13, 14) gets 13 / 3 + 14 / 5 = 4 + 2 = 6, modulo 4 tile 2.
        for (int z = 0; z < leaves; z++)
            for (int x = 0; x < leaves; x++)
                t->tilemap[z * leaves + x] = (uint8_t)((x / 3 + z / 5) % 4);
        // One white decal at half alpha over (22..30, 24..32) ft, on pixel borders.
        uint8_t *dp = (uint8_t *)malloc(img_mip_chain_size(8, 8, 4));
        // The texels are light grey, 200 in each colour channel, and alpha 128 of 255 lets about
        // half of the ground through.
        for (int q = 0; q < 64; q++) {
            dp[q * 4] = dp[q * 4 + 1] = dp[q * 4 + 2] = 200;
            dp[q * 4 + 3] = 128;
        }
        img_build_mips_rgba(dp, 8, 8);
        images.push_back(dp);
        decal_index_create(t.get());
        Decal d{};
        d.pixels = dp;
        d.width = d.height = 8;
        d.texture = tex_upload(dp, 8, 8, 4, 0, 0);
        // Centre and size give the extent: 26 - 4 to 26 + 4 along x and 28 - 4 to 28 + 4 along z.
        // Sine 0 and cosine 1 leave it unrotated, so its edges stay parallel to the pixel rows.
        d.x = 26;
        d.z = 28;
        d.size = 8;
        d.aspect = 1;
        d.sin = 0;
        d.cos = 1;
        kobl_array_append(&t->decals, &d);
        // Takes the decal by its position in t->decals, so it has to follow the append.
        decal_index_add(t.get(), 0);
    }
    ~Fixture()
    {
        // The tile pixels belong to images and are freed here, so terrain_free must not find
        // pointers to them.
        for (int k = 0; k < 4; k++)
            t->tile_pixels[k] = nullptr;
        for (uint8_t *p : images)
            free(p);
        if (t->lowdetail_textures) {
            // lowdetail_count is the number per side, hence the square.
            for (int k = 0; k < t->lowdetail_count * t->lowdetail_count; k++)
                tex_get_backend()->destroy(t->lowdetail_textures[k]);
        }
        terrain_free(t.get());
    }
};

// Allocates all seven levels, 64 down to 1, since a mipmapping filter needs a complete chain. The
// contents are undefined until something is drawn or uploaded.
GLuint target_texture(void)
{
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    for (int level = 0, side = S; side >= 1; level++, side /= 2)
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, side, side, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

std::vector<uint8_t> level0(GLuint tex)
{
    std::vector<uint8_t> got((size_t)S * S * 3);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, got.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return got;
}

// Largest difference in a single channel. The length comes from a, so b must hold at least as many
// bytes.
int max_difference(const std::vector<uint8_t> &a, const uint8_t *b)
{
    int worst = 0;
    for (size_t k = 0; k < a.size(); k++)
        worst = std::max(worst, std::abs((int)a[k] - (int)b[k]));
    return worst;
}

TEST(GroundComposeGl, CopyAndFramebufferMatchSoftware)
{
    KoblWindow *window = kobl_open_gl_window("ground compose", 128, 128, KOBL_WINDOW_FIXED | 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    kobl_gl_begin_frame(window);
    gl_init_extensions();
    // Rows of three-byte pixels carry no padding here. Under GL's default alignment of 4, a row 2
    // pixels wide would take 8 bytes instead of 6.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    render_install_ground_gl();
    ati_x1270_workaround = 0;
    {
        Fixture f;
        TerrainField *t = f.t.get();
        t->render_method = 2;
        terrain_build_lowdetail(t);
        ASSERT_NE(t->lowdetail_textures, nullptr);
        groundtex_set_window_size(128, 128);

        // The area starts at leaf 8, which is 16 ft, and spans 32 ft, giving 2 pixels per foot.
        // The decal therefore fills columns 12 to 27 and rows 16 to 31.
        ASSERT_EQ(groundtex_compose_soft(t, 8, 8, 16), 1);
        // Copied, because scratch is the terrain's own work buffer and the picture is needed until
        // after both render methods have run.
        std::vector<uint8_t> soft(t->scratch, t->scratch + (size_t)S * S * 3);
        // The decal shows in the software picture: it is part of what is compared.
        const uint8_t *under = &soft[((size_t)(28 * 2 - 32) * S + (26 * 2 - 32)) * 3];
        const uint8_t *beside = &soft[((size_t)(28 * 2 - 32) * S + 2) * 3];
        EXPECT_GT(under[2] + 0, beside[2] + 40);

        std::vector<uint8_t> sheet;
        // Method 2 copies from the back buffer and 3 draws into a framebuffer object. Method 3 is
        // skipped when the table has no function to create one.
        for (int method : {2, 3}) {
            if (method == 3) {
                if (!groundtex_gl.create_framebuffer)
                    continue;
                t->framebuffer = groundtex_gl.create_framebuffer();
            }
            t->render_method = method;
            GLuint tex = target_texture();
            t->stat_composited = 0;
            groundtex_render_area(t, (int)tex, 8, 8, 16);
            // GL keeps an error until it is asked for, so this also catches one raised while the
            // target texture was made.
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << method;
            // 16 x 16 leaf tiles plus the one decal, 257 in all; the counter is cleared for each
            // method.
            EXPECT_EQ(t->stat_composited, 16 * 16 + 1);
            std::vector<uint8_t> got = level0(tex);
            EXPECT_LE(max_difference(got, soft.data()), 2) << "method " << method;
            sheet.insert(sheet.end(), got.begin(), got.end());
            glDeleteTextures(1, &tex);
        }
        sheet.insert(sheet.end(), soft.begin(), soft.end());
        std::string png = test_build_dir() + "/ground_compose_gl_test.png";
        // The pictures are stacked in one column, software last. With both methods that is 36864
        // bytes / 192 per row = 192 rows.
        EXPECT_EQ(img_write_png_rgb(png.c_str(), sheet.data(), S, (int)(sheet.size() / (S * 3))), 1);
        if (t->framebuffer)
            groundtex_gl.delete_framebuffer(t->framebuffer);
        t->framebuffer = 0;
    }
    kobl_gl_end_frame(window);
    kobl_close_gl_window(window);
}

// With a gradient the two sample the shading a quarter vertex apart and round
// differently (the card doubles an 8-bit product): a few levels, never a misplaced
// texture or block.
TEST(GroundComposeGl, ShadingGradientLinesUp)
{
    KoblWindow *window = kobl_open_gl_window("ground gradient", 128, 128, KOBL_WINDOW_FIXED | 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    kobl_gl_begin_frame(window);
    gl_init_extensions();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    render_install_ground_gl();
    {
        Fixture f(true);
        TerrainField *t = f.t.get();
        t->render_method = 2;
        terrain_build_lowdetail(t);
        groundtex_set_window_size(128, 128);
        // The first area touches the terrain's near edge in x, the second lies inside, and the
        // last ends at its far edge, 48 + 16 = 64.
        for (int x0 : {0, 8, 48}) {
            GLuint tex = target_texture();
            groundtex_render_area(t, (int)tex, x0, 16, 16);
            std::vector<uint8_t> got = level0(tex);
            ASSERT_EQ(groundtex_compose_soft(t, x0, 16, 16), 1);
            // Shading misplaced by 8 vertices would change red by about 120 * 8 / 128 = 7.5 on the
            // reddest tile, well over the limit.
            EXPECT_LE(max_difference(got, t->scratch), 4) << x0;
            glDeleteTextures(1, &tex);
        }
    }
    kobl_gl_end_frame(window);
    kobl_close_gl_window(window);
}

// Stands in for the driver's status query, so the error path runs even where the real framebuffer
// is complete.
unsigned incomplete(void) { return 0x8CD6; }  // GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT

// An incomplete framebuffer says so and leaves the texture's old picture.
TEST(GroundComposeGl, IncompleteFramebufferReportsAndKeepsThePicture)
{
    KoblWindow *window = kobl_open_gl_window("ground fbo", 128, 128, KOBL_WINDOW_FIXED | 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    kobl_gl_begin_frame(window);
    gl_init_extensions();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    render_install_ground_gl();
    if (groundtex_gl.create_framebuffer) {
        Fixture f;
        TerrainField *t = f.t.get();
        t->render_method = 3;
        terrain_build_lowdetail(t);
        t->framebuffer = groundtex_gl.create_framebuffer();
        GLuint tex = target_texture();
        // A known even grey, so any write to the texture shows in the exact comparison below.
        std::vector<uint8_t> grey((size_t)S * S * 3, 77);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, S, S, GL_RGB, GL_UNSIGNED_BYTE, grey.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        unsigned (*real)(void) = groundtex_gl.framebuffer_status;
        groundtex_gl.framebuffer_status = incomplete;
        // Empties the ring so that the framebuffer error is expected in entry 0.
        msg_reset();
        groundtex_render_area(t, (int)tex, 0, 0, 16);
        // Put back before the checks, since the function table is global and other tests use it
        // too.
        groundtex_gl.framebuffer_status = real;
        EXPECT_STREQ(message_ring[0], "Framebuffer error 8cd6");
        EXPECT_EQ(level0(tex), grey);
        // Starts at -1 so that a failed query cannot pass for 0, the window's own framebuffer.
        // Left bound, the object would receive later drawing meant for the window.
        GLint fb = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &fb);
        EXPECT_EQ(fb, 0);
        glDeleteTextures(1, &tex);
        groundtex_gl.delete_framebuffer(t->framebuffer);
        t->framebuffer = 0;
    }
    kobl_gl_end_frame(window);
    kobl_close_gl_window(window);
}

TEST(GroundComposeGl, SmallWindowFallsBackToSoftware)
{
    KoblWindow *window = kobl_open_gl_window("ground small", 32, 32, KOBL_WINDOW_FIXED | 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    kobl_gl_begin_frame(window);
    gl_init_extensions();
    // Pack alignment can stay as it is: level 0 rows are 64 * 3 = 192 bytes, already a multiple of
    // 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    render_install_ground_gl();
    {
        Fixture f;
        TerrainField *t = f.t.get();
        t->render_method = 2;
        terrain_build_lowdetail(t);
        // A 64-pixel picture does not fit a 32-pixel back buffer, so method 2 cannot compose it
        // there.
        groundtex_set_window_size(32, 32);
        GLuint tex = target_texture();
        groundtex_render_area(t, (int)tex, 0, 0, 16);
        std::vector<uint8_t> got = level0(tex);
        ASSERT_EQ(groundtex_compose_soft(t, 0, 0, 16), 1);
        // No tolerance here: the texture should hold the software composition itself, byte for
        // byte, not a card's rounding of it.
        EXPECT_EQ(max_difference(got, t->scratch), 0);
        glDeleteTextures(1, &tex);
    }
    kobl_gl_end_frame(window);
    kobl_close_gl_window(window);
}

}  // namespace
