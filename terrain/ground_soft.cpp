// Software composition of a ground texture: tiles, decals, shading, mip levels.
#include "terrain/ground_soft.h"

#include <cmath>
#include <cstring>

#include "assets/img.h"
#include "terrain/decal_index.h"
#include "terrain/terrain.h"

namespace {

// floor(v) as an int within lo..hi; NaN goes to lo.
int floor_clamped(double v, int lo, int hi)
{
    if (!(v >= (double)lo))
        return lo;
    if (v >= (double)hi)
        return hi;
    return (int)std::floor(v);
}

// A texel coordinate in 16.16, truncated, kept where stepping cannot overflow.
int32_t fixed16(double v)
{
    // The limit corresponds to 16384 texels either way; 1.5 becomes 98304.
    const double lim = 1 << 30;
    double f = v * 65536.0;
    if (!(f > -lim))
        return -(1 << 30);
    if (f >= lim)
        return 1 << 30;
    return (int32_t)f;
}

double edge_x(const GroundPoint &a, const GroundPoint &b, double y)
{
    // A level edge would divide by zero. Otherwise the line is interpolated: from (10, 0) to (20,
    // 5), y 2 gives 14.
    if (a.y == b.y)
        return a.x;
    return a.x + (y - a.y) * ((double)b.x - a.x) / ((double)b.y - a.y);
}

bool finite_point(const GroundPoint &p) { return std::isfinite(p.x) && std::isfinite(p.y); }

void draw_tiles(TerrainField *t, int x0, int z0, int k, int size)
{
    const int leaves = 1 << t->depth;
    const double per_leaf = (double)size / k;
    for (int r = 0; r < k; r++)
        for (int c = 0; c < k; c++) {
            int tile = t->tilemap[(size_t)(z0 + r) * (size_t)leaves + (size_t)(x0 + c)];
            const uint8_t *img = t->tile_pixels[tile];
            int w = t->tile_width[tile], h = t->tile_height[tile];
            // A leaf without a usable image keeps the black that groundtex_compose_soft cleared
            // the buffer to.
            if (!img || w < 1 || h < 1)
                continue;
            double sx0 = c * per_leaf, sy0 = r * per_leaf;
            // A pixel belongs to the leaf that holds its centre. With 64 pixels per leaf, column 1
            // gets floor(63.5) + 1 = 64 to floor(127.5) = 127, and the next leaf starts at 128, so
            // neighbours neither overlap nor leave a gap. The lower bound of -1 keeps px0 from
            // going below 0.
            int px0 = floor_clamped(sx0 - 0.5, -1, size) + 1, px1 = floor_clamped(sx0 + per_leaf - 0.5, -1, size);
            int py0 = floor_clamped(sy0 - 0.5, -1, size) + 1, py1 = floor_clamped(sy0 + per_leaf - 0.5, -1, size);
            if (px1 > size - 1)
                px1 = size - 1;
            if (py1 > size - 1)
                py1 = size - 1;
            // Only the middle 7/8 of the tile image is spread over the leaf; the start at lw / 16
            // below skips the first sixteenth. A 128-texel tile on 64 pixels steps 1.75, drops to
            // level 1 with 64 texels and step 0.875, and starts at 4 + 0.5 * 0.875 = 4.4375.
            double stx = 0.875 * w / per_leaf, sty = 0.875 * h / per_leaf;
            int lw = w, lh = h, level = 0;
            // Both axes must still step more than one texel per pixel, so a tile squeezed along
            // one axis only stays at the sharper level.
            while (lw > 1 && lh > 1 && stx > 1 && sty > 1) {
                level++;
                img_mip_level_offset(w, h, 4, level, &lw, &lh);
                stx /= 2;
                sty /= 2;
            }
            const uint8_t *src = img + img_mip_level_offset(w, h, 4, level, nullptr, nullptr);
            int32_t du = fixed16(stx), u0 = fixed16(lw / 16.0 + (px0 + 0.5 - sx0) * stx);
            int32_t v = fixed16(lh / 16.0 + (py0 + 0.5 - sy0) * sty), dv = fixed16(sty);
            // The addition is done unsigned because signed overflow is undefined in C++.
            for (int py = py0; py <= py1; py++, v = (int32_t)((uint32_t)v + (uint32_t)dv)) {
                int j = v >> 16;
                j = j < 0 ? 0 : j >= lh ? lh - 1 : j;
                uint8_t *d = t->scratch + ((size_t)py * size + px0) * 3;
                int32_t u = u0;
                for (int px = px0; px <= px1; px++, d += 3, u = (int32_t)((uint32_t)u + (uint32_t)du)) {
                    int i = u >> 16;
                    i = i < 0 ? 0 : i >= lw ? lw - 1 : i;
                    const uint8_t *s = src + ((size_t)j * lw + i) * 4;
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
            }
        }
}

void draw_decal(TerrainField *t, const Decal *d, double X0, double Z0, double W, int size)
{
    if (!d->pixels || d->width < 1 || d->height < 1)
        return;
    const double scale = size / W;
    double qx = (d->x - X0) * scale, qy = (d->z - Z0) * scale;
    // A = (ax, ay) and B = (bx, by) run from the decal's centre to the middle of its sides, in
    // pixels, so the corners are the centre plus or minus both.
    double ax = d->cos * d->size * d->aspect * scale / 2, ay = -d->sin * d->size * d->aspect * scale / 2;
    double bx = d->sin * d->size * scale / 2, by = d->cos * d->size * scale / 2;
    int w = d->width, h = d->height;
    // Pixels per texel of s (across, along A) and t (along, along B); the steps are its inverse.
    double m00 = 2 * ax / w, m01 = 2 * bx / h, m10 = 2 * ay / w, m11 = 2 * by / h;
    double det = m00 * m11 - m01 * m10;
    // A zero size or aspect flattens the rectangle, and the matrix then has no inverse.
    if (!std::isfinite(det) || det == 0)
        return;
    // The first letter after s is the pixel axis and the second the texel axis: sxt is the change
    // of t for one pixel along x.
    double sxs = m11 / det, sxt = -m10 / det, sys = -m01 / det, syt = m00 / det;
    int lw = w, lh = h, level = 0;
    // Squared lengths are compared, so 4 means two texels per pixel. Unlike in draw_tiles, one
    // axis is enough to go down a level: a step of 5 becomes 2.5, then 1.25 at level 2.
    while (lw > 1 && lh > 1 && (sxs * sxs + sxt * sxt >= 4 || sys * sys + syt * syt >= 4)) {
        level++;
        img_mip_level_offset(w, h, 4, level, &lw, &lh);
        sxs /= 2;
        sxt /= 2;
        sys /= 2;
        syt /= 2;
    }
    GroundPoint p[4] = {{(float)(qx - ax - bx), (float)(qy - ay - by)},
                        {(float)(qx - ax + bx), (float)(qy - ay + by)},
                        {(float)(qx + ax + bx), (float)(qy + ay + by)},
                        {(float)(qx + ax - bx), (float)(qy + ay - by)}};
    int top = 0;
    // On equal heights the lower index stays on top, so an unrotated, unmirrored decal starts at
    // p[0] and its level top edge runs to the right corner.
    for (int k = 1; k < 4; k++)
        if (p[k].y < p[top].y)
            top = k;
    // A negative size or aspect mirrors the rectangle; walk it the other way round
    // so the corners after the top stay the left, bottom and right ones.
    int dir = det > 0 ? 1 : 3;
    GroundPoint corners[4];
    for (int k = 0; k < 4; k++)
        corners[k] = p[(top + dir * k) % 4];
    groundtex_raster_quad(t->scratch, size, d->pixels + img_mip_level_offset(w, h, 4, level, nullptr, nullptr), lw,
                          lh, corners, p[0], GroundPoint{(float)sxs, (float)sxt}, GroundPoint{(float)sys, (float)syt});
}

}  // namespace

void groundtex_raster_quad(uint8_t *dst, int side, const uint8_t *src, int w, int h, const GroundPoint corners[4],
                           GroundPoint origin, GroundPoint step_x, GroundPoint step_y)
{
    if (!dst || !src || side < 1 || w < 1 || h < 1)
        return;
    for (int k = 0; k < 4; k++)
        if (!finite_point(corners[k]))
            return;
    if (!finite_point(origin) || !finite_point(step_x) || !finite_point(step_y))
        return;
    const GroundPoint &top = corners[0], &left = corners[1], &bottom = corners[2], &right = corners[3];
    int py0 = floor_clamped(top.y - 0.5, -1, side) + 1, py1 = floor_clamped(bottom.y - 0.5, -1, side);
    if (py1 > side - 1)
        py1 = side - 1;
    // Enlarging along either axis selects smooth sampling; otherwise the nearest texel is enough,
    // as draw_decal has already picked a fitting mip level.
    bool bilinear = step_x.x * step_x.x + step_x.y * step_x.y < 1 || step_y.x * step_y.x + step_y.y * step_y.y < 1;
    const GroundSpanOps *ops = groundtex_span_ops();
    GroundSpanFn span = bilinear ? ops->blend_bilinear : ops->blend_nearest;
    int32_t du = fixed16(step_x.x), dv = fixed16(step_x.y);
    for (int py = py0; py <= py1; py++) {
        // Each side of the quad is two edges joined at a corner. The row's centre decides which
        // applies: the upper edge while it is above the corner, the lower one from there on.
        double lx = py < left.y - 0.5 ? edge_x(top, left, py) : edge_x(left, bottom, py);
        double rx = py + 0.5 < right.y ? edge_x(top, right, py) : edge_x(right, bottom, py);
        int px0 = floor_clamped(lx - 0.5, -1, side) + 1, px1 = floor_clamped(rx - 0.5, -1, side);
        if (px1 > side - 1)
            px1 = side - 1;
        if (px0 > px1)
            continue;
        double ox = px0 + 0.5 - origin.x, oy = py + 0.5 - origin.y;
        // The start is computed afresh from the origin for each row, so rounding in the 16.16
        // steps builds up only along one span.
        int32_t u = fixed16(ox * step_x.x + oy * step_y.x), v = fixed16(ox * step_x.y + oy * step_y.y);
        span(dst + ((size_t)py * side + px0) * 3, px1 - px0 + 1, src, w, h, u, v, du, dv);
    }
}

int groundtex_compose_soft(TerrainField *t, int x0, int z0, int k)
{
    const int size = t->ground_tex_size;
    if (size < 1 || size > 256 || (size & (size - 1)) || !t->tilemap || !t->shading)
        return 0;
    const int leaves = 1 << t->depth;
    // Comparing with leaves - k avoids the sum x0 + k, which could overflow. With 256 leaves and k
    // 64, the last allowed corner is 192.
    if (k < 1 || k > leaves || x0 < 0 || z0 < 0 || x0 > leaves - k || z0 > leaves - k)
        return 0;
    // The order matters: decals blend over finished tiles, and the shading comes after both so
    // that it darkens or brightens them alike.
    memset(t->scratch, 0, (size_t)size * size * 3);
    draw_tiles(t, x0, z0, k, size);

    if (t->decals.items) {
        double X0 = x0 * (double)t->leaf_size, Z0 = z0 * (double)t->leaf_size, W = k * (double)t->leaf_size;
        GrowArray *found = decal_query_rect(t, (float)X0, (float)Z0, (float)(X0 + W), (float)(Z0 + W));
        const Decal *list = (const Decal *)t->decals.items;
        // A null result from the query ends the loop at once, and an index outside the decal list
        // is passed over.
        for (int n = 0; found && n < found->count; n++) {
            int index = ((const int *)found->items)[n];
            if (index >= 0 && index < t->decals.count)
                draw_decal(t, &list[index], X0, Z0, W, size);
        }
    }

    // Shading sampled at vertex (2 x0 + px 2k / S, 2 z0 + py 2k / S).
    GroundSpanFn modulate = groundtex_span_ops()->modulate_bilinear;
    // The product is formed in 64 bits because it outgrows an int from k 16384 on. For k 64 and
    // size 256 the step is 32768, half a vertex per pixel.
    int32_t step = (int32_t)(((int64_t)2 * k * 65536) / size);
    for (int py = 0; py < size; py++)
        modulate(t->scratch + (size_t)py * size * 3, size, t->shading, t->side, t->side, 2 * x0 * 65536,
                 (int32_t)(2 * z0 * 65536 + (int64_t)py * step), step, 0);

    // The smaller levels are averaged from the finished picture, so this has to stay last. The
    // result remains in scratch for the caller to upload before the buffer is used again.
    img_build_mips_rgb(t->scratch, size, size);
    return 1;
}
