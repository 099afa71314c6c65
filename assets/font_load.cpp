// Loading the three fonts, and text widths.
#include <cstdlib>
#include <cstring>

#include "assets/font.h"
#include "assets/img.h"
#include "assets/tex.h"

// Reads font images and has them cut into glyphs. main_font ends up as a texture with its pixels
// freed, while the two digit fonts keep their pixels for painting on the CPU. A failed image read
// leaves the font cleared.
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
    // Codes 33 to 126, so the space is not among the cut characters.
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

