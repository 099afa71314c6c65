// The encoder of the game's predictive formats "K6" and "K7": each byte is the channel's value
// minus its prediction (left, above, or left + above - above-left clamped), modulo 256.
#include <cstdio>

#include "tools/databuild/databuild_images.h"

int db_encode_predicted(const uint8_t *pixels, int32_t width, int32_t height, int32_t channels,
                        std::vector<uint8_t> *out)
{
    if ((channels != 3 && channels != 4) || width < 1 || height < 1)
        return 0;
    char head[64];
    int n = snprintf(head, sizeof head, "K%d\n%d %d\n", channels == 3 ? 6 : 7, width, height);
    out->assign(head, head + n);
    auto at = [&](int32_t x, int32_t y, int c) { return (int)pixels[((size_t)y * width + x) * channels + c]; };
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            for (int c = 0; c < channels; c++) {
                int p;
                if (y == 0)
                    p = x == 0 ? 0 : at(x - 1, 0, c);
                else if (x == 0)
                    p = at(0, y - 1, c);
                else {
                    p = at(x - 1, y, c) + at(x, y - 1, c) - at(x - 1, y - 1, c);
                    p = p < 0 ? 0 : p > 255 ? 255 : p;
                }
                out->push_back((uint8_t)(at(x, y, c) - p));
            }
    return 1;
}
