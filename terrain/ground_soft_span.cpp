// Plain span loops of the software ground composition.
#include "terrain/ground_soft.h"

#include <cstddef>

namespace {

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// 16.16 stepping wraps instead of overflowing on absurd inputs.
inline int32_t step16(int32_t a, int32_t d) { return (int32_t)((uint32_t)a + (uint32_t)d); }

// Alpha 0 leaves the destination alone and 255 copies the colour without a division; between them
// the weighted sum is divided by 255, rounding down.
inline void blend(uint8_t *d, const uint8_t *s, int a)
{
    if (a == 255) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    } else if (a != 0) {
        for (int c = 0; c < 3; c++)
            d[c] = (uint8_t)((s[c] * a + d[c] * (255 - a)) / 255);
    }
}

// Bilinear corners of an 8.8 coordinate; the second texel is clamped to the
// image so a 1-texel side never reads past its row.
struct Taps {
    int i0, i1, fu;
};
inline Taps taps(int32_t c, int n)
{
    // Highest 8.8 position, just below the last texel: n = 3 gives 511, so i0 = 1, i1 = 2 and fu =
    // 255.
    int hi = 256 * n - 257;
    // A 1-texel side gives -1, which would reverse the clamp range.
    if (hi < 0)
        hi = 0;
    int q = clampi(c >> 8, 0, hi);
    int i = q >> 8;
    return {i, i + 1 < n ? i + 1 : n - 1, q & 255};
}

}  // namespace

void blit_blend_nearest_plain(uint8_t *dst, int n, const uint8_t *src, int w, int h, int32_t u, int32_t v,
                              int32_t du, int32_t dv)
{
    for (int k = 0; k < n; k++, dst += 3, u = step16(u, du), v = step16(v, dv)) {
        // The shift rounds down, so coordinates below 0 become negative and clamp to the first
        // texel.
        int i = clampi(u >> 16, 0, w - 1), j = clampi(v >> 16, 0, h - 1);
        const uint8_t *s = src + ((size_t)j * (size_t)w + (size_t)i) * 4;
        blend(dst, s, s[3]);
    }
}

void blit_blend_bilinear_plain(uint8_t *dst, int n, const uint8_t *src, int w, int h, int32_t u, int32_t v,
                               int32_t du, int32_t dv)
{
    for (int k = 0; k < n; k++, dst += 3, u = step16(u, du), v = step16(v, dv)) {
        // The shift by half a texel makes a coordinate at a texel's centre read that texel alone;
        // 0x8000 itself becomes position 0.
        Taps x = taps(step16(u, -0x8000), w), y = taps(step16(v, -0x8000), h);
        const uint8_t *p[4] = {src + ((size_t)y.i0 * w + x.i0) * 4, src + ((size_t)y.i0 * w + x.i1) * 4,
                               src + ((size_t)y.i1 * w + x.i0) * 4, src + ((size_t)y.i1 * w + x.i1) * 4};
        // The four weights add up to 65536, so the shift by 16 returns a value of 0..255. With
        // both fractions 128 each corner weighs 16384.
        int wt[4] = {(256 - x.fu) * (256 - y.fu), x.fu * (256 - y.fu), (256 - x.fu) * y.fu, x.fu * y.fu};
        uint8_t s[4];
        for (int c = 0; c < 4; c++)
            s[c] = (uint8_t)((p[0][c] * wt[0] + p[1][c] * wt[1] + p[2][c] * wt[2] + p[3][c] * wt[3]) >> 16);
        blend(dst, s, s[3]);
    }
}

void blit_modulate_bilinear_plain(uint8_t *dst, int n, const uint8_t *src, int w, int h, int32_t u, int32_t v,
                                  int32_t du, int32_t dv)
{
    for (int k = 0; k < n; k++, dst += 3, u = step16(u, du), v = step16(v, dv)) {
        // No half-texel shift here, unlike the blend: coordinate 0 reads texel 0 with fraction 0.
        Taps x = taps(u, w), y = taps(v, h);
        const uint8_t *p[4] = {src + ((size_t)y.i0 * w + x.i0) * 3, src + ((size_t)y.i0 * w + x.i1) * 3,
                               src + ((size_t)y.i1 * w + x.i0) * 3, src + ((size_t)y.i1 * w + x.i1) * 3};
        int wt[4] = {(256 - x.fu) * (256 - y.fu), x.fu * (256 - y.fu), (256 - x.fu) * y.fu, x.fu * y.fu};
        for (int c = 0; c < 3; c++) {
            int shade = (p[0][c] * wt[0] + p[1][c] * wt[1] + p[2][c] * wt[2] + p[3][c] * wt[3]) >> 16;
            // 128 is the neutral shade: 100 with shade 64 becomes 50, and results over 255 are
            // capped before the cast could wrap them.
            int out = dst[c] * shade / 128;
            dst[c] = (uint8_t)(out > 255 ? 255 : out);
        }
    }
}
