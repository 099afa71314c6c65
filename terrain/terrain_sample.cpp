// Height and normal sampling on the chessboard triangulation of the cells.
#include <cmath>

#include "terrain/terrain.h"

namespace {

// Beyond this many cells from the origin every index clamps to an edge anyway; the
// bound keeps the float-to-int conversion defined (a NaN goes to the lower bound).
const float CELL_LIMIT = 1073741824.0f;

inline float cell_coord(float v)
{
    if (!(v > -CELL_LIMIT))
        return -CELL_LIMIT;
    if (v > CELL_LIMIT)
        return CELL_LIMIT;
    return v;
}

inline int clamp_index(int v, int side)
{
    return v < 0 ? 0 : (v >= side ? side - 1 : v);
}

inline float h(const TerrainField *t, int a, int b)
{
    return t->heights[clamp_index(b, t->side) * t->side + clamp_index(a, t->side)];
}

struct Cell {
    int i, j;
    float fu, fw;
};

inline Cell locate(const TerrainField *t, float x, float z)
{
    float u = cell_coord(x / t->spacing);
    float w = cell_coord(z / t->spacing);
    Cell c;
    float iu = std::floor(u), iw = std::floor(w);
    c.i = (int)iu;
    c.j = (int)iw;
    c.fu = u - iu;
    c.fw = w - iw;
    return c;
}

}  // namespace

float terrain_height_at(const TerrainField *t, float x, float z)
{
    if (!t->heights)
        return 0;
    Cell c = locate(t, x, z);
    int i = c.i, j = c.j;
    float fu = c.fu, fw = c.fw;
    if ((i ^ j) & 1) {  // i + j odd, without overflow far outside
        if (fu + fw <= 1) {
            float h00 = h(t, i, j);
            return h00 + fu * (h(t, i + 1, j) - h00) + fw * (h(t, i, j + 1) - h00);
        }
        float h11 = h(t, i + 1, j + 1);
        return h11 + (1 - fu) * (h(t, i, j + 1) - h11) + (1 - fw) * (h(t, i + 1, j) - h11);
    }
    if ((1 - fu) + fw <= 1) {
        float h10 = h(t, i + 1, j);
        return h10 + (1 - fu) * (h(t, i, j) - h10) + fw * (h(t, i + 1, j + 1) - h10);
    }
    float h01 = h(t, i, j + 1);
    return h01 + fu * (h(t, i + 1, j + 1) - h01) + (1 - fw) * (h(t, i, j) - h01);
}

void terrain_triangle_normal(const TerrainField *t, float x, float z, float out[3])
{
    if (!t->heights) {
        out[0] = 0;
        out[1] = 1;
        out[2] = 0;
        return;
    }
    Cell c = locate(t, x, z);
    int i = c.i, j = c.j;
    // Corner indices: p0 the right-angle corner, p1 beside it along x, p2 along z.
    int p0[2], p1[2], p2[2];
    if ((i ^ j) & 1) {  // i + j odd, without overflow far outside
        if (c.fu + c.fw <= 1) {
            p0[0] = i, p0[1] = j, p1[0] = i + 1, p1[1] = j, p2[0] = i, p2[1] = j + 1;
        } else {
            p0[0] = i + 1, p0[1] = j + 1, p1[0] = i, p1[1] = j + 1, p2[0] = i + 1, p2[1] = j;
        }
    } else if ((1 - c.fu) + c.fw <= 1) {
        p0[0] = i + 1, p0[1] = j, p1[0] = i, p1[1] = j, p2[0] = i + 1, p2[1] = j + 1;
    } else {
        p0[0] = i, p0[1] = j + 1, p1[0] = i + 1, p1[1] = j + 1, p2[0] = i, p2[1] = j;
    }
    float s = t->spacing;
    // Edge vectors from the index steps, so the y component is exactly spacing^2
    // however far from the origin the cell lies.
    float h0 = h(t, p0[0], p0[1]);
    float a[3] = {(float)(p1[0] - p0[0]) * s, h(t, p1[0], p1[1]) - h0, (float)(p1[1] - p0[1]) * s};
    float b[3] = {(float)(p2[0] - p0[0]) * s, h(t, p2[0], p2[1]) - h0, (float)(p2[1] - p0[1]) * s};
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
    if (out[1] < 0) {
        out[0] = -out[0];
        out[1] = -out[1];
        out[2] = -out[2];
    }
}

int terrain_tile_at(const TerrainField *t, float x, float z)
{
    int leaves = 1 << t->depth;
    float fx = x / t->leaf_size, fz = z / t->leaf_size;
    // NaN-safe: a NaN goes to leaf 0.
    fx = fx > 0 ? (fx < (float)(leaves - 1) ? fx : (float)(leaves - 1)) : 0;
    fz = fz > 0 ? (fz < (float)(leaves - 1) ? fz : (float)(leaves - 1)) : 0;
    return (int)fz * leaves + (int)fx;
}
