// Vertex shading from sun and shadow, reshading, low-detail flags and tinting.
#include <cmath>
#include <cstdint>

#include "terrain/lighting.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"

namespace {

inline int clamp_index(int v, int side)
{
    return v < 0 ? 0 : (v >= side ? side - 1 : v);
}

// Row b, column a of the row-major height grid. Indices past an edge read the nearest border
// height, so callers may step outside the field.
inline float h(const TerrainField *t, int a, int b)
{
    return t->heights[clamp_index(b, t->side) * t->side + clamp_index(a, t->side)];
}

// NaN-safe conversion of a channel value to a byte.
inline uint8_t to_byte(float v)
{
    // Written as !(v > 0) so that NaN takes this branch too. Casting NaN or an out-of-range float
    // to an integer is undefined, so both ends are cut off before the cast.
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return (uint8_t)(int)v;
}

// Neighbours in order around the vertex. Consecutive entries span one triangle of the fan, and
// this direction makes the normals point up; reversing it would flip them.
const int RING[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};

}  // namespace

void terrain_shade_vertex(const TerrainField *t, int i, int j, uint8_t out[3])
{
    i = clamp_index(i, t->side);
    j = clamp_index(j, t->side);
    float s = t->spacing;
    float P[3] = {i * s, h(t, i, j), j * s};
    float N[8][3];
    for (int k = 0; k < 8; k++) {
        // The position uses the unclamped index while the height is clamped, so the ground
        // continues level beyond the border instead of the triangle collapsing.
        int a = i + RING[k][0], b = j + RING[k][1];
        N[k][0] = a * s - P[0];
        N[k][1] = h(t, a, b) - P[1];
        N[k][2] = b * s - P[2];
    }
    float sum[3] = {0, 0, 0};
    for (int k = 0; k < 8; k++) {
        const float *a = N[k], *b = N[(k + 1) & 7];
        // The cross product is b x a. On flat ground with spacing 1, a = (-1,0,-1) and b =
        // (0,0,-1) give (0,1,0).
        float c[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
        float len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        // Unit length makes each face weigh the same, however steep it is.
        if (len > 0)
            for (int q = 0; q < 3; q++)
                sum[q] += c[q] / len;
    }
    float len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    float n[3] = {0, 1, 0};
    if (len > 0)
        for (int q = 0; q < 3; q++)
            n[q] = sum[q] / len;
    float light = n[0] * sun_vector[0] + n[1] * sun_vector[1] + n[2] * sun_vector[2];
    light = light > 0 ? (light < 1 ? light : 1) : 0;
    // A shadow value of 255 removes the sun and 0 leaves it whole; ambient light is not reduced.
    if (t->shadows)
        light *= 1 - t->shadows[j * t->side + i] / 255.0f;
    // Halving leaves headroom: a light sum of 1 is stored as 127, and 2 is needed for 255.
    for (int c = 0; c < 3; c++)
        out[c] = to_byte((sun_color[c] * light + ambient[c]) * 0.5f * 255);
}

// Both corners are inclusive. A vertex's normal depends on its eight neighbours, so after a height
// change the rectangle must reach one vertex further on each side.
void terrain_reshade_rect(TerrainField *t, int i0, int j0, int i1, int j1)
{
    if (!t->heights || !t->shading)
        return;
    i0 = clamp_index(i0, t->side);
    j0 = clamp_index(j0, t->side);
    i1 = clamp_index(i1, t->side);
    j1 = clamp_index(j1, t->side);
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++)
            terrain_shade_vertex(t, i, j, t->shading + 3 * (j * t->side + i));
    terrain_set_lowdetail_dirty(t, i0, j0, i1, j1);
}

void terrain_set_lowdetail_dirty(TerrainField *t, int i0, int j0, int i1, int j1)
{
    int n = t->lowdetail_count;
    if (!t->lowdetail_dirty || n <= 0)
        return;
    int b[4] = {i0, j0, i1, j1};
    for (int &v : b) {
        v /= TERRAIN_LOWDETAIL_SPAN;
        v = v < 0 ? 0 : (v > n - 1 ? n - 1 : v);
    }
    for (int tz = b[1]; tz <= b[3]; tz++)
        for (int tx = b[0]; tx <= b[2]; tx++) {
            // One bit per cell, row by row: with n = 10, cell (3, 2) is bit 23, which is bit 7 of
            // byte 2.
            int bit = tz * n + tx;
            t->lowdetail_dirty[bit >> 3] |= (uint8_t)(1 << (bit & 7));
        }
}

// The target is an offset from the fresh shading, not a colour. With base 100, current 110, target
// 30 and strength 0.5, d is (30 - 10) * 0.5 = 10 and the byte becomes 120.
void terrain_tint_vertex(TerrainField *t, int i, int j, float strength, const int target[3])
{
    if (!t->shading)
        return;
    i = clamp_index(i, t->side);
    j = clamp_index(j, t->side);
    uint8_t *px = t->shading + 3 * (j * t->side + i);
    uint8_t base[3];
    terrain_shade_vertex(t, i, j, base);
    uint32_t seed = (uint32_t)race_tick + (uint32_t)i + (uint32_t)j;
    uint32_t r32 = seed * 1103515245u + 12345u;
    float threshold = (float)((r32 >> 16) & 0xFFF) / 4095.0f;
    for (int c = 0; c < 3; c++) {
        int offset = (int)px[c] - (int)base[c];
        float d = (float)(target[c] - offset) * strength;
        // Anything past +-1024 clamps the byte the same way; NaN changes nothing.
        if (!(d > -1024))
            d = d == d ? -1024 : 0;
        if (d > 1024)
            d = 1024;
        // Random rounding keeps weak strokes working: d = 0.3 adds 1 in about 30% of cases, where
        // plain truncation would never change the byte.
        float r = std::floor(d);
        if (d - r > threshold)
            r += 1;
        int v = px[c] + (int)r;
        px[c] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}
