// Uploading mip chains through the backend, and fitting images to powers of two.
#include <cstdlib>
#include <cstring>

#include "assets/img.h"
#include "assets/mem.h"
#include "assets/tex.h"

// Sends mip chains to the chosen backend and first makes images fit the side limit, which is
// always a power of two. A chain is one block, with the levels packed one behind the other from
// the base down to 1x1, so a level is dropped by moving the start pointer past it. tex_upload_fit
// leaves its input alone, while tex_fit_image takes the buffer over and returns the one to use.
// Each uploaded level adds to the running total that the loader reads before and after a load.
int64_t texture_bytes_total;
int32_t tex_max_side = TEX_SIDE_LIMIT;

void tex_set_max_side(int32_t renderer_limit)
{
    // Finds the largest power of two within both limits, so 3000 allows at most 2048. A limit
    // below 1 counts as unknown and gives the built-in one.
    int32_t p = 1;
    while (p * 2 <= renderer_limit && p * 2 <= TEX_SIDE_LIMIT)
        p *= 2;
    tex_max_side = renderer_limit >= 1 ? p : TEX_SIDE_LIMIT;
}

static const TexBackend *backend = &tex_backend_gl;

// NULL returns to the GL backend, so the pointer is never null.
void tex_set_backend(const TexBackend *b) { backend = b ? b : &tex_backend_gl; }
const TexBackend *tex_get_backend(void) { return backend; }

// Most frequent colour of the base level's edge, each channel quantised to 0..7.
static void edge_colour(const uint8_t *pixels, int32_t w, int32_t h, float border[4])
{
    static int32_t bins[512];
    memset(bins, 0, sizeof bins);
    auto count = [&](int32_t x, int32_t y) {
        const uint8_t *p = pixels + ((size_t)y * w + x) * 3;
        // Three octal digits make the bin, and the division rounds down, so only 255 reaches 7.
        // The colour 255, 200, 0 gives 7, 5, 0 and bin 7 * 64 + 5 * 8 = 488, which the divisions
        // below take apart again.
        bins[(p[0] * 7 / 255) * 64 + (p[1] * 7 / 255) * 8 + p[2] * 7 / 255]++;
    };
    // Both loops visit the corners, which therefore count twice; a single row or column is counted
    // twice as well.
    for (int32_t x = 0; x < w; x++) {
        count(x, 0);
        count(x, h - 1);
    }
    for (int32_t y = 0; y < h; y++) {
        count(0, y);
        count(w - 1, y);
    }
    int32_t best = 0; // the lowest bin wins a tie
    for (int32_t i = 1; i < 512; i++)
        if (bins[i] > bins[best])
            best = i;
    border[0] = (float)(best / 64) / 7.0f;
    border[1] = (float)(best / 8 % 8) / 7.0f;
    border[2] = (float)(best % 8) / 7.0f;
    border[3] = 0.0f;
}

// pixels must hold the complete chain for these sides, since every level down to 1x1 is read from
// it.
int32_t tex_upload(const uint8_t *pixels, int32_t width, int32_t height, int32_t bytes_per_pixel, int32_t repeat_s,
                   int32_t repeat_t)
{
    if (!pixels || width < 1 || height < 1)
        return 0;
    float border[4] = {0, 0, 0, 0};
    // The edge count steps three bytes per pixel, so other depths keep an all-zero border.
    if (bytes_per_pixel == 3)
        edge_colour(pixels, width, height, border);
    int32_t tex = backend->create(repeat_s, repeat_t, border);
    if (!tex)
        return 0;
    int32_t w = width, h = height;
    // A side that has reached 1 stays there while the other goes on halving: 8x2, 4x1, 2x1, 1x1.
    for (int32_t level = 0;; level++) {
        backend->image(tex, level, w, h, bytes_per_pixel, pixels);
        size_t bytes = (size_t)w * (size_t)h * (size_t)bytes_per_pixel;
        texture_bytes_total += (int64_t)bytes;
        pixels += bytes;
        if (w == 1 && h == 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    backend->finish(tex);
    return tex;
}

int32_t tex_upload_flags(const uint8_t *pixels, int32_t width, int32_t height, int32_t bytes_per_pixel)
{
    return tex_upload(pixels, width & TEX_SIDE_MASK, height & TEX_SIDE_MASK, bytes_per_pixel,
                      (width & TEX_REPEAT_FLAG) != 0, (height & TEX_REPEAT_FLAG) != 0);
}

static int is_pow2(int32_t x) { return x > 0 && (x & (x - 1)) == 0; }

// Rounds up to a power of two but stops at the cap: 300 becomes 512 if the cap allows. A result
// below the side therefore means that the side is past the cap.
int32_t tex_fit_side(int32_t side)
{
    // tex_max_side can be written from outside, so a value that is no power of two or is too large
    // falls back to the built-in limit.
    int32_t cap = is_pow2(tex_max_side) && tex_max_side <= TEX_SIDE_LIMIT ? tex_max_side : TEX_SIDE_LIMIT;
    int32_t p = 1;
    while (p < side && p < cap)
        p *= 2;
    return p;
}

// The fitting without giving up the input: *start is the level to use (inside pixels or inside
// the returned buffer); the result is a new buffer to free when the image was resampled.
static uint8_t *fit(const uint8_t *pixels, int32_t *width, int32_t *height, int32_t bpp, int32_t skip,
                    const uint8_t **start)
{
    uint8_t *resampled = NULL;
    int32_t w = *width, h = *height;
    if (!is_pow2(w) || !is_pow2(h)) {
        int32_t nw = tex_fit_side(w), nh = tex_fit_side(h);
        resampled = (uint8_t *)mem_alloc(img_mip_chain_size(nw, nh, bpp));
        uint8_t *out = resampled;
        for (int32_t y = 0; y < nh; y++) {
            // Picks the nearest source row at or before the exact place. With 300 rows stretched
            // to 512, row 511 reads 511 * 300 / 512 = 299, the last one. The product is taken in
            // 64 bits so it cannot overflow.
            const uint8_t *row = pixels + (size_t)((int64_t)y * h / nh) * w * bpp;
            for (int32_t x = 0; x < nw; x++) {
                memcpy(out, row + (size_t)((int64_t)x * w / nw) * bpp, (size_t)bpp);
                out += bpp;
            }
        }
        img_build_mips(resampled, nw, nh, bpp, 0);
        pixels = resampled;
        w = nw;
        h = nh;
    }
    // A power-of-two image past the limit drops its top levels down to it.
    while (w > tex_fit_side(w) || h > tex_fit_side(h)) {
        pixels += (size_t)w * (size_t)h * (size_t)bpp;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // Both sides must be above 128 for a level to go: 512x256 with a skip of 2 loses one level and
    // stops at 256x128.
    for (int32_t i = 0; i < skip && w > 128 && h > 128; i++) {
        pixels += (size_t)w * (size_t)h * (size_t)bpp;
        w /= 2;
        h /= 2;
    }
    *start = pixels;
    *width = w;
    *height = h;
    return resampled;
}

int32_t tex_upload_fit(const uint8_t *pixels, int32_t width, int32_t height, int32_t bytes_per_pixel, int32_t skip)
{
    int32_t w = width & TEX_SIDE_MASK, h = height & TEX_SIDE_MASK;
    if (!pixels || w < 1 || h < 1)
        return 0;
    const uint8_t *start;
    uint8_t *own = fit(pixels, &w, &h, bytes_per_pixel, skip, &start);
    int32_t tex = tex_upload(start, w, h, bytes_per_pixel, (width & TEX_REPEAT_FLAG) != 0,
                             (height & TEX_REPEAT_FLAG) != 0);
    // start may point into own, so it is freed only after the upload. It is NULL when nothing was
    // resampled.
    free(own);
    return tex;
}

uint8_t *tex_fit_image(uint8_t *pixels, int32_t *width, int32_t *height, int32_t bytes_per_pixel, int32_t skip)
{
    int32_t w = *width, h = *height;
    const uint8_t *start;
    uint8_t *own = fit(pixels, &w, &h, bytes_per_pixel, skip, &start);
    // Nothing was resampled or dropped, so the sides are unchanged too and the caller's buffer
    // goes straight back.
    if (!own && start == pixels)
        return pixels;
    size_t size = img_mip_chain_size(w, h, bytes_per_pixel);
    uint8_t *out = own;
    // The result has to be the start of its own block to be freed later, so a level inside the
    // caller's buffer is copied out, and one inside the resampled buffer is moved to its front.
    // The latter two ranges can overlap, hence memmove.
    if (!own) {
        out = (uint8_t *)mem_alloc(size);
        memcpy(out, start, size);
    } else if (start != own) {
        memmove(own, start, size);
    }
    free(pixels);
    *width = w;
    *height = h;
    return out;
}
