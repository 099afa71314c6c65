// The builder's images: the predictive encoder, PNG and PPM bytes through the game's own
// writers, an RGBA canvas with anti-aliased shapes, text through FreeType, ".shp" text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "assets/img.h"
#include "assets/shape.h"

struct DbContext;

// "K6" (3 channels) or "K7" (4 channels) file bytes of a base level, rows from the top.
int db_encode_predicted(const uint8_t *pixels, int32_t width, int32_t height, int32_t channels,
                        std::vector<uint8_t> *out);
// A PNG written by the game's writer into memory. 1 or 0.
int db_png_bytes(const ImgPngWrite *image, std::vector<uint8_t> *out);
// A binary "P6" file of RGB rows.
void db_ppm_bytes(const uint8_t *rgb, int32_t width, int32_t height, std::vector<uint8_t> *out);
// ".shp" text of the spheres, which reads back with the game's reader.
std::string db_shape_text(const ShapeSphere *spheres, int32_t count);

// An RGBA canvas of floats 0..1, composited with "over".
struct DbCanvas {
    int32_t width = 0, height = 0;
    std::vector<float> px; // r, g, b, a
    void init(int32_t w, int32_t h, const float rgba[4]);
    void blend(int32_t x, int32_t y, const float rgba[4], float coverage);
    // Coverage by 4 x 4 samples of a shape given as an inside test in pixel coordinates.
    template <class Inside> void fill(const float rgba[4], Inside inside, float x0, float y0, float x1, float y1)
    {
        int32_t ix0 = x0 < 0 ? 0 : (int32_t)x0, iy0 = y0 < 0 ? 0 : (int32_t)y0;
        int32_t ix1 = x1 >= (float)width ? width - 1 : (int32_t)x1, iy1 = y1 >= (float)height ? height - 1 : (int32_t)y1;
        for (int32_t y = iy0; y <= iy1; y++)
            for (int32_t x = ix0; x <= ix1; x++) {
                int hits = 0;
                for (int sy = 0; sy < 4; sy++)
                    for (int sx = 0; sx < 4; sx++)
                        hits += inside((float)x + (sx + 0.5f) / 4.0f, (float)y + (sy + 0.5f) / 4.0f) ? 1 : 0;
                if (hits)
                    blend(x, y, rgba, (float)hits / 16.0f);
            }
    }
    void circle(float cx, float cy, float r, const float rgba[4]);
    void ring(float cx, float cy, float r0, float r1, const float rgba[4]);
    void rect(float x0, float y0, float x1, float y1, const float rgba[4]);
    // A thick segment with round ends.
    void line(float ax, float ay, float bx, float by, float half_width, const float rgba[4]);
    void to_rgba(std::vector<uint8_t> *out) const;
    void to_rgb(std::vector<uint8_t> *out) const;
};

// Text through FreeType from a DejaVu face.
struct DbFont;
// file: a font of /usr/share/fonts/truetype/dejavu; pixel size of the em; horizontal scale.
DbFont *db_font_open(const char *file, int32_t pixel_size, float x_scale);
void db_font_close(DbFont *font);
int32_t db_font_ascender(const DbFont *font);  // pixels above the baseline
int32_t db_font_descender(const DbFont *font); // pixels below it (positive)
int32_t db_font_advance(DbFont *font, unsigned char c);
int32_t db_text_advance(DbFont *font, const char *text);
// Draws the text with its baseline at y, starting at pen x; returns the pen after it.
int32_t db_font_draw(DbFont *font, DbCanvas *canvas, int32_t x, int32_t y, const char *text, const float rgba[4]);

// Steps of the main.
int db_step_fonts(DbContext *ctx);
int db_step_hud_images(DbContext *ctx);
