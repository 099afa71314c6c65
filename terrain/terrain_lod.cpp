// The per-node level-of-detail values: a height-error pass over the quadtree,
// leaves first, that spends a work budget and resumes at row granularity.
#include <cmath>
#include <utility>

#include "terrain/terrain_lod.h"
#include "terrain/ground_gl.h"

namespace {

// Ring of depth d + 1 nodes around the children of (x, z), relative to (2x, 2z).
const int RING[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};

struct Triangle {
    int ai, aj;  // right-angle corner
    int si, sj;  // directions of the legs
};

// The node's square is cut from its (max x, min z) to its (min x, max z) corner when
// x + z is even, else from (min x, min z) to (max x, max z).
Triangle node_triangle(int x, int z, int s, int half)
{
    int w = 2 * s, i0 = 2 * x * s, j0 = 2 * z * s, i1 = i0 + w, j1 = j0 + w;
    if (((x + z) & 1) == 0)
        return half == 0 ? Triangle{i0, j0, 1, 1} : Triangle{i1, j1, -1, -1};
    return half == 0 ? Triangle{i1, j0, -1, 1} : Triangle{i0, j1, 1, -1};
}

// Largest deviation from the triangle's plane along row r (w - r + 1 samples).
float row_deviation(const TerrainField *t, const Triangle &tri, int w, int r)
{
    const float *h = t->heights;
    int side = t->side;
    float ha = h[tri.aj * side + tri.ai];
    float db = h[tri.aj * side + tri.ai + tri.si * w] - ha;
    float dc = h[(tri.aj + tri.sj * w) * side + tri.ai] - ha;
    float inv = 1.0f / (float)w;
    float base = ha + dc * ((float)r * inv);
    const float *row = h + (tri.aj + tri.sj * r) * side + tri.ai;
    float dev = 0;
    for (int a = 0; a <= w - r; a++) {
        float plane = base + db * ((float)a * inv);
        float d = std::fabs(row[tri.si * a] - plane);
        if (d > dev)
            dev = d;
    }
    return dev;
}

float node_value(const TerrainField *t, int d, int x, int z, float dev, float tol)
{
    int n = t->depth;
    float half_diag = t->extent * 0.70710678f * std::ldexp(1.0f, -d);
    float v = dev / tol + half_diag;
    float value = v * v;
    if (d == n)
        return value;
    const float *work = t->lod_work;
    int count = 1 << (d + 1);
    float r = 0;
    for (const int *o : RING) {
        int cx = 2 * x + o[0], cz = 2 * z + o[1];
        if (cx < 0 || cz < 0 || cx >= count || cz >= count)
            continue;
        float w = work[terrain_node_index(d + 1, cx, cz)];
        if (w > r)
            r = w;
    }
    float p = std::sqrt(r) + std::ldexp(1.0f, -(d + 1)) * t->extent * 3.1622777f * 0.50048828125f;
    p *= p;
    if (p > value)
        value = p;
    for (int k = 0; k < 4; k++) {
        float c = work[terrain_node_index(d + 1, 2 * x + (k & 1), 2 * z + (k >> 1))];
        if (c > value)
            value = c;
    }
    return value;
}

}  // namespace

int terrain_compute_lod(TerrainField *t, int budget)
{
    if (!t->heights || !t->lod_value || !t->lod_work)
        return 1;
    int n = t->depth;
    if (t->lod_pass_edit >= 0) {
        if (t->lod_pass_edit == t->edit_count)
            return 1;
        t->lod_pass_edit = -t->edit_count;
        t->lod_level = n;
        t->lod_row = t->lod_col = t->lod_half = t->lod_line = 0;
        t->lod_max_dev = 0;
    }
    float tol = t->lod_tolerance;
    if (!(tol >= TERRAIN_LOD_MIN_TOLERANCE))
        tol = TERRAIN_LOD_MIN_TOLERANCE;
    t->lod_budget = budget;
    for (int d = t->lod_level; d >= 0; d--) {
        int count = 1 << d, s = 1 << (n - d), w = 2 * s;
        for (int z = t->lod_row; z < count; z++) {
            for (int x = t->lod_col; x < count; x++) {
                while (t->lod_half < 2) {
                    Triangle tri = node_triangle(x, z, s, t->lod_half);
                    t->lod_budget -= 10;
                    for (int r = t->lod_line; r < w; r++) {
                        float dev = row_deviation(t, tri, w, r);
                        if (dev > t->lod_max_dev)
                            t->lod_max_dev = dev;
                        t->lod_budget -= w - r - 1;
                        t->lod_line = r + 1;
                        if (t->lod_budget < 0) {
                            t->lod_level = d;
                            t->lod_row = z;
                            t->lod_col = x;
                            return 0;
                        }
                    }
                    t->lod_half++;
                    t->lod_line = 0;
                }
                t->lod_work[terrain_node_index(d, x, z)] = node_value(t, d, x, z, t->lod_max_dev, tol);
                t->lod_half = 0;
                t->lod_line = 0;
                t->lod_max_dev = 0;
            }
            t->lod_col = 0;
        }
        t->lod_row = 0;
    }
    std::swap(t->lod_value, t->lod_work);
    t->lod_pass_edit = -t->lod_pass_edit;
    t->lod_level = n;
    t->lod_row = t->lod_col = 0;
    return 1;
}

void terrain_refresh_step(TerrainField *t)
{
    terrain_compute_lod(t, 1000);
    terrain_upload_lowdetail(t, 1);
}

void terrain_refresh_full(TerrainField *t)
{
    terrain_compute_lod(t, 0x7fffffff);
    terrain_upload_lowdetail(t, 1);
    t->camera_cell_x = -1000000;
}
