// PPM (P6 binary, P3 text) and PGM (P5 binary, P2 text).
#include <cstdlib>
#include <cstring>

#include "assets/img_source.h"
#include "assets/mem.h"

// Decodes a PPM or PGM body into 8-bit samples, scaled so that the file's maximum becomes 255. The
// magic selects the channel count and whether the body is raw bytes or decimal text, while the
// header is read the same way for both. RGB images leave with their mip chain built, grey ones as
// the base level alone.
int img_read_pnm_src(const char *magic, ImgSource *src, uint8_t **pixels, int32_t *width, int32_t *height)
{
    int channels, binary;
    if (!strcmp(magic, "P6") || !strcmp(magic, "P3"))
        channels = 3;
    else if (!strcmp(magic, "P5") || !strcmp(magic, "P2"))
        channels = 1;
    else
        return 0;
    binary = magic[1] == '6' || magic[1] == '5';

    int32_t w, h, max;
    if (!img_src_header_number(src, &w) || !img_src_header_number(src, &h) || !img_src_header_number(src, &max))
        return 0;
    if (!img_sides_ok(w, h) || max <= 0)
        return 0;

    size_t count = (size_t)w * (size_t)h * (size_t)channels;
    // Only RGB needs room behind the base for smaller levels.
    size_t size = channels == 3 ? img_mip_chain_size(w, h, 3) : count;
    uint8_t *buf = (uint8_t *)mem_alloc(size);
    if (binary) {
        img_src_get(src); // the separator after the maximum
        if (img_src_read(src, buf, (int32_t)count) != (int32_t)count) {
            free(buf);
            return 0;
        }
        if (max != 255)
            for (size_t i = 0; i < count; i++)
                buf[i] = (uint8_t)(buf[i] * 255 / max);
    } else {
        for (size_t i = 0; i < count; i++) {
            int32_t v;
            if (!img_src_header_number(src, &v)) {
                free(buf);
                return 0;
            }
            // Widened to 64 bits because v * 255 can exceed 32. Text may hold values above the
            // maximum, hence the clamp: with max 15, 7 gives 119 and 20 gives 340, stored as 255.
            int64_t s = (int64_t)v * 255 / max;
            buf[i] = (uint8_t)(s < 0 ? 0 : s > 255 ? 255 : s);
        }
    }
    if (channels == 3)
        img_build_mips(buf, w, h, 3, 0);
    *pixels = buf;
    *width = w;
    *height = h;
    return 1;
}
