// Drawing models: the level choice, the normal and the reflective pass, through the backend.
#include <cstddef>
#include <cstdint>

#include "assets/model.h"

// Draws the meshes of one detail level in two passes: the normal pass submits meshes until it
// meets a reflective one, the reflective pass submits only those whose shininess is exactly -1.
// Both walk the next chain of the level that model_choose_lod picks, pose each mesh in place when
// bones are given, add it to the shared counters and hand it to the backend. The entry points
// without bones forward with a bone count of 0, which skips the posing.
static void count(const Mesh *mesh)
{
    // Added in 64 bits so that the sum cannot overflow; the totals then stay at INT32_MAX instead
    // of turning negative.
    int64_t v = (int64_t)model_vertices_drawn + mesh->vertex_count;
    int64_t t = (int64_t)model_triangles_drawn + mesh->triangle_count;
    model_vertices_drawn = v > INT32_MAX ? INT32_MAX : (int32_t)v;
    model_triangles_drawn = t > INT32_MAX ? INT32_MAX : (int32_t)t;
}

static void draw_one(const Mesh *mesh)
{
    const ModelBackend *backend = model_get_backend();
    int tangents = use_shaders && texture_unit_count > 1;
    // A compiled list comes before both other paths and takes no tangents flag, since its contents
    // were fixed when it was compiled.
    if (mesh->display_list)
        backend->call_list(mesh->display_list);
    else if (no_vertex_arrays)
        backend->draw_immediate(mesh, tangents);
    else
        backend->draw_arrays(mesh, tangents);
}

static int reflective(const Mesh *mesh) { return mesh->shininess == -1.0f; }

void model_draw_lod(Mesh *model, const float *, const float position[3], const float *, const float *bone_rest,
                    const float *bone_positions, const float *bone_rotations, int32_t bone_count)
{
    const ModelBackend *backend = model_get_backend();
    for (Mesh *mesh = (Mesh *)model_choose_lod(model, position); mesh; mesh = mesh->next) {
        // Ends the walk rather than skipping, so meshes for this pass have to stand before the
        // first reflective one in the chain.
        if (reflective(mesh))
            break;
        float specular[4] = {mesh->specular[0], mesh->specular[1], mesh->specular[2], mesh->intensity};
        // The exponent is held at 0.125 or more: 0 from a file is sent as 0.125, while 32 passes
        // unchanged.
        backend->material(specular, mesh->shininess > 0.125f ? mesh->shininess : 0.125f);
        if (bone_count >= 1)
            model_skin(mesh, bone_rest, bone_positions, bone_rotations, bone_count);
        count(mesh);
        draw_one(mesh);
    }
}

void model_draw_reflective(Mesh *model, const float eye[3], const float position[3], const float rotation[9],
                           const float *bone_rest, const float *bone_positions, const float *bone_rotations,
                           int32_t bone_count)
{
    const ModelBackend *backend = model_get_backend();
    for (Mesh *mesh = (Mesh *)model_choose_lod(model, position); mesh; mesh = mesh->next) {
        if (!reflective(mesh))
            continue;
        // Skinned first, so the reflection follows this pose.
        if (bone_count >= 1)
            model_skin(mesh, bone_rest, bone_positions, bone_rotations, bone_count);
        // Without shaders the reflection lives in the texture coordinates, so they are rewritten
        // for this eye and placement before the mesh is drawn.
        if (!use_shaders)
            model_environment_uvs(mesh, eye, position, rotation);
        float k = mesh->intensity;
        // Intensity scales the colour and leaves alpha at 1: 0.5 with a specular of 0.8 gives 0.4.
        float rgba[4] = {k * mesh->specular[0], k * mesh->specular[1], k * mesh->specular[2], 1.0f};
        backend->color(rgba);
        count(mesh);
        draw_one(mesh);
    }
}

void model_draw(Mesh *model, const float *eye, const float position[3], const float *rotation)
{
    model_draw_lod(model, eye, position, rotation, NULL, NULL, NULL, 0);
}

void model_draw_reflect(Mesh *model, const float eye[3], const float position[3], const float rotation[9])
{
    model_draw_reflective(model, eye, position, rotation, NULL, NULL, NULL, 0);
}

void model_draw_wire(const Mesh *mesh) { model_get_backend()->draw_wire(mesh); }

// Draws this one mesh without following next, choosing a level or setting a material or colour.
void model_draw_mesh(Mesh *mesh)
{
    count(mesh);
    draw_one(mesh);
}
