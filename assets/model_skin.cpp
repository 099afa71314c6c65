// Level choice, bone skinning and the environment map of reflective meshes.
#include <cmath>
#include <cstring>

#include "assets/model.h"

// Prepares a model for drawing: picks the level by camera distance, poses the vertices by weighted
// bones and derives the uvs of a mirrored surroundings picture. Posing and mapping write into the
// mesh's own arrays, so a mesh has to be drawn before it is posed or mapped for another placement.
// Posing comes first, since the mapping reads the posed positions and normals.
const Mesh *model_choose_lod(const Mesh *model, const float position[3])
{
    float dx = position[0] - model_camera[0], dy = position[1] - model_camera[1], dz = position[2] - model_camera[2];
    // Distances are compared squared, which saves the root. With a lod_scale of 2, a model 10
    // units away counts as 20 away, so d2 is 400.
    float d2 = (dx * dx + dy * dy + dz * dz) * lod_scale * lod_scale;
    const Mesh *level = model;
    while (level->next_lod) {
        float d = level->next_lod->lod_distance - lod_bias;
        // A lod_distance of 50 with a bias of 10 moves on to the next level from 40 upwards. A d
        // of 0 or less always moves on; it needs its own test because squaring would lose the
        // sign.
        if (d > 0.0f && d2 < d * d)
            break;
        level = level->next_lod;
    }
    return level;
}

// R x = x.x row0 + x.y row1 + x.z row2 of nine floats, rows first.
static void turn(const float *r, const float x[3], float out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = x[0] * r[i] + x[1] * r[3 + i] + x[2] * r[6 + i];
}

// Normalises v in place; a vector without a finite, non-zero length becomes fallback.
static void normalise_or(float v[3], const float fallback[3])
{
    double l2 = (double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2];
    if (!(l2 > 0.0) || !std::isfinite(l2)) {
        memcpy(v, fallback, sizeof(float) * 3);
        return;
    }
    double k = 1.0 / std::sqrt(l2);
    for (int i = 0; i < 3; i++)
        v[i] = (float)(v[i] * k);
}

void model_skin(Mesh *mesh, const float *rest, const float *positions, const float *rotations, int32_t bone_count)
{
    // The weights are stored bone_count to a vertex, so another count would misread them; the mesh
    // then keeps its last pose.
    if (bone_count < 1 || bone_count != mesh->bone_count)
        return;
    int32_t n = mesh->vertex_count;
    for (int32_t i = 0; i < n; i++) {
        // Starts from the rest half each time, so poses do not build up on one another.
        const float *P = mesh->positions[n + i], *N = mesh->normals[n + i], *T = mesh->tangents[n + i];
        const float *w = mesh->weights + (size_t)i * bone_count;
        float p[3] = {0, 0, 0}, q[3] = {0, 0, 0}, t[3] = {0, 0, 0};
        for (int32_t b = 0; b < bone_count; b++) {
            // Skips weights of 0 or less, and NaN too.
            if (!(w[b] > 0.0f))
                continue;
            const float *r = rotations + 9 * b;
            float local[3] = {P[0] - rest[3 * b], P[1] - rest[3 * b + 1], P[2] - rest[3 * b + 2]};
            float a[3], bn[3], bt[3];
            turn(r, local, a);
            turn(r, N, bn);
            turn(r, T, bt);
            for (int k = 0; k < 3; k++) {
                // Places the vertex relative to the bone: P at 5, a rest point at 3, no rotation
                // and a position of 10 give 12, and a weight of 0.5 adds 6. Normals and tangents
                // are only turned, as directions have no place.
                p[k] += w[b] * (a[k] + positions[3 * b + k]);
                q[k] += w[b] * bn[k];
                t[k] += w[b] * bt[k];
            }
        }
        memcpy(mesh->positions[i], p, sizeof p);
        // Blended directions shrink and can cancel out; the rest direction then stands in.
        normalise_or(q, N);
        normalise_or(t, T);
        memcpy(mesh->normals[i], q, sizeof q);
        memcpy(mesh->tangents[i], t, sizeof t);
    }
}

void model_environment_uvs(Mesh *mesh, const float eye[3], const float position[3], const float rotation[9])
{
    static const float TWO_PI = 6.28318530717958647692f;
    float offset[3] = {position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]};
    // e = M^T offset: the eye offset in model coordinates.
    float e[3];
    for (int j = 0; j < 3; j++)
        e[j] = offset[0] * rotation[j] + offset[1] * rotation[3 + j] + offset[2] * rotation[6 + j];
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        const float *v = mesh->positions[i], *n = mesh->normals[i];
        float ev[3] = {e[0] + v[0], e[1] + v[1], e[2] + v[2]};
        float k = 2.0f * (ev[0] * n[0] + ev[1] * n[1] + ev[2] * n[2]);
        // Mirrors the view vector at the normal, which must have unit length: ev (0,0,-1) with n
        // (0,0,1) gives k = -2 and r (0,0,1).
        float r[3] = {ev[0] - n[0] * k, ev[1] - n[1] * k, ev[2] - n[2] * k};
        float w[3];
        for (int j = 0; j < 3; j++)
            w[j] = rotation[3 * j] * r[0] + rotation[3 * j + 1] * r[1] + rotation[3 * j + 2] * r[2];
        static const float NONE[3] = {0.0f, 0.0f, 0.0f};
        normalise_or(w, NONE);
        float *uv = mesh->uvs[i];
        // Rounding can push y slightly past 1, where acos would return NaN.
        float y = w[1] > 1.0f ? 1.0f : w[1] < -1.0f ? -1.0f : w[1];
        float h = std::sqrt(w[0] * w[0] + w[2] * w[2]);
        if (w[0] == 0.0f && w[1] == 0.0f && w[2] == 0.0f) {
            uv[0] = uv[1] = 0.5f; // no direction at all
            continue;
        }
        // The distance from the picture's centre grows with the angle from +y: 0 for up, 0.25 for
        // level, 0.5 for down. A w of (1,0,0) lands on uv (0.75, 0.5).
        float s = std::acos(y) / TWO_PI;
        // Straight up or down has no horizontal direction: take +x.
        float hx = h > 0.0f ? w[0] / h : 1.0f, hz = h > 0.0f ? w[2] / h : 0.0f;
        uv[0] = 0.5f + s * hx;
        uv[1] = 0.5f + s * hz;
    }
}
