// ".km" text and the game's models. Numbers are written with nine significant digits, which
// the game's "%f" reads back to the same float.
#include "tools/databuild/databuild_models.h"

#include <cmath>
#include <cstdio>

#include "assets/shape.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/databuild_images.h"
#include "tools/databuild/databuild_meshkit.h"

static void number(std::string *out, float v, const char *after)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%.9g%s", (double)v, after);
    *out += buf;
}

static int skeleton_ok(const std::string &name)
{
    if (name.empty() || name.size() > 1023)
        return 0;
    for (char c : name)
        if ((unsigned char)c <= ' ')
            return 0;
    return 1;
}

int db_km_text(const DbModel &model, std::string *out)
{
    if (model.bones < 0 || model.meshes.empty() || (model.bones > 0 && !skeleton_ok(model.skeleton)))
        return 0;
    std::string text = model.bones > 0 ? "KM2\n" + std::to_string(model.bones) + " " + model.skeleton + "\n" : "KM1\n";
    for (const DbMesh &m : model.meshes) {
        int32_t n = (int32_t)m.vertices.size();
        number(&text, m.shininess, " ");
        number(&text, m.intensity, " ");
        for (float s : m.specular)
            number(&text, s, " ");
        text += std::to_string(n) + " " + std::to_string(m.triangles.size()) + "\n";
        for (const DbVertex &v : m.vertices) {
            if ((int32_t)v.weights.size() != model.bones)
                return 0;
            for (float x : v.p)
                number(&text, x, " ");
            for (float x : v.n)
                number(&text, x, " ");
            number(&text, v.uv[0], " ");
            number(&text, v.uv[1], v.weights.empty() ? "\n" : " ");
            for (size_t b = 0; b < v.weights.size(); b++)
                number(&text, v.weights[b], b + 1 < v.weights.size() ? " " : "\n");
        }
        for (const auto &t : m.triangles) {
            for (int32_t i : t)
                if (i < 0 || i >= n)
                    return 0;
            text += std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + "\n";
        }
    }
    *out = text;
    return 1;
}

void db_mesh_box(DbMesh *mesh, const float lo[3], const float hi[3], const float uv0[2], const float uv1[2])
{
    // Each face: its normal axis and sign, then the two in-face axes (u, v) so that u x v
    // points along the normal.
    static const int faces[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    static const float signs[6] = {1, -1, 1, -1, 1, -1};
    for (int f = 0; f < 6; f++) {
        int a = faces[f][0], u = faces[f][1], v = faces[f][2];
        float s = signs[f];
        int32_t base = (int32_t)mesh->vertices.size();
        const float corner_u[4] = {0, 1, 1, 0}, corner_v[4] = {0, 0, 1, 1};
        for (int c = 0; c < 4; c++) {
            DbVertex vert = {};
            vert.p[a] = s > 0 ? hi[a] : lo[a];
            vert.p[u] = corner_u[c] ? hi[u] : lo[u];
            vert.p[v] = corner_v[c] ? hi[v] : lo[v];
            vert.n[a] = s;
            vert.uv[0] = uv0[0] + (uv1[0] - uv0[0]) * corner_u[c];
            vert.uv[1] = uv0[1] + (uv1[1] - uv0[1]) * corner_v[c];
            mesh->vertices.push_back(vert);
        }
        mesh->triangles.push_back({base, base + 1, base + 2});
        mesh->triangles.push_back({base, base + 2, base + 3});
    }
}

static float snap(float v) { return (float)(std::round((double)v * 4096.0) / 4096.0); }

void db_mesh_snap(DbMesh *mesh)
{
    for (DbVertex &v : mesh->vertices) {
        for (float &x : v.p)
            x = snap(x);
        for (float &x : v.n)
            x = snap(x);
        for (float &x : v.uv)
            x = snap(x);
    }
}

// The start gate: one rider's grated gate on a pivot beam at the model's origin, the
// gate reaching from the beam towards +z, where the rider waits, over a skirt that hangs
// from its end. The race tips it up by 3 pi / 16 about x before the drop, so it is
// modelled as it lies after the drop: flat in its slot, the top flush with the ground,
// to be ridden over, and the skirt buried. Raised, the skirt stands in front of a waiting
// front tyre; as the gate falls, its face slides down the tyre's front into the ground,
// pressing the tyre back by a few hundredths of a foot and never down.
// A gate is as wide as the 5 ft between two places of the row, so a raised row stands edge
// to edge with no gap for a wheel.
static const int GATE_TEX = 64;
static const float GATE_HALF = 2.5f;                       // half the width, beam and skirt
static const float GATE_RAIL = 0.12f;                      // the side rails' and end bar's width
// From the beam to the end bar's far face. Raised, the skirt's face stands just in front of
// where the grid places a first-row front tyre: the tallest gate this pivot and raise
// allow that still lies buried once down.
static const float GATE_REACH = 3.8f;
static const float GATE_TOP = 0.08f, GATE_BOTTOM = -0.5f;  // the frame's faces, from the ground
// The skirt hangs from the end bar's foot, its face tilted back under the gate by
// SKIRT_TILT = 3 pi / 16, so that raised it stands upright from the ground to a little
// above a waiting front hub: a tyre driven against it at speed is pushed straight back,
// not up and over.
static const float SKIRT_TILT = 0.5890486f;
static const float SKIRT_DEPTH = 2.0f, SKIRT_THICK = 0.6f;
// The skirt is drawn in pieces this wide, each with two cells of the grating, so its
// cells are about the size of the panel's.
static const int SKIRT_PIECES = 4;

static int startgate_texture(DbContext *ctx)
{
    // Top half: the yellow panel with a dark grating and a white number field; bottom left the
    // galvanised frame, bottom right the dark beam.
    const float yellow[4] = {0.95f, 0.78f, 0.08f, 1}, grate[4] = {0.25f, 0.2f, 0.05f, 1};
    const float white[4] = {0.95f, 0.95f, 0.92f, 1}, metal[4] = {0.62f, 0.64f, 0.66f, 1};
    const float shine[4] = {0.82f, 0.84f, 0.86f, 1}, dark[4] = {0.18f, 0.18f, 0.2f, 1};
    DbCanvas c;
    c.init(GATE_TEX, GATE_TEX, yellow);
    for (int k = 0; k <= 8; k++) {
        c.rect(k * 8.0f - 0.5f, 0, k * 8.0f + 0.5f, 31.99f, grate);
        if (k <= 4)
            c.rect(0, k * 8.0f - 0.5f, 63.99f, k * 8.0f + 0.5f, grate);
    }
    c.rect(22, 6, 42, 26, white);
    c.rect(0, 32, 31.99f, 63.99f, metal);
    c.rect(0, 40, 31.99f, 44, shine);
    c.rect(32, 32, 63.99f, 63.99f, dark);
    std::vector<uint8_t> rgb, ppm;
    c.to_rgb(&rgb);
    db_ppm_bytes(rgb.data(), GATE_TEX, GATE_TEX, &ppm);
    return db_archive_add_gzip(&ctx->global, "startgate.ppm", ppm.data(), ppm.size());
}

// Image rectangles in file uvs (v up from the bottom row).
static const float PANEL_UV[2][2] = {{0.0f, 0.5f}, {1.0f, 1.0f}};
static const float FRAME_UV[2][2] = {{0.0f, 0.0f}, {0.5f, 0.5f}};
static const float BEAM_UV[2][2] = {{0.5f, 0.0f}, {1.0f, 0.5f}};
// The panel's left quarter: two columns of the grating's cells, clear of the number
// field, from half a texel inside the panel's top and bottom edges.
const float DB_STARTGATE_GRATING_UV[2][2] = {{0.0f, 0.5f + 0.5f / GATE_TEX}, {0.25f, 1.0f - 0.5f / GATE_TEX}};

static void box(DbMesh *m, float x0, float y0, float z0, float x1, float y1, float z1, const float uv[2][2])
{
    const float lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
    db_mesh_box(m, lo, hi, uv[0], uv[1]);
}

// The skirt: a slab whose face starts at the end bar's foot and runs down and back.
static void skirt(DbMesh *m)
{
    size_t first = m->vertices.size();
    const float piece = 2 * GATE_HALF / SKIRT_PIECES;
    for (int k = 0; k < SKIRT_PIECES; k++)
        box(m, -GATE_HALF + piece * k, -SKIRT_DEPTH, -SKIRT_THICK, -GATE_HALF + piece * (k + 1), 0.0f, 0.0f,
            DB_STARTGATE_GRATING_UV);
    db_mesh_rotate_x(m, first, SKIRT_TILT);
    db_mesh_move(m, first, db_vec(0, GATE_BOTTOM, GATE_REACH));
}

DbModel db_startgate_model(int far)
{
    DbModel model;
    DbMesh m;
    m.shininess = 24.0f;
    m.specular[0] = m.specular[1] = m.specular[2] = 0.4f;
    const float top = GATE_TOP, bottom = GATE_BOTTOM, end = GATE_REACH, w = GATE_HALF, in = GATE_HALF - GATE_RAIL;
    box(&m, -w, -0.12f, -0.3f, w, 0.12f, 0.3f, BEAM_UV); // pivot beam
    if (far) {
        box(&m, -w, bottom, 0.2f, w, top, end, PANEL_UV); // gate and frame in one
    } else {
        box(&m, -in, bottom + 0.05f, 0.3f, in, top - 0.02f, end - GATE_RAIL, PANEL_UV); // grated gate
        box(&m, -w, bottom, 0.2f, -in, top, end, FRAME_UV);                              // left rail
        box(&m, in, bottom, 0.2f, w, top, end, FRAME_UV);                                // right rail
        box(&m, -in, bottom, end - GATE_RAIL, in, top, end, FRAME_UV);                   // end bar
    }
    skirt(&m);
    db_mesh_snap(&m);
    model.meshes.push_back(m);
    return model;
}

// Spheres filling the gate in the model's pose, then rows down the skirt whose faces line
// the skirt's face, each row across the whole width, so neighbouring gates' spheres meet.
// Dropped, the gate's spheres lie with their tops SHAPE_TOP below the ground, under a tyre
// that rests on the dirt (which it sinks into by about 0.11 ft): the lowered gate is no
// step in front of a waiting wheel, which rolls on the ground over it.
static const float SHAPE_RADIUS = 0.28f, SHAPE_TOP = -0.15f;
// The skirt's face is bare steel: a tyre driven against it, straight on or glancing along
// the row, finds no grip to climb it by, and the falling face slides down a waiting tyre.
static const float SHAPE_MU_GATE = 0.5f, SHAPE_MU_SKIRT = 0.0f;
static const int SHAPE_ACROSS = 9;

static std::string startgate_shape()
{
    std::vector<ShapeSphere> spheres;
    const float radius = SHAPE_RADIUS;
    float mu = SHAPE_MU_GATE;
    auto add = [&](float x, float y, float z) {
        ShapeSphere sp;
        sp.x = x;
        sp.y = y;
        sp.z = z;
        sp.radius = radius;
        sp.mu = mu;
        sp.k = 25000.0f;
        sp.c = 2500.0f;
        spheres.push_back(sp);
    };
    const float step = 2 * (GATE_HALF - radius) / (SHAPE_ACROSS - 1);
    for (int row = 0; GATE_REACH - radius - 0.6f * (float)row > 0.3f; row++)
        for (int i = 0; i < SHAPE_ACROSS; i++)
            add(-GATE_HALF + radius + step * (float)i, SHAPE_TOP - radius, GATE_REACH - radius - 0.6f * (float)row);
    // Down the face (dz, dy) and the face's normal (nz, ny), both in the gate's pose.
    mu = SHAPE_MU_SKIRT;
    const float dz = -std::sin(SKIRT_TILT), dy = -std::cos(SKIRT_TILT), nz = -dy, ny = dz;
    for (int k = 0; k < 6; k++) {
        float along = 0.15f + 0.3f * (float)k;
        for (int i = 0; i < SHAPE_ACROSS; i++)
            add(-GATE_HALF + radius + step * (float)i, GATE_BOTTOM + along * dy - radius * ny,
                GATE_REACH + along * dz - radius * nz);
    }
    return db_shape_text(spheres.data(), (int32_t)spheres.size());
}

int db_step_models(DbContext *ctx)
{
    std::string km, far;
    if (!db_km_text(db_startgate_model(0), &km) || !db_km_text(db_startgate_model(1), &far) ||
        !db_archive_add_gzip(&ctx->global, "startgate.km", km.data(), km.size()) ||
        !db_archive_add_gzip(&ctx->global, "startgate_lod6.km", far.data(), far.size()))
        return 0;
    std::string shp = startgate_shape();
    return db_archive_add(&ctx->global, "startgate.shp", shp.data(), shp.size()) && startgate_texture(ctx);
}
