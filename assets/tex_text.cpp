// Text textures (number plates): digits painted into a fresh chain and uploaded, not cached.
#include <cstdlib>

#include "assets/font.h"
#include "assets/img.h"
#include "assets/mem.h"
#include "assets/tex.h"

// Paints text into a four-byte mip chain, clears the outermost pixels of every level and uploads
// the result. Width and height may carry the repeat flag beside the side length. The caller owns
// the returned texture, as no record is made; sides below 1 give 0.
int32_t tex_create_text(const char *text, int32_t width, int32_t height)
{
    int32_t w = width & TEX_SIDE_MASK, h = height & TEX_SIDE_MASK;
    if (w < 1 || h < 1)
        return 0;
    size_t size = img_mip_chain_size(w, h, 4);
    uint8_t *pixels = (uint8_t *)mem_alloc(size);
    // White with zero alpha: averaging into smaller levels then mixes no dark background into the
    // colour.
    for (size_t i = 0; i < size; i += 4) {
        pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;
        pixels[i + 3] = 0;
    }
    text_render_to_image(pixels, w, h, 1, 1, 1, 1, text);
    img_build_mips(pixels, w, h, 4, 0);

    // Clearing waits until the levels are built, because averaging can carry paint into the edge
    // of a smaller level. A level with a side of 2 or less is all edge and is cleared whole.
    uint8_t *level = pixels;
    int32_t lw = w, lh = h;
    for (;;) {
        for (int32_t y = 0; y < lh; y++)
            for (int32_t x = 0; x < lw; x++) {
                if (y != 0 && y != lh - 1 && x != 0 && x != lw - 1)
                    continue;
                uint8_t *p = level + ((size_t)y * lw + x) * 4;
                p[0] = p[1] = p[2] = 255;
                p[3] = 0;
            }
        level += (size_t)lw * lh * 4;
        if (lw == 1 && lh == 1)
            break;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    int32_t tex = tex_upload(pixels, w, h, 4, (width & TEX_REPEAT_FLAG) != 0, (height & TEX_REPEAT_FLAG) != 0);
    free(pixels);
    return tex;
}
