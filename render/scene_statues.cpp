// Statues in two passes (lit, then reflective), switching textures, maps and
// programs only when they change; camera-facing statues turn to the eye.
#include <GL/gl.h>

#include <cmath>

#include "assets/model.h"
#include "render/gl_ext.h"
#include "render/render_settings.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "terrain/lighting.h"
#include "terrain/track_objects.h"

namespace {

// Draws the statues with their own textures and lighting, then goes through the list again to add
// the sky's reflection to those with reflective parts. scene_draw_statues remembers the bound
// texture, maps and program across the loop, and scene_draw_statue handles distance, facing and
// placement for either pass. unit_bind fills one extra texture unit and makes unit 0 active again,
// which the plain glBindTexture calls in the loops rely on.
void unit_bind(int unit, int texture)
{
    if (!has_multitexture || !gl_entry_points.glActiveTextureARB)
        return;
    gl_entry_points.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    if (texture)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    texture_switches++;
    gl_entry_points.glActiveTextureARB(GL_TEXTURE0_ARB);
}

}  // namespace

void scene_draw_statue(Statue *s, const float eye[3], int pass)
{
    float M = render_settings.model_detail;
    double dx = eye[0] - s->x, dy = eye[1] - s->y, dz = eye[2] - s->z;
    double d2 = dx * dx + dy * dy + dz * dz;
    // Detail above 10 removes the distance limit and 0 or less hides all statues. In between the
    // limit is 20 * M * M, compared as squares: M = 2 draws up to 80 units away.
    if (M <= 10 && (M <= 0 || d2 > (20.0 * M * M) * (20.0 * M * M)))
        return;
    if (s->face_camera != 0) {
        // face_camera is also a distance: with 50, a bias of 10 and a scale of 1, the statue turns
        // only while the eye is more than 40 units away. Nearer than that it keeps its last
        // orientation.
        double f = s->face_camera - lod_bias;
        double hl = std::sqrt(dx * dx + dz * dz);
        // Straight above the statue there is no facing direction: keep the last one.
        if (f * f < d2 * lod_scale * lod_scale && hl > 1e-6) {
            // A pure turn about the vertical axis whose third column points at the eye. Dividing
            // by the horizontal distance keeps the rows at unit length, so the model is not
            // scaled; an eye straight along +z gives the identity.
            float xz = (float)(dz / hl), xx = (float)(-dx / hl);
            float zx = (float)(dx / hl), zz = (float)(dz / hl);
            float *o = s->orientation;
            o[0] = xz;
            o[1] = 0;
            o[2] = zx;
            o[3] = 0;
            o[4] = 1;
            o[5] = 0;
            o[6] = xx;
            o[7] = 0;
            o[8] = zz;
        }
    }
    const float *o = s->orientation;
    const float pos[3] = {s->x, s->y, s->z};
    // Paired with the glPopMatrix at the end, so a return for distance has to happen before this.
    scene_push_placement(pos, o);
    glColor4f(1, 1, 1, 1);
    if (pass == 0)
        model_draw(s->model, eye, pos, o);
    else
        model_draw_reflect(s->model, eye, pos, o);
    glPopMatrix();
}

void scene_draw_statues(const float eye[3])
{
    if (statues.count <= 0 || !statues.items)
        return;
    Statue *list = (Statue *)statues.items;
    if (use_shaders)
        shader_use(1);
    scene_begin_lit_models();
    glEnable(GL_LIGHT0);
    // These mirror what the units hold, with 0 for an empty map unit; each unit_bind call in the
    // loops must be followed by an update here.
    int bound = -1, normal = 0, specular = 0;
    for (int i = 0; i < statues.count; i++) {
        Statue &s = list[i];
        if (!s.model || !s.texture)
            continue;
        if (s.texture != bound) {
            glBindTexture(GL_TEXTURE_2D, (GLuint)s.texture);
            texture_switches++;
            bound = s.texture;
        }
        if (use_shaders) {
            bool changed = false;
            if (s.normal_map != normal) {
                unit_bind(1, s.normal_map);
                normal = s.normal_map;
                changed = true;
            }
            if (s.specular_map != specular) {
                unit_bind(2, s.specular_map);
                specular = s.specular_map;
                changed = true;
            }
            // The specular map is tested first because program 5 reads both maps, while program 3
            // reads only the normal map.
            if (changed)
                shader_use(specular ? 5 : normal ? 3 : 1);
        }
        scene_draw_statue(&s, eye, 0);
    }
    // Empties the map units and resets the trackers with them, so the reflective pass compares
    // against the true state.
    if (use_shaders) {
        if (specular)
            unit_bind(2, 0);
        if (normal)
            unit_bind(1, 0);
        specular = normal = 0;
    }

    if (use_shaders)
        shader_use(2);
    glDisable(GL_LIGHTING);
    // Source and destination both count in full, so the reflection adds to the lit colour instead
    // of replacing it.
    glBlendFunc(GL_ONE, GL_ONE);
    // One sky texture serves the whole pass, so the loop below binds no statue textures and only
    // follows the normal map.
    glBindTexture(GL_TEXTURE_2D, (GLuint)sky_env_texture);
    texture_switches++;
    for (int i = 0; i < statues.count; i++) {
        Statue &s = list[i];
        if (!s.model || !s.texture || !model_has_reflective(s.model))
            continue;
        if (use_shaders && s.normal_map != normal) {
            unit_bind(1, s.normal_map);
            shader_use(s.normal_map ? 4 : 2);
            normal = s.normal_map;
        }
        scene_draw_statue(&s, eye, 1);
    }
    if (use_shaders && normal)
        unit_bind(1, 0);
    glDisable(GL_BLEND);
    if (use_shaders)
        shader_use(0);
}
