// The game's predictive formats: "K6" (RGB) and "K7" (RGBA). Each byte is the channel's value
// minus its prediction from the left, upper and upper-left neighbours, modulo 256.
#include <cstdlib>
#include <cstring>

#include "assets/img_source.h"
#include "assets/mem.h"

// Turns stored differences back into pixels, one row at a time. img_read_predicted_src reads a row
// into in, adds what predict returns to each byte, and copies the result to the full-size level of
// buf, from which img_build_mips makes the smaller levels. predict looks at bytes of the current
// row that are already decoded, so columns must run left to right and rows top to bottom.
static inline uint8_t predict(const uint8_t *row, const uint8_t *above, int32_t x, int32_t y, int c, int ch)
{
    if (y == 0)
        return x == 0 ? 0 : row[(x - 1) * ch + c];
    if (x == 0)
        return above[c];
    // The sum is taken in int and clamped: left 200, above 150 and upper-left 50 make 300, which
    // becomes 255.
    int p = row[(x - 1) * ch + c] + above[x * ch + c] - above[(x - 1) * ch + c];
    return (uint8_t)(p < 0 ? 0 : p > 255 ? 255 : p);
}

int img_read_predicted_src(const char *magic, ImgSource *src, uint8_t **pixels, int32_t *width, int32_t *height,
                           int32_t bytes_out)
{
    int ch;
    if (!strcmp(magic, "K6"))
        ch = 3;
    else if (!strcmp(magic, "K7"))
        ch = 4;
    else
        return 0;
    if (bytes_out != 3 && bytes_out != 4)
        return 0;
    int32_t w, h;
    if (!img_src_header_number(src, &w) || !img_src_header_number(src, &h) || !img_sides_ok(w, h))
        return 0;
    img_src_get(src); // the byte after the height

    size_t row_bytes = (size_t)w * (size_t)ch;
    uint8_t *rows = (uint8_t *)mem_alloc(row_bytes * 3);
    uint8_t *above = rows, *row = rows + row_bytes, *in = rows + 2 * row_bytes;
    uint8_t *buf = (uint8_t *)mem_alloc(img_mip_chain_size(w, h, bytes_out));
    uint8_t *out = buf;
    for (int32_t y = 0; y < h; y++) {
        if (img_src_read(src, in, (int32_t)row_bytes) != (int32_t)row_bytes) {
            free(rows);
            free(buf);
            return 0;
        }
        for (int32_t x = 0; x < w; x++)
            for (int c = 0; c < ch; c++)
                row[x * ch + c] = (uint8_t)(predict(row, above, x, y, c, ch) + in[x * ch + c]);
        for (int32_t x = 0; x < w; x++) {
            // The output width is independent of the file's channels: K7 read at three bytes loses
            // its fourth channel here, and K6 read at four gets 0 there.
            for (int c = 0; c < bytes_out; c++)
                out[c] = c < ch ? row[x * ch + c] : 0;
            out += bytes_out;
        }
        uint8_t *t = above;
        above = row;
        row = t;
    }
    free(rows);
    img_build_mips(buf, w, h, bytes_out, 0);
    *pixels = buf;
    *width = w;
    *height = h;
    return 1;
}
