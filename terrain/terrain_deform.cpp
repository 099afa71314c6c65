// Digging and piling: a smooth 4 x 4 brush that keeps earlier tints and darkens
// the disturbed ground.
#include <cmath>
#include <cstdint>

#include "terrain/terrain.h"

namespace {

// Digs or piles by spreading one signed amount over the 4 x 4 vertices around a point, with
// normalised weights that fade to zero two cells away. For each vertex in turn it records how the
// stored shading of the 3 x 3 block around it differs from the computed shade, changes the height,
// then tints the block back by those differences. Vertex indices go through clamping before they
// address the arrays, so the brush may hang over an edge.
inline int clamp_index(int v, int side)
{
    return v < 0 ? 0 : (v >= side ? side - 1 : v);
}

const int DIG_TINT[3] = {-32, -64, -64};

}  // namespace

void terrain_deform(TerrainField *t, float x, float z, float amount)
{
    if (amount == 0)
        return;
    if (!t->heights || !t->shading || !std::isfinite(amount))
        return;
    float u = x / t->spacing, w = z / t->spacing;
    // Outside the field the brush still darkens the edge vertices its clamped indices
    // reach. Beyond 2^24 cells floats no longer tell the cells apart: nothing happens.
    const float lim = 16777216.0f;
    // The negated test also rejects NaN, and it must precede the casts to int below.
    if (!(u > -lim && u < lim && w > -lim && w < lim))
        return;
    int i0 = (int)std::floor(u) - 1, j0 = (int)std::floor(w) - 1;
    float weight[4][4];
    float sum = 0;
    for (int b = 0; b < 4; b++)
        for (int a = 0; a < 4; a++) {
            float du = u - (float)(i0 + a), dw = w - (float)(j0 + b);
            float d = std::sqrt(du * du + dw * dw);
            float wt = 0;
            if (!(d > 2)) {
                float s = d / 2;
                // With the point exactly on a vertex the weights are 1 there, 0.5 one cell away
                // and 0.207 diagonally; they sum to 3.83, so the centre takes 26% of amount.
                wt = 1 - 3 * s * s + 2 * s * s * s;
            }
            weight[b][a] = wt;
            sum += wt;
        }
    if (!(sum > 0))
        return;
    for (int b = 0; b < 4; b++)
        for (int a = 0; a < 4; a++) {
            int i = i0 + a, j = j0 + b;
            float wn = weight[b][a] / sum;
            int offsets[3][3][3];
            for (int dj = -1; dj <= 1; dj++)
                for (int di = -1; di <= 1; di++) {
                    int ci = clamp_index(i + di, t->side), cj = clamp_index(j + dj, t->side);
                    uint8_t base[3];
                    // The base shade must be taken before the height is written, or the offsets
                    // would include this change of slope.
                    terrain_shade_vertex(t, ci, cj, base);
                    const uint8_t *px = t->shading + 3 * (cj * t->side + ci);
                    for (int c = 0; c < 3; c++)
                        offsets[dj + 1][di + 1][c] = (int)px[c] - (int)base[c];
                }
            int ci = clamp_index(i, t->side), cj = clamp_index(j, t->side);
            float nh = t->heights[cj * t->side + ci] + amount * wn;
            // A locked terrain keeps its heights but is still tinted.
            if (i >= 0 && j >= 0 && i < t->side && j < t->side && !t->locked) {
                t->modified = 1;
                if (nh > t->max_height)
                    t->max_height = nh;
                if (nh < t->min_height)
                    t->min_height = nh;
                t->heights[j * t->side + i] = nh;
            }
            for (int dj = -1; dj <= 1; dj++)
                for (int di = -1; di <= 1; di++)
                    terrain_tint_vertex(t, i + di, j + dj, 1.0f, offsets[dj + 1][di + 1]);
            // The strength follows the brush weight alone, not the size or sign of amount.
            terrain_tint_vertex(t, i, j, wn / 16, DIG_TINT);
        }
}
