// The world frame: projection, sky box, terrain, riders, statues, billboards,
// ghosts and lens flares, in that order.
#include "render/scene.h"

#include <GL/gl.h>

#include <cmath>

#include "assets/model.h"
#include "assets/tex.h"
#include "race/lines.h"
#include "race/net.h"
#include "race/race.h"
#include "render/gl_ext.h"
#include "render/render_settings.h"
#include "render/riderdraw.h"
#include "render/shaders.h"
#include "sim/rider.h"
#include "sim/rider_settings.h"
#include "terrain/ground_gl.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "terrain/terrain_lod.h"
#include "terrain/track_objects.h"

// Draws one frame of the world with fixed-function OpenGL and optional shaders. scene_render_world
// runs the whole sequence: it sets the projection and view, paints sky and terrain, lights the
// scene, then draws solid riders, statues, billboards and faded riders before the flares. The
// order matters, because blended things need the solid ones behind them and the flares read back
// the finished picture. The steps share state through globals: the view extents set with the
// projection are used to place flares, and object_alpha carries a rider's fade into the material.
float view_half_width = 1, view_half_height = 0.75f;
int32_t billboards_drawn = 0;
int32_t texture_switches = 0;
// Rests at 1. scene_render_world lowers it around each faded rider and puts it back.
float object_alpha = 1;

// Reads object_alpha at the time of the call, so the alpha must be set first. With lighting on,
// OpenGL takes a vertex's alpha from the diffuse material, which is how the fade reaches the
// blending.
void scene_begin_lit_models(void)
{
    glEnable(GL_LIGHTING);
    const float mat[4] = {1, 1, 1, object_alpha};
    glMaterialfv(GL_FRONT, GL_AMBIENT, mat);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, mat);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void scene_push_placement(const float position[3], const float rotation[9])
{
    const float *o = rotation;
    // OpenGL takes matrices column by column, so each group of four here is one model axis, read
    // down a column of the row-major rotation.
    const float m[16] = {o[0], o[3], o[6], 0, o[1], o[4], o[7], 0, o[2], o[5], o[8], 0,
                         position[0], position[1], position[2], 1};
    glPushMatrix();
    glMultMatrixf(m);
}
// Indexed by race slot and filled for each slot below RACE_SLOTS, which must therefore not exceed
// 40.
float scene_rider_alpha[40];

void scene_draw_billboards(const float eye[3], const float rotation[9], int lookahead);

namespace {

const double PI = 3.14159265358979323846;

// Empty slots and numbers out of range draw nothing.
void draw_rider_default(int slot, int mode, const float eye[3])
{
    if (slot >= 0 && slot < RACE_SLOTS && rider_slots[slot])
        riderdraw_bike_and_rider(rider_slots[slot], mode, eye);
}

void read_color(int x, int y, uint8_t rgb[3]) { glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb); }

float read_depth(int x, int y)
{
    // Starts at the far plane, so a read that fails counts as nothing in the way.
    float d = 1;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    return d;
}

// The negated test sends a value that is not a number to lo.
float clampf(float v, float lo, float hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }

// Must run while the model-view holds only the view rotation, so that the box stays centred on the
// eye. There is no bottom face.
void draw_sky(void)
{
    static const float corners[5][4][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
        {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
        {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
        {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
    };
    // Keeps texture coordinates 1/128 away from the edges, so filtering does not pull in texels
    // from the opposite side and show a seam.
    const float e = 1.0f / 128, f = 1 - e;
    static const float uv_of[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glPushMatrix();
    // The corners lie 2886 * sqrt(3), about 4998.7, from the eye, just inside SCENE_FAR. A larger
    // box would be clipped there.
    glScalef(2886, 2886, 2886);
    glColor4f(1, 1, 1, 1);
    for (int i = 0; i < SCENE_SKY_FACES; i++) {
        glBindTexture(GL_TEXTURE_2D, (GLuint)sky_textures[i]);
        texture_switches++;
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; k++) {
            glTexCoord2f(uv_of[k][0] ? f : e, uv_of[k][1] ? f : e);
            glVertex3fv(corners[i][k]);
        }
        glEnd();
    }
    glPopMatrix();
}

void draw_riding_lines(const float eye[3])
{
    if (!line_table)
        return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The lines still test against depth but do not write it, so the depths the flares read later
    // are those of the scene.
    glDepthMask(GL_FALSE);
    int segments = firstlap_segments < line_table_segments ? firstlap_segments : line_table_segments;
    for (int s = 0; s < segments; s++) {
        LineSlot *slots = lines_slots(s);
        for (int k = 0; slots && k < LINE_SLOTS; k++) {
            const LineSlot &ls = slots[k];
            if (!ls.samples || ls.count <= 0)
                continue;
            glBegin(GL_LINE_STRIP);
            for (int i = 0; i < ls.count; i++) {
                const PathSample &p = ls.samples[i];
                float dx = p.x - eye[0], dy = p.y - eye[1], dz = p.z - eye[2];
                // Fades with the squared distance: alpha is 0.9 at 10 feet and 0.1 at 30, and
                // stays at 0.0625 from about 30.6 on.
                glColor4f(1, 1, 1, clampf(1 - 0.001f * (dx * dx + dy * dy + dz * dz), 0.0625f, 1));
                glVertex3f(p.x, p.y, p.z);
            }
            glEnd();
        }
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

// The first human slot wins; -1 means there is none.
int local_slot(void)
{
    for (int j = 0; j < RACE_SLOTS; j++)
        if (rider_slots[j] && slot_control[j] == SLOT_HUMAN)
            return j;
    return -1;
}

}  // namespace

ScenePixelReader scene_pixel_reader = {read_color, read_depth};
void (*scene_draw_rider)(int slot, int mode, const float eye[3]) = draw_rider_default;

void scene_view_extents(float width, float height, float fov, float *hw, float *hh)
{
    // Half the angle in radians. The clamp keeps the tangent finite and above zero.
    double a = clampf(fov, 1, 179) * PI / 360;
    if (!(width > 0) || !(height > 0)) {
        width = 4;
        height = 3;
    }
    // The angle is the horizontal one of a 4:3 window. At 90 degrees that window gets 1 by 0.75, a
    // 16:9 one 1.333 by 0.75, and a square one 1 by 1.
    if (width / height > 4.0f / 3) {
        *hh = (float)(std::tan(a) * 0.75);
        *hw = width / height * *hh;
    } else {
        *hw = (float)std::tan(a);
        *hh = *hw * height / width;
    }
}

void scene_set_projection(float width, float height)
{
    glViewport(0, 0, (GLsizei)width, (GLsizei)height);
    scene_view_extents(width, height, render_settings.field_of_view, &view_half_width, &view_half_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // glFrustum wants the extents on the near plane, so those at depth 1 are scaled by 0.25. That
    // factor has to change together with SCENE_NEAR.
    glFrustum(-view_half_width * 0.25, view_half_width * 0.25, -view_half_height * 0.25, view_half_height * 0.25,
              SCENE_NEAR, SCENE_FAR);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

float scene_depth_to_distance(float depth)
{
    // Undoes the perspective depth: 1250 is near times far and 4999.75 is far minus near, so both
    // depend on SCENE_NEAR and SCENE_FAR. Depth 0 gives 0 and depth 1 gives about 1, but 0.5 gives
    // only 0.00005, a point half a foot away.
    return (float)((1.0 / (depth * 4999.75 - 5000) * (-1250) - 0.25) * 0.00020001);
}

float scene_ghost_alpha(float d, float g)
{
    // A fade distance of zero or less turns fading off.
    if (!(g > 0))
        return 1;
    // Invisible up to half the fade distance and solid from the full one: with g = 20, a distance
    // of 10 gives 0, 15 gives 0.5 and 20 gives 1.
    return clampf((d - g / 2) / (g - g / 2), 0, 1);
}

int scene_draw_mode(int slot, int first_person_slot, int hide)
{
    if (slot != first_person_slot)
        return RIDERDRAW_NORMAL;
    return hide ? RIDERDRAW_FIRST_PERSON_HIDDEN : RIDERDRAW_FIRST_PERSON;
}

void scene_rider_alphas(void)
{
    const bool net = net_socket != -1;
    // In a network game no local rider is looked up, so remote riders are not faded by distance.
    int local = net ? -1 : local_slot();
    const dReal *lp = nullptr;
    if (local >= 0)
        lp = dBodyGetPosition(rider_get_frame_body(rider_slots[local]));
    for (int j = 0; j < RACE_SLOTS; j++) {
        scene_rider_alpha[j] = 1;
        if (!rider_slots[j] || slot_control[j] != SLOT_REPLAYED)
            continue;
        if (net) {
            // A remote rider not heard from for a second is drawn as a ghost of alpha 0.
            if (j != net_client_slot && j < NET_SLOTS &&
                (race_tick - net_rider_info.last_tick[j]) * SIM_STEP >= 1.0)
                scene_rider_alpha[j] = 0;
            continue;
        }
        // With no human rider to measure from, replayed riders stay solid.
        if (!lp)
            continue;
        const dReal *p = dBodyGetPosition(rider_get_frame_body(rider_slots[j]));
        double dx = p[0] - lp[0], dy = p[1] - lp[1], dz = p[2] - lp[2];
        scene_rider_alpha[j] =
            scene_ghost_alpha((float)std::sqrt(dx * dx + dy * dy + dz * dz), render_settings.ghost_fade_distance);
    }
}

void scene_render_world(const float eye[3], const float rot[9], int first_person_slot)
{
    billboards_drawn = 0;
    texture_switches = 0;
    shader_switches = 0;
    model_vertices_drawn = 0;
    model_triangles_drawn = 0;
    if (firstlap_count + normallap_count > 0)
        scene_update_flaggers();
    tex_anim_update(race_tick);
    if (terrain && terrain->tilemap) {
        for (int k = 0; k < 3; k++) {
            terrain->camera[k] = eye[k];
            // The third column points backward, so its negative is the direction of view.
            terrain->view_dir[k] = -rot[k * 3 + 2];
        }
        groundtex_set_window_size(render_window_width, render_window_height);
        groundtex_update(terrain);
    }
    scene_set_projection((float)render_window_width, (float)render_window_height);
    const float m[16] = {rot[0], rot[1], rot[2], 0, rot[3], rot[4], rot[5], 0,
                         rot[6], rot[7], rot[8], 0, 0,      0,      0,      1};
    // OpenGL reads columns: this is the transpose of the rotation.
    glLoadMatrixf(m);
    if (use_shaders)
        shader_set_env_matrix(rot);
    glEnable(GL_DEPTH_TEST);
    // OpenGL writes depth only while the test is enabled, so the test stays on and is made to pass
    // always, letting the sky paint regardless of what the buffer holds.
    glDepthFunc(GL_ALWAYS);
    if (render_settings.fugly) {
        // Without the sky nothing paints the background, so the colour has to be cleared as well.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        glClear(GL_DEPTH_BUFFER_BIT);
        draw_sky();
    }
    // The programs apply fog from these whether or not fog is on: density 0 is none.
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, fog_density > 0 ? fog_density : 0.0f);
    const float fog_rgba[4] = {fog_color[0], fog_color[1], fog_color[2], 1};
    glFogfv(GL_FOG_COLOR, fog_rgba);
    if (fog_density > 0)
        glEnable(GL_FOG);
    // Comes after the sky, which has to stay centred on the eye, and before everything placed in
    // world coordinates.
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    if (terrain && terrain->tilemap)
        terrain_draw(terrain);

    glEnable(GL_LIGHT0);
    const float pos[4] = {sun_vector[0], sun_vector[1], sun_vector[2], 0};
    const float amb[4] = {ambient[0], ambient[1], ambient[2], 1};
    const float sun[4] = {sun_color[0], sun_color[1], sun_color[2], 1};
    const float glob[4] = {global_ambient[0], global_ambient[1], global_ambient[2], 1};
    // OpenGL transforms the light by the model-view current at this call, so the view must already
    // be loaded. The fourth component of 0 makes it a direction, which the eye's position does not
    // affect.
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, glob);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    // Drops texels with alpha of 0.75 or less from solid models, so cut-outs leave no depth
    // behind. It is switched off before the billboards and faded riders, whose lower alphas would
    // fail it.
    glAlphaFunc(GL_GREATER, 0.75f);

    scene_rider_alphas();
    int hide = render_settings.hide_first_person_rider;
    for (int j = 0; j < RACE_SLOTS; j++)
        if (rider_slots[j] && scene_rider_alpha[j] >= 1)
            scene_draw_rider(j, scene_draw_mode(j, first_person_slot, hide), eye);
    scene_draw_statues(eye);
    glDisable(GL_ALPHA_TEST);
    scene_draw_billboards(eye, rot, render_settings.billboard_lookahead);
    // Faded riders come last so that they blend over the scenery already drawn. A rider at alpha 0
    // still passes through here.
    for (int j = 0; j < RACE_SLOTS; j++)
        if (rider_slots[j] && scene_rider_alpha[j] < 1) {
            object_alpha = scene_rider_alpha[j];
            scene_draw_rider(j, scene_draw_mode(j, first_person_slot, hide), eye);
            // Anything drawn later with lit models would otherwise inherit this rider's fade.
            object_alpha = 1;
        }
    if (use_shaders)
        shader_use(0);
    if (verbosity >= 2)
        draw_riding_lines(eye);
    if (fog_density > 0)
        glDisable(GL_FOG);
    // The flares are given in eye space, so the view is removed. The depth test is opened up too,
    // since each flare's visibility is decided by reading pixels instead.
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    scene_draw_lens_flares(eye, rot);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDepthFunc(GL_LEQUAL);
}

float scene_flare_visibility(int kind, float sx, float sy, float eye_depth, float hw, float hh,
                             const uint8_t rgb[3], float F)
{
    // The light must show as a nearly white pixel; anything darker means it is covered or not
    // bright.
    if (!(rgb[0] > 223 && rgb[1] > 223 && rgb[2] > 223))
        return 0;
    // What the pixel shows must be at least as far away as the light. A direction has no distance,
    // so 0.4, about 2000 feet, is asked for instead; the sky face straight ahead, at 2886, gives
    // 0.577 and passes.
    float need = kind == 1 ? 0.4f : clampf((eye_depth - 0.25f) * 0.00020001f, 0, 1);
    if (!(F >= need))
        return 0;
    // Fades the flare out in a band along the view's border, 1/32 of the smaller half extent wide,
    // so it does not vanish at once. Halfway into the band the result is 0.5.
    float k = (hw < hh ? hw : hh) / 32;
    float fx = clampf((hw - std::fabs(sx)) / k, 0, 1), fy = clampf((hh - std::fabs(sy)) / k, 0, 1);
    return fx < fy ? fx : fy;
}

void scene_draw_lens_flares(const float eye[3], const float rot[9])
{
    if (flares.count <= 0 || !flares.items || !render_settings.lens_flares)
        return;
    Flare *list = (Flare *)flares.items;
    const float hw = view_half_width, hh = view_half_height;
    const int W = render_window_width, H = render_window_height;
    // Measures every flare before any is drawn, because the added light would brighten the pixels
    // that later flares are judged by.
    for (int i = 0; i < flares.count; i++) {
        Flare &f = list[i];
        f.visibility = 0;
        float v[3];
        for (int k = 0; k < 3; k++)
            v[k] = f.kind == 0 ? f.pos[k] - eye[k] : f.pos[k];
        float ex = v[0] * rot[0] + v[1] * rot[3] + v[2] * rot[6];
        float ey = v[0] * rot[1] + v[1] * rot[4] + v[2] * rot[7];
        float ez = v[0] * rot[2] + v[1] * rot[5] + v[2] * rot[8];
        // In front of the camera ez is negative. The separate test on ez also rejects a point
        // exactly at the eye, which would pass the first test and divide by zero below.
        if (!(std::fabs(ex) <= -ez * hw && std::fabs(ey) <= -ez * hh) || !(ez < 0))
            continue;
        f.screen_x = -ex / ez;
        f.screen_y = -ey / ez;
        // Maps -hw..hw to 0..W: with hw = 1 and W = 800, a screen_x of 0.5 gives pixel 600. The
        // exact right edge gives W and is rejected below.
        int px = (int)(clampf((f.screen_x + hw) / (2 * hw), 0, 1) * W);
        int py = (int)(clampf((f.screen_y + hh) / (2 * hh), 0, 1) * H);
        if (px < 0 || px >= W || py < 0 || py >= H)
            continue;
        uint8_t rgb[3] = {0, 0, 0};
        scene_pixel_reader.color(px, py, rgb);
        float F = 0;
        // Reading back is slow, so depth is fetched only when the colour has already qualified.
        if (rgb[0] > 223 && rgb[1] > 223 && rgb[2] > 223)
            F = scene_depth_to_distance(scene_pixel_reader.depth(px, py));
        f.visibility = scene_flare_visibility(f.kind, f.screen_x, f.screen_y, -ez, hw, hh, rgb, F);
    }
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // Adds light to the picture, so the black parts of a flare texture leave it unchanged.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int i = 0; i < flares.count; i++) {
        const Flare &f = list[i];
        if (f.visibility == 0)
            continue;
        for (int j = 0; j < f.element_count && j < FLARE_MAX_ELEMENTS; j++) {
            glBindTexture(GL_TEXTURE_2D, (GLuint)f.element_texture[j]);
            texture_switches++;
            float a = f.element_place[j][0], b = f.element_place[j][1];
            // b places the element along the line from the screen centre through the light and a
            // places it across that line. With a = 0, b = 1 lies on the light and b = -1 lies
            // opposite it.
            float cx = a * f.screen_y + b * f.screen_x, cy = -a * f.screen_x + b * f.screen_y;
            float s = f.element_size[j];
            glColor4f(f.visibility * f.element_color[j][0], f.visibility * f.element_color[j][1],
                      f.visibility * f.element_color[j][2], 1);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3f(cx - s, cy + s, -1);
            glTexCoord2f(0, 0);
            glVertex3f(cx - s, cy - s, -1);
            glTexCoord2f(1, 0);
            glVertex3f(cx + s, cy - s, -1);
            glTexCoord2f(1, 1);
            glVertex3f(cx + s, cy + s, -1);
            glEnd();
        }
    }
}
