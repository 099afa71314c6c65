// Tyres and collision spheres against the terrain's triangles, and the joints and
// rolling resistance that come of them.
#include <cmath>
#include <cstring>

#include "assets/shape.h"
#include "sim/collide.h"
#include "sim/contacts.h"
#include "terrain/terrain.h"

namespace {

// Beyond this many cells every index clamps to an edge anyway; keeps the
// float-to-int conversions defined.
const double CELL_LIMIT = 1073741824.0;
// Cells tested along each axis at most, so a huge radius cannot stall a step.
const long long MAX_CELLS = 256;
const float DOWN_FLAT = 0x1p-10f;      // below this x^2 + z^2 a downward normal becomes up
const float FDIR_MIN_LEN2 = 0x1p-10f;  // shorter normal x velocity: use the axle

inline long long cell_index(double v)
{
    if (!(v > -CELL_LIMIT))
        return (long long)-CELL_LIMIT;
    if (v > CELL_LIMIT)
        return (long long)CELL_LIMIT;
    return (long long)v;
}

inline float height(const TerrainField *t, long long i, long long j)
{
    long long top = t->side - 1;
    i = i < 0 ? 0 : (i > top ? top : i);
    j = j < 0 ? 0 : (j > top ? top : j);
    return t->heights[j * t->side + i];
}

// Every vertex height of i0..i1 x j0..j1 (clamped to the field) lies below y.
bool ground_below(const TerrainField *t, long long i0, long long i1, long long j0, long long j1, float y)
{
    for (long long j = j0; j <= j1; j++)
        for (long long i = i0; i <= i1; i++)
            if (!(height(t, i, j) < y))
                return false;
    return true;
}

inline void vertex(float out[3], const TerrainField *t, long long i, long long j)
{
    out[0] = (float)i * t->spacing;
    out[1] = height(t, i, j);
    out[2] = (float)j * t->spacing;
}

void triangle(const TerrainField *t, long long i, long long j, int which, float out[3][3])
{
    long long p = ((i ^ j) & 1) ? 0 : 1;
    if (which == 0) {
        vertex(out[0], t, i, j);
        vertex(out[1], t, i, j + 1);
        vertex(out[2], t, i + 1, j + p);
    } else {
        vertex(out[0], t, i + 1, j + 1);
        vertex(out[1], t, i + 1, j);
        vertex(out[2], t, i, j + 1 - p);
    }
}

// Every triangle of cells i0..i1 by j0..j1, read straight from the field, handed to f
// in order until f returns true; true when it did.
template <typename F>
bool each_triangle(const TerrainField *t, long long i0, long long i1, long long j0, long long j1, F &&f)
{
    for (long long j = j0; j <= j1; j++)
        for (long long i = i0; i <= i1; i++)
            for (int which = 0; which < 2; which++) {
                float tri[3][3];
                triangle(t, i, j, which, tri);
                if (f(tri))
                    return true;
            }
    return false;
}

// The vertices of a query's cells, each read once: a vertex is shared by up to six
// triangles, which triangle() would each read it for. Positions as triangle() makes
// them; flags hold what a cull asks of each vertex alone.
const int PATCH_CELLS = 16;  // cells along a side; wider queries read the field itself

struct Patch {
    long long i0, j0;
    int cols, rows;  // vertices along x and z
    float v[(PATCH_CELLS + 1) * (PATCH_CELLS + 1)][3];
    unsigned char flags[(PATCH_CELLS + 1) * (PATCH_CELLS + 1)];
};

// The vertices of cells i0..i1, j0..j1 (none when a range is empty); false when
// they do not fit.
bool patch_load(Patch &p, const TerrainField *t, long long i0, long long i1, long long j0, long long j1)
{
    if (i1 - i0 >= PATCH_CELLS || j1 - j0 >= PATCH_CELLS)
        return false;
    p.i0 = i0;
    p.j0 = j0;
    p.cols = i1 < i0 || j1 < j0 ? 0 : (int)(i1 - i0 + 2);
    p.rows = p.cols ? (int)(j1 - j0 + 2) : 0;
    for (int r = 0; r < p.rows; r++)
        for (int c = 0; c < p.cols; c++)
            vertex(p.v[r * p.cols + c], t, i0 + c, j0 + r);
    return true;
}

// The patch's vertex indices of triangle which of cell (i, j), in triangle()'s order.
inline void patch_corners(const Patch &p, long long i, long long j, int which, int out[3])
{
    int a = (int)((j - p.j0) * p.cols + (i - p.i0));  // vertex (i, j)
    int q = ((i ^ j) & 1) ? 0 : 1;
    if (which == 0) {
        out[0] = a;
        out[1] = a + p.cols;
        out[2] = a + 1 + q * p.cols;
    } else {
        out[0] = a + p.cols + 1;
        out[1] = a + 1;
        out[2] = a + (1 - q) * p.cols;
    }
}

inline void patch_triangle(const Patch &p, const int corner[3], float out[3][3])
{
    for (int v = 0; v < 3; v++)
        for (int k = 0; k < 3; k++)
            out[v][k] = p.v[corner[v]][k];
}

inline bool finite3(const float v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

inline float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A kernel's contact that beats the deepest so far and has a usable point and normal.
inline bool better(float d, const float p[3], const float n[3], float best)
{
    return d > best && finite3(p) && finite3(n) && dot(n, n) > 0;
}

inline void cross(float out[3], const float a[3], const float b[3])
{
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Makes n a unit vector; 0 when it has no direction.
inline int unit(float n[3])
{
    float l2 = dot(n, n);
    if (!(l2 > 0) || !std::isfinite(l2))
        return 0;
    float l = std::sqrt(l2);
    n[0] /= l;
    n[1] /= l;
    n[2] /= l;
    return 1;
}

// The deepest triangle contact over the cells within reach of (x, z). kernel is
// the torus or the sphere test. A triangle whose three vertices all lie below
// floor_y is one the kernel gives nothing, and is skipped (NaN: none is).
// With first set, only whether there is one: 1 at the first contact that would be
// kept and whose normal has a direction. That is the deepest's answer for kernels
// whose every normal is a unit vector (the sphere's), the outputs then unwritten.
template <bool first = false, typename Kernel>
int terrain_query(const TerrainField *t, float x, float z, float reach, float floor_y, Kernel kernel,
                  float point[3], float normal[3], float *depth)
{
    if (!t->heights || !(t->spacing > 0) || !std::isfinite(x) || !std::isfinite(z) || !(reach >= 0) ||
        !std::isfinite(reach))
        return 0;
    double s = t->spacing;
    long long i0 = cell_index(std::floor((x - reach) / s)), i1 = cell_index(std::ceil((x + reach) / s)) - 1;
    long long j0 = cell_index(std::floor((z - reach) / s)), j1 = cell_index(std::ceil((z + reach) / s)) - 1;
    // Beyond MAX_CELLS across, only the cells around the centre.
    if (i1 - i0 >= MAX_CELLS) {
        i0 = cell_index(std::floor(x / s)) - MAX_CELLS / 2;
        i1 = i0 + MAX_CELLS - 1;
    }
    if (j1 - j0 >= MAX_CELLS) {
        j0 = cell_index(std::floor(z / s)) - MAX_CELLS / 2;
        j1 = j0 + MAX_CELLS - 1;
    }
    float best = 0, best_point[3] = {0, 0, 0}, best_normal[3] = {0, 1, 0};
    bool found = false;  // first: a contact is known
    auto consider = [&](const float tri[3][3]) {
        float p[3], n[3];
        float d = kernel(p, n, tri, best);
        if (better(d, p, n, best)) {
            if (first)
                found = found || contact_fix_normal(n);
            best = d;
            for (int k = 0; k < 3; k++) {
                best_point[k] = p[k];
                best_normal[k] = n[k];
            }
        }
        return found;
    };
    Patch patch;
    if (i1 - i0 < PATCH_CELLS && j1 - j0 < PATCH_CELLS && ground_below(t, i0, i1 + 1, j0, j1 + 1, floor_y))
        return 0;  // every triangle under the floor: nothing to find
    if (patch_load(patch, t, i0, i1, j0, j1)) {
        bool any = false;  // a vertex not under the floor
        for (int v = 0; v < patch.rows * patch.cols; v++) {
            patch.flags[v] = patch.v[v][1] < floor_y;
            any |= !patch.flags[v];
        }
        for (long long j = j0; any && j <= j1; j++)
            for (long long i = i0; i <= i1; i++)
                for (int which = 0; which < 2; which++) {
                    int c[3];
                    patch_corners(patch, i, j, which, c);
                    if (patch.flags[c[0]] & patch.flags[c[1]] & patch.flags[c[2]])
                        continue;
                    float tri[3][3];
                    patch_triangle(patch, c, tri);
                    if (consider(tri))
                        return 1;
                }
    } else if (each_triangle(t, i0, i1, j0, j1, consider)) {
        return 1;
    }
    if (first)
        return 0;
    if (!(best > 0) || !contact_fix_normal(best_normal))
        return 0;
    for (int k = 0; k < 3; k++) {
        point[k] = best_point[k];
        normal[k] = best_normal[k];
    }
    *depth = best;
    return 1;
}

// Triangles a tyre or a sphere cannot reach, found before the kernels run: they
// would give no positive depth, so skipping them changes no result. margin keeps
// the test clear of rounding at the limit.
const float REACH_MARGIN = 1e-3f;

// std::fmin and std::fmax without the library call: a NaN gives the other value.
// (Which zero comes of -0 and +0 does not matter to the box below.)
inline float min_of(float a, float b) { return a < b || b != b ? a : b; }
inline float max_of(float a, float b) { return a > b || b != b ? a : b; }

// The squared distance from p to the triangle's bounding box exceeds reach^2.
inline bool box_out_of_reach(const float tri[3][3], const float p[3], float reach)
{
    float d2 = 0;
    for (int k = 0; k < 3; k++) {
        float lo = min_of(tri[0][k], min_of(tri[1][k], tri[2][k]));
        float hi = max_of(tri[0][k], max_of(tri[1][k], tri[2][k]));
        float e = p[k] < lo ? lo - p[k] : (p[k] > hi ? p[k] - hi : 0);
        d2 += e * e;
    }
    return d2 > reach * reach;
}

// p lies above the triangle's plane (on the side its upward normal points to).
// Only then do the bounding tests below hold: a torus or sphere under the ground
// is in contact however far it is from the triangle.
inline bool above_plane(const float tri[3][3], const float p[3])
{
    float e1[3] = {tri[1][0] - tri[0][0], tri[1][1] - tri[0][1], tri[1][2] - tri[0][2]};
    float e2[3] = {tri[2][0] - tri[0][0], tri[2][1] - tri[0][1], tri[2][2] - tri[0][2]};
    float n[3];
    cross(n, e1, e2);
    float d[3] = {p[0] - tri[0][0], p[1] - tri[0][1], p[2] - tri[0][2]};
    return dot(n, d) > 0;
}

// The whole triangle lies below height y.
inline bool below(const float tri[3][3], float y)
{
    return tri[0][1] < y && tri[1][1] < y && tri[2][1] < y;
}

// The triangles a tyre cannot reach: wholly below it, or, above their plane,
// wholly beyond its tube radius of its mid-plane on one side (a torus lies within
// that of the plane through the hub with unit normal plane) or out of its reach.
// What the vertices tell alone is in their flags, read once per vertex.
struct TyreCull {
    bool on;
    float hub[3], plane[3];
    float lowest, side, reach;

    enum : unsigned { BELOW = 1, OVER = 2, UNDER = 4 };
    unsigned flags(const float v[3]) const
    {
        float d = (v[0] - hub[0]) * plane[0] + (v[1] - hub[1]) * plane[1] + (v[2] - hub[2]) * plane[2];
        return (v[1] < lowest ? BELOW : 0u) | (d > side ? OVER : 0u) | (d < -side ? UNDER : 0u);
    }
    // all: the flags of the three vertices and-ed together.
    bool skip(const float tri[3][3], unsigned all) const
    {
        return on && ((all & BELOW) || (((all & (OVER | UNDER)) || box_out_of_reach(tri, hub, reach)) &&
                                        above_plane(tri, hub)));
    }
    bool skip(const float tri[3][3]) const { return on && skip(tri, flags(tri[0]) & flags(tri[1]) & flags(tri[2])); }
};

void wheel_axle(const Wheel *w, const float hub[3], float out[3])
{
    dVector3 p;
    dBodyGetRelPointPos(w->body, w->axle[0], w->axle[1], w->axle[2], p);
    for (int k = 0; k < 3; k++)
        out[k] = (float)(p[k] - (double)hub[k]);
}

void body_position(dBodyID b, float out[3])
{
    const dReal *p = dBodyGetPosition(b);
    for (int k = 0; k < 3; k++)
        out[k] = (float)p[k];
}

// The highest ground under a shape placed by a rotation (orthonormal, as bodies'
// are): every vertex height within its bounding radius of position and a cell more
// on each side, which holds every vertex a query of one of its spheres reads
// whatever the rounding of the placement. A sphere that reaches no lower than that
// meets no triangle, so its query is skipped.
struct GroundTop {
    bool known;  // false: a NaN height, a huge or broken shape; nothing is skipped
    float top;

    GroundTop(const TerrainField *t, const Shape *shape, const float position[3]) : known(false), top(0)
    {
        float radius = shape->radius;
        if (!t->heights || !(t->spacing > 0) || !finite3(position) || !(radius >= 0) || !std::isfinite(radius))
            return;
        double s = t->spacing;
        long long i0 = cell_index(std::floor((position[0] - radius) / s)) - 1;
        long long i1 = cell_index(std::ceil((position[0] + radius) / s)) + 1;
        long long j0 = cell_index(std::floor((position[2] - radius) / s)) - 1;
        long long j1 = cell_index(std::ceil((position[2] + radius) / s)) + 1;
        if (i1 - i0 > 66 || j1 - j0 > 66)
            return;
        // The largest of the heights comes out the same in any order.
        long long last = t->side - 1;
        float h = -INFINITY;
        bool nan = false;
        for (long long j = j0; j <= j1; j++) {
            const float *row = t->heights + (j < 0 ? 0 : j > last ? last : j) * t->side;
            if (i0 >= 0 && i1 <= last) {
                for (long long i = i0; i <= i1; i++) {
                    float v = row[i];
                    nan |= v != v;
                    h = v > h ? v : h;
                }
            } else {
                for (long long i = i0; i <= i1; i++) {
                    float v = row[i < 0 ? 0 : i > last ? last : i];
                    nan |= v != v;
                    h = v > h ? v : h;
                }
            }
        }
        top = h;
        known = !nan;
    }
    // No part of the ground under the whole shape reaches up to y.
    bool under(float y) const { return known && top < y; }
    // The sphere's query would find every vertex it reads below its floor (computed
    // as the query computes it). A sphere of negative radius finds nothing anyway.
    bool clears(const ShapeSphere &sp) const { return known && top < sp.y - (sp.radius + REACH_MARGIN); }
};

// The tyre query (terrain_query with collide_torus_triangle_over) in two passes,
// for speed: first each triangle in reach is settled as far as it can be without
// the costly edge search; the deepest settled contact then raises the floor under
// which the others' edge searches are skipped, also for triangles met before it.
// The raised floor stays a margin below that contact, well above the rounding of
// the edge limits, so every search that could win or tie in the one-pass scan still
// runs, and the walk in the one-pass order keeps exactly the contact it keeps.
// Returns the query's result, or -1 when more triangles are in reach than this pass
// keeps (the caller then runs the one-pass query).
const int SETTLE_KEEP = 64;

struct Settled {
    float tri[3][3];
    float point[3], normal[3];
    TorusSettle s;
    bool settled;
};

int wheel_query_settled_first(const TerrainField *t, const float hub[3], const float axle[3], float R, float r,
                              const TyreCull &cull, float point[3], float normal[3], float *depth)
{
    float e = R + r, x = hub[0], z = hub[2];
    if (!t->heights || !(t->spacing > 0) || !std::isfinite(x) || !std::isfinite(z) || !(e >= 0) ||
        !std::isfinite(e))
        return 0;
    double sp = t->spacing;
    long long i0 = cell_index(std::floor((x - e) / sp)), i1 = cell_index(std::ceil((x + e) / sp)) - 1;
    long long j0 = cell_index(std::floor((z - e) / sp)), j1 = cell_index(std::ceil((z + e) / sp)) - 1;
    if (i1 - i0 >= MAX_CELLS || j1 - j0 >= MAX_CELLS)
        return -1;
    Settled kept[SETTLE_KEEP];
    int count = 0;
    float deepest = 0;
    auto settle = [&](const float tri[3][3]) {
        if (count == SETTLE_KEEP)
            return false;
        Settled &k = kept[count++];
        std::memcpy(k.tri, tri, sizeof k.tri);
        k.settled = collide_torus_triangle_settle(k.point, k.normal, hub, axle, R, r, k.tri, &k.s) != 0;
        if (k.settled && better(k.s.depth, k.point, k.normal, deepest) && std::isfinite(k.s.depth))
            deepest = k.s.depth;
        return true;
    };
    Patch patch;
    if (patch_load(patch, t, i0, i1, j0, j1)) {
        if (cull.on)
            for (int v = 0; v < patch.rows * patch.cols; v++)
                patch.flags[v] = (unsigned char)cull.flags(patch.v[v]);
        for (long long j = j0; j <= j1; j++)
            for (long long i = i0; i <= i1; i++)
                for (int which = 0; which < 2; which++) {
                    int c[3];
                    patch_corners(patch, i, j, which, c);
                    unsigned all = cull.on ? patch.flags[c[0]] & patch.flags[c[1]] & patch.flags[c[2]] : 0u;
                    if (all & TyreCull::BELOW)
                        continue;
                    float tri[3][3];
                    patch_triangle(patch, c, tri);
                    if (cull.skip(tri, all))
                        continue;
                    if (!settle(tri))
                        return -1;
                }
    } else if (each_triangle(t, i0, i1, j0, j1,
                             [&](const float tri[3][3]) { return !cull.skip(tri) && !settle(tri); })) {
        return -1;
    }
    float raised = deepest > 0 ? deepest - 3.0f * collide_rounding_slack(hub) : 0;
    float best = 0, best_point[3] = {0, 0, 0}, best_normal[3] = {0, 1, 0};
    for (int n = 0; n < count; n++) {
        Settled &k = kept[n];
        float d = k.s.depth;
        if (!k.settled) {
            // As the one-pass scan skips, and where the ring limit shows the search
            // cannot reach the raised floor.
            float floor = best > raised ? best : raised;
            if (best >= k.s.edge_limit || floor >= collide_torus_ring_limit_over(hub, axle, R, r, k.tri, &k.s, floor))
                continue;
            d = r - collide_torus_tri_edges(k.point, k.normal, hub, axle, R, r, k.tri, k.s.tri_normal);
        }
        if (better(d, k.point, k.normal, best)) {
            best = d;
            for (int c = 0; c < 3; c++) {
                best_point[c] = k.point[c];
                best_normal[c] = k.normal[c];
            }
        }
    }
    if (!(best > 0) || !contact_fix_normal(best_normal))
        return 0;
    for (int c = 0; c < 3; c++) {
        point[c] = best_point[c];
        normal[c] = best_normal[c];
    }
    *depth = best;
    return 1;
}

}  // namespace

int contact_fix_normal(float n[3])
{
    float m[3] = {n[0], n[1], n[2]};
    if (!unit(m))
        return 0;
    if (m[1] < 0) {
        if (m[0] * m[0] + m[2] * m[2] >= DOWN_FLAT) {
            m[1] = 0;
            unit(m);
        } else {
            m[0] = m[2] = 0;
            m[1] = 1;
        }
    }
    n[0] = m[0];
    n[1] = m[1];
    n[2] = m[2];
    return 1;
}

void contact_terrain_triangle(const TerrainField *t, int i, int j, int which, float out[3][3])
{
    triangle(t, i, j, which, out);
}

int collide_wheel_terrain_query(const TerrainField *t, const Wheel *wheel, float point[3], float normal[3],
                                float *depth)
{
    if (!wheel->body)
        return 0;
    float hub[3], axle[3];
    body_position(wheel->body, hub);
    wheel_axle(wheel, hub, axle);
    float R = wheel->ring_radius, r = wheel->tube_radius;
    if (!finite3(hub) || !finite3(axle))
        return 0;
    TyreCull cull;
    cull.plane[0] = axle[0];
    cull.plane[1] = axle[1];
    cull.plane[2] = axle[2];
    cull.on = unit(cull.plane) && R >= 0 && r >= 0;
    std::memcpy(cull.hub, hub, sizeof hub);
    cull.reach = R + r + REACH_MARGIN;
    cull.lowest = hub[1] - cull.reach;
    cull.side = r + REACH_MARGIN;
    int found = wheel_query_settled_first(t, hub, axle, R, r, cull, point, normal, depth);
    if (found >= 0)
        return found;
    return terrain_query(
        t, hub[0], hub[2], R + r, NAN,
        [&](float p[3], float n[3], const float tri[3][3], float best) {
            if (cull.skip(tri))
                return 0.0f;
            return collide_torus_triangle_over(p, n, hub, axle, R, r, tri, best);
        },
        point, normal, depth);
}

namespace {

template <bool first>
int sphere_terrain(const TerrainField *t, const float centre[3], float radius, float point[3], float normal[3],
                   float *depth)
{
    if (!finite3(centre))
        return 0;
    bool cull = radius >= 0;
    float reach = radius + REACH_MARGIN, lowest = centre[1] - reach;
    return terrain_query<first>(
        t, centre[0], centre[2], radius, cull ? lowest : NAN,
        [&](float p[3], float n[3], const float tri[3][3], float) {
            if (cull && (below(tri, lowest) || (box_out_of_reach(tri, centre, reach) && above_plane(tri, centre))))
                return 0.0f;
            return collide_sphere_triangle(p, n, centre, radius, tri);
        },
        point, normal, depth);
}

}  // namespace

int collide_sphere_terrain_query(const TerrainField *t, const float centre[3], float radius, float point[3],
                                 float normal[3], float *depth)
{
    return sphere_terrain<false>(t, centre, radius, point, normal, depth);
}

int collide_sphere_terrain_touches(const TerrainField *t, const float centre[3], float radius)
{
    float point[3], normal[3], depth;
    return sphere_terrain<true>(t, centre, radius, point, normal, &depth);
}

int contact_wheel_terrain(dJointGroupID group, const TerrainField *t, Wheel *wheel, float grip)
{
    float point[3], normal[3], depth;
    if (!collide_wheel_terrain_query(t, wheel, point, normal, &depth)) {
        wheel->depth = 0;
        return 0;
    }
    dBodyID body = wheel->body;
    dVector3 pv;
    dBodyGetPointVel(body, point[0], point[1], point[2], pv);
    for (int k = 0; k < 3; k++) {
        wheel->contact_point[k] = point[k];
        wheel->contact_velocity[k] = (float)pv[k];
        wheel->contact_normal[k] = normal[k];
    }
    wheel->depth = depth;

    const float *v = wheel->contact_velocity;
    int tile = t->tilemap ? t->tilemap[contact_tile_index(t, point[0], point[2])] : 0;
    float mu = contact_tile_friction(&t->curves, tile, std::sqrt(dot(v, v))) * grip;

    float s = wheel->tube_radius > 0 ? depth / wheel->tube_radius : 1;
    s = s < 1 ? s : 1;
    float s3 = s * s * s;
    float k = 24000.0f * s3 + 1000.0f;
    float c = 2300.0f * s3 + 200.0f;

    // First friction direction across the way the contact point moves; from the
    // axle when it hardly moves across the normal.
    float dir[3];
    cross(dir, normal, v);
    if (!(dot(dir, dir) >= FDIR_MIN_LEN2)) {
        float hub[3], axle[3];
        body_position(body, hub);
        wheel_axle(wheel, hub, axle);
        cross(dir, normal, axle);
    }
    int mode = unit(dir) ? CONTACT_MODE_DIR : CONTACT_MODE_BASE;
    dJointID j = contact_add_joint(group, body, nullptr, mode, mu, 0, k, c, point, normal, depth, dir);
    if (j)
        dJointSetFeedback(j, &wheel->contact_feedback);

    // Rolling resistance from the body's speed across the normal; it fades in
    // proportion below 1 ft/s, so a wheel at rest gets none.
    const dReal *bv = dBodyGetLinearVel(body);
    float u[3] = {(float)bv[0], (float)bv[1], (float)bv[2]};
    float along = dot(u, normal);
    for (int n = 0; n < 3; n++)
        u[n] -= along * normal[n];
    float w = std::sqrt(dot(u, u));
    float ab[2];
    contact_tile_roll_resist(&t->curves, tile, w, ab);
    if (w > 1.0f)
        for (int n = 0; n < 3; n++)
            u[n] /= w;
    float f = ab[0] + (ab[1] - ab[0]) * s;
    if (std::isfinite(f) && finite3(u))
        dBodyAddForce(body, -f * u[0], -f * u[1], -f * u[2]);
    return 1;
}

int contact_sphere_terrain(dJointGroupID group, const TerrainField *t, const float centre[3], float radius,
                           float mu, dBodyID body)
{
    float point[3], normal[3], depth;
    if (!collide_sphere_terrain_query(t, centre, radius, point, normal, &depth))
        return 0;
    if (body)
        contact_add_joint(group, body, nullptr, CONTACT_MODE_BASE, mu, 0, CONTACT_SPHERE_K, CONTACT_SPHERE_C,
                          point, normal, depth, nullptr);
    return 1;
}

int contact_sphere_terrain_dir(dJointGroupID group, const TerrainField *t, const float centre[3], float radius,
                               float mu, float mu2, const float axis[3], dBodyID body)
{
    float point[3], normal[3], depth;
    if (!collide_sphere_terrain_query(t, centre, radius, point, normal, &depth))
        return 0;
    if (body) {
        float dir[3];
        cross(dir, normal, axis);
        int mode = unit(dir) ? CONTACT_MODE_DIR_MU2 : CONTACT_MODE_BASE;
        contact_add_joint(group, body, nullptr, mode, mu, mu2, CONTACT_SPHERE_K, CONTACT_SPHERE_C, point, normal,
                          depth, dir);
    }
    return 1;
}

int contact_shape_terrain(dJointGroupID group, Shape *shape, dBodyID body, const float position[3],
                          const float rotation[9], const TerrainField *t)
{
    if (!shape || shape->count <= 0 || !shape->spheres)
        return 0;
    // Every sphere lies within the bounding radius of position: with all the ground
    // below the bounding sphere's bottom, none can touch.
    GroundTop ground(t, shape, position);
    if (ground.under(position[1] - shape->radius - REACH_MARGIN))
        return 0;
    contact_place_shape(shape, position, rotation);
    int touched = 0;
    for (int n = 0; n < shape->count; n++) {
        const ShapeSphere &sp = shape->spheres[n];
        if (ground.clears(sp))
            continue;
        float centre[3] = {sp.x, sp.y, sp.z};
        touched |= contact_sphere_terrain(group, t, centre, sp.radius, sp.mu, body);
    }
    return touched;
}
