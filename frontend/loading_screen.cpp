// The loading screen.
#include "frontend/loading_screen.h"

#include <GL/gl.h>

#include "assets/font.h"
#include "ui/gui.h"
#include "frontend/main_routine.h"
#include "platform/kobl_log.h"
#include "render/scene.h"

// Paints over the whole view with depth test, lighting and fog off, so earlier scene state cannot
// hide or tint it.
void gui_loading_screen(const char *text)
{
    const float hw = view_half_width, hh = view_half_height;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glPushMatrix();
    // The half extents hold at depth 1, so everything is drawn there.
    glTranslatef(0, 0, -1);
    gui_fill_rect(GuiColor{0, 0, 0, 1}, -hw, hh, hw, -hh);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glBindTexture(GL_TEXTURE_2D, (GLuint)tex_title);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    // A centred square with sides of half the window height, whatever the window's width.
    glVertex3f(-hh / 2, hh / 2, 0);
    glTexCoord2f(0, 1);
    glVertex3f(-hh / 2, -hh / 2, 0);
    glTexCoord2f(1, 1);
    glVertex3f(hh / 2, -hh / 2, 0);
    glTexCoord2f(1, 0);
    glVertex3f(hh / 2, hh / 2, 0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
    // Null or empty text is neither logged nor drawn.
    if (text && text[0]) {
        kobl_log("%s\n", text);
        gui_begin_2d_left(25);
        text_draw_color(1, 1, 1, 1, text);
        glPopMatrix();
    }
    glLoadIdentity();
    // The origin moves to the lower right corner, where the text ends; its unit is a sixteenth of
    // the half height.
    glTranslatef(hw, -hh, -1);
    glScalef(hh * 0.0625f, hh * 0.0625f, hh * 0.0625f);
    text_draw_right_shadow(0.75f, 0.75f, 0.75f, 1, 0, "2011-09-16 snapshot");
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
}
