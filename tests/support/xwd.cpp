/*
 * Turns an X window dump held in a string into RGB values. A capture goes through xwd_to_rgb,
 * which asks xwd_pixel for each point and gives up at the first one refused, and then into a PNG.
 * Header fields are read high byte first, while pixel bytes follow the order the header names.
 */
#include "tests/support/xwd.h"

#include "assets/img.h"
#include "tests/support/game_process.h"

namespace {

uint32_t be32(const std::string &s, size_t at)
{
    return (uint32_t)(unsigned char)s[at] << 24 | (uint32_t)(unsigned char)s[at + 1] << 16 |
           (uint32_t)(unsigned char)s[at + 2] << 8 | (uint32_t)(unsigned char)s[at + 3];
}

} // namespace

bool xwd_pixel(const std::string &xwd, int x, int y, Rgb *out)
{
    // The last header field read below ends at byte 80, so this covers them all.
    if (xwd.size() < 100)
        return false;
    uint32_t header = be32(xwd, 0), format = be32(xwd, 8), width = be32(xwd, 16), height = be32(xwd, 20);
    uint32_t byte_order = be32(xwd, 28), bpp = be32(xwd, 44), bpl = be32(xwd, 48);
    uint32_t rmask = be32(xwd, 56), gmask = be32(xwd, 60), bmask = be32(xwd, 64), ncolors = be32(xwd, 76);
    if (format != 2 || (bpp != 32 && bpp != 24) || x < 0 || y < 0 || (uint32_t)x >= width || (uint32_t)y >= height)
        return false;
    // Rows step by bpl, which may include padding. With header 100, no colours, bpl 16 and 32 bpp,
    // the pixel at x 2, y 1 starts at 100 + 16 + 8 = 124.
    size_t at = header + (size_t)ncolors * 12 + (size_t)y * bpl + (size_t)x * (bpp / 8);
    if (at + bpp / 8 > xwd.size())
        return false;
    uint32_t v = 0;
    for (uint32_t i = 0; i < bpp / 8; i++) {
        uint32_t byte = (unsigned char)xwd[at + i];
        // Hex bytes 11 22 33 give 0x332211 for order 0, otherwise 0x112233.
        v |= byte_order == 0 ? byte << (8 * i) : byte << (8 * (bpp / 8 - 1 - i));
    }
    // Mask 0xff00 shifts by 8 and takes 0x34 out of 0x123456; a zero mask skips the loop and gives
    // 0.
    auto channel = [v](uint32_t mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            shift++;
        }
        return (int)((v >> shift) & mask);
    };
    *out = Rgb{channel(rmask), channel(gmask), channel(bmask)};
    return true;
}

bool xwd_to_rgb(const std::string &xwd, int *width, int *height, std::vector<uint8_t> *rgb)
{
    if (xwd.size() < 100)
        return false;
    int w = (int)be32(xwd, 16), h = (int)be32(xwd, 20);
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return false;
    // If a pixel is refused later, rgb stays resized but width and height are untouched.
    rgb->assign((size_t)w * h * 3, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            Rgb p;
            if (!xwd_pixel(xwd, x, y, &p))
                return false;
            uint8_t *o = &(*rgb)[((size_t)y * w + x) * 3];
            o[0] = (uint8_t)p.r;
            o[1] = (uint8_t)p.g;
            o[2] = (uint8_t)p.b;
        }
    *width = w;
    *height = h;
    return true;
}

std::string xwd_capture(void) { return run_process({"/usr/bin/xwd", "-root", "-silent"}, {}, 30).out; }

bool xwd_capture_png(const std::string &path)
{
    int w, h;
    std::vector<uint8_t> rgb;
    if (!xwd_to_rgb(xwd_capture(), &w, &h, &rgb))
        return false;
    // The writer takes rows from the bottom, as the frame buffer holds them.
    std::vector<uint8_t> flipped(rgb.size());
    // Of three rows, 0, 1 and 2 land at 2, 1 and 0.
    for (int y = 0; y < h; y++)
        std::copy(rgb.begin() + (size_t)y * w * 3, rgb.begin() + (size_t)(y + 1) * w * 3,
                  flipped.begin() + (size_t)(h - 1 - y) * w * 3);
    return img_write_png_rgb(path.c_str(), flipped.data(), w, h) == 1;
}
