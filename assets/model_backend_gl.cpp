// The OpenGL drawing backend: needs the window's context, current on the game thread.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "assets/model.h"

// Draws meshes with fixed-function OpenGL, from client arrays, vertex by vertex, or as outlines,
// and holds the pointer to the backend in use, which starts as this one. gl_compile runs the array
// path inside a display list, so whether tangents are included is settled by use_shaders and
// texture_unit_count at that moment. gl_draw_arrays switches off each client array it switched on
// and ends with texture unit 0 selected.
static void gl_draw_arrays(const Mesh *mesh, int tangents)
{
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, mesh->positions);
    glNormalPointer(GL_FLOAT, 0, mesh->normals);
    glTexCoordPointer(2, GL_FLOAT, 0, mesh->uvs);
    if (tangents) {
        glClientActiveTexture(GL_TEXTURE1);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, mesh->tangents);
    }
    glDrawElements(GL_TRIANGLES, 3 * mesh->triangle_count, GL_UNSIGNED_INT, mesh->triangles);
    if (tangents) {
        // Unit 1 is still selected here. Its array goes off first, then unit 0 is selected so that
        // the shared disable below reaches the right array.
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glClientActiveTexture(GL_TEXTURE0);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

static uint32_t gl_compile(const Mesh *mesh)
{
    GLuint list = glGenLists(1);
    if (!list)
        return 0;
    // OpenGL reads client arrays while the list is compiled, so the list keeps its own vertex data
    // and later changes to the mesh do not show in it.
    glNewList(list, GL_COMPILE);
    gl_draw_arrays(mesh, use_shaders && texture_unit_count > 1);
    glEndList();
    return list;
}

static void gl_destroy(uint32_t list) { glDeleteLists(list, 1); }

static void gl_material(const float specular[4], float shininess)
{
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess < 128.0f ? shininess : 128.0f); // GL's range
}

static void gl_color(const float rgba[4]) { glColor4fv(rgba); }

static void gl_call_list(uint32_t list) { glCallList(list); }

static void gl_draw_immediate(const Mesh *mesh, int tangents)
{
    glBegin(GL_TRIANGLES);
    for (int32_t j = 0; j < mesh->triangle_count; j++)
        for (int k = 0; k < 3; k++) {
            int32_t v = mesh->triangles[j][k];
            if (tangents)
                glMultiTexCoord3fv(GL_TEXTURE1, mesh->tangents[v]);
            // glVertex3fv emits the vertex with the current normal and texture coordinates, so it
            // has to come last.
            glNormal3fv(mesh->normals[v]);
            glTexCoord2fv(mesh->uvs[v]);
            glVertex3fv(mesh->positions[v]);
        }
    glEnd();
}

static void gl_draw_wire(const Mesh *mesh)
{
    for (int32_t j = 0; j < mesh->triangle_count; j++) {
        // A line loop closes a single outline, so each triangle needs its own begin and end.
        glBegin(GL_LINE_LOOP);
        for (int k = 0; k < 3; k++)
            glVertex3fv(mesh->positions[mesh->triangles[j][k]]);
        glEnd();
    }
}

const ModelBackend model_backend_gl = {
    "opengl", gl_compile, gl_destroy, gl_material, gl_color, gl_call_list, gl_draw_arrays, gl_draw_immediate,
    gl_draw_wire,
};

static const ModelBackend *current_backend = &model_backend_gl;

void model_set_backend(const ModelBackend *backend) { current_backend = backend ? backend : &model_backend_gl; }

const ModelBackend *model_get_backend(void) { return current_backend; }
