// Cutting fonts from their images, and text widths.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/font.h"
#include "assets/img.h"
#include "assets/tex.h"

// Cuts a font image into glyph rectangles and measures text with the widths found. font_load reads
// the image and hands its pixels to font_cut, which keeps them in the font; font_init does this
// for the three shared fonts. The main font is then uploaded as a texture and its pixels are
// freed, while the two number fonts keep theirs.
Font main_font;
Font numbers_font;
Font numbers_condensed_font;

// Sets the fields without releasing anything, so a font that holds pixels or a texture must go
// through font_free instead.
void font_clear(Font *font)
{
    font->texture = 0;
    font->pixels = NULL;
    font->width = 0;
    font->height = 0;
    memset(font->glyph, 0, sizeof font->glyph);
    for (int i = 0; i < 256; i++)
        font->advance[i] = 2.0f / 3.0f;
}

void font_free(Font *font)
{
    free(font->pixels);
    if (font->texture)
        tex_get_backend()->destroy(font->texture);
    font_clear(font);
}

// Takes over pixels: they are freed on a bad size, else kept in the font. The top left pixel gives
// the separator colour, which marks band starts in column 0 and glyph starts along each band's top
// row.
void font_cut(Font *font, uint8_t *pixels, int32_t width, int32_t height, const char *characters)
{
    font_clear(font);
    if (!pixels || width < 1 || height < 1) {
        free(pixels);
        return;
    }
    uint8_t sep[4];
    memcpy(sep, pixels, 4);
    auto is_sep = [&](int32_t x, int32_t y) { return !memcmp(pixels + ((size_t)y * width + x) * 4, sep, 4); };
    auto band_bottom = [&](int32_t top) {
        int32_t y = top + 1;
        while (y < height && !is_sep(0, y))
            y++;
        return y;
    };

    int32_t top = 0, bottom = band_bottom(0), left = 0;
    for (const unsigned char *c = (const unsigned char *)characters; *c; c++) {
        if (left >= width) {
            // The band is used up, so go to the next one. After the last band the cut starts again
            // at the top.
            top = bottom < height ? bottom : 0;
            bottom = band_bottom(top);
            left = 0;
        }
        int32_t right = left + 1;
        while (right < width && !is_sep(right, top))
            right++;
        font->glyph[*c][0] = (float)left / (float)width;
        font->glyph[*c][1] = (float)top / (float)height;
        font->glyph[*c][2] = (float)right / (float)width;
        font->glyph[*c][3] = (float)bottom / (float)height;
        // Widths are in units of the band height: a glyph from x = 10 to 24 in a band 20 high
        // advances 0.7.
        font->advance[*c] = (float)(right - left) / (float)(bottom - top);
        left = right;
    }
    // A space has no cell of its own and borrows the width of '-', which is still 2/3 if that
    // wasn't cut.
    font->advance[(unsigned char)' '] = font->advance[(unsigned char)'-'];

    for (int32_t y = 0; y < height; y++) {
        // Just the band top rows are blanked, so artwork below them may use the separator colour.
        if (y != 0 && !is_sep(0, y))
            continue;
        for (int32_t x = 0; x < width; x++)
            if (is_sep(x, y)) {
                uint8_t *p = pixels + ((size_t)y * width + x) * 4;
                p[0] = p[1] = p[2] = 255;
                p[3] = 0;
            }
    }
    img_build_mips(pixels, width, height, 4, 0);
    font->pixels = pixels;
    font->width = width;
    font->height = height;
}

void font_load(Font *font, const char *image_name, const char *characters)
{
    uint8_t *pixels;
    int32_t w, h;
    font_clear(font);
    if (!img_read_rgba(image_name, &pixels, &w, &h))
        return;
    font_cut(font, pixels, w, h, characters);
}

void font_init(void)
{
    char printable[95];
    // Codes 33 to 126, from '!' to '~', in image order.
    for (int i = 0; i < 94; i++)
        printable[i] = (char)(33 + i);
    printable[94] = '\0';
    font_load(&main_font, "@font.png", printable);
    if (main_font.pixels) {
        main_font.texture = tex_upload_flags(main_font.pixels, main_font.width, main_font.height, 4);
        free(main_font.pixels);
        main_font.pixels = NULL;
    }
    font_load(&numbers_font, "@numbers.png", "0123456789");
    font_load(&numbers_condensed_font, "@numbers-condensed.png", "0123456789");
}

float font_text_width(const Font *font, const char *text)
{
    // A tab moves to the next multiple of eight spaces: with a space of 0.5 the stops are 4 apart,
    // so x = 5 goes to 8 and x = 4 also to 8. A line break restarts x, so the result is the width
    // of the last line.
    float x = 0.0f, s8 = 8.0f * font->advance[(unsigned char)' '];
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        if (*c == '\n' || *c == '\r')
            x = 0.0f;
        else if (*c == '\t')
            x = s8 > 0.0f ? s8 * std::floor(x / s8) + s8 : x;
        else
            x += font->advance[*c];
    }
    return x;
}

float text_width(const char *text) { return font_text_width(&main_font, text); }
