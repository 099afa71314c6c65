// Mip chains: each level is the previous one halved, written directly behind it.
#include "assets/img.h"

// Lays out and fills mip chains in one packed buffer. The size, offset and build functions all
// step the sides through the same rounding-down halving that stops at 1, which is what makes them
// agree on where a level starts. Halving writes past the level it reads, so the buffer must have
// img_mip_chain_size bytes before a build begins. Four-byte pixels get colours weighted by alpha,
// and other sizes a plain mean of each byte.
static int32_t half(int32_t side) { return side > 1 ? side / 2 : 1; }

size_t img_mip_chain_size(int32_t width, int32_t height, int32_t bytes_per_pixel)
{
    // Starts at 1 for the final 1 x 1 level, which the loop leaves out. A 5 x 3 base gives 15 + 2
    // + 1 = 18 pixels.
    size_t pixels = 1;
    int32_t w = width < 1 ? 1 : width, h = height < 1 ? 1 : height;
    while ((size_t)w * (size_t)h > 1) {
        pixels += (size_t)w * (size_t)h;
        w = half(w);
        h = half(h);
    }
    return pixels * (size_t)bytes_per_pixel;
}

size_t img_mip_level_offset(int32_t width, int32_t height, int32_t bytes_per_pixel, int32_t level,
                            int32_t *level_width, int32_t *level_height)
{
    size_t offset = 0;
    int32_t w = width < 1 ? 1 : width, h = height < 1 ? 1 : height;
    // A level past the end stops at the 1 x 1 level. For 4 x 2 at 4 bytes, level 2 lies at 32 + 8
    // = 40, and so does level 9.
    for (int32_t i = 0; i < level && (size_t)w * (size_t)h > 1; i++) {
        offset += (size_t)w * (size_t)h * (size_t)bytes_per_pixel;
        w = half(w);
        h = half(h);
    }
    if (level_width)
        *level_width = w;
    if (level_height)
        *level_height = h;
    return offset;
}

void img_mip_halve_line(uint8_t *pixels, int32_t n, int32_t flags)
{
    uint8_t *out = pixels + (size_t)n * 4;
    // With an odd n the last pixel has no partner and is left out.
    for (int32_t i = 0; i < n / 2; i++) {
        const uint8_t *p = pixels + (size_t)i * 8, *q = p + 4;
        unsigned a0 = p[3], a1 = q[3], sum = a0 + a1;
        for (int c = 0; c < 3; c++) {
            // Equal weights at both ends: 0 would divide by zero, and 510 is two opaque pixels.
            // Otherwise a clear pixel adds no colour: 200 at alpha 255 beside 100 at alpha 0 gives
            // 200, with alpha 127, or 255 under the flag.
            if (sum == 0 || sum == 510)
                out[c] = (uint8_t)((p[c] + q[c]) / 2);
            else
                out[c] = (uint8_t)((p[c] * a0 + q[c] * a1) / sum);
        }
        out[3] = (uint8_t)((flags & IMG_MIP_MAX_ALPHA) ? (a0 > a1 ? a0 : a1) : sum / 2);
        out += 4;
    }
}

static void halve_rgba_block(uint8_t *pixels, int32_t width, int32_t height, int32_t flags)
{
    // The last column or row of an odd side is not sampled, but the row stride below still counts
    // the full width.
    int32_t w2 = width / 2, h2 = height / 2;
    uint8_t *out = pixels + (size_t)width * (size_t)height * 4;
    size_t row = (size_t)width * 4;
    for (int32_t y = 0; y < h2; y++) {
        for (int32_t x = 0; x < w2; x++) {
            const uint8_t *p[4];
            p[0] = pixels + (size_t)(2 * y) * row + (size_t)(2 * x) * 4;
            p[1] = p[0] + 4;
            p[2] = p[0] + row;
            p[3] = p[2] + 4;
            unsigned sum = 0, max = 0;
            for (int k = 0; k < 4; k++) {
                sum += p[k][3];
                if (p[k][3] > max)
                    max = p[k][3];
            }
            for (int c = 0; c < 3; c++) {
                // 1020 is four opaque pixels, where the weighted mean equals the plain one; 0 has
                // no weights to divide by.
                if (sum == 0 || sum == 1020) {
                    out[c] = (uint8_t)((p[0][c] + p[1][c] + p[2][c] + p[3][c]) / 4);
                } else {
                    unsigned acc = 0;
                    for (int k = 0; k < 4; k++)
                        acc += (unsigned)p[k][c] * p[k][3];
                    out[c] = (uint8_t)(acc / sum);
                }
            }
            out[3] = (uint8_t)((flags & IMG_MIP_MAX_ALPHA) ? max : sum / 4);
            out += 4;
        }
    }
}

static void halve_plain(uint8_t *pixels, int32_t width, int32_t height, int32_t bpp)
{
    uint8_t *out = pixels + (size_t)width * (size_t)height * (size_t)bpp;
    if (width > 1 && height > 1) {
        size_t row = (size_t)width * (size_t)bpp;
        for (int32_t y = 0; y < height / 2; y++)
            for (int32_t x = 0; x < width / 2; x++) {
                const uint8_t *p = pixels + (size_t)(2 * y) * row + (size_t)(2 * x) * (size_t)bpp;
                for (int32_t c = 0; c < bpp; c++)
                    *out++ = (uint8_t)((p[c] + p[c + bpp] + p[c + row] + p[c + row + bpp]) / 4);
            }
    } else {
        // One side is 1 here, so neighbours along the other side are adjacent in memory whether
        // the level is a row or a column.
        int32_t n = width > height ? width : height;
        for (int32_t i = 0; i < n / 2; i++) {
            const uint8_t *p = pixels + (size_t)(2 * i) * (size_t)bpp;
            for (int32_t c = 0; c < bpp; c++)
                *out++ = (uint8_t)((p[c] + p[c + bpp]) / 2);
        }
    }
}

void img_mip_halve(uint8_t *pixels, int32_t width, int32_t height, int32_t bytes_per_pixel, int32_t flags)
{
    if (width <= 1 && height <= 1)
        return;
    if (bytes_per_pixel == 4) {
        if (width > 1 && height > 1)
            halve_rgba_block(pixels, width, height, flags);
        else
            img_mip_halve_line(pixels, width > height ? width : height, flags);
    } else {
        halve_plain(pixels, width, height, bytes_per_pixel);
    }
}

void img_build_mips(uint8_t *pixels, int32_t width, int32_t height, int32_t bytes_per_pixel, int32_t flags)
{
    int32_t w = width, h = height;
    while ((int64_t)w * h > 1) {
        img_mip_halve(pixels, w, h, bytes_per_pixel, flags);
        // Moves to the level just written, so it needs the old sides and must come before they are
        // halved.
        pixels += (size_t)w * (size_t)h * (size_t)bytes_per_pixel;
        w = half(w);
        h = half(h);
    }
}

void img_build_mips_rgb(uint8_t *pixels, int32_t width, int32_t height) { img_build_mips(pixels, width, height, 3, 0); }

void img_build_mips_rgba(uint8_t *pixels, int32_t width, int32_t height)
{
    img_build_mips(pixels, width, height, 4, 0);
}
