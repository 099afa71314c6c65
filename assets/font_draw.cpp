// Text as textured quads with main_font, in the current GL frame.
#include <GL/gl.h>

#include <cmath>

#include "assets/font.h"

// Draws text as one batch of textured quads, with lines one unit high and later lines going down
// by one. The shadow, centred and right-aligned variants only shift the matrix and end up in
// text_draw_color, so without an uploaded main_font texture nothing appears. Blending and
// texturing stay enabled afterwards, and the current GL colour stays changed.
void text_draw_color(float r, float g, float b, float a, const char *text)
{
    const Font *f = &main_font;
    if (!f->texture)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, (GLuint)f->texture);
    glBegin(GL_QUADS);
    glColor4f(r, g, b, a);
    // Tab stops lie eight spaces apart. With a space advance of 0.25, s8 is 2, so a tab at pen 3
    // goes to 4, and one at exactly 2 also goes to 4.
    float pen = 0.0f, line = 0.0f, s8 = 8.0f * f->advance[(unsigned char)' '];
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        if (*c == '\t') {
            pen = s8 * std::floor(pen / s8) + s8;
        } else if (*c == '\n') {
            line -= 1.0f;
            pen = 0.0f;
        } else if (*c == '\r') {
            pen = 0.0f;
        } else if (*c == ' ') {
            pen += f->advance[*c];
        } else {
            const float *g4 = f->glyph[*c];
            float x1 = pen + f->advance[*c];
            // v grows downwards, so v0 belongs to the upper edge at line + 1.
            glTexCoord2f(g4[0], g4[1]);
            glVertex2f(pen, line + 1.0f);
            glTexCoord2f(g4[0], g4[3]);
            glVertex2f(pen, line);
            glTexCoord2f(g4[2], g4[3]);
            glVertex2f(x1, line);
            glTexCoord2f(g4[2], g4[1]);
            glVertex2f(x1, line + 1.0f);
            pen = x1;
        }
    }
    glEnd();
}

void text_draw(const char *text) { text_draw_color(1, 1, 1, 1, text); }

void text_draw_shadow_color(float r, float g, float b, float a, const char *text)
{
    glPushMatrix();
    // The shadow goes first, so that the text drawn after it covers it.
    glTranslatef(1.0f / 16.0f, -1.0f / 16.0f, 0.0f);
    text_draw_color(0, 0, 0, a * 0.5f, text);
    glPopMatrix();
    text_draw_color(r, g, b, a, text);
}

void text_draw_shadow(const char *text) { text_draw_shadow_color(1, 1, 1, 1, text); }

static void shifted(float dx, float r, float g, float b, float a, const char *text, int shadow)
{
    glPushMatrix();
    glTranslatef(dx, 0.0f, 0.0f);
    if (shadow)
        text_draw_shadow_color(r, g, b, a, text);
    else
        text_draw_color(r, g, b, a, text);
    glPopMatrix();
}

void text_draw_centered_color(float r, float g, float b, float a, float x0, float x1, const char *text)
{
    // With x0 = 2, x1 = 10 and a width of 3 the shift is 2 + 5 / 2 = 4.5.
    shifted(x0 + (x1 - x0 - text_width(text)) / 2.0f, r, g, b, a, text, 0);
}

void text_draw_centered_shadow(float r, float g, float b, float a, float x0, float x1, const char *text)
{
    shifted(x0 + (x1 - x0 - text_width(text)) / 2.0f, r, g, b, a, text, 1);
}

void text_draw_right_shadow(float r, float g, float b, float a, float x, const char *text)
{
    shifted(x - text_width(text), r, g, b, a, text, 1);
}
