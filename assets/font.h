// Bitmap fonts cut from images, and text drawing.
//
// A font image marks its glyph cells with a separator colour (its top-left pixel): a row whose
// first pixel has that colour starts a band of cells, and the separator pixels in a band's top
// row are the cell boundaries. Characters take the cells in reading order.
#pragma once
#include <cstdint>

struct Font {
    int32_t texture; // 0 when not uploaded
    uint8_t *pixels; // RGBA mip chain or NULL
    int32_t width;
    int32_t height;
    float glyph[256][4]; // u0, v0, u1, v1 by character code (v grows downwards)
    float advance[256];  // cell width over cell height
};

extern Font main_font;
extern Font numbers_font;
extern Font numbers_condensed_font;

void font_init(void);
void font_load(Font *font, const char *image_name, const char *characters);
// The cutting itself, on an RGBA chain (the font takes it over, or frees it).
void font_cut(Font *font, uint8_t *pixels, int32_t width, int32_t height, const char *characters);
void font_clear(Font *font);
// Frees the pixels and the texture of a font.
void font_free(Font *font);

// Width of the text's last line in line heights (with main_font).
float text_width(const char *text);
float font_text_width(const Font *font, const char *text);

// Drawing with main_font in the current GL frame: first baseline at y = 0, line height 1.
void text_draw_color(float r, float g, float b, float a, const char *text);
void text_draw(const char *text);
void text_draw_shadow_color(float r, float g, float b, float a, const char *text);
void text_draw_shadow(const char *text);
void text_draw_centered_color(float r, float g, float b, float a, float x0, float x1, const char *text);
void text_draw_centered_shadow(float r, float g, float b, float a, float x0, float x1, const char *text);
void text_draw_right_shadow(float r, float g, float b, float a, float x, const char *text);

// Paints the text centred into an RGBA image with the digit fonts (number plates).
void text_render_to_image(uint8_t *pixels, int32_t width, int32_t height, float r, float g, float b, float a,
                          const char *text);
