// Submitting the frame's terrain mesh to OpenGL: one triangle fan per emitted fan,
// through vertex arrays or immediate mode, with redundant texture binds skipped.
#include <GL/gl.h>

#include "terrain/terrain_lod.h"

namespace {

// Renders the terrain once per frame: it picks the split nodes for the current camera, refills one
// reused mesh and submits its fans in the order they were emitted. The last bound texture and
// level are remembered between fans, so consecutive fans with the same pair cost no state changes.
TerrainMesh frame_mesh;
int bound_texture = -1, bound_level = -1;

}  // namespace

void terrain_bind_ground_texture(int texture, int level)
{
    if (texture == bound_texture && level == bound_level)
        return;
    bound_texture = texture;
    bound_level = level;
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
}

void terrain_fan_immediate(const TerrainMesh *mesh, const TerrainFan *fan)
{
    const float *p = mesh->xyz.data() + 3 * fan->first;
    const float *uv = mesh->uv.data() + 2 * fan->first;
    glColor4f(1, 1, 1, 1);
    glBegin(GL_TRIANGLE_FAN);
    for (int k = 0; k < fan->count; k++) {
        glTexCoord2f(uv[2 * k], uv[2 * k + 1]);
        glVertex3f(p[3 * k], p[3 * k + 1], p[3 * k + 2]);
    }
    glEnd();
}

void terrain_fan_arrays(const TerrainMesh *, const TerrainFan *fan)
{
    glDrawArrays(GL_TRIANGLE_FAN, fan->first, fan->count);
}

void terrain_draw(TerrainField *t)
{
    if (!t->heights || !t->lod_value || !t->split_bits)
        return;
    // GL state may have changed since the last frame, so the remembered bind is dropped and the
    // first fan sets texture, blending and environment again.
    bound_texture = bound_level = -1;
    terrain_choose_splits(t);
    terrain_emit_mesh(t, &frame_mesh);
    const TerrainMesh *m = &frame_mesh;
    if (!no_vertex_arrays && !m->fans.empty()) {
        // The pointers are taken only after the mesh is filled, because growing vectors can move
        // their storage; fan.first then counts vertices from these bases.
        glVertexPointer(3, GL_FLOAT, 0, m->xyz.data());
        glTexCoordPointer(2, GL_FLOAT, 0, m->uv.data());
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glColor4f(1, 1, 1, 1);
    }
    for (const TerrainFan &fan : m->fans) {
        terrain_bind_ground_texture(fan.texture, fan.level);
        if (no_vertex_arrays)
            terrain_fan_immediate(m, &fan);
        else
            terrain_fan_arrays(m, &fan);
    }
    if (!no_vertex_arrays) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    // Wraps from 0x7fffffff to 1 instead of overflowing.
    t->frame_count = t->frame_count >= 0x7fffffff ? 1 : t->frame_count + 1;
}
