// A small RGBA canvas for drawn textures.
#include <cmath>

#include "tools/databuild/databuild_images.h"

// Keeps each pixel as four floats, row by row, with colour not multiplied by alpha. init sizes the
// buffer the other methods work on. A shape hands fill a test for being inside it and a box one
// pixel larger than itself, and the two exports turn the floats into bytes.
void DbCanvas::init(int32_t w, int32_t h, const float rgba[4])
{
    width = w;
    height = h;
    px.assign((size_t)w * h * 4, 0.0f);
    for (size_t i = 0; i < (size_t)w * h; i++)
        for (int c = 0; c < 4; c++)
            px[i * 4 + c] = rgba[c];
}

void DbCanvas::blend(int32_t x, int32_t y, const float rgba[4], float coverage)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    float *d = &px[((size_t)y * width + x) * 4];
    float a = rgba[3] * coverage, keep = 1.0f - a, out_a = a + d[3] * keep;
    // White at alpha 0.5 over opaque black gives out_a = 0.5 + 1 * 0.5 = 1 and colour 0.5.
    // Dividing by out_a keeps the stored colour unmultiplied; where out_a is 0 the division is
    // skipped.
    for (int c = 0; c < 3; c++)
        d[c] = out_a > 0.0f ? (rgba[c] * a + d[c] * d[3] * keep) / out_a : rgba[c];
    d[3] = out_a;
}

void DbCanvas::circle(float cx, float cy, float r, const float rgba[4])
{
    fill(rgba, [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }, cx - r - 1,
         cy - r - 1, cx + r + 1, cy + r + 1);
}

void DbCanvas::ring(float cx, float cy, float r0, float r1, const float rgba[4])
{
    fill(rgba,
         [&](float x, float y) {
             float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
             return d >= r0 * r0 && d <= r1 * r1;
         },
         cx - r1 - 1, cy - r1 - 1, cx + r1 + 1, cy + r1 + 1);
}

void DbCanvas::rect(float x0, float y0, float x1, float y1, const float rgba[4])
{
    // The right and bottom edges are left out, so rectangles that share an edge never both cover a
    // point on it.
    fill(rgba, [&](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; }, x0 - 1, y0 - 1, x1 + 1, y1 + 1);
}

void DbCanvas::line(float ax, float ay, float bx, float by, float half_width, const float rgba[4])
{
    float dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    fill(rgba,
         [&](float x, float y) {
             // A line of no length keeps t at 0 and draws a round dot; the clamp below rounds the
             // ends of the others.
             float t = len2 > 0.0f ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0.0f;
             t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
             float ex = ax + t * dx - x, ey = ay + t * dy - y;
             return ex * ex + ey * ey <= half_width * half_width;
         },
         std::fmin(ax, bx) - half_width - 1, std::fmin(ay, by) - half_width - 1, std::fmax(ax, bx) + half_width + 1,
         std::fmax(ay, by) + half_width + 1);
}

static uint8_t byte_of(float v)
{
    // Rounds to nearest: 0.5 gives 128. Clamping before the cast keeps values outside 0 to 1 from
    // wrapping.
    float s = v * 255.0f + 0.5f;
    return s <= 0.0f ? 0 : s >= 255.0f ? 255 : (uint8_t)s;
}

void DbCanvas::to_rgba(std::vector<uint8_t> *out) const
{
    out->resize(px.size());
    for (size_t i = 0; i < px.size(); i++)
        (*out)[i] = byte_of(px[i]);
}

void DbCanvas::to_rgb(std::vector<uint8_t> *out) const
{
    out->resize((size_t)width * height * 3);
    // Without an alpha channel the colour is laid over black: white at alpha 0.5 becomes 128.
    for (size_t i = 0; i < (size_t)width * height; i++)
        for (int c = 0; c < 3; c++)
            (*out)[i * 3 + c] = byte_of(px[i * 4 + c] * px[i * 4 + 3]);
}
