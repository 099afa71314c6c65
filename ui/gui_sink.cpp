// The GL sink of the widget kit, and text placement through the current sink.
#include "ui/gui_sink.h"

#include <GL/gl.h>

#include "assets/font.h"

namespace {

void gl_push(void)
{
    // glPushMatrix works on the stack of the current matrix mode, so the mode is set first in case
    // other drawing changed it.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
}

void gl_pop(void)
{
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void gl_frame(float tx, float ty, float s)
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The -1 puts the frame's plane at depth 1 in front of the eye, so tx, ty and s are in
    // eye-plane units.
    glTranslatef(tx, ty, -1.0f);
    glScalef(s, s, s);
}

// Sets no matrix mode itself and relies on the push or frame before it having left the modelview
// matrix selected.
void gl_translate(float dx, float dy) { glTranslatef(dx, dy, 0.0f); }

void gl_scale(float s) { glScalef(s, s, s); }

void gl_quad(GuiColor c, float x0, float y0, float x1, float y1, int opaque)
{
    glDisable(GL_TEXTURE_2D);
    if (opaque) {
        // An opaque quad ignores c.a altogether.
        glDisable(GL_BLEND);
        glColor3f(c.r, c.g, c.b);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(c.r, c.g, c.b, c.a);
    }
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, 0.0f);
    glVertex3f(x0, y1, 0.0f);
    glVertex3f(x1, y1, 0.0f);
    glVertex3f(x1, y0, 0.0f);
    glEnd();
    glDisable(GL_BLEND);
}

void gl_text(GuiColor c, const char *text, int shadow)
{
    if (shadow)
        text_draw_shadow_color(c.r, c.g, c.b, c.a, text);
    else
        text_draw_color(c.r, c.g, c.b, c.a, text);
    // The font leaves texturing and blending on; widgets expect both off.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

} // namespace

// The entries are matched by position, so their order must follow the members of GuiSinkOps.
const GuiSinkOps gui_sink_gl = {gl_push, gl_pop, gl_frame, gl_translate, gl_scale, gl_quad, gl_text};
const GuiSinkOps *gui_sink = &gui_sink_gl;

void gui_text_at(GuiColor color, float x, const char *text, int shadow)
{
    if (!text)
        return;
    // The push and pop keep the caller's origin in place, so several texts can be set from the
    // same one.
    gui_sink->push();
    gui_sink->translate(x, 0.0f);
    gui_sink->text(color, text, shadow);
    gui_sink->pop();
}

void gui_text_centered(GuiColor color, float x0, float x1, const char *text, int shadow)
{
    // With x0 2, x1 12 and a text 4 wide it starts at 5. A text wider than the span sticks out
    // equally on both sides.
    if (text)
        gui_text_at(color, x0 + (x1 - x0 - text_width(text)) / 2.0f, text, shadow);
}

void gui_text_right(GuiColor color, float x, const char *text, int shadow)
{
    if (text)
        gui_text_at(color, x - text_width(text), text, shadow);
}
