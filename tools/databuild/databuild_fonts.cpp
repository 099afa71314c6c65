// The three font images in the band-and-cell layout the game's font loader reads: the
// separator colour in the top-left pixel, at column 0 of every band's top row and at the left
// column of every cell in that row. Cells fill each band to the image's width exactly.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/databuild/databuild.h"
#include "tools/databuild/databuild_images.h"

static const float SEPARATOR[4] = {1, 0, 1, 1};
static const float CLEAR[4] = {1, 1, 1, 0};
static const float WHITE[4] = {1, 1, 1, 1};

static void put_separator(DbCanvas *canvas, int32_t x, int32_t y)
{
    float *p = &canvas->px[((size_t)y * canvas->width + x) * 4];
    for (int c = 0; c < 4; c++)
        p[c] = SEPARATOR[c];
}

struct Cell {
    unsigned char c;
    int32_t width;
    int32_t pen; // glyph origin from the cell's left
};

// Lays the characters out in bands of band_h rows across width, draws them with the
// baseline at `baseline` rows below each band's top, and returns the image's rows used.
static int32_t lay_out(DbFont *font, DbCanvas *canvas, const std::string &chars, int32_t width, int32_t band_h,
                       int32_t baseline, int32_t pad)
{
    std::vector<Cell> cells;
    for (unsigned char c : chars) {
        Cell cell;
        cell.c = c;
        int32_t adv = db_font_advance(font, c);
        cell.pen = pad;
        cell.width = adv + 2 * pad;
        cells.push_back(cell);
    }
    int32_t top = 0;
    size_t i = 0;
    std::vector<int32_t> lefts;
    while (i < cells.size()) {
        size_t j = i;
        int32_t used = 0;
        while (j < cells.size() && used + cells[j].width <= width)
            used += cells[j++].width;
        if (j == i) // a cell wider than the image: give it the whole band
            used = cells[j++].width = width;
        // A full band spreads its spare columns over its cells; the last band ends in an
        // empty cell that no character reaches.
        bool last = j == cells.size();
        int32_t n = (int32_t)(j - i), slack = last ? 0 : width - used;
        int32_t left = 0;
        for (size_t k = i; k < j; k++) {
            int32_t idx = (int32_t)(k - i);
            int32_t w = cells[k].width + slack / n + (idx < slack % n ? 1 : 0);
            char text[2] = {(char)cells[k].c, 0};
            db_font_draw(font, canvas, left + cells[k].pen, top + baseline, text, WHITE);
            lefts.push_back(left);
            left += w;
        }
        if (left < width)
            lefts.push_back(left);
        for (int32_t x : lefts) // after the glyphs, so none is painted over
            put_separator(canvas, x, top);
        lefts.clear();
        top += band_h;
        i = j;
    }
    return top;
}

static int32_t pow2_at_least(int32_t x)
{
    int32_t p = 1;
    while (p < x)
        p *= 2;
    return p;
}

static int add_font_image(DbContext *ctx, const char *member, DbFont *font, const std::string &chars, int32_t width,
                          int32_t band_h, int32_t baseline, int32_t pad, bool pow2_height)
{
    DbCanvas probe;
    probe.init(width, 4096, CLEAR);
    int32_t rows = lay_out(font, &probe, chars, width, band_h, baseline, pad);
    int32_t height = pow2_height ? pow2_at_least(rows) : rows;
    DbCanvas canvas;
    canvas.init(width, height, CLEAR);
    lay_out(font, &canvas, chars, width, band_h, baseline, pad);
    if (height > rows) // the rest is a band of its own, so the last band ends at its cells
        put_separator(&canvas, 0, rows);
    std::vector<uint8_t> rgba, png;
    canvas.to_rgba(&rgba);
    ImgPngWrite image = {rgba.data(), width, height, 4, 8, 0, NULL};
    if (!db_png_bytes(&image, &png))
        return 0;
    return db_archive_add(&ctx->global, member, png.data(), png.size());
}

static int digits_font(DbContext *ctx, const char *member, const char *face, int32_t size, float x_scale)
{
    DbFont *font = db_font_open(face, size, x_scale);
    if (!font)
        font = db_font_open("DejaVuSans.ttf", size, x_scale);
    if (!font)
        return 0;
    // The band is as tall as the digits (they have no descenders), plus the marker row.
    int32_t cap = (size * 3 + 3) / 4, band_h = cap + 4;
    int32_t width = 0;
    for (char c = '0'; c <= '9'; c++)
        width += db_font_advance(font, (unsigned char)c);
    int ok = add_font_image(ctx, member, font, "0123456789", width, band_h, 1 + cap + 1, 0, false);
    db_font_close(font);
    return ok;
}

int db_step_fonts(DbContext *ctx)
{
    std::string printable;
    for (int c = 33; c <= 126; c++)
        printable += (char)c;
    DbFont *main = db_font_open("DejaVuSans.ttf", 24, 1.0f);
    if (!main)
        return 0;
    int32_t asc = db_font_ascender(main), desc = db_font_descender(main);
    int32_t band_h = 1 + asc + desc + 1;
    int ok = add_font_image(ctx, "font.png", main, printable, 512, band_h, 1 + asc, 1, true);
    db_font_close(main);
    return ok && digits_font(ctx, "numbers.png", "DejaVuSans-Bold.ttf", 72, 1.0f) &&
           digits_font(ctx, "numbers-condensed.png", "DejaVuSansCondensed-Bold.ttf", 72, 0.66f);
}
