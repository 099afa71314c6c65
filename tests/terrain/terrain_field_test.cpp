// Height and normal sampling, shading, tint and digging of the terrain field.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <cstring>
#include <random>
#include <vector>

#include "terrain/lighting.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"

namespace {

struct Field {
    std::unique_ptr<TerrainField> t{new TerrainField()};
    explicit Field(int depth = 6, float spacing = 2.0f) { EXPECT_EQ(terrain_create(t.get(), depth, spacing), 1); }
    ~Field() { terrain_free(t.get()); }
    float &h(int i, int j) { return t->heights[j * t->side + i]; }
    TerrainField *operator->() { return t.get(); }
    TerrainField *get() { return t.get(); }
};

void random_heights(Field &f, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-20, 20);
    for (int k = 0; k < f->side * f->side; k++)
        f->heights[k] = d(rng);
}

TEST(TerrainGeometry, SizesFollowTheDepth)
{
    Field f(6, 1.5f);
    EXPECT_EQ(f->side, 129);
    EXPECT_FLOAT_EQ(f->leaf_size, 3.0f);
    EXPECT_FLOAT_EQ(f->extent, 192.0f);
    EXPECT_EQ(terrain_node_count(6), 5461);
    EXPECT_EQ(terrain_lowdetail_count(10), 5);
    EXPECT_EQ(terrain_lowdetail_count(6), 1);
    TerrainField bad{};
    EXPECT_EQ(terrain_create(&bad, 5, 1.0f), 0);
    EXPECT_EQ(terrain_create(&bad, 13, 1.0f), 0);
    EXPECT_EQ(terrain_create(&bad, 6, 0.0f), 0);
    EXPECT_EQ(terrain_create(&bad, 6, NAN), 0);
    EXPECT_EQ(bad.heights, nullptr);
}

// Cell (0, 0) is even (diagonal (0,0)-(1,1)), cell (1, 0) odd (diagonal (2,0)-(1,1)).
// Only h(1,1) = 4 and h(3,0) = 8 are raised, so each triangle gives a distinct plane.
TEST(TerrainHeight, TableOnBothTrianglesDiagonalsAndOutside)
{
    Field f(6, 2.0f);
    f.h(1, 1) = 4;
    f.h(3, 0) = 8;
    f.h(0, 128) = -6;
    f.h(128, 1) = 5;
    struct Case {
        float u, w, expect;  // in cells
    } cases[] = {
        {0, 0, 0},      {1, 1, 4},       {3, 0, 8},
        // even cell (0,0): lower-right triangle (fw <= fu) and upper-left
        {0.75f, 0.25f, 1}, {0.25f, 0.75f, 1},
        // on its diagonal: both triangles agree; across it the other diagonal would give 0
        {0.5f, 0.5f, 2},   {0.9f, 0.9f, 3.6f},
        // odd cell (1,0): lower-left triangle (fu + fw <= 1) and upper-right
        {1.25f, 0.25f, 1}, {1.75f, 0.75f, 1},
        // on its diagonal (2,0)-(1,1)
        {1.5f, 0.5f, 2},
        // even cell (2,0) holds h(3,0) = 8 at its corner (1,0)
        {2.75f, 0.25f, 4}, {2.25f, 0.75f, 0},
        // outside: edge heights continue flat
        {-5.3f, 0, 0},   {-100, 1, 0},    {1, -7, 0},   {500, 1, 5},  {500, 0.5f, 2.5f},
        {0, 200, -6},    {-3, 140, -6},   {300, 300, 0},
    };
    for (const Case &c : cases) {
        float got = terrain_height_at(f.get(), c.u * 2.0f, c.w * 2.0f);
        EXPECT_NEAR(got, c.expect, 1e-5f) << "at cell (" << c.u << ", " << c.w << ")";
    }
    EXPECT_FLOAT_EQ(terrain_height_at(f.get(), NAN, NAN), 0.0f);
    EXPECT_FLOAT_EQ(terrain_height_at(f.get(), INFINITY, -INFINITY), f.h(128, 0));
    // Far out on both positive axes the cell indices are large: no overflow deciding
    // the triangle (the sanitizer build checks).
    EXPECT_FLOAT_EQ(terrain_height_at(f.get(), INFINITY, INFINITY), f.h(128, 128));
    EXPECT_FLOAT_EQ(terrain_height_at(f.get(), 3e30f, 1e30f), f.h(128, 128));
    float nrm[3];
    terrain_triangle_normal(f.get(), INFINITY, INFINITY, nrm);
    EXPECT_FLOAT_EQ(nrm[1], 4.0f);
}

TEST(TerrainHeight, ContinuousAcrossDiagonalsAndCellEdges)
{
    Field f(6, 3.0f);
    random_heights(f, 7);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> cell(0, 127);
    std::uniform_real_distribution<float> frac(0.02f, 0.98f);
    const float d = 1e-3f;  // cells
    int checked = 0;
    for (int n = 0; n < 4000; n++) {
        int i = cell(rng), j = cell(rng);
        float f1 = frac(rng);
        float u, w, nu, nw;  // a point on a line and the unit normal of the line
        switch (n % 4) {
        case 0:  // vertical cell edge x = i
            u = (float)i, w = j + f1, nu = 1, nw = 0;
            break;
        case 1:  // horizontal cell edge z = j
            u = i + f1, w = (float)j, nu = 0, nw = 1;
            break;
        default:  // the cell's diagonal
            if ((i + j) & 1)
                u = i + f1, w = j + 1 - f1, nu = 0.70710678f, nw = 0.70710678f;
            else
                u = i + f1, w = j + f1, nu = 0.70710678f, nw = -0.70710678f;
        }
        float s = f->spacing;
        float a = terrain_height_at(f.get(), (u - d * nu) * s, (w - d * nw) * s);
        float b = terrain_height_at(f.get(), (u + d * nu) * s, (w + d * nw) * s);
        // Slopes are at most 40 ft per cell along any line here.
        EXPECT_NEAR(a, b, 2 * d * 40 * 1.5f + 1e-4f) << "n " << n << " cell " << i << "," << j;
        checked++;
    }
    EXPECT_EQ(checked, 4000);
}

TEST(TerrainNormal, MatchesFiniteDifferences)
{
    Field f(6, 2.5f);
    random_heights(f, 3);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> cell(0, 127);
    std::uniform_real_distribution<float> frac(0.22f, 0.78f);
    for (int n = 0; n < 2000; n++) {
        int i = cell(rng), j = cell(rng);
        float fu = frac(rng), fw = frac(rng);
        // stay clear of the diagonal so the differences stay in one triangle
        float dist = ((i + j) & 1) ? std::fabs(fu + fw - 1) : std::fabs(fu - fw);
        if (dist < 0.21f)
            continue;
        float s = f->spacing, x = (i + fu) * s, z = (j + fw) * s, e = 0.2f * s;
        // divide by the step the float positions really take
        float xp = x + e, xm = x - e, zp = z + e, zm = z - e;
        float dhdx = (terrain_height_at(f.get(), xp, z) - terrain_height_at(f.get(), xm, z)) / (xp - xm);
        float dhdz = (terrain_height_at(f.get(), x, zp) - terrain_height_at(f.get(), x, zm)) / (zp - zm);
        float nrm[3];
        terrain_triangle_normal(f.get(), x, z, nrm);
        EXPECT_NEAR(nrm[1], s * s, 1e-3f);
        EXPECT_NEAR(nrm[0] / nrm[1], -dhdx, 2e-3f) << n;
        EXPECT_NEAR(nrm[2] / nrm[1], -dhdz, 2e-3f) << n;
    }
    // Outside the field the flat continuation has an upward normal without NaN.
    float nrm[3];
    terrain_triangle_normal(f.get(), -1e30f, NAN, nrm);
    EXPECT_TRUE(std::isfinite(nrm[0]) && std::isfinite(nrm[2]));
    EXPECT_GT(nrm[1], 0);
}

TEST(TerrainTiles, TileUnderAPoint)
{
    Field f(6, 2.0f);  // leaves of 4 ft, 64 per side
    EXPECT_EQ(terrain_tile_at(f.get(), 0, 0), 0);
    EXPECT_EQ(terrain_tile_at(f.get(), 4.1f, 0), 1);
    EXPECT_EQ(terrain_tile_at(f.get(), 3.9f, 8.5f), 2 * 64);
    EXPECT_EQ(terrain_tile_at(f.get(), -50, 1e9f), 63 * 64);
    EXPECT_EQ(terrain_tile_at(f.get(), NAN, 1000), 63 * 64);
}

struct Lit : ::testing::Test {
    void SetUp() override
    {
        light_reset_defaults();
        sun_vector[0] = 0, sun_vector[1] = 1, sun_vector[2] = 0;
        race_tick = 0;
    }
    void TearDown() override { light_reset_defaults(); }
};

TEST_F(Lit, ShadingOfFlatAndShadowedGround)
{
    Field f(6, 2.0f);
    uint8_t px[3];
    terrain_shade_vertex(f.get(), 10, 10, px);
    EXPECT_EQ(px[0], 191);  // (1 + 0.5) * 0.5 * 255
    f->shadows[10 * f->side + 10] = 255;
    terrain_shade_vertex(f.get(), 10, 10, px);
    EXPECT_EQ(px[0], 63);  // ambient only
    // A slope facing away from the sun is darker than flat ground.
    for (int j = 0; j < f->side; j++)
        for (int i = 0; i < f->side; i++)
            f.h(i, j) = (float)i;
    terrain_shade_vertex(f.get(), 40, 40, px);
    EXPECT_LT(px[1], 191);
    EXPECT_GT(px[1], 63);
    // Huge colours clamp; indices outside clamp to the edge.
    sun_color[1] = 1e30f;
    terrain_shade_vertex(f.get(), -5, 1000, px);
    EXPECT_EQ(px[1], 255);
}

TEST_F(Lit, ReshadeFlagsOnlyTheLowDetailTexturesOfItsSquare)
{
    Field f(10, 1.0f);
    ASSERT_EQ(f->lowdetail_count, 5);
    terrain_reshade_rect(f.get(), 500, 900, 520, 899 + 10);
    EXPECT_EQ(f->shading[3 * (905 * f->side + 510)], 191);
    EXPECT_EQ(f->shading[3 * (905 * f->side + 499)], 128);  // outside the rectangle
    int set = 0;
    for (int bit = 0; bit < 25; bit++)
        if (f->lowdetail_dirty[bit >> 3] & (1 << (bit & 7))) {
            EXPECT_EQ(bit, 2 * 5 + 1);
            set++;
        }
    EXPECT_EQ(set, 1);
    // Bounds far outside clamp, reversed bounds do nothing.
    terrain_reshade_rect(f.get(), -100, -100, 100000, 2);
    terrain_reshade_rect(f.get(), 50, 50, 10, 10);
}

TEST_F(Lit, TintWithStrengthOneRestoresAnOffset)
{
    Field f(6, 2.0f);
    terrain_reshade_rect(f.get(), 0, 0, f->side, f->side);
    int target[3] = {-20, 7, 0};
    for (race_tick = 0; race_tick < 5; race_tick++) {
        terrain_tint_vertex(f.get(), 20, 30, 1.0f, target);
        const uint8_t *px = f->shading + 3 * (30 * f->side + 20);
        EXPECT_EQ(px[0], 171);
        EXPECT_EQ(px[1], 198);
        EXPECT_EQ(px[2], 191);
    }
}

// Half a step of tint rounds up or down by the dither threshold of the race tick and
// the vertex: (((tick + i + j) x 1103515245 + 12345) >> 16 & 0xFFF) / 4095, here
// worked out by hand for vertex (20, 30).
TEST_F(Lit, TintDitherFollowsTheTickAndTheVertex)
{
    Field f(6, 2.0f);
    const int target[3] = {2, 6, 10};  // strength 1/4: 0.5, 1.5 and 2.5 steps
    const struct {
        int32_t tick;
        bool up;  // threshold below one half
    } cases[] = {
        {0, false}, {4, false}, {5, true}, {7, true}, {2147483647, true}, {-50, true}, {-51, false},
    };
    for (const auto &c : cases) {
        terrain_reshade_rect(f.get(), 0, 0, f->side, f->side);
        race_tick = c.tick;
        terrain_tint_vertex(f.get(), 20, 30, 0.25f, target);
        const uint8_t *px = f->shading + 3 * (30 * f->side + 20);
        int extra = c.up ? 1 : 0;
        EXPECT_EQ(px[0], 191 + 0 + extra) << c.tick;
        EXPECT_EQ(px[1], 191 + 1 + extra) << c.tick;
        EXPECT_EQ(px[2], 191 + 2 + extra) << c.tick;
    }
}

// Dirt thrown again and again on one spot darkens it toward the dig tint
// (-32, -64, -64): more in green and blue than in red.
TEST_F(Lit, RepeatedDiggingSettlesOnTheDigTint)
{
    Field f(6, 2.0f);
    terrain_reshade_rect(f.get(), 0, 0, f->side, f->side);
    f->locked = 1;  // the heights stay, so the base shading does too
    for (race_tick = 0; race_tick < 4000; race_tick++)
        terrain_deform(f.get(), 40.0f, 60.0f, 0.5f);
    uint8_t base[3];
    terrain_shade_vertex(f.get(), 20, 30, base);
    const uint8_t *px = f->shading + 3 * (30 * f->side + 20);
    const int dig[3] = {-32, -64, -64};
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR((int)px[c] - (int)base[c], dig[c], 2) << c;
}

TEST_F(Lit, DeformMovesExactlyTheAmountInside)
{
    Field f(6, 2.0f);
    random_heights(f, 9);
    terrain_reshade_rect(f.get(), 0, 0, f->side, f->side);
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> pos(10, 240);
    for (int n = 0; n < 200; n++) {
        std::vector<float> before(f->heights, f->heights + f->side * f->side);
        float amount = (n & 1) ? 0.37f : -0.05f;
        float x = pos(rng), z = pos(rng);
        terrain_deform(f.get(), x, z, amount);
        double sum = 0;
        for (size_t k = 0; k < before.size(); k++)
            sum += f->heights[k] - before[k];
        EXPECT_NEAR(sum, amount, 1e-4) << x << "," << z;
    }
    EXPECT_EQ(f->modified, 1);
}

TEST_F(Lit, DeformEdgeCases)
{
    Field f(6, 2.0f);
    terrain_reshade_rect(f.get(), 0, 0, f->side, f->side);
    std::vector<uint8_t> shade(f->shading, f->shading + 3 * f->side * f->side);

    terrain_deform(f.get(), 50, 50, 0);  // nothing at all
    EXPECT_EQ(f->modified, 0);
    EXPECT_EQ(0, memcmp(shade.data(), f->shading, shade.size()));

    // Locked: no height and no modified flag, but the ground darkens.
    f->locked = 1;
    terrain_deform(f.get(), 50, 50, 1.0f);
    EXPECT_EQ(f->modified, 0);
    for (int k = 0; k < f->side * f->side; k++)
        ASSERT_EQ(f->heights[k], 0.0f);
    long dark = 0;
    for (size_t k = 0; k < shade.size(); k++)
        dark += shade[k] - f->shading[k];
    EXPECT_GT(dark, 0);
    f->locked = 0;

    // At the corner only vertices inside the field change; the rest of the amount is lost.
    terrain_deform(f.get(), 0.1f, 0.1f, 1.0f);
    double sum = 0;
    for (int k = 0; k < f->side * f->side; k++)
        sum += f->heights[k];
    EXPECT_GT(sum, 0.1);
    EXPECT_LT(sum, 1.0);
    EXPECT_FLOAT_EQ(f->max_height, f.h(0, 0));
    EXPECT_GT(f->max_height, 0);

    // A clod landing outside the field stores no height, but the edge vertices its
    // clamped brush reaches still darken, however far out it lands.
    for (float x : {-30.0f, -2000.0f}) {
        std::vector<float> heights(f->heights, f->heights + f->side * f->side);
        std::vector<uint8_t> before_shade(f->shading, f->shading + 3 * f->side * f->side);
        f->modified = 0;
        terrain_deform(f.get(), x, 100, 1.0f);
        EXPECT_EQ(f->modified, 0) << x;
        EXPECT_EQ(0, memcmp(heights.data(), f->heights, heights.size() * sizeof(float))) << x;
        const uint8_t *edge = f->shading + 3 * (50 * f->side + 0);
        EXPECT_LT(edge[1], before_shade[3 * (50 * f->side + 0) + 1]) << x;
        EXPECT_EQ(0, memcmp(&before_shade[3 * (50 * f->side + 1)], f->shading + 3 * (50 * f->side + 1), 3)) << x;
    }

    // Far outside, NaN or infinite: nothing happens and nothing breaks.
    std::vector<float> before(f->heights, f->heights + f->side * f->side);
    terrain_deform(f.get(), -1e30f, 5, 1);
    terrain_deform(f.get(), NAN, 5, 1);
    terrain_deform(f.get(), 5, 5, INFINITY);
    EXPECT_EQ(0, memcmp(before.data(), f->heights, before.size() * sizeof(float)));
}

}  // namespace
