// Painting digits into RGBA pixels (number plates), clipped at every edge.
#include <cstring>

#include "assets/font.h"

// Blends digit glyphs straight into an RGBA image without GL. Texture coordinates are turned back
// into pixel cells, the text is measured with the normal font and, if too wide, again with the
// condensed one, and then its cells are painted side by side around the image centre. This reads
// the fonts' own pixels; without those of numbers_font the image stays untouched.
struct CellPx {
    int32_t left, top, right, bottom;
};

static CellPx cell_of(const Font *f, unsigned char c)
{
    CellPx p;
    p.left = (int32_t)(f->glyph[c][0] * (float)f->width);
    p.top = (int32_t)(f->glyph[c][1] * (float)f->height);
    p.right = (int32_t)(f->glyph[c][2] * (float)f->width);
    p.bottom = (int32_t)(f->glyph[c][3] * (float)f->height);
    return p;
}

static void text_size(const Font *f, const char *text, int32_t *w, int32_t *h)
{
    *w = 0;
    *h = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        CellPx p = cell_of(f, *c);
        *w += p.right - p.left;
        if (p.bottom - p.top > *h)
            *h = p.bottom - p.top;
    }
}

static uint8_t to_byte(float v)
{
    float s = v * 255.0f;
    // The negated test also sends NaN to 0. The cast below truncates, so 0.5 gives 127.
    if (!(s > 0.0f))
        return 0;
    return s >= 255.0f ? 255 : (uint8_t)s;
}

void text_render_to_image(uint8_t *pixels, int32_t width, int32_t height, float r, float g, float b, float a,
                          const char *text)
{
    const Font *f = &numbers_font;
    if (!f->pixels || !pixels)
        return;
    int32_t tw, th;
    text_size(f, text, &tw, &th);
    // Up to an eighth of overhang is accepted and clipped: at width 64 a text of 72 pixels keeps
    // the normal font, one of 73 switches.
    if (tw > width * 9 / 8 && numbers_condensed_font.pixels) {
        f = &numbers_condensed_font;
        text_size(f, text, &tw, &th);
    }
    // pen may be negative: width 64 and tw 72 give -4, and the dx test drops the columns outside.
    int32_t pen = width / 2 - tw / 2, top = height / 2 - th / 2;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        CellPx p = cell_of(f, *c);
        for (int32_t sy = p.top; sy < p.bottom; sy++) {
            int32_t dy = top + (sy - p.top);
            if (sy < 0 || sy >= f->height || dy < 0 || dy >= height)
                continue;
            for (int32_t sx = p.left; sx < p.right; sx++) {
                int32_t dx = pen + (sx - p.left);
                if (sx < 0 || sx >= f->width || dx < 0 || dx >= width)
                    continue;
                const uint8_t *s = f->pixels + ((size_t)sy * f->width + sx) * 4;
                uint8_t *d = pixels + ((size_t)dy * width + dx) * 4;
                float alpha = (float)s[3] / 255.0f * a, keep = 1.0f - alpha;
                float dr = d[0] / 255.0f, dg = d[1] / 255.0f, db = d[2] / 255.0f, da = d[3] / 255.0f;
                d[0] = to_byte(dr * keep + s[0] / 255.0f * r * alpha);
                d[1] = to_byte(dg * keep + s[1] / 255.0f * g * alpha);
                d[2] = to_byte(db * keep + s[2] / 255.0f * b * alpha);
                // Alpha is weighted by itself like the colours: 0.5 over an opaque pixel gives
                // 0.25 + 0.5 = 0.75.
                d[3] = to_byte(alpha * alpha + da * keep);
            }
        }
        pen += p.right - p.left;
    }
}
