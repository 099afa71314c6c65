// Fast span loops of the software ground composition and the processor check.
// They skip transparent texels, interpolate each pair of texels once and divide by
// 255 with a multiply; the bytes equal those of the plain loops.
#include "terrain/ground_soft.h"

#include <cstddef>

// Read by groundtex_span_ops to choose a table; it stays 0 until cpu_detect_mmx runs, so the plain
// loops serve until then.
int cpu_has_mmx = 0;

void cpu_detect_mmx(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    cpu_has_mmx = __builtin_cpu_supports("mmx") ? 1 : 0;
#else
    cpu_has_mmx = 0;
#endif
}

namespace {

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// Adding as unsigned wraps on overflow, where signed addition would be undefined.
inline int32_t step16(int32_t a, int32_t d) { return (int32_t)((uint32_t)a + (uint32_t)d); }

// x / 255 for 0 <= x <= 255 * 255.
inline uint32_t div255(uint32_t x) { return (x * 0x8081u) >> 23; }

// The weights a and 255 - a add up to 255, so each sum stays within div255's range. With r = 200,
// a = 128 and d[0] = 100 the sum is 38300 and the result 150. Callers skip a = 0 themselves.
inline void blend_fast(uint8_t *d, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    if (a == 255) {
        d[0] = (uint8_t)r;
        d[1] = (uint8_t)g;
        d[2] = (uint8_t)b;
        return;
    }
    uint32_t ia = 255 - a;
    d[0] = (uint8_t)div255(r * a + d[0] * ia);
    d[1] = (uint8_t)div255(g * a + d[1] * ia);
    d[2] = (uint8_t)div255(b * a + d[2] * ia);
}

// 8.8 coordinate to the first texel, the byte offset to the second (0 at the last
// texel of a side) and the fraction.
struct Tap {
    int i, next, f;
};
inline Tap tap(int32_t c, int n, int stride)
{
    // The limit is one step short of the last texel: n = 4 gives 767, so i is at most 2 with f =
    // 255 and the second texel exists. A 1-texel side gets limit 0 and next 0, so both taps read
    // the same texel.
    int hi = n > 1 ? 256 * n - 257 : 0;
    int q = clampi(c >> 8, 0, hi);
    int i = q >> 8;
    return {i, i + 1 < n ? stride : 0, q & 255};
}

}  // namespace

void blit_blend_nearest_mmx(uint8_t *dst, int n, const uint8_t *src, int w, int h, int32_t u, int32_t v,
                            int32_t du, int32_t dv)
{
    const int wm = w - 1, hm = h - 1;
    for (; n > 0; n--, dst += 3, u = step16(u, du), v = step16(v, dv)) {
        int i = u >> 16, j = v >> 16;
        i = i < 0 ? 0 : i > wm ? wm : i;
        j = j < 0 ? 0 : j > hm ? hm : j;
        // Widening to size_t before multiplying keeps the offset of a large image from overflowing
        // int.
        const uint8_t *s = src + (((size_t)j * (size_t)w + (size_t)i) << 2);
        if (s[3])
            blend_fast(dst, s[0], s[1], s[2], s[3]);
    }
}

void blit_blend_bilinear_mmx(uint8_t *dst, int n, const uint8_t *src, int w, int h, int32_t u, int32_t v,
                             int32_t du, int32_t dv)
{
    const int row = w * 4;
    for (; n > 0; n--, dst += 3, u = step16(u, du), v = step16(v, dv)) {
        // Taking off half a texel makes a coordinate at a texel's centre hit that texel exactly: u
        // = 0x18000 becomes 0x10000, texel 1 with fraction 0.
        Tap x = tap(step16(u, -0x8000), w, 4), y = tap(step16(v, -0x8000), h, row);
        const uint8_t *p = src + (size_t)y.i * (size_t)row + (size_t)x.i * 4;
        const uint8_t *q = p + y.next;
        uint32_t fu = (uint32_t)x.f, gu = 256 - fu, fv = (uint32_t)y.f, gv = 256 - fv;
        uint32_t top = p[3] * gu + p[x.next + 3] * fu, bot = q[3] * gu + q[x.next + 3] * fu;
        // Each pair of weights adds up to 256, so the shift by 16 brings the result back to
        // 0..255. Alpha comes first so that a transparent pixel skips the colour work.
        uint32_t a = (top * gv + bot * fv) >> 16;
        if (!a)
            continue;
        uint32_t c[3];
        for (int k = 0; k < 3; k++) {
            top = p[k] * gu + p[x.next + k] * fu;
            bot = q[k] * gu + q[x.next + k] * fu;
            c[k] = (top * gv + bot * fv) >> 16;
        }
        blend_fast(dst, c[0], c[1], c[2], a);
    }
}

void blit_modulate_bilinear_mmx(uint8_t *dst, int n, const uint8_t *src, int w, int h, int32_t u, int32_t v,
                                int32_t du, int32_t dv)
{
    const int row = w * 3;
    for (; n > 0; n--, dst += 3, u = step16(u, du), v = step16(v, dv)) {
        Tap x = tap(u, w, 3), y = tap(v, h, row);
        const uint8_t *p = src + (size_t)y.i * (size_t)row + (size_t)x.i * 3;
        const uint8_t *q = p + y.next;
        uint32_t fu = (uint32_t)x.f, gu = 256 - fu, fv = (uint32_t)y.f, gv = 256 - fv;
        for (int k = 0; k < 3; k++) {
            uint32_t top = p[k] * gu + p[x.next + k] * fu, bot = q[k] * gu + q[x.next + k] * fu;
            // A shade of 128 leaves the pixel as it is; 200 with shade 192 gives 300 and is capped
            // at 255.
            uint32_t out = (dst[k] * ((top * gv + bot * fv) >> 16)) >> 7;
            dst[k] = (uint8_t)(out > 255 ? 255 : out);
        }
    }
}

const GroundSpanOps *groundtex_span_ops(void)
{
    static const GroundSpanOps plain = {blit_blend_nearest_plain, blit_blend_bilinear_plain,
                                        blit_modulate_bilinear_plain};
    static const GroundSpanOps fast = {blit_blend_nearest_mmx, blit_blend_bilinear_mmx, blit_modulate_bilinear_mmx};
    return cpu_has_mmx ? &fast : &plain;
}
