// Text rendered with FreeType from the DejaVu faces.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>

#include "tools/databuild/databuild_images.h"

// Each font owns its own FreeType library along with the face, and db_font_close releases the face
// first because it belongs to the library. Measuring and drawing both load into the face's single
// glyph slot, so every load replaces the last glyph and one font can't serve two threads at once.
struct DbFont {
    FT_Library library;
    FT_Face face;
};

static const char *const FONT_DIR = "/usr/share/fonts/truetype/dejavu/";

DbFont *db_font_open(const char *file, int32_t pixel_size, float x_scale)
{
    DbFont *f = new DbFont();
    std::string path = std::string(FONT_DIR) + file;
    if (FT_Init_FreeType(&f->library)) {
        delete f;
        return NULL;
    }
    if (FT_New_Face(f->library, path.c_str(), 0, &f->face) || FT_Set_Pixel_Sizes(f->face, 0, (FT_UInt)pixel_size)) {
        fprintf(stderr, "databuild: can't load the font %s\n", path.c_str());
        // This also frees the face if it opened and only setting the size failed.
        FT_Done_FreeType(f->library);
        delete f;
        return NULL;
    }
    if (x_scale != 1.0f) {
        // FreeType takes 16.16 fixed point, so 1.25 becomes 81920. Only x is scaled; height stays.
        FT_Matrix m = {(FT_Fixed)(x_scale * 65536.0f), 0, 0, 0x10000};
        FT_Set_Transform(f->face, &m, NULL);
    }
    return f;
}

void db_font_close(DbFont *font)
{
    if (!font)
        return;
    FT_Done_Face(font->face);
    FT_Done_FreeType(font->library);
    delete font;
}

// Metrics are in 1/64 pixel and round up: 897 gives 15.
int32_t db_font_ascender(const DbFont *font) { return (int32_t)((font->face->size->metrics.ascender + 63) >> 6); }

// FreeType's descender is negative below the baseline, so the sign is turned.
int32_t db_font_descender(const DbFont *font) { return (int32_t)((-font->face->size->metrics.descender + 63) >> 6); }

int32_t db_font_advance(DbFont *font, unsigned char c)
{
    if (FT_Load_Char(font->face, c, FT_LOAD_DEFAULT))
        return 0;
    return (int32_t)((font->face->glyph->advance.x + 32) >> 6);
}

// Sums the same rounded advances that db_font_draw steps by, without kerning, so measured and
// drawn widths agree. Text is read byte by byte, not as UTF-8.
int32_t db_text_advance(DbFont *font, const char *text)
{
    int32_t w = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++)
        w += db_font_advance(font, *c);
    return w;
}

// y is the baseline; the returned x is where further text continues.
int32_t db_font_draw(DbFont *font, DbCanvas *canvas, int32_t x, int32_t y, const char *text, const float rgba[4])
{
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        if (FT_Load_Char(font->face, *c, FT_LOAD_RENDER))
            continue;
        FT_GlyphSlot g = font->face->glyph;
        const FT_Bitmap &b = g->bitmap;
        for (unsigned row = 0; row < b.rows; row++)
            for (unsigned col = 0; col < b.width; col++) {
                // Rows are pitch bytes apart, which can differ from the width.
                uint8_t v = b.buffer[row * (unsigned)b.pitch + col];
                if (v)
                    canvas->blend(x + g->bitmap_left + (int32_t)col, y - g->bitmap_top + (int32_t)row, rgba,
                                  (float)v / 255.0f);
            }
        x += (int32_t)((g->advance.x + 32) >> 6);
    }
    return x;
}
