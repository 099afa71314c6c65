// The editor frame: an orthographic top view of the terrain with its statues,
// the current tool's overlay, and the tool panel down the left edge.
//
// The top view draws with OpenGL; the panel goes through the widget kit's
// sink, so its layout can be recorded and checked without a window.
#include "editor/editor.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "assets/font.h"
#include "assets/model.h"
#include "assets/tex.h"
#include "ui/gui.h"
#include "ui/gui_sink.h"
#include "ui/ui_window.h"
#include "render/gl_ext.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "terrain/decal_index.h"
#include "terrain/ground_gl.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "terrain/terrain_lod.h"
#include "terrain/track_objects.h"

namespace {

// Draws one editor frame in two layers. ed_draw first has draw_view show the terrain, the statues
// and the overlay of the current mode in world feet, seen from straight above, then ed_draw_panel
// lays the tool panel over it in units of 1/64 of the window height. The overlay lies on the plane
// y = 0 and relies on the depth test being set to pass. Both layers share the cursor point in cx
// and cz, which has to be refreshed before either is drawn.
constexpr float PI = 3.14159265358979f;

float cx, cz;  // the cursor's world point this frame

void color(float r, float g, float b, float a = 1.0f) { glColor4f(r, g, b, a); }
void grey(float v) { glColor4f(v, v, v, 1.0f); }

void circle(float x, float z, float radius)
{
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 64; i++) {
        float a = (float)i * 2.0f * PI / 64.0f;
        glVertex3f(x + radius * std::sin(a), 0.0f, z + radius * std::cos(a));
    }
    glEnd();
}

void line(float x0, float z0, float x1, float z1)
{
    glBegin(GL_LINES);
    glVertex3f(x0, 0.0f, z0);
    glVertex3f(x1, 0.0f, z1);
    glEnd();
}

// Lines and rings show plain glColor values only with texturing and lighting off, so overlays call
// this before drawing and again after anything that may have changed the state, such as text.
void flat_state(void)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
}

// Shows the two radii that ed_brush_dab computes: full strength inside the inner circle, falloff
// to nothing at the outer one. The scaling must stay the same in both places.
void brush_circles(void)
{
    float u = ed_feet_per_pixel();
    flat_state();
    grey(1.0f);
    if (ed_focus.value > 0.0)
        circle(cx, cz, (float)(ed_radius.value * ed_focus.value) * u);
    circle(cx, cz, (float)ed_radius.value * u);
}

// Draws each gate as a half disc open toward its direction, with one handle at the centre and one
// on the rim.
void gate_overlay(void)
{
    float h = ed_handle_size();
    flat_state();
    for (int i = 0; i < checkpoint_count; i++) {
        const Checkpoint &c = checkpoints[i];
        bool sel = i == ed.gate;
        grey(sel ? 1.0f : 0.0f);
        // The angle is measured from +z toward +x, which is why sin goes with x and cos with z
        // below.
        float a = std::atan2(c.direction[0], c.direction[2]);
        glBegin(GL_LINE_LOOP);
        // Steps from 90 degrees left to 90 degrees right of the direction in 33 points. The small
        // slack keeps rounding from dropping the last one.
        for (float th = a - PI / 2; th <= a + PI / 2 + 1e-4f; th += PI / 32)
            glVertex3f(c.point[0] + c.radius * std::sin(th), 0.0f, c.point[2] + c.radius * std::cos(th));
        glVertex3f(c.point[0], 0.0f, c.point[2]);
        glEnd();
        float len = std::hypot(c.direction[0], c.direction[2]);
        float hx = c.point[0], hz = c.point[2];
        // A gate without a horizontal direction keeps both handles at its centre instead of
        // dividing by zero.
        if (len > 0) {
            hx += c.direction[0] / len * c.radius;
            hz += c.direction[2] / len * c.radius;
        }
        // Each handle is a wide ring with a narrower one of the opposite shade over it, which
        // leaves a thin rim. For h = 16 the widths are 6 and 4, so the rim is 1 on each side and
        // shows on light and dark ground alike.
        for (int k = 0; k < 2; k++) {
            float px = k ? hx : c.point[0], pz = k ? hz : c.point[2];
            grey(sel ? 0.0f : 0.5f);
            ed_draw_ring(px, pz, h / 2, 0.375f * h);
            grey(sel ? 1.0f : 0.0f);
            ed_draw_ring(px, pz, h / 2, 0.25f * h);
        }
    }
    // The numbers come in a second pass, so no later gate is drawn over them.
    for (int i = 0; i < checkpoint_count; i++) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", i);
        glPushMatrix();
        glTranslatef(checkpoints[i].point[0], 0.0f, checkpoints[i].point[2]);
        // Text is laid out in the x-y plane; this turns its up direction to -z, which is up on the
        // screen.
        glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
        glScalef(25.0f, 25.0f, 25.0f);
        text_draw_color(1, 1, 1, 1, number);
        glPopMatrix();
        flat_state();
    }
}

// a_grey colours the outline and the handle's core, b_grey the handle's rim, so swapping light and
// dark marks the selected one.
void billboard_marker(const Billboard *b, float a_grey, float b_grey)
{
    float h = ed_handle_size();
    grey(a_grey);
    circle(b->x, b->z, b->size1 * b->size2 / 2.0f);
    grey(b_grey);
    ed_draw_ring(b->x, b->z, h / 2, 0.375f * h);
    grey(a_grey);
    ed_draw_ring(b->x, b->z, h / 2, 0.25f * h);
}

// Arrow at an item's place. The angle is in radians and glRotatef takes degrees; scaling by the
// handle size lets the marker's measures be given in handle units.
void item_marker(float x, float z, float angle, bool selected)
{
    glPushMatrix();
    glTranslatef(x, 0.0f, z);
    glRotatef(angle * 180.0f / PI, 0.0f, 1.0f, 0.0f);
    float h = ed_handle_size();
    glScalef(h, h, h);
    grey(selected ? 0.0f : 0.5f);
    ed_draw_marker(0.5f, 4.0f, 0.375f);
    grey(selected ? 1.0f : 0.0f);
    ed_draw_marker(0.5f, 4.0f, 0.25f);
    glPopMatrix();
}

// Outlines the cell that ed_snap_dab would change, so both must pick the size by the same
// doubling. Spacing 1 and strength 5 give 1, 2, 4, 8, and a cursor at x = 21 gets the cell from 16
// to 24.
void snap_cell(void)
{
    const TerrainField *t = ed.track;
    float c = t->spacing;
    for (int k = 0; k <= t->depth + 1 && c < (float)ed_strength.value; k++)
        c *= 2.0f;
    float x0 = std::floor(cx / c) * c, z0 = std::floor(cz / c) * c;
    flat_state();
    grey(1.0f);
    glBegin(GL_LINE_LOOP);
    glVertex3f(x0, 0, z0);
    glVertex3f(x0 + c, 0, z0);
    glVertex3f(x0 + c, 0, z0 + c);
    glVertex3f(x0, 0, z0 + c);
    glEnd();
}

// Marks the decals within 100 ft of the cursor. The index answers for a square, so the corners are
// cut off by the distance test in the loop.
void decal_markers(void)
{
    TerrainField *t = ed.track;
    if (!t->decals.items)
        return;
    GrowArray *near = decal_query_rect(t, cx - 100, cz - 100, cx + 100, cz + 100);
    if (!near)
        return;
    flat_state();
    const Decal *all = (const Decal *)t->decals.items;
    // Without a valid selection there is nothing to compare with, and the filter for different
    // decals lets everything through.
    const Decal *sel = ed.decal >= 0 && ed.decal < t->decals.count ? &all[ed.decal] : nullptr;
    const int32_t *ids = (const int32_t *)near->items;
    for (int k = 0; k < near->count; k++) {
        int i = ids[k];
        // Ids from the index are checked against the array before use.
        if (i < 0 || i >= t->decals.count)
            continue;
        const Decal &d = all[i];
        if (!(std::hypot(d.x - cx, d.z - cz) < 100.0f))
            continue;
        if (ed_hide_different.index == 1 && sel && (d.texture != sel->texture || d.pixels != sel->pixels))
            continue;
        item_marker(d.x, d.z, d.angle, i == ed.decal);
    }
}

void draw_statues_wire(void)
{
    flat_state();
    grey(0.0f);
    const Statue *s = (const Statue *)statues.items;
    for (int i = 0; i < statues.count; i++) {
        if (!s[i].model)
            continue;
        const float *m = s[i].orientation;
        // OpenGL wants the matrix column by column while the orientation is stored row by row, so
        // m[0], m[3], m[6] come first. The position fills the last column.
        GLfloat mat[16] = {m[0], m[3], m[6], 0, m[1], m[4], m[7], 0, m[2], m[5], m[8], 0, s[i].x, s[i].y, s[i].z, 1};
        glPushMatrix();
        glMultMatrixf(mat);
        model_draw_wire(s[i].model);
        glPopMatrix();
    }
}

// Plots the selected gradient as a graph at its start point: distance runs along +x whatever the
// gradient's own direction, and height along -z, upward on the screen. The backdrop covers heights
// 0 to 100 and spans from the first point's distance to the last one's, so the points need to be
// in ascending order.
void gradient_graph(void)
{
    EditorGradient *g = ed_selected_gradient();
    if (!g || g->points.count == 0)
        return;
    const GradientPoint *p = (const GradientPoint *)g->points.items;
    int n = g->points.count;
    float h = ed_handle_size();
    float d0 = p[0].distance, d1 = p[n - 1].distance;
    glPushMatrix();
    glTranslatef(g->start_x, 0.0f, g->start_z);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    color(1, 1, 1, 0.25f);
    glBegin(GL_QUADS);
    glVertex3f(d0, 0, 0);
    glVertex3f(d1, 0, 0);
    glVertex3f(d1, 0, -100);
    glVertex3f(d0, 0, -100);
    glEnd();
    // A bold grid every 10 ft, then a faint one every 2.5 ft.
    for (int fine = 0; fine < 2; fine++) {
        float step = fine ? 2.5f : 10.0f;
        color(0, 0, 0, fine ? 0.0625f : 0.25f);
        glBegin(GL_LINES);
        for (float y = 0; y <= 100.0f; y += step) {
            glVertex3f(d0, 0, -y);
            glVertex3f(d1, 0, -y);
        }
        // The count limit keeps a very long gradient from drawing an endless number of lines.
        for (float d = d0; d <= d1 && (d - d0) / step < 100000; d += step) {
            glVertex3f(d, 0, 0);
            glVertex3f(d, 0, -100);
        }
        glEnd();
    }
    glDisable(GL_BLEND);
    grey(0.0f);
    // The outline starts and ends on the base line, so the loop closes along the bottom of the
    // graph.
    glBegin(GL_LINE_LOOP);
    glVertex3f(d0, 0, 0);
    for (int i = 0; i + 1 < n; i++) {
        const uint8_t *types = (const uint8_t *)g->segment_types.items;
        // Segment i runs from point i to point i + 1; one without a stored type counts as
        // straight.
        bool curve = i < g->segment_types.count && types[i] == ED_SEGMENT_CURVE;
        float len = p[i + 1].distance - p[i].distance;
        if (curve && len > 0) {
            // One sample per quarter foot, at most 4096: a 10 ft segment gets 40. The samples stop
            // short of the segment's end, which the next segment or the closing vertex supplies.
            int samples = (int)std::fmin(len / 0.25f, 4096.0f);
            for (int k = 0; k < samples; k++) {
                float t = (float)k / (float)samples;
                glVertex3f(p[i].distance + len * t, 0, -ed_gradient_curve_eval(i, t));
            }
        } else {
            glVertex3f(p[i].distance, 0, -p[i].height);
        }
    }
    glVertex3f(p[n - 1].distance, 0, -p[n - 1].height);
    glVertex3f(d1, 0, 0);
    glEnd();
    for (int i = 0; i < n; i++) {
        bool sel = i == ed.point;
        grey(sel ? 0.0f : 0.5f);
        ed_draw_ring(p[i].distance, -p[i].height, h / 2, 0.375f * h);
        grey(sel ? 1.0f : 0.0f);
        ed_draw_ring(p[i].distance, -p[i].height, h / 2, 0.25f * h);
    }
    glPopMatrix();
}

void all_gradients(void)
{
    for (int i = 0; i < ed.gradients.count; i++)
        ed_draw_gradient(i);
}

void overlay(void)
{
    switch (ed.mode) {
    case ED_SNAP: snap_cell(); break;
    case ED_GRADIENT_LINEAR_PAINT:
    case ED_GRADIENT_LINEAR_ADD:
    case ED_GRADIENT_RADIAL_PAINT:
    case ED_GRADIENT_RADIAL_ADD:
        all_gradients();
        brush_circles();
        break;
    case ED_RAISE:
    case ED_LOWER:
    case ED_SMOOTH:
    case ED_SMUDGE:
    case ED_TILEMAP: brush_circles(); break;
    case ED_GRADIENT_PLACEMENT: all_gradients(); break;
    case ED_GRADIENT_EDIT:
        all_gradients();
        gradient_graph();
        break;
    case ED_TIMING_GATE: gate_overlay(); break;
    case ED_BILLBOARDS: {
        flat_state();
        const Billboard *b = (const Billboard *)billboards.items;
        // Billboards before first_file_billboard get no marker; a negative value means starting at
        // 0.
        for (int i = first_file_billboard < 0 ? 0 : first_file_billboard; i < billboards.count; i++)
            billboard_marker(&b[i], 0.0f, 0.5f);
        // The selected one is drawn again at the end, in swapped shades, so it lies on top of its
        // neighbours.
        if (ed.billboard >= 0 && ed.billboard < billboards.count)
            billboard_marker(&b[ed.billboard], 1.0f, 0.0f);
        break;
    }
    case ED_STATUES: {
        flat_state();
        const Statue *s = (const Statue *)statues.items;
        for (int i = 0; i < statues.count; i++)
            item_marker(s[i].x, s[i].z, s[i].angle, i == ed.statue);
        break;
    }
    case ED_DECALS: decal_markers(); break;
    default: break;
    }
}

// Draws the world part of the frame. The order matters: the terrain fills the depth buffer, the
// statues are tested against it, and the overlay then ignores it.
void draw_view(void)
{
    TerrainField *t = ed.track;
    // The field's camera is placed at the cursor's ground point before the ground textures are
    // updated and the terrain is drawn.
    t->camera[0] = cx;
    t->camera[1] = 0.0f;
    t->camera[2] = cz;
    t->view_dir[0] = t->view_dir[1] = t->view_dir[2] = 0.0f;
    // Decal mode runs four texture updates per frame instead of one, as it is the mode that draws
    // the ground at its normal texture detail.
    for (int k = 0; k < (ed.mode == ED_DECALS ? 4 : 1); k++)
        groundtex_update(t);
    float hw = view_half_width, hh = view_half_height;
    glViewport(0, 0, window_width, window_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-hw, hw, -hh, hh, -1000.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (use_shaders) {
        static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        shader_set_env_matrix(identity);
    }
    glEnable(GL_DEPTH_TEST);
    // With the test enabled but set to pass, the terrain still writes its depth; disabling the
    // test would stop the depth writes as well.
    glDepthFunc(GL_ALWAYS);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Looks straight down, with +x to the right and -z up. The calls act on a point in reverse
    // order: shift to the view centre, scale, lower by one, then rotate.
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glTranslatef(0.0f, -1.0f, 0.0f);
    // At zoom 0 the whole extent fits the window's height, and each further step doubles the
    // scale, so zoom 2 shows a quarter of the extent.
    float s = std::exp2((float)ed_zoom.value) * 2.0f * hh / t->extent;
    if (!std::isfinite(s))
        s = 0.0f;
    glScalef(s, s, s);
    glTranslatef(-ed.view_x, 0.0f, -ed.view_z);
    // The setting is shared, so it is saved here and put back right after the terrain is drawn.
    int skip = ground_texture_skip;
    if (ed.mode != ED_DECALS)
        ground_texture_skip = 6;
    glColor4f(1, 1, 1, 1);
    terrain_draw(t);
    ground_texture_skip = skip;

    // The last component 0 makes this a direction, not a place. OpenGL transforms it by the
    // modelview matrix current at the call, so it is set after the view transforms.
    GLfloat sun[4] = {sun_vector[0], sun_vector[1], sun_vector[2], 0.0f};
    GLfloat white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_AMBIENT, white);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, black);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    // Texels with an alpha of 0.75 or less are dropped, so they write neither colour nor depth.
    glAlphaFunc(GL_GREATER, 0.75f);
    draw_statues_wire();
    static const float above[3] = {0.0f, 1000.0f, 0.0f};
    scene_draw_statues(above);
    glDisable(GL_ALPHA_TEST);
    // The overlay lies at y = 0, which may be below the ground, so it must not be depth tested.
    glDepthFunc(GL_ALWAYS);
    overlay();
    glDisable(GL_BLEND);
}

// Gives a widget a rectangle outside the window, for one that is not on the panel now.
void hide(PixelRect *r) { *r = PixelRect{-1, -1, -1, -1}; }

// One row down, then the widget.
void row(GuiPen *pen, const GuiScale *scale, float gap = 1.5f) { gui_translate(pen, scale, 0.0f, -gap); }

void label(const char *text) { gui_draw_label_box(text, GUI_LABEL.text, GUI_LABEL.box, 20.0f, 0.0f); }

bool hot(int id) { return ed.hovered_widget == id; }

// Draws the picture with OpenGL directly, so it is left out when another sink, such as a recording
// one, is in place. The texture coordinates are flipped to put row 0 of the image at the top.
void tile_preview(int texture)
{
    if (gui_sink != &gui_sink_gl || !texture)
        return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, 1, 0);
    glTexCoord2f(0, 0);
    glVertex3f(0, 1, 0);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

} // namespace

// A flat band whose middle line has the given radius: radius 4 and width 2 cover 3 to 5. The last
// step repeats the first pair of vertices, which a strip needs to close.
void ed_draw_ring(float x, float z, float radius, float width)
{
    float r0 = radius - width / 2, r1 = radius + width / 2;
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= 64; i++) {
        float a = (float)i * PI / 32.0f;
        glVertex3f(x + r0 * std::sin(a), 0.0f, z + r0 * std::cos(a));
        glVertex3f(x + r1 * std::sin(a), 0.0f, z + r1 * std::cos(a));
    }
    glEnd();
}

// An arrow along -z: a ring at the origin, a ring at the far end, a shaft between their near sides
// and two barbs. With radius 0.5 and length 4 the shaft runs from z = -0.5 to -3.5, and the barbs
// go back to z = -2.5 at x = -1 and 1.
void ed_draw_marker(float radius, float length, float width)
{
    ed_draw_ring(0, 0, radius, width);
    ed_draw_ring(0, -length, radius, width);
    float w = width / 2;
    glBegin(GL_QUADS);
    glVertex3f(-w, 0, -radius);
    glVertex3f(w, 0, -radius);
    glVertex3f(w, 0, radius - length);
    glVertex3f(-w, 0, radius - length);
    glEnd();
    float tipz = radius - length, backz = radius - 0.75f * length;
    glLineWidth(1.0f);
    for (int side = -1; side <= 1; side += 2) {
        float bx = side * length / 4;
        glBegin(GL_QUADS);
        glVertex3f(-w, 0, tipz);
        glVertex3f(w, 0, tipz);
        glVertex3f(bx + w, 0, backz);
        glVertex3f(bx - w, 0, backz);
        glEnd();
    }
}

// Draws the gradient's line, a cross at its start and a handle at each end. An index outside the
// list draws nothing.
void ed_draw_gradient(int i)
{
    if (i < 0 || i >= ed.gradients.count)
        return;
    const EditorGradient &g = ((const EditorGradient *)ed.gradients.items)[i];
    float h = ed_handle_size(), m = h / 2;
    // Only the selected gradient in placement mode is opaque; elsewhere gradients stay faint
    // behind the work.
    float a = (i == ed.gradient && ed.mode == ED_GRADIENT_PLACEMENT) ? 1.0f : 0.25f;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    color(1, 1, 1, a);
    line(g.start_x, g.start_z, g.end_x, g.end_z);
    line(g.start_x - 4 * m, g.start_z, g.start_x + 4 * m, g.start_z);
    line(g.start_x, g.start_z - 4 * m, g.start_x, g.start_z + 4 * m);
    for (int k = 0; k < 2; k++) {
        float x = k ? g.end_x : g.start_x, z = k ? g.end_z : g.start_z;
        color(0, 0, 0, a);
        ed_draw_ring(x, z, m, 0.375f * h);
        color(1, 1, 1, a);
        ed_draw_ring(x, z, m, 0.25f * h);
    }
    if (i == ed.gradient) {
        // The circle shows the reach around the start, as a radial gradient would have it: the
        // full length, or the selected point's distance while points are being edited.
        float r = std::hypot(g.end_x - g.start_x, g.end_z - g.start_z);
        if (ed.mode == ED_GRADIENT_EDIT && ed.point >= 0 && ed.point < g.points.count)
            r = ((const GradientPoint *)g.points.items)[ed.point].distance;
        color(1, 1, 1, 0.25f);
        circle(g.start_x, g.start_z, r);
    }
    glDisable(GL_BLEND);
}

// Lays out the panel from top to bottom, moving the pen one row before each widget. It fetches the
// cursor point itself and draws through the sink, so it can run without draw_view, but gui_view
// and the window height must be set.
void ed_draw_panel(void)
{
    ed_cursor_world(&cx, &cz);
    const float hw = gui_view.half_width, hh = gui_view.half_height;
    const float wh = (float)window_height;
    GuiPen pen{0.0f, 0.0f};
    // Pixels per panel unit. Window pixels count downward and panel units upward, hence the minus
    // sign; at a height of 768 one unit is 12 pixels.
    GuiScale scale{wh / 64.0f, -wh / 64.0f};
    gui_sink->push();
    // Puts the origin in the top left corner and makes 64 units span the view's height.
    gui_sink->frame(-hw, hh, 2.0f * hh / 64.0f);
    // Covers the panel's strip over the full height, 240 by 768 pixels in a window 768 high.
    ed_dummy.rect = PixelRect{0, 0, (int32_t)(20.0f * wh / 64.0f), (int32_t)wh};
    gui_fill_rect(GuiColor{0, 0, 0, 0.5f}, 0.0f, 0.0f, 21.0f, -64.0f);
    for (int k = 0; k < 4; k++)  // the soft right edge
        gui_fill_rect(GuiColor{0, 0, 0, 0.5f * (1.0f - (k + 0.5f) / 4.0f)}, 21.0f + k * 0.0625f, 0.0f,
                      21.0f + (k + 1) * 0.0625f, -64.0f);
    gui_translate(&pen, &scale, 0.5f, 0.0f);
    for (int i = 0; i < ED_MODE_COUNT; i++) {
        row(&pen, &scale);
        // The loop index serves as button, widget id and mode number at once, so the three must be
        // numbered alike from 0.
        gui_button_draw(&ed_mode_buttons[i], hot(i) || ed.mode == i, &pen, &scale, 20.0f, 0.0f);
    }
    row(&pen, &scale);
    gui_choice_draw(&ed_submode, hot(ED_WIDGET_SUBMODE), &pen, &scale, 20.0f, 0.0f, 0.5f);
    row(&pen, &scale);
    gui_button_draw(&ed_save_button, hot(ED_WIDGET_SAVE), &pen, &scale, 20.0f, 0.0f);
    // This order must match the widget ids that follow ED_WIDGET_ZOOM.
    NumberOption *shared[4] = {&ed_zoom, &ed_strength, &ed_focus, &ed_radius};
    for (int k = 0; k < 4; k++) {
        row(&pen, &scale);
        gui_slider_draw(shared[k], hot(ED_WIDGET_ZOOM + k), &pen, &scale, 20.0f, 0.0f, 0.5f);
    }
    char text[160];
    float u = ed_feet_per_pixel();
    std::snprintf(text, sizeof text, "Actual Radius: %.2f (%.2f)", ed_radius.value * u, ed_radius.value * ed_focus.value * u);
    row(&pen, &scale);
    label(text);

    PixelRect *per_mode[] = {&ed_billboard_spacing.rect, &ed_billboard_height.rect, &ed_new_gradient.rect,
                             &ed_copy_gradient.rect,     &ed_segment_type.rect,     &ed_granularity.rect,
                             &ed_set_from_terrain.rect,  &ed_flatten.rect,          &ed_tile.rect,
                             &ed_decal_spacing.rect,     &ed_orientation.rect,      &ed_hide_different.rect};
    // Hides the widgets of every mode first, and the branch below draws those of the current one.
    // Otherwise the rectangles of the previous mode would remain. A new widget shown in a single
    // mode belongs in this list.
    for (PixelRect *r : per_mode)
        hide(r);
    if (ed.mode == ED_BILLBOARDS) {
        row(&pen, &scale);
        gui_slider_draw(&ed_billboard_spacing, hot(ED_WIDGET_BILLBOARD_SPACING), &pen, &scale, 20, 0, 0.5f);
        row(&pen, &scale);
        gui_slider_draw(&ed_billboard_height, hot(ED_WIDGET_BILLBOARD_HEIGHT), &pen, &scale, 20, 0, 0.5f);
        const char *name = nullptr;
        if (ed.billboard >= 0 && ed.billboard < billboards.count) {
            const Billboard &b = ((const Billboard *)billboards.items)[ed.billboard];
            name = b.texture ? tex_name_by_id(b.texture) : nullptr;
        }
        row(&pen, &scale);
        // Covers no selection, no texture and a texture without a name.
        label(name ? name : "[none]");
    } else if (ed.mode == ED_GRADIENT_PLACEMENT) {
        row(&pen, &scale);
        gui_button_draw(&ed_new_gradient, hot(ED_WIDGET_NEW_GRADIENT), &pen, &scale, 20, 0);
        row(&pen, &scale);
        gui_button_draw(&ed_copy_gradient, hot(ED_WIDGET_COPY_GRADIENT), &pen, &scale, 20, 0);
        EditorGradient *g = ed_selected_gradient();
        std::snprintf(text, sizeof text, "Length: %.2f", g ? std::hypot(g->end_x - g->start_x, g->end_z - g->start_z) : 0.0);
        row(&pen, &scale);
        label(text);
    } else if (ed.mode == ED_GRADIENT_EDIT) {
        row(&pen, &scale);
        gui_choice_draw(&ed_segment_type, hot(ED_WIDGET_SEGMENT_TYPE), &pen, &scale, 20, 0, 0.5f);
        row(&pen, &scale);
        gui_slider_draw(&ed_granularity, hot(ED_WIDGET_GRANULARITY), &pen, &scale, 20, 0, 0.5f);
        // The double gap leaves one row empty.
        row(&pen, &scale, 3.0f);
        gui_button_draw(&ed_set_from_terrain, hot(ED_WIDGET_SET_FROM_TERRAIN), &pen, &scale, 20, 0);
        row(&pen, &scale);
        gui_button_draw(&ed_flatten, hot(ED_WIDGET_FLATTEN), &pen, &scale, 20, 0);
        EditorGradient *g = ed_selected_gradient();
        if (g && ed.point >= 0 && ed.point < g->points.count) {
            const uint8_t *types = (const uint8_t *)g->segment_types.items;
            bool curve = ed.point < g->segment_types.count && types[ed.point] == ED_SEGMENT_CURVE;
            float slope = curve ? ed_gradient_slope(ed.point) : ed_gradient_slope(ed.point + 1);
            std::snprintf(text, sizeof text, "Slope: %.3f", slope);
            row(&pen, &scale);
            label(text);
            std::snprintf(text, sizeof text, "Height: %.2f", ((const GradientPoint *)g->points.items)[ed.point].height);
            row(&pen, &scale);
            label(text);
        }
    } else if (ed.mode == ED_TILEMAP) {
        row(&pen, &scale);
        gui_slider_draw(&ed_tile, hot(ED_WIDGET_TILE), &pen, &scale, 20, 0, 0.5f);
        // The preview is a unit square drawn upward from the pen and scaled to 4 by 4, so the pen
        // first goes down by 4 units and a gap of 0.5.
        gui_translate(&pen, &scale, 0.5f, -4.5f);
        gui_sink->scale(4.0f);
        float tv = std::trunc((float)ed_tile.value);
        // Holds the index within the 256 tile textures; NaN gives 0.
        int k = !(tv >= 0.0f) ? 0 : tv > 255.0f ? 255 : (int)tv;
        tile_preview(ed.track ? ed.track->tile_textures[k] : 0);
        // Undoes the scale, and the next line undoes the indent but not the drop, so the following
        // row starts below the picture.
        gui_sink->scale(0.25f);
        gui_translate(&pen, &scale, -0.5f, 0.0f);
    } else if (ed.mode == ED_DECALS) {
        row(&pen, &scale);
        gui_slider_draw(&ed_decal_spacing, hot(ED_WIDGET_DECAL_SPACING), &pen, &scale, 20, 0, 0.5f);
        row(&pen, &scale);
        gui_choice_draw(&ed_orientation, hot(ED_WIDGET_ORIENTATION), &pen, &scale, 20, 0, 0.5f);
        row(&pen, &scale);
        gui_choice_draw(&ed_hide_different, hot(ED_WIDGET_HIDE_DIFFERENT), &pen, &scale, 20, 0, 0.5f);
    }
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", cx, ed.track ? terrain_height_at(ed.track, cx, cz) : 0.0f, cz);
    row(&pen, &scale);
    label(text);
    row(&pen, &scale);
    label(ed.status ? ed.status : "");
    gui_sink->pop();
}

// Draws the whole frame, or nothing without a track. gui_view has to be filled in before the panel
// reads it, and the panel comes last so that it covers the map.
void ed_draw(void)
{
    if (!ed.track)
        return;
    ed_cursor_world(&cx, &cz);
    // The panel's frame spans the scene projection's extents at depth 1.
    gui_view = GuiView{view_half_width, view_half_height, window_width, window_height};
    draw_view();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    // The panel lies on the plane at depth 1, inside the same orthographic projection.
    ed_draw_panel();
}
