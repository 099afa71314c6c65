// Mesh building blocks of the data builder.
#include "tools/databuild/databuild_meshkit.h"

#include <cmath>
#include <vector>

// Builds triangle meshes by appending parts to a DbMesh: tubes, lathed and lofted bodies,
// ellipsoids, quads and boxes. The round shapes lay out rows of vertices through add_vertex, join
// them by index and may close their ends with cap. A caller notes the vertex count before adding a
// part and passes it as first to the rotate, move and weight functions, which change everything
// from there to the end of the mesh. The global db_mesh_detail scales the segment counts of round
// parts built after it is set.
DbVec operator+(DbVec a, DbVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
DbVec operator-(DbVec a, DbVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
DbVec operator*(DbVec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double db_dot(DbVec a, DbVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
DbVec db_cross(DbVec a, DbVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double db_length(DbVec a) { return std::sqrt(db_dot(a, a)); }
// A vector too short to have a direction becomes straight up, so normals and frames never divide
// by zero.
DbVec db_unit(DbVec a)
{
    double l = db_length(a);
    return l > 1e-12 ? a * (1 / l) : DbVec{0, 1, 0};
}

// Read when a part is built; changing it leaves existing meshes as they are.
float db_mesh_detail = 1.0f;

// Scales a segment count by the detail and keeps it at least at the smallest count that still
// makes a solid: with detail 0.5, 12 becomes 6, while 4 becomes 2 and is raised to a least of 3.
int db_mesh_segments(int n, int least)
{
    int k = (int)std::lround(n * (double)db_mesh_detail);
    return k < least ? least : k;
}

namespace {

const double PI = 3.14159265358979323846;

// Returns the new vertex's index for use in triangles. The normal is brought to unit length here,
// so callers may pass one of any length.
int32_t add_vertex(DbMesh *m, DbVec p, DbVec n, double u, double v)
{
    DbVertex vert = {};
    vert.p[0] = (float)p.x, vert.p[1] = (float)p.y, vert.p[2] = (float)p.z;
    n = db_unit(n);
    vert.n[0] = (float)n.x, vert.n[1] = (float)n.y, vert.n[2] = (float)n.z;
    vert.uv[0] = (float)u, vert.uv[1] = (float)v;
    m->vertices.push_back(vert);
    return (int32_t)m->vertices.size() - 1;
}

float lerp(float a, float b, double t) { return (float)(a + (b - a) * t); }

// Two unit vectors across a direction.
void basis(DbVec d, DbVec *e1, DbVec *e2)
{
    // The reference must not be parallel to d or the cross product vanishes, so steep directions
    // use x instead of y. e1, e2 and d form a right-handed frame: d = +z gives e1 = +x and e2 =
    // +y. The winding of tubes and caps relies on that.
    DbVec ref = std::fabs(d.y) < 0.9 ? DbVec{0, 1, 0} : DbVec{1, 0, 0};
    *e1 = db_unit(db_cross(ref, d));
    *e2 = db_unit(db_cross(d, *e1));
}

// A grid of rows x (cols + 1) vertices (a seam column) joined into quads, wound so that
// the face normal follows (d/dcol x d/drow) when flip is 0.
void grid_triangles(DbMesh *m, int32_t base, int rows, int cols, int flip)
{
    // rows counts rows of vertices, so there is one row of quads fewer. With cols = 6 and base 0,
    // the quad at row 1, column 2 has corners 9, 10, 16 and 17.
    for (int r = 0; r + 1 < rows; r++)
        for (int c = 0; c < cols; c++) {
            int32_t a = base + r * (cols + 1) + c, b = a + 1, d = a + (cols + 1), e = d + 1;
            if (!flip) {
                m->triangles.push_back({a, b, e});
                m->triangles.push_back({a, e, d});
            } else {
                m->triangles.push_back({a, e, b});
                m->triangles.push_back({a, d, e});
            }
        }
}

// Closes a ring with a fan around centre. It makes its own vertices because the flat end needs
// another normal than the side it meets. ring holds each point once, without the seam copy;
// reverse is for an end that faces against the direction the ring turns about.
void cap(DbMesh *m, DbVec centre, DbVec normal, const DbVec *ring, int sides, DbUvRect uv, int reverse)
{
    // The texture of a cap is a circle around the middle of the rectangle, half as wide and half
    // as high as it.
    float um = (uv.u0 + uv.u1) / 2, vm = (uv.v0 + uv.v1) / 2;
    float du = (uv.u1 - uv.u0) * 0.25f, dv = (uv.v1 - uv.v0) * 0.25f;
    int32_t c = add_vertex(m, centre, normal, um, vm);
    int32_t first = (int32_t)m->vertices.size();
    for (int k = 0; k < sides; k++) {
        double a = 2 * PI * k / sides;
        add_vertex(m, ring[k], normal, um + du * std::cos(a), vm + dv * std::sin(a));
    }
    for (int k = 0; k < sides; k++) {
        int32_t p = first + k, q = first + (k + 1) % sides;
        if (reverse)
            m->triangles.push_back({c, q, p});
        else
            m->triangles.push_back({c, p, q});
    }
}

}  // namespace

// A straight tube or cone from a to b; u runs around and v along. Bit 1 of caps closes the end at
// a, bit 2 the end at b, so 3 closes both.
void db_mesh_tube(DbMesh *m, DbVec a, DbVec b, double ra, double rb, int sides, DbUvRect uv, int caps)
{
    sides = db_mesh_segments(sides, 3);
    DbVec d = db_unit(b - a), e1, e2;
    basis(d, &e1, &e2);
    double len = db_length(b - a);
    // Tilts the normals of a cone toward its narrow end: radii 2 and 1 over a length of 1 give a
    // slope of 1, so the normal leans 45 degrees toward b.
    double slope = len > 1e-9 ? (ra - rb) / len : 0;
    int32_t base = (int32_t)m->vertices.size();
    std::vector<DbVec> ring_a, ring_b;
    for (int end = 0; end < 2; end++)
        for (int k = 0; k <= sides; k++) {
            double t = 2 * PI * k / sides;
            DbVec radial = e1 * std::cos(t) + e2 * std::sin(t);
            DbVec p = (end ? b : a) + radial * (end ? rb : ra);
            add_vertex(m, p, radial + d * slope, lerp(uv.u0, uv.u1, (double)k / sides), end ? uv.v1 : uv.v0);
            // The last column repeats the first point so that u can reach its end value; the cap
            // rings leave the repeat out.
            if (k < sides)
                (end ? ring_b : ring_a).push_back(p);
        }
    // around (e1 toward e2) x along is the outward radial
    grid_triangles(m, base, 2, sides, 0);
    if (caps & 1)
        cap(m, a, d * -1, ring_a.data(), sides, uv, 1);
    if (caps & 2)
        cap(m, b, d, ring_b.data(), sides, uv, 0);
}

// Sweeps a circle of radius r along a polyline and closes both ends. Fewer than two points have no
// direction and add nothing.
void db_mesh_bent_tube(DbMesh *m, const DbVec *points, int count, double r, int sides, DbUvRect uv)
{
    if (count < 2)
        return;
    sides = db_mesh_segments(sides, 3);
    int32_t base = (int32_t)m->vertices.size();
    DbVec d0 = db_unit(points[1] - points[0]), e1, e2;
    basis(d0, &e1, &e2);
    double total = 0;
    for (int i = 0; i + 1 < count; i++)
        total += db_length(points[i + 1] - points[i]);
    double run = 0;
    std::vector<DbVec> first_ring, last_ring;
    for (int i = 0; i < count; i++) {
        DbVec d = i + 1 < count ? points[i + 1] - points[i] : points[i] - points[i - 1];
        // An inner point faces midway between its two segments, so both share one ring there. The
        // units are taken before adding so that a long segment does not outweigh a short one.
        if (i > 0 && i + 1 < count)
            d = db_unit(points[i + 1] - points[i]) + db_unit(points[i] - points[i - 1]);
        d = db_unit(d);
        // carry the frame along (parallel transport)
        e1 = db_unit(e1 - d * db_dot(e1, d));
        e2 = db_cross(d, e1);
        if (i > 0)
            run += db_length(points[i] - points[i - 1]);
        for (int k = 0; k <= sides; k++) {
            double t = 2 * PI * k / sides;
            DbVec radial = e1 * std::cos(t) + e2 * std::sin(t);
            DbVec p = points[i] + radial * r;
            add_vertex(m, p, radial, lerp(uv.u0, uv.u1, (double)k / sides), lerp(uv.v0, uv.v1, run / total));
            if (k < sides && i == 0)
                first_ring.push_back(p);
            if (k < sides && i == count - 1)
                last_ring.push_back(p);
        }
    }
    grid_triangles(m, base, count, sides, 0);
    cap(m, points[0], db_unit(points[0] - points[1]), first_ring.data(), sides, uv, 1);
    cap(m, points[count - 1], db_unit(points[count - 1] - points[count - 2]), last_ring.data(), sides, uv, 0);
}

// Turns a profile of (x, radius) pairs around the x axis, with u along the profile and v around. A
// profile running toward +x gets outward normals and faces; running the other way turns both
// inward. No caps are added, so a closed body needs radius 0 at both ends.
void db_mesh_lathe_x(DbMesh *m, const double (*profile)[2], int count, int segments, DbUvRect uv)
{
    segments = db_mesh_segments(segments, 3);
    int32_t base = (int32_t)m->vertices.size();
    double total = 0;
    for (int i = 0; i + 1 < count; i++)
        total += std::hypot(profile[i + 1][0] - profile[i][0], profile[i + 1][1] - profile[i][1]);
    double run = 0;
    for (int i = 0; i < count; i++) {
        if (i > 0)
            run += std::hypot(profile[i][0] - profile[i - 1][0], profile[i][1] - profile[i - 1][1]);
        // profile tangent (dx, dr); the outward normal in (x, r) is (-dr, dx) for a profile
        // running with the surface on its left
        int i0 = i > 0 ? i - 1 : i, i1 = i + 1 < count ? i + 1 : i;
        // Inner points take the slope between their two neighbours, which shades the profile
        // smoothly; the end points have just one segment to go by.
        double tx = profile[i1][0] - profile[i0][0], tr = profile[i1][1] - profile[i0][1];
        for (int k = 0; k <= segments; k++) {
            double a = 2 * PI * k / segments;
            double cy = std::cos(a), sz = std::sin(a);
            DbVec p = {profile[i][0], profile[i][1] * cy, profile[i][1] * sz};
            DbVec n = {-tr, tx * cy, tx * sz};
            add_vertex(m, p, n, lerp(uv.u0, uv.u1, total > 0 ? run / total : 0), lerp(uv.v0, uv.v1, (double)k / segments));
        }
    }
    grid_triangles(m, base, count, segments, 0);
}

// The rows run from the bottom pole to the top. At least 2 rings are needed, as with 1 both tests
// in the triangle loop would fail and no face would be made.
void db_mesh_ellipsoid(DbMesh *m, DbVec c, DbVec r, int rings, int segments, DbUvRect uv)
{
    rings = db_mesh_segments(rings, 2);
    segments = db_mesh_segments(segments, 3);
    int32_t base = (int32_t)m->vertices.size();
    for (int i = 0; i <= rings; i++) {
        double phi = -PI / 2 + PI * i / rings;
        for (int k = 0; k <= segments; k++) {
            double a = 2 * PI * k / segments;
            DbVec unit = {std::cos(phi) * std::sin(a), std::sin(phi), std::cos(phi) * std::cos(a)};
            DbVec p = {c.x + r.x * unit.x, c.y + r.y * unit.y, c.z + r.z * unit.z};
            // Dividing by the radii keeps the normal square to a stretched surface. With radii (2,
            // 1, 1), the direction (0.71, 0.71, 0) gives (0.35, 0.71, 0), leaning toward the short
            // axis.
            DbVec n = {unit.x / r.x, unit.y / r.y, unit.z / r.z};
            add_vertex(m, p, n, lerp(uv.u0, uv.u1, (double)k / segments), lerp(uv.v0, uv.v1, (double)i / rings));
        }
    }
    // around (+z toward +x) x up is outward; the poles take one triangle per quad
    for (int r = 0; r < rings; r++)
        for (int c = 0; c < segments; c++) {
            int32_t a = base + r * (segments + 1) + c, b = a + 1, d = a + (segments + 1), e = d + 1;
            // At the bottom pole a and b coincide, at the top pole d and e do, so the triangle
            // using both would have no area. 4 rings of 8 segments give 48 triangles instead of
            // 64.
            if (r > 0)
                m->triangles.push_back({a, b, e});
            if (r + 1 < rings)
                m->triangles.push_back({a, e, d});
        }
}

// Skins a stack of ellipses centred on x = 0 and closes both ends. Sections must go upward in y
// for the faces and caps to point outward, there must be at least two, and their radii must not be
// zero because the normals divide by them. v is spread evenly by section number, not by height.
void db_mesh_loft_y(DbMesh *m, const DbSection *s, int count, int segments, DbUvRect uv)
{
    segments = db_mesh_segments(segments, 3);
    int32_t base = (int32_t)m->vertices.size();
    std::vector<DbVec> bottom, top;
    for (int i = 0; i < count; i++) {
        int i0 = i > 0 ? i - 1 : i, i1 = i + 1 < count ? i + 1 : i;
        double dy = s[i1].y - s[i0].y;
        double drx = s[i1].rx - s[i0].rx, drz = s[i1].rz - s[i0].rz, dz = s[i1].z - s[i0].z;
        for (int k = 0; k <= segments; k++) {
            double a = 2 * PI * k / segments;
            double sx = std::sin(a), cz = std::cos(a);
            DbVec p = {s[i].rx * sx, s[i].y, s[i].z + s[i].rz * cz};
            // normal of the ellipse in the section plane, tilted by the loft's slope
            DbVec n = {sx / s[i].rx, 0, cz / s[i].rz};
            // Picks the y part that makes the normal square to the line joining the neighbouring
            // sections. A round section of radius 2 narrowing to 1 over a height of 1 gives 0.5
            // beside n.x = 0.5, a lean of 45 degrees upward.
            double slope = dy != 0 ? -(drx * sx * n.x + (drz * cz + dz) * n.z) / dy : 0;
            n.y = slope;
            add_vertex(m, p, n, lerp(uv.u0, uv.u1, (double)k / segments), lerp(uv.v0, uv.v1, (double)i / (count - 1)));
            if (k < segments && i == 0)
                bottom.push_back(p);
            if (k < segments && i == count - 1)
                top.push_back(p);
        }
    }
    grid_triangles(m, base, count, segments, 0);
    cap(m, {0, s[0].y, s[0].z}, {0, -1, 0}, bottom.data(), segments, uv, 1);
    cap(m, {0, s[count - 1].y, s[count - 1].z}, {0, 1, 0}, top.data(), segments, uv, 0);
}

// The corners go around the quad, and its front is the side from which they run anticlockwise. The
// normal comes from p0, p1 and p3 alone, so p2 should lie in their plane.
void db_mesh_quad(DbMesh *m, DbVec p0, DbVec p1, DbVec p2, DbVec p3, DbUvRect uv, int two_sided)
{
    DbVec n = db_unit(db_cross(p1 - p0, p3 - p0));
    // The back gets its own four vertices with reversed normals and winding, since a vertex
    // carries only one normal. It keeps the same uv, so its picture is mirrored when seen from
    // behind.
    for (int side = 0; side < (two_sided ? 2 : 1); side++) {
        DbVec nn = side ? n * -1 : n;
        int32_t a = add_vertex(m, p0, nn, uv.u0, uv.v0), b = add_vertex(m, p1, nn, uv.u1, uv.v0);
        int32_t c = add_vertex(m, p2, nn, uv.u1, uv.v1), d = add_vertex(m, p3, nn, uv.u0, uv.v1);
        if (!side) {
            m->triangles.push_back({a, b, c});
            m->triangles.push_back({a, c, d});
        } else {
            m->triangles.push_back({a, c, b});
            m->triangles.push_back({a, d, c});
        }
    }
}

void db_mesh_box_uv(DbMesh *m, DbVec lo, DbVec hi, DbUvRect uv)
{
    const float l[3] = {(float)lo.x, (float)lo.y, (float)lo.z}, h[3] = {(float)hi.x, (float)hi.y, (float)hi.z};
    const float a[2] = {uv.u0, uv.v0}, b[2] = {uv.u1, uv.v1};
    db_mesh_box(m, l, h, a, b);
}

// Turns positions and normals about the origin, from axis_a toward axis_b. A part meant to turn
// about its own origin is therefore rotated before it is moved.
static void rotate(DbMesh *m, size_t first, int axis_a, int axis_b, double angle)
{
    double c = std::cos(angle), s = std::sin(angle);
    for (size_t i = first; i < m->vertices.size(); i++)
        for (float *w : {m->vertices[i].p, m->vertices[i].n}) {
            // Both old values are read first, because the second assignment still needs the one
            // the first overwrites.
            double a = w[axis_a], b = w[axis_b];
            w[axis_a] = (float)(a * c - b * s);
            w[axis_b] = (float)(a * s + b * c);
        }
}

void db_mesh_rotate_x(DbMesh *m, size_t first, double angle) { rotate(m, first, 1, 2, angle); }
// The axes are z then x, which keeps the turn right-handed like the other two: 90 degrees takes +z
// to +x.
void db_mesh_rotate_y(DbMesh *m, size_t first, double angle) { rotate(m, first, 2, 0, angle); }
void db_mesh_rotate_z(DbMesh *m, size_t first, double angle) { rotate(m, first, 0, 1, angle); }

void db_mesh_move(DbMesh *m, size_t first, DbVec d)
{
    for (size_t i = first; i < m->vertices.size(); i++) {
        m->vertices[i].p[0] += (float)d.x;
        m->vertices[i].p[1] += (float)d.y;
        m->vertices[i].p[2] += (float)d.z;
    }
}

// Appends the mirror image of a part across x = 0. The triangles from first_triangle on must use
// only vertices from first_vertex on, as all their indices are shifted by the same offset. With 10
// vertices and first_vertex 4 the offset is 6, so vertex 4 is copied to 10.
void db_mesh_mirror_x_copy(DbMesh *m, size_t first_vertex, size_t first_triangle)
{
    int32_t offset = (int32_t)(m->vertices.size() - first_vertex);
    // The old ends are kept because both lists grow during the loops, which would otherwise go on
    // to copy the copies.
    size_t vend = m->vertices.size(), tend = m->triangles.size();
    for (size_t i = first_vertex; i < vend; i++) {
        DbVertex v = m->vertices[i];
        v.p[0] = -v.p[0];
        v.n[0] = -v.n[0];
        m->vertices.push_back(v);
    }
    for (size_t t = first_triangle; t < tend; t++) {
        auto tri = m->triangles[t];
        // Mirroring turns a face inside out, so two corners are swapped to turn it back.
        m->triangles.push_back({tri[0] + offset, tri[2] + offset, tri[1] + offset});
    }
}

// Binds the vertices from first to the end wholly to one bone, replacing earlier weights. Parts
// are thus weighted in the order they are added, each with its own first. A bone outside the range
// leaves all weights at 0.
void db_mesh_weight(DbMesh *m, size_t first, int bones, int bone)
{
    for (size_t i = first; i < m->vertices.size(); i++) {
        m->vertices[i].weights.assign((size_t)bones, 0.0f);
        if (bone >= 0 && bone < bones)
            m->vertices[i].weights[(size_t)bone] = 1.0f;
    }
}

// A copy pushed out along its normals, or in for a negative offset; triangles and uv stay as they
// are. Vertices that share a place but not a normal, such as a tube's side and its cap, move
// apart.
DbMesh db_mesh_shell(const DbMesh &m, double offset)
{
    DbMesh s = m;
    for (DbVertex &v : s.vertices)
        for (int c = 0; c < 3; c++)
            v.p[c] += (float)(v.n[c] * offset);
    return s;
}

// Returns 0 and leaves lo and hi untouched when the model has no vertices.
int db_model_bounds(const DbModel &model, float lo[3], float hi[3])
{
    int any = 0;
    for (const DbMesh &m : model.meshes)
        for (const DbVertex &v : m.vertices)
            for (int c = 0; c < 3; c++) {
                if (!any || v.p[c] < lo[c])
                    lo[c] = v.p[c];
                if (!any || v.p[c] > hi[c])
                    hi[c] = v.p[c];
                // Set only after the first vertex's z, so that all three of its coordinates
                // initialise lo and hi.
                if (c == 2)
                    any = 1;
            }
    return any;
}
