// The height brushes (Raise, Lower, Smooth, Smudge and the gradient paint
// modes), Snap, and the snapshot resampled on coarser grids.
//
// Every dab blends from the snapshot (the heights at the last checkpoint) and
// writes a vertex only when that moves it further from its checkpoint height,
// so holding a brush still never piles up.
#include "editor/editor.h"

#include <cmath>
#include <vector>

#include "terrain/terrain.h"

namespace {

// Smooth's disc radius and Smudge's trail are bounded, so one dab of a huge
// Strength cannot stall the editor.
constexpr int SMOOTH_MAX_RADIUS = 64;
constexpr int SMUDGE_MAX_SAMPLES = 256;

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// floor(v) as an int, NaN and far-off values kept in range.
int floor_int(float v)
{
    if (!(v > -1.0e9f))
        return -1000000000;
    if (v > 1.0e9f)
        return 1000000000;
    return (int)std::floor(v);
}
int ceil_int(float v)
{
    if (!(v > -1.0e9f))
        return -1000000000;
    if (v > 1.0e9f)
        return 1000000000;
    return (int)std::ceil(v);
}

// Snapshot height with the indices clamped to the border. The snapshot must exist; it is not
// checked here.
float snap_at(const TerrainField *t, int i, int j)
{
    int s = t->side;
    return ed.snapshot[(size_t)clampi(j, 0, s - 1) * s + clampi(i, 0, s - 1)];
}

// Writes one height unless the terrain is locked.
void write_height(TerrainField *t, int i, int j, float h)
{
    if (t->locked)
        return;
    t->modified = 1;
    if (h > t->max_height)
        t->max_height = h;
    if (h < t->min_height)
        t->min_height = h;
    t->heights[(size_t)j * t->side + i] = h;
}

// Last step of a dab, after its heights are written; the rectangle is in vertex indices.
void finish_dab(TerrainField *t, int x0, int z0, int x1, int z1)
{
    ed.dirty = 1;
    ed.status = "Update needed!";
    terrain_reshade_rect(t, x0, z0, x1, z1);
    t->edit_count++;
}

// Smooth's disc: half widths per row offset, and a sum kept along a row.
struct Disc {
    int r = 1;
    std::vector<int> w;  // w[|k|] for |k| < r
    double sum = 0.0;
    long count = 1;
    int last_i = -1, last_j = -1;  // the vertex whose sum is held

    // Sets the radius in vertices, 1 to 64, with NaN giving 1, and the half width of each row.
    // Radius 3 gives widths 3, 2, 2, so the disc holds 7 + 2 * 5 + 2 * 5 = 27 vertices.
    void setup(float strength)
    {
        float s = std::trunc(strength);
        r = !(s >= 1.0f) ? 1 : s > (float)SMOOTH_MAX_RADIUS ? SMOOTH_MAX_RADIUS : (int)s;
        w.assign((size_t)r, 0);
        for (int k = 0; k < r; k++)
            w[(size_t)k] = (int)std::trunc(std::sqrt((double)r * r - (double)k * k));
        // Row -1 is never asked for, so the first mean after a setup adds up the full disc.
        last_i = last_j = -1;
    }
    // Mean snapshot height over the disc. One step to the right in the same row drops one vertex
    // and adds one in each disc row; any other move sums the disc afresh. This works because the
    // snapshot stays unchanged during a dab, and the held sum would be wrong otherwise.
    float mean(const TerrainField *t, int i, int j)
    {
        if (last_j == j && last_i == i - 1) {
            for (int k = -(r - 1); k <= r - 1; k++) {
                int wk = w[(size_t)(k < 0 ? -k : k)];
                sum -= snap_at(t, i - 1 - wk, j + k);
                sum += snap_at(t, i + wk, j + k);
            }
        } else {
            sum = 0.0;
            count = 0;
            for (int k = -(r - 1); k <= r - 1; k++) {
                int wk = w[(size_t)(k < 0 ? -k : k)];
                for (int c = i - wk; c <= i + wk; c++)
                    sum += snap_at(t, c, j + k);
                count += 2 * wk + 1;
            }
        }
        last_i = i;
        last_j = j;
        return (float)(sum / (double)count);
    }
};

} // namespace

// Height of the snapshot at (x, z) as if only every d-th vertex existed, interpolated in the
// triangle that holds the point. With depth 8 and level 6, d is 4; at spacing 1, x = 5 falls in
// the cell starting at 4 with a = 0.25. Level -1 makes the field a single step of 2^(depth + 1)
// vertices.
float ed_coarse_height(int level, float x, float z)
{
    const TerrainField *t = ed.track;
    if (!t || !ed.snapshot)
        return 0.0f;
    int shift = t->depth - level;
    if (shift < 0)
        shift = 0;
    if (shift > t->depth + 1)
        shift = t->depth + 1;
    int d = 1 << shift;
    float u = x / t->spacing, w = z / t->spacing;
    int ci = floor_int(u / (float)d) * d, cj = floor_int(w / (float)d) * d;
    // Offsets within the coarse cell, as fractions of it.
    float a = (u - (float)ci) / (float)d, c = (w - (float)cj) / (float)d;
    if (!(a >= 0.0f))
        a = 0.0f;
    if (!(c >= 0.0f))
        c = 0.0f;
    float h00 = snap_at(t, ci, cj), h10 = snap_at(t, ci + d, cj);
    float h01 = snap_at(t, ci, cj + d), h11 = snap_at(t, ci + d, cj + d);
    // The diagonals alternate from cell to cell like a chessboard. With d = 4, the cell at (4, 8)
    // has coarse indices 1 and 2, which differ in parity, so it takes the second diagonal.
    bool same_parity = (((ci / d) ^ (cj / d)) & 1) == 0;
    // Weights start from the corner with the right angle. For a = 0.5, c = 0.25 the result is 0.5
    // h00 + 0.25 h10 + 0.25 h11.
    if (same_parity) {
        // Diagonal from (ci, cj) to (ci + d, cj + d).
        if (a >= c)
            return h10 + (1.0f - a) * (h00 - h10) + c * (h11 - h10);
        return h01 + a * (h11 - h01) + (1.0f - c) * (h00 - h01);
    }
    // Diagonal from (ci + d, cj) to (ci, cj + d).
    if (a + c <= 1.0f)
        return h00 + a * (h10 - h00) + c * (h01 - h00);
    return h11 + (1.0f - a) * (h01 - h11) + (1.0f - c) * (h10 - h11);
}

float ed_coarse_height_grid(int level, int i, int j)
{
    const TerrainField *t = ed.track;
    if (!t)
        return 0.0f;
    return ed_coarse_height(level, (float)i * t->spacing, (float)j * t->spacing);
}

// Applies one dab at the cursor. Each vertex within the radius gets a goal height g from the mode,
// is blended toward it from the snapshot by the falloff f, and is written if it passes the tests
// at the end. Needs a snapshot with one height per vertex.
void ed_brush_dab(void)
{
    TerrainField *t = ed.track;
    if (!t)
        return;
    float wx, wz;
    ed_cursor_world(&wx, &wz);
    float ex = 0.0f, ez = 0.0f;
    // Smudge drags a point one foot behind the cursor and waits until the cursor is at least a
    // foot from it. With the point at x = 10 and the cursor at 13, ex is -1, back along the
    // stroke, and the point moves to 12.
    if (ed.mode == ED_SMUDGE) {
        float dx = ed.smudge_x - wx, dz = ed.smudge_z - wz;
        float len2 = dx * dx + dz * dz;
        if (!(len2 >= 1.0f))
            return;
        float len = std::sqrt(len2);
        ex = dx / len;
        ez = dz / len;
        ed.smudge_x = wx + ex;
        ed.smudge_z = wz + ez;
    }
    const float S = (float)ed_strength.value;
    const float u = ed_feet_per_pixel();
    // The radius is set in pixels, so its size on the ground follows the zoom. Inside Ri the brush
    // works at full strength.
    const float R = (float)ed_radius.value * u;
    const float Ri = (float)(ed_radius.value * ed_focus.value) * u;
    const float sp = t->spacing;
    const int last = t->side - 1;
    int x0 = clampi(floor_int((wx - R) / sp), 0, last), x1 = clampi(ceil_int((wx + R) / sp), 0, last);
    int z0 = clampi(floor_int((wz - R) / sp), 0, last), z1 = clampi(ceil_int((wz + R) / sp), 0, last);
    Disc disc;
    if (ed.mode == ED_SMOOTH)
        disc.setup(S);
    int smudge_samples = 0;
    if (ed.mode == ED_SMUDGE) {
        // t = 0, sp/2, sp, ... while t < S * sp.
        float n = std::ceil(2.0f * S);
        smudge_samples = !(n > 0.0f) ? 0 : n > (float)SMUDGE_MAX_SAMPLES ? SMUDGE_MAX_SAMPLES : (int)n;
    }
    const int level = t->depth;
    const int submode = ed_submode.index;
    for (int j = z0; j <= z1; j++) {
        for (int i = x0; i <= x1; i++) {
            float px = (float)i * sp, pz = (float)j * sp;
            float d = std::hypot(px - wx, pz - wz);
            if (!(d < R))
                continue;
            float f = 1.0f;
            if (!(d < Ri)) {
                // Smooth falloff from 1 at Ri to 0 at R, passing 0.5 halfway. With the focus at 1
                // the two radii are equal, so vertices that passed d < R never reach this
                // division.
                float tt = (d - Ri) / (R - Ri);
                f = 2.0f * tt * tt * tt - 3.0f * tt * tt + 1.0f;
            }
            size_t at = (size_t)j * t->side + i;
            float h0 = ed.snapshot[at], c = t->heights[at];
            float g;
            switch (ed.mode) {
            case ED_RAISE: g = h0 + S; break;
            case ED_LOWER: g = h0 - S; break;
            case ED_SMOOTH: g = disc.mean(t, i, j); break;
            case ED_SMUDGE: {
                if (smudge_samples == 0)
                    continue;
                float sum = 0.0f;
                for (int k = 0; k < smudge_samples; k++) {
                    float tt = (float)k * sp / 2.0f;
                    sum += ed_coarse_height(level, px + ex * tt, pz + ez * tt);
                }
                g = sum / (float)smudge_samples;
                break;
            }
            case ED_GRADIENT_LINEAR_PAINT: g = ed_gradient_linear_value(px, pz); break;
            case ED_GRADIENT_LINEAR_ADD: g = ed_gradient_linear_value(px, pz) + h0; break;
            case ED_GRADIENT_RADIAL_PAINT: g = ed_gradient_radial_value(px, pz); break;
            case ED_GRADIENT_RADIAL_ADD: g = ed_gradient_radial_value(px, pz) + h0; break;
            default: return;
            }
            float next = h0 + (g - h0) * f;
            if (!std::isfinite(next))
                continue;
            // With a checkpoint height of 10 and a raise of 4, the first dab writes 14; the next
            // computes 14 again, which is no further away, and is skipped.
            if (!(std::fabs(next - h0) > std::fabs(c - h0)))
                continue;
            // In the gradient modes the strength is the share of the way covered per dab. From 10
            // to 20 at 0.25 the height goes 12.5, 15, 17.5, 20 and stops there. The range test
            // relies on the four modes being consecutive in the enum.
            if (ed.mode >= ED_GRADIENT_LINEAR_PAINT && ed.mode <= ED_GRADIENT_RADIAL_ADD) {
                float k = S < 0.0f ? 0.0f : S > 1.0f ? 1.0f : S;
                float s = k * (next - h0);
                next = s >= 0.0f ? std::fmin(next, c + s) : std::fmax(next, c + s);
            }
            // Applied last, so a goal on the forbidden side puts the vertex back to its checkpoint
            // height.
            if (submode == ED_SUBMODE_RAISE_ONLY)
                next = std::fmax(next, h0);
            else if (submode == ED_SUBMODE_LOWER_ONLY)
                next = std::fmin(next, h0);
            write_height(t, i, j, next);
        }
    }
    finish_dab(t, x0, z0, x1, z1);
}

// Replaces the cell under the cursor by the two plane triangles of the coarser grid, taken from
// the snapshot.
void ed_snap_dab(void)
{
    TerrainField *t = ed.track;
    if (!t)
        return;
    float wx, wz;
    ed_cursor_world(&wx, &wz);
    const float S = (float)ed_strength.value;
    // Finds the smallest power-of-two cell at least as wide as the strength. Spacing 1 and
    // strength 5 give k = 3 and b = 8, so a cursor at vertex 21 snaps the vertices 16 to 24.
    int k = 0;
    while (k < t->depth + 1 && !(t->spacing * std::exp2((float)k) >= S))
        k++;
    int b = 1 << k;
    const int last = t->side - 1;
    int x0 = clampi(floor_int(wx / t->spacing) & ~(b - 1), 0, last), x1 = clampi(x0 + b, 0, last);
    int z0 = clampi(floor_int(wz / t->spacing) & ~(b - 1), 0, last), z1 = clampi(z0 + b, 0, last);
    int level = t->depth - k;
    for (int j = z0; j <= z1; j++)
        for (int i = x0; i <= x1; i++)
            write_height(t, i, j, ed_coarse_height_grid(level, i, j));
    // One vertex wider on each side, since the slopes next to the cell change too.
    finish_dab(t, x0 - 1, z0 - 1, x1 + 1, z1 + 1);
}
