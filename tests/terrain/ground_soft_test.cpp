// Software ground composition without a window: the span routines (fast and plain
// byte for byte), the quad rasteriser, and whole compositions of small fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "assets/img.h"
#include "terrain/decal_index.h"
#include "terrain/ground_soft.h"
#include "terrain/terrain.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct FastOff {
    int saved = cpu_has_mmx;
    ~FastOff() { cpu_has_mmx = saved; }
};

TEST(GroundSpans, FastAndPlainGiveTheSameBytes)
{
    struct Pair {
        GroundSpanFn plain, fast;
        int bpp;
        bool centred;
    } pairs[] = {{blit_blend_nearest_plain, blit_blend_nearest_mmx, 4, true},
                 {blit_blend_bilinear_plain, blit_blend_bilinear_mmx, 4, true},
                 {blit_modulate_bilinear_plain, blit_modulate_bilinear_mmx, 3, false}};
    // Sources of exactly w x h texels (1-texel sides included), so a read past a
    // row or the image shows under the sanitizer.
    const int sizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {5, 3}, {16, 16}};
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> byte(0, 255), pick(0, 9);
    for (const Pair &p : pairs)
        for (auto &sz : sizes) {
            int w = sz[0], h = sz[1];
            for (int trial = 0; trial < 200; trial++) {
                Bytes src((size_t)w * h * p.bpp);
                for (uint8_t &b : src) {
                    b = (uint8_t)byte(rng);
                    // Plenty of fully transparent and fully opaque texels.
                    if (p.bpp == 4 && (&b - src.data()) % 4 == 3) {
                        int k = pick(rng);
                        b = k < 3 ? 0 : k < 6 ? 255 : b;
                    }
                }
                std::uniform_int_distribution<int32_t> coord(-3 * 65536, (w + 3) * 65536),
                    vcoord(-3 * 65536, (h + 3) * 65536), step(-2 * 65536, 2 * 65536);
                int n = 1 + pick(rng) * 3;
                Bytes a((size_t)n * 3), b;
                for (uint8_t &x : a)
                    x = (uint8_t)byte(rng);
                b = a;
                int32_t u = coord(rng), v = vcoord(rng), du = step(rng), dv = step(rng);
                p.plain(a.data(), n, src.data(), w, h, u, v, du, dv);
                p.fast(b.data(), n, src.data(), w, h, u, v, du, dv);
                ASSERT_EQ(a, b) << w << "x" << h << " trial " << trial;
            }
        }
}

// One pixel through each blend routine in both forms.
TEST(GroundSpans, BlendCases)
{
    struct Case {
        uint8_t alpha;
        uint8_t dst, src, want;
    } cases[] = {
        {0, 100, 200, 100},    // transparent leaves the pixel
        {255, 100, 200, 200},  // opaque replaces it
        {128, 100, 200, 150},  // (200*128 + 100*127) / 255 = 150.2
        {1, 0, 255, 1},
        {254, 255, 0, 1},
    };
    GroundSpanFn fns[] = {blit_blend_nearest_plain, blit_blend_nearest_mmx, blit_blend_bilinear_plain,
                          blit_blend_bilinear_mmx};
    for (const Case &c : cases)
        for (GroundSpanFn fn : fns) {
            // 2 x 2 of one texel colour, so bilinear weights do not matter.
            Bytes src(16);
            for (int k = 0; k < 4; k++) {
                src[k * 4] = src[k * 4 + 1] = src[k * 4 + 2] = c.src;
                src[k * 4 + 3] = c.alpha;
            }
            Bytes dst(3, c.dst);
            fn(dst.data(), 1, src.data(), 2, 2, 0x8000, 0x8000, 0, 0);
            EXPECT_EQ(dst, Bytes(3, c.want)) << (int)c.alpha << " " << (int)c.dst;
        }
}

// A coordinate slightly below 0 at a quad's edge samples the first texel.
TEST(GroundSpans, CoordinateJustBelowZeroSamplesTheFirstTexel)
{
    // Row of 3 texels: red, green, blue; opaque.
    Bytes src = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
    GroundSpanFn fns[] = {blit_blend_nearest_plain, blit_blend_nearest_mmx, blit_blend_bilinear_plain,
                          blit_blend_bilinear_mmx};
    for (GroundSpanFn fn : fns) {
        Bytes dst(3, 7);
        fn(dst.data(), 1, src.data(), 3, 1, -300, -300, 0, 0);
        EXPECT_EQ(dst, (Bytes{255, 0, 0}));
    }
    // Past the far side nearest takes the last texel; bilinear stops 1/256 short of
    // it (its clamp is 256 w - 257), so 1/256 of green stays in.
    for (GroundSpanFn fn : {blit_blend_nearest_plain, blit_blend_nearest_mmx, blit_blend_bilinear_plain,
                            blit_blend_bilinear_mmx}) {
        Bytes dst(3, 7);
        fn(dst.data(), 1, src.data(), 3, 1, 3 * 65536 + 300, 300, 0, 0);
        bool nearest = fn == blit_blend_nearest_plain || fn == blit_blend_nearest_mmx;
        EXPECT_EQ(dst, nearest ? (Bytes{0, 0, 255}) : (Bytes{0, 0, 254}));
    }
}

TEST(GroundSpans, ModulateByTheShading)
{
    struct Case {
        uint8_t shade, dst, want;
    } cases[] = {{128, 200, 200}, {255, 200, 255}, {255, 100, 199}, {64, 100, 50}, {0, 200, 0}};
    for (const Case &c : cases)
        for (GroundSpanFn fn : {blit_modulate_bilinear_plain, blit_modulate_bilinear_mmx}) {
            Bytes src(3, c.shade);
            Bytes dst(3, c.dst);
            fn(dst.data(), 1, src.data(), 1, 1, 0, 0, 0, 0);
            EXPECT_EQ(dst, Bytes(3, c.want)) << (int)c.shade << " " << (int)c.dst;
        }
    // Halfway between 64 and 128 (no half-texel offset): 96; 100 * 96 / 128 = 75.
    Bytes src = {64, 64, 64, 128, 128, 128};
    Bytes dst = {100, 100, 100, 100, 100, 100};
    blit_modulate_bilinear_plain(dst.data(), 2, src.data(), 2, 1, 0, 0, 0x8000, 0);
    EXPECT_EQ(dst, (Bytes{50, 50, 50, 75, 75, 75}));
}

// Image side x side of grey 9; the quad's pixels from an RGBA texture whose texel
// (s, t) is (s, t, 77, 255).
Bytes raster(int side, int w, int h, const GroundPoint c[4], GroundPoint origin, GroundPoint sx, GroundPoint sy)
{
    Bytes tex((size_t)w * h * 4);
    for (int t = 0; t < h; t++)
        for (int s = 0; s < w; s++) {
            uint8_t *p = &tex[((size_t)t * w + s) * 4];
            p[0] = (uint8_t)s;
            p[1] = (uint8_t)t;
            p[2] = 77;
            p[3] = 255;
        }
    Bytes img((size_t)side * side * 3, 9);
    groundtex_raster_quad(img.data(), side, tex.data(), w, h, c, origin, sx, sy);
    return img;
}

TEST(GroundRaster, AxisAlignedRectangleCopiesTexelsByPixelCentre)
{
    FastOff keep;
    for (int fast = 0; fast < 2; fast++) {
        cpu_has_mmx = fast;
        // Rectangle (2, 2)..(6, 5): pixel centres 2.5..5.5 and 2.5..4.5.
        GroundPoint c[4] = {{2, 2}, {2, 5}, {6, 5}, {6, 2}};
        Bytes img = raster(8, 4, 3, c, {2, 2}, {1, 0}, {0, 1});
        for (int py = 0; py < 8; py++)
            for (int px = 0; px < 8; px++) {
                const uint8_t *p = &img[((size_t)py * 8 + px) * 3];
                if (px >= 2 && px <= 5 && py >= 2 && py <= 4)
                    EXPECT_EQ(Bytes(p, p + 3), (Bytes{(uint8_t)(px - 2), (uint8_t)(py - 2), 77})) << px << "," << py;
                else
                    EXPECT_EQ(Bytes(p, p + 3), (Bytes{9, 9, 9})) << px << "," << py;
            }
    }
}

TEST(GroundRaster, DiamondCoverageAndClipping)
{
    // Diamond top (4,1), left (1,4), bottom (4,7), right (7,4): edges are taken at
    // each row's upper boundary.
    GroundPoint c[4] = {{4, 1}, {1, 4}, {4, 7}, {7, 4}};
    const char *want[] = {"........", "........", "...##...", "..####..",
                          ".######.", "..####..", "...##...", "........"};
    Bytes img = raster(8, 4, 4, c, {1, 1}, {2, 0}, {0, 2});
    for (int py = 0; py < 8; py++)
        for (int px = 0; px < 8; px++)
            EXPECT_EQ(img[((size_t)py * 8 + px) * 3 + 2] == 77, want[py][px] == '#') << px << "," << py;

    // Far outside on every side: clipped to the image, every pixel drawn once.
    GroundPoint big[4] = {{4, -50}, {-50, 4}, {4, 60}, {60, 4}};
    img = raster(8, 2, 2, big, {-50, -50}, {0.01f, 0}, {0, 0.01f});
    for (int k = 0; k < 64; k++)
        EXPECT_EQ(img[(size_t)k * 3 + 2], 77) << k;

    // Empty and non-finite quads draw nothing.
    GroundPoint flat[4] = {{1, 3}, {1, 3.2f}, {6, 3.3f}, {6, 3}};
    GroundPoint bad[4] = {{NAN, 1}, {1, 4}, {4, 7}, {7, 4}};
    for (const GroundPoint *q : {flat, bad}) {
        img = raster(8, 2, 2, q, {0, 0}, {1, 0}, {0, 1});
        EXPECT_EQ(img, Bytes(8 * 8 * 3, 9));
    }
}

// A small field: depth 6 (64 x 64 leaves), spacing 1 (leaves of 2 ft).
struct Field {
    std::unique_ptr<TerrainField> t{new TerrainField()};
    std::vector<uint8_t *> owned;
    Field(int size)
    {
        terrain_reset(t.get());
        EXPECT_EQ(terrain_create(t.get(), 6, 1.0f), 1);
        t->ground_tex_size = size;
        memset(t->shading, 128, (size_t)t->side * t->side * 3);
        memset(t->tilemap, 255, 64 * 64);
    }
    ~Field()
    {
        for (uint8_t *p : owned)
            free(p);
        terrain_free(t.get());
    }
    TerrainField *operator->() { return t.get(); }
    // RGBA mip chain; fill(level, s, t, rgba).
    template <class F> uint8_t *image(int w, int h, F fill)
    {
        uint8_t *p = (uint8_t *)malloc(img_mip_chain_size(w, h, 4));
        for (int level = 0;; level++) {
            int32_t lw, lh;
            size_t off = img_mip_level_offset(w, h, 4, level, &lw, &lh);
            for (int j = 0; j < lh; j++)
                for (int i = 0; i < lw; i++)
                    fill(level, i, j, p + off + ((size_t)j * lw + i) * 4);
            if (lw * lh == 1)
                break;
        }
        owned.push_back(p);
        return p;
    }
    const uint8_t *px(int x, int y) const { return t->scratch + ((size_t)y * t->ground_tex_size + x) * 3; }
    Bytes rgb(int x, int y) const { return Bytes(px(x, y), px(x, y) + 3); }
};

TEST(GroundCompose, SmallFixtureAgainstHandComputedPixels)
{
    FastOff keep;
    for (int fast = 0; fast < 2; fast++) {
        cpu_has_mmx = fast;
        Field f(8);
        // Tile 0: 8 x 8; its 4 x 4 level has texel (s, t) = (10 s, 10 t, 200).
        f->tile_pixels[0] = f.image(8, 8, [](int level, int s, int t, uint8_t *p) {
            p[0] = (uint8_t)(level == 1 ? 10 * s : 250);
            p[1] = (uint8_t)(level == 1 ? 10 * t : 250);
            p[2] = 200;
            p[3] = 17;  // ignored
        });
        f->tile_width[0] = f->tile_height[0] = 8;
        f->tile_pixels[1] = nullptr;  // leaves its square black
        // Area of 2 x 2 leaves at (4, 6): 4 pixels per leaf.
        f->tilemap[6 * 64 + 4] = 0;
        f->tilemap[6 * 64 + 5] = 1;
        f->tilemap[7 * 64 + 4] = 0;
        f->tilemap[7 * 64 + 5] = 0;
        // Shading red of vertex i: 64 for even i, 128 for odd; sampled at 8 + px / 2.
        for (int j = 0; j < f->side; j++)
            for (int i = 0; i < f->side; i++)
                f->shading[((size_t)j * f->side + i) * 3] = (uint8_t)(i % 2 ? 128 : 64);
        // One decal of 1 x 1 ft at (9.5, 13.5): pixels 2..3 x 2..3, texels one to
        // one; texel (1, 1) transparent.
        ASSERT_EQ(decal_index_create(f.t.get()), 1);
        Decal d{};
        d.x = 9.5f;
        d.z = 13.5f;
        d.size = 1;
        d.aspect = 1;
        d.cos = 1;
        d.width = d.height = 2;
        d.pixels = f.image(2, 2, [](int, int s, int t, uint8_t *p) {
            p[0] = (uint8_t)(100 + s);
            p[1] = (uint8_t)(100 + t);
            p[2] = 50;
            p[3] = s && t ? 0 : 255;
        });
        kobl_array_append(&f->decals, &d);
        decal_index_add(f.t.get(), 0);

        ASSERT_EQ(groundtex_compose_soft(f.t.get(), 4, 6, 2), 1);
        const int red_shade[8] = {64, 96, 128, 96, 64, 96, 128, 96};
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                int r, g, b;
                if (x >= 4 && y < 4) {
                    r = g = b = 0;
                } else {
                    r = 10 * (x % 4);
                    g = 10 * (y % 4);
                    b = 200;
                }
                if (x >= 2 && x <= 3 && y >= 2 && y <= 3 && !(x == 3 && y == 3)) {
                    r = 100 + (x - 2);
                    g = 100 + (y - 2);
                    b = 50;
                }
                r = r * red_shade[x] / 128;
                EXPECT_EQ(f.rgb(x, y), (Bytes{(uint8_t)r, (uint8_t)g, (uint8_t)b})) << x << "," << y;
            }
        // Mip levels behind the base: each texel the mean of its four parents, down to 1 x 1.
        const uint8_t *l1 = f->scratch + 8 * 8 * 3;
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(l1[c], (f.px(0, 0)[c] + f.px(1, 0)[c] + f.px(0, 1)[c] + f.px(1, 1)[c]) >> 2);
        const uint8_t *l3 = f->scratch + (64 + 16 + 4) * 3;
        const uint8_t *l2 = f->scratch + (64 + 16) * 3;
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(l3[c], (l2[c] + l2[3 + c] + l2[6 + c] + l2[9 + c]) >> 2);
    }
}

// The decal's rotation turns its texture the right way: at a quarter turn the
// across axis (s) runs up the picture and the along axis (t) to the right, so a
// mirrored sine would put every texel in another place.
TEST(GroundCompose, RotatedDecalTurnsItsTextureTheRightWay)
{
    const struct {
        float angle;
        int texel_s[2][2], texel_t[2][2];  // [py][px] of the 2 x 2 pixels at (2..3, 2..3)
    } cases[] = {
        {0.0f, {{0, 1}, {0, 1}}, {{0, 0}, {1, 1}}},
        {(float)(M_PI / 2), {{1, 1}, {0, 0}}, {{0, 1}, {0, 1}}},
        {(float)(-M_PI / 2), {{0, 0}, {1, 1}}, {{1, 0}, {1, 0}}},
        {(float)M_PI, {{1, 0}, {1, 0}}, {{1, 1}, {0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.angle);
        Field f(8);
        ASSERT_EQ(decal_index_create(f.t.get()), 1);
        Decal d{};
        d.x = 9.5f;
        d.z = 13.5f;
        d.size = 1;
        d.aspect = 1;
        d.angle = c.angle;
        d.cos = std::cos(c.angle);
        d.sin = std::sin(c.angle);
        d.width = d.height = 2;
        d.pixels = f.image(2, 2, [](int, int s, int t, uint8_t *p) {
            p[0] = (uint8_t)(100 + s);
            p[1] = (uint8_t)(100 + t);
            p[2] = 50;
            p[3] = 255;
        });
        kobl_array_append(&f->decals, &d);
        decal_index_add(f.t.get(), 0);
        ASSERT_EQ(groundtex_compose_soft(f.t.get(), 4, 6, 2), 1);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 2; x++) {
                Bytes want = {(uint8_t)(100 + c.texel_s[y][x]), (uint8_t)(100 + c.texel_t[y][x]), 50};
                EXPECT_EQ(f.rgb(2 + x, 2 + y), want) << "pixel " << 2 + x << "," << 2 + y;
            }
    }
}

TEST(GroundCompose, Level6TextureTakesTheTilesFourByFourLevel)
{
    // 64 leaves on 256 texels: 4 pixels per leaf; a 64 x 64 tile steps 14, 7, 3.5,
    // 1.75 and stops halving at 0.875, on its 4 x 4 level (level 4).
    Field f(256);
    f->tile_pixels[3] = f.image(64, 64, [](int level, int, int, uint8_t *p) {
        p[0] = (uint8_t)(10 * level + 1);
        p[1] = p[2] = 0;
        p[3] = 255;
    });
    f->tile_width[3] = f->tile_height[3] = 64;
    memset(f->tilemap, 3, 64 * 64);
    ASSERT_EQ(groundtex_compose_soft(f.t.get(), 0, 0, 64), 1);
    for (int k : {0, 1, 100, 255 * 256 + 255})
        EXPECT_EQ(f->scratch[(size_t)k * 3], 41) << k;
    // The last level is 1 x 1, right after the 2 x 2 one.
    int32_t side = 0;
    size_t off = img_mip_level_offset(256, 256, 3, 8, &side, nullptr);
    EXPECT_EQ(side, 1);
    EXPECT_EQ(off + 3, img_mip_chain_size(256, 256, 3));
    EXPECT_EQ(f->scratch[off], 41);
}

TEST(GroundCompose, OneTexelLevelsAndEdgesStayInsideTheirImages)
{
    FastOff keep;
    for (int fast = 0; fast < 2; fast++) {
        cpu_has_mmx = fast;
        Field f(16);
        // Tiles of one texel wide and one texel high.
        f->tile_pixels[0] = f.image(1, 8, [](int, int, int t, uint8_t *p) {
            p[0] = (uint8_t)t;
            p[1] = p[2] = 9;
            p[3] = 255;
        });
        f->tile_width[0] = 1;
        f->tile_height[0] = 8;
        f->tile_pixels[1] = f.image(8, 1, [](int, int s, int, uint8_t *p) {
            p[0] = (uint8_t)s;
            p[1] = p[2] = 9;
            p[3] = 255;
        });
        f->tile_width[1] = 8;
        f->tile_height[1] = 1;
        for (int k = 0; k < 64 * 64; k++)
            f->tilemap[k] = (uint8_t)(k % 2);
        ASSERT_EQ(decal_index_create(f.t.get()), 1);
        // Magnified decals (bilinear) of 1 x 1, 1 x 4 and 4 x 1 texels, turned,
        // half transparent, across the area's corner at the field's far edge.
        const int dims[][2] = {{1, 1}, {1, 4}, {4, 1}};
        for (int n = 0; n < 3; n++) {
            Decal d{};
            d.x = 124.0f + (float)n;
            d.z = 125.0f;
            d.angle = 0.4f * (float)n;
            d.sin = std::sin(d.angle);
            d.cos = std::cos(d.angle);
            d.size = 3;
            d.aspect = 1.5f;
            d.width = dims[n][0];
            d.height = dims[n][1];
            d.pixels = f.image(d.width, d.height, [](int, int s, int t, uint8_t *p) {
                p[0] = (uint8_t)(40 * s);
                p[1] = (uint8_t)(40 * t);
                p[2] = 1;
                p[3] = 128;
            });
            kobl_array_append(&f->decals, &d);
            decal_index_add(f.t.get(), n);
        }
        ASSERT_EQ(groundtex_compose_soft(f.t.get(), 60, 60, 4), 1);
        // Something of the decals landed, blended over the tiles.
        int blended = 0;
        for (int k = 0; k < 16 * 16; k++)
            blended += f->scratch[(size_t)k * 3 + 2] != 9;
        EXPECT_GT(blended, 10);
    }
}

TEST(GroundCompose, RefusesSizesAndAreasItCannotCompose)
{
    struct Case {
        int size, x0, z0, k;
    } cases[] = {{100, 0, 0, 2}, {512, 0, 0, 2}, {0, 0, 0, 2}, {8, -1, 0, 2},
                 {8, 63, 0, 2},  {8, 0, 0, 0},   {8, 0, 0, 128}};
    for (const Case &c : cases) {
        Field f(c.size);
        EXPECT_EQ(groundtex_compose_soft(f.t.get(), c.x0, c.z0, c.k), 0) << c.size << " " << c.x0 << " " << c.k;
    }
    Field ok(8);
    EXPECT_EQ(groundtex_compose_soft(ok.t.get(), 62, 62, 2), 1);
}

TEST(GroundCompose, DetectionKeepsAFlag)
{
    FastOff keep;
    cpu_has_mmx = 0;
    cpu_detect_mmx();
    EXPECT_TRUE(cpu_has_mmx == 0 || cpu_has_mmx == 1);
#if defined(__x86_64__)
    EXPECT_EQ(cpu_has_mmx, 1);  // every x86-64 processor has MMX
#endif
    cpu_has_mmx = 0;
    EXPECT_EQ(groundtex_span_ops()->blend_nearest, &blit_blend_nearest_plain);
    cpu_has_mmx = 1;
    EXPECT_EQ(groundtex_span_ops()->blend_nearest, &blit_blend_nearest_mmx);
}

}  // namespace
