// Reading ".km" files: the "KM%d" header, the meshes back to back, the legacy layout, and
// the tangents of each mesh.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/mem.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/stream.h"

// Turns ".km" text into chains of Mesh blocks and frees them again. model_read_km picks the layout
// from the header, and each mesh then goes through finish: counts checked, one block allocated,
// body read, tangents computed, display list compiled where it fits. The order matters, because
// allocation relies on checked counts and the tangents rely on checked triangle indices. A mesh
// that fails ends the chain, and the ones read before it are kept.
static const float TINY = 1.0f / 1048576.0f; // 2^-20

namespace {

// The fields in the order a mesh header lists them. The legacy layout supplies only the two counts
// and gets fixed values for the rest; a shininess of exactly -1 marks a reflective mesh.
struct Header {
    float shininess, intensity, specular[3];
    int32_t vertices, triangles;
};

// The block layout of a mesh with these counts.
struct Layout {
    size_t positions, normals, tangents, uvs, weights, triangles, name, total;
};

// Gives byte offsets into one block that starts with the Mesh itself. With bones, positions,
// normals and tangents get room for 2n entries: the current pose first, the rest pose after it.
// For n = 4 without bones, normals start 48 bytes after positions and uvs 96 bytes after normals.
// The name goes last, as characters need no alignment.
Layout layout_of(int32_t n, int32_t m, int32_t bones, const char *name)
{
    size_t copies = bones > 0 ? 2 : 1;
    Layout l;
    size_t at = sizeof(Mesh);
    l.positions = at;
    at += sizeof(float) * 3 * (size_t)n * copies;
    l.normals = at;
    at += sizeof(float) * 3 * (size_t)n * copies;
    l.tangents = at;
    at += sizeof(float) * 3 * (size_t)n * copies;
    l.uvs = at;
    at += sizeof(float) * 2 * (size_t)n;
    l.weights = at;
    at += sizeof(float) * (size_t)n * (size_t)(bones > 0 ? bones : 0);
    l.triangles = at;
    at += sizeof(int32_t) * 3 * (size_t)m;
    l.name = at;
    at += strlen(name) + 1;
    l.total = at;
    return l;
}

// The counts must have passed counts_ok, since a negative one would turn into a huge size. Every
// pointer set here leads into the same block, so one free releases the mesh, its arrays and its
// name.
Mesh *allocate(const Header &h, int32_t bones, const char *name)
{
    Layout l = layout_of(h.vertices, h.triangles, bones, name);
    char *block = (char *)mem_alloc(l.total);
    // Clears everything before the name. The zeroed Mesh leaves next, next_lod and display_list
    // empty, which the chain walks and the freeing code depend on.
    memset(block, 0, l.name);
    Mesh *mesh = (Mesh *)block;
    mesh->positions = (float(*)[3])(block + l.positions);
    mesh->normals = (float(*)[3])(block + l.normals);
    mesh->tangents = (float(*)[3])(block + l.tangents);
    mesh->uvs = (float(*)[2])(block + l.uvs);
    mesh->weights = bones > 0 ? (float *)(block + l.weights) : NULL;
    mesh->triangles = (int32_t(*)[3])(block + l.triangles);
    mesh->name = block + l.name;
    strcpy(mesh->name, name);
    mesh->vertex_count = h.vertices;
    mesh->triangle_count = h.triangles;
    mesh->bone_count = bones > 0 ? bones : 0;
    memcpy(mesh->specular, h.specular, sizeof h.specular);
    mesh->intensity = h.intensity;
    mesh->shininess = h.shininess;
    return mesh;
}

// Zero passes for both counts and gives a mesh with empty arrays; only negative or too large
// values are refused, with a warning.
int counts_ok(const Header &h, const char *name)
{
    if (h.vertices < 0 || h.vertices > MODEL_MAX_VERTICES) {
        msg_printf("Warning: bad vertex count %d in '%.900s'", h.vertices, name);
        return 0;
    }
    if (h.triangles < 0 || h.triangles > MODEL_MAX_TRIANGLES) {
        msg_printf("Warning: bad triangle count %d in '%.900s'", h.triangles, name);
        return 0;
    }
    return 1;
}

// Vertices, weights and triangles after the header. 1, or 0 with the reason told.
int read_body(Stream *stream, Mesh *mesh, const char *name)
{
    int32_t n = mesh->vertex_count, bones = mesh->bone_count;
    for (int32_t i = 0; i < n; i++) {
        float *p = mesh->positions[i], *q = mesh->normals[i], *t = mesh->uvs[i];
        if (fs_scanf(stream, "%f %f %f %f %f %f %f %f", &p[0], &p[1], &p[2], &q[0], &q[1], &q[2], &t[0], &t[1]) !=
            8) {
            msg_printf("Warning: damaged vertex %d in '%.900s'", i, name);
            return 0;
        }
        // Turns the v axis over, so 0.25 in the file is stored as 0.75. The tangents are computed
        // later from the turned values.
        t[1] = 1.0f - t[1];
        if (bones == 0)
            continue;
        // Keeps the rest pose in the second half, where model_skin reads it while overwriting the
        // first half. The rest tangents follow in model_compute_tangents.
        memcpy(mesh->positions[n + i], p, sizeof(float) * 3);
        memcpy(mesh->normals[n + i], q, sizeof(float) * 3);
        float *w = mesh->weights + (size_t)i * bones;
        float sum = 0.0f;
        for (int32_t b = 0; b < bones; b++) {
            if (fs_scanf(stream, "%f", &w[b]) != 1) {
                msg_printf("Warning: damaged weights of vertex %d in '%.900s'", i, name);
                return 0;
            }
            sum += w[b];
        }
        // A sum of 0 (or one that is not a number) spreads the vertex evenly.
        int even = sum == 0.0f || !std::isfinite(sum);
        // Scales the weights to a sum of 1: 1 and 3 become 0.25 and 0.75, while two weights of 0
        // become 0.5 each.
        for (int32_t b = 0; b < bones; b++)
            w[b] = even ? 1.0f / (float)bones : w[b] / sum;
    }
    for (int32_t j = 0; j < mesh->triangle_count; j++) {
        int32_t *v = mesh->triangles[j];
        if (fs_scanf(stream, "%d %d %d", &v[0], &v[1], &v[2]) != 3) {
            msg_printf("Warning: damaged triangle %d in '%.900s'", j, name);
            return 0;
        }
        // The tangent code uses these indices without a further check, so a value outside 0 to n -
        // 1 has to stop the mesh here.
        for (int k = 0; k < 3; k++)
            if (v[k] < 0 || v[k] >= n) {
                msg_printf("Warning: bad vertex index %d in '%.900s'", v[k], name);
                return 0;
            }
    }
    return 1;
}

// A list freezes the arrays, so it suits only meshes whose data stays put. Skinned meshes change
// with the pose, and without shaders the reflective ones get new uvs when drawn; both are left
// without a list.
void compile(Mesh *mesh, int legacy)
{
    int reflective = mesh->shininess == -1.0f;
    if (legacy || (mesh->bone_count == 0 && (use_shaders || !reflective)))
        mesh->display_list = model_get_backend()->compile(mesh);
}

Mesh *finish(Stream *stream, const Header &h, int32_t bones, const char *name, int legacy)
{
    if (!counts_ok(h, name))
        return NULL;
    Mesh *mesh = allocate(h, bones, name);
    if (!read_body(stream, mesh, name)) {
        // No display list exists yet at this point, so freeing the block is enough.
        free(mesh);
        return NULL;
    }
    // Has to come before compile, which hands the mesh to the backend with its tangents in place.
    model_compute_tangents(mesh);
    compile(mesh, legacy);
    return mesh;
}

// |v| scaled to length s into out; 0 when v has no finite, non-zero length.
int scaled_unit(const float v[3], float s, float out[3])
{
    // Doubles keep the squares in range: a component of 1e30 squares to 1e60, which a float cannot
    // hold.
    double l2 = (double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2];
    // Written as a negated comparison so that a NaN fails as well. out stays untouched on failure,
    // and the callers then supply their own direction.
    if (!(l2 > 0.0) || !std::isfinite(l2))
        return 0;
    double k = s / std::sqrt(l2);
    for (int i = 0; i < 3; i++)
        out[i] = (float)(v[i] * k);
    return 1;
}

void sub3(const float a[3], const float b[3], float out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = a[i] - b[i];
}

void cross3(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

} // namespace

Mesh *model_read_mesh(Stream *stream, const char *name, int32_t bone_count)
{
    Header h;
    int got = fs_scanf(stream, "%f %f %f %f %f %d %d", &h.shininess, &h.intensity, &h.specular[0], &h.specular[1],
                       &h.specular[2], &h.vertices, &h.triangles);
    if (got != 7) {
        // One to six fields mean a header that breaks off, which is reported; 0 or less ends the
        // chain quietly.
        if (got > 0)
            msg_printf("Warning: damaged mesh header in '%.900s'", name);
        return NULL;
    }
    return finish(stream, h, bone_count, name, 0);
}

// Adds one tangent per triangle to each of its three vertices, then normalises the sums. The
// triangle tangents are not unit vectors, so their lengths act as weights.
void model_compute_tangents(Mesh *mesh)
{
    int32_t n = mesh->vertex_count;
    memset(mesh->tangents, 0, sizeof(float) * 3 * (size_t)n);
    for (int32_t j = 0; j < mesh->triangle_count; j++) {
        const int32_t *v = mesh->triangles[j];
        const float *p0 = mesh->positions[v[0]], *p1 = mesh->positions[v[1]], *p2 = mesh->positions[v[2]];
        const float *t0 = mesh->uvs[v[0]], *t1 = mesh->uvs[v[1]], *t2 = mesh->uvs[v[2]];
        float e1[3], e2[3], t[3];
        sub3(p1, p0, e1);
        sub3(p2, p0, e2);
        float du1 = t1[0] - t0[0], dv1 = t1[1] - t0[1];
        float du2 = t2[0] - t0[0], dv2 = t2[1] - t0[1];
        float det = du1 * dv2 - du2 * dv1;
        // det is twice the signed area of the triangle in uv space. With uvs (0,0), (1,0) and
        // (0,1) it is 1 and t comes out as e1. Close to 0 the division would blow up, so those
        // triangles take the other branch.
        if (std::fabs(det) >= TINY) {
            float b[3], tb[3], edges[3];
            for (int i = 0; i < 3; i++) {
                t[i] = (e1[i] * dv2 - e2[i] * dv1) / det;
                b[i] = (e2[i] * du1 - e1[i] * du2) / det;
            }
            cross3(t, b, tb);
            cross3(e2, e1, edges);
            // t x b equals e1 x e2 divided by det, while edges is e2 x e1. The product is
            // therefore negative for a positive det and t stays; with mirrored uvs, or a triangle
            // without area, t is reversed.
            if (dot3(tb, edges) >= 0.0f)
                for (int i = 0; i < 3; i++)
                    t[i] = -t[i];
        } else {
            static const float X[3] = {1.0f, 0.0f, 0.0f};
            // Takes the longer edge at a length of only 2^-20: it hardly shifts a vertex that also
            // has well mapped triangles, yet gives a direction to one that has none.
            const float *edge = dot3(e2, e2) < dot3(e1, e1) ? e1 : e2;
            if (!scaled_unit(edge, TINY, t))
                scaled_unit(X, TINY, t);
        }
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < 3; i++)
                mesh->tangents[v[k]][i] += t[i];
    }
    // A vertex of no triangle, tangents that cancel or values out of range: the x axis.
    for (int32_t i = 0; i < n; i++) {
        static const float X[3] = {1.0f, 0.0f, 0.0f};
        float unit[3];
        if (!scaled_unit(mesh->tangents[i], 1.0f, unit))
            memcpy(unit, X, sizeof unit);
        memcpy(mesh->tangents[i], unit, sizeof unit);
    }
    // Copies the finished tangents into the rest half. Doing so before the normalising loop would
    // hand model_skin the raw sums.
    if (mesh->bone_count > 0)
        memcpy(mesh->tangents[n], mesh->tangents[0], sizeof(float) * 3 * (size_t)n);
}

Mesh *model_read_km(const char *name)
{
    Stream *stream = fs_fopen(name, "rb");
    if (!stream)
        return NULL;
    Mesh *first = NULL;
    int32_t version = 0;
    // -1 selects the legacy layout and 1 means that a version was read. A version other than 1 or
    // 2 reads no mesh and returns NULL without a warning.
    int got = fs_scanf(stream, "KM%d", &version);
    if (got == -1) {
        // No "KM": the legacy layout of one mesh.
        Header h = {32.0f, 1.0f, {1.0f, 1.0f, 1.0f}, 0, 0};
        if (fs_scanf(stream, "%d %d", &h.vertices, &h.triangles) == 2)
            first = finish(stream, h, 0, name, 1);
    } else if (got == 1 && (version == 1 || version == 2)) {
        int32_t bones = 0;
        char skeleton[1024];
        int ok = 1;
        // Version 2 puts a bone count and a skeleton name ahead of the meshes. The name is read
        // only to get past it, limited to 1023 characters plus the terminator.
        if (version == 2) {
            ok = fs_scanf(stream, "%d %1023s", &bones, skeleton) == 2;
            if (ok && (bones < 0 || bones > MODEL_MAX_BONES)) {
                msg_printf("Warning: bad bone count %d in '%.900s'", bones, name);
                ok = 0;
            }
        }
        Mesh *last = NULL;
        // Appends at the tail, so the chain keeps the file's order, on which the normal drawing
        // pass depends. The bone count of the file applies to each of its meshes.
        while (ok) {
            Mesh *mesh = model_read_mesh(stream, name, bones);
            if (!mesh)
                break;
            if (last)
                last->next = mesh;
            else
                first = mesh;
            last = mesh;
        }
    }
    fs_fclose(stream);
    if (!first)
        return NULL;
    // The flag is set on the head alone, whichever mesh of the chain is reflective.
    for (Mesh *m = first; m; m = m->next)
        if (m->shininess == -1.0f)
            first->has_reflective = 1;
    return first;
}

void model_free_meshes(Mesh *mesh)
{
    while (mesh) {
        Mesh *next = mesh->next;
        // The list belongs to the backend and not to the block, so it needs its own release while
        // the handle can still be read.
        if (mesh->display_list)
            model_get_backend()->destroy(mesh->display_list);
        free(mesh);
        mesh = next;
    }
}

void model_free(Mesh *model)
{
    while (model) {
        // Read before the level is freed, because the link to the next level lies in the head mesh
        // of this one.
        Mesh *next = model->next_lod;
        model_free_meshes(model);
        model = next;
    }
}
