#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "sim/collide.h"

namespace {

struct Vec {
    float v[3];
};

struct Tri {
    float v[3][3];
};

void expect_vec(const float *got, float x, float y, float z, float tol, const char *what) {
    EXPECT_NEAR(got[0], x, tol) << what << " x";
    EXPECT_NEAR(got[1], y, tol) << what << " y";
    EXPECT_NEAR(got[2], z, tol) << what << " z";
}

void tri_normal(float out[3], const Tri &t) {
    float e1[3], e2[3];
    for (int k = 0; k < 3; k++) {
        e1[k] = t.v[1][k] - t.v[0][k];
        e2[k] = t.v[2][k] - t.v[0][k];
    }
    out[0] = e1[1] * e2[2] - e1[2] * e2[1];
    out[1] = e1[2] * e2[0] - e1[0] * e2[2];
    out[2] = e1[0] * e2[1] - e1[1] * e2[0];
}

// Level, normal up, centre around (-33, 0, -33).
const Tri big_level = {{{-100, 0, -100}, {-100, 0, 100}, {100, 0, -100}}};
// Level right triangle with the right angle at the origin, normal up.
const Tri small_level = {{{0, 0, 0}, {0, 0, 4}, {4, 0, 0}}};

TEST(Collide, ClosestPointOnCircle) {
    struct Case {
        Vec centre, axis;
        float radius;
        Vec point, want;
    } cases[] = {
        // On the axle of an x axis: (R,0,0) is parallel to it, (0,R,0) is the first that works.
        {{0, 0, 0}, {1, 0, 0}, 1, {0, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, 1, {5, 0, 0}, {0, 1, 0}},
        {{1, 1, 1}, {0, 1, 0}, 2, {1, 5, 1}, {3, 1, 1}},
        // An axle of any length.
        {{1, 2, 3}, {0, 0, 2}, 2, {4, 2, 10}, {3, 2, 3}},
        {{0, 0, 0}, {1, 1, 0}, 1, {3, 3, 0}, {0.70710678f, -0.70710678f, 0}},
        {{0, 0, 0}, {0, 0, 1}, 0.5f, {0, -7, 0}, {0, -0.5f, 0}},
        {{0, 0, 0}, {0, 0, 1}, 0, {3, 4, 0}, {0, 0, 0}},  // no ring: the centre
    };
    for (const Case &c : cases) {
        float out[3];
        collide_closest_on_circle(out, c.centre.v, c.axis.v, c.radius, c.point.v);
        expect_vec(out, c.want.v[0], c.want.v[1], c.want.v[2], 1e-6f, "circle point");
    }
}

TEST(Collide, LinePlaneAndCircleOffset) {
    float out[3];
    const float p0[3] = {1, 5, 2}, down[3] = {0, -2, 0}, across[3] = {1, 0, 0};
    const float q[3] = {0, 1, 0}, n[3] = {0, 3, 0};
    EXPECT_EQ(collide_line_plane(out, p0, down, q, n), 1);
    expect_vec(out, 1, 1, 2, 1e-6f, "crossing");
    EXPECT_EQ(collide_line_plane(out, p0, across, q, n), 0);  // parallel: its own start
    expect_vec(out, 1, 5, 2, 0, "parallel");
    const float slant[3] = {1, -1, 0};
    EXPECT_EQ(collide_line_plane(out, p0, slant, q, n), 1);
    expect_vec(out, 5, 1, 2, 1e-5f, "slanted");

    float p[3] = {0, -3, 0};
    const float up[3] = {0, 1, 0}, centre[3] = {0, 0, 0}, axis[3] = {1, 0, 0};
    collide_circle_point_offset(p, up, centre, axis, 1.0f, 0.25f);
    expect_vec(p, 0, -1.25f, 0, 1e-6f, "offset");
}

TEST(Collide, TorusAgainstTriangleKnownGeometry) {
    const float R = 0.75f, r = 1.0f / 3.0f;
    const float s30 = 0.5f, c30 = 0.8660254f;
    // The ring crosses the plane outside the triangle; edge 2 (along z = 0.3) crosses
    // the wheel's mid-plane inside the disc at Y = (0, 0, 0.3).
    const Tri strip = {{{-1, 0, 0.3f}, {-1, 0, 2}, {1, 0, 0.3f}}};
    // The ring crosses the plane outside the triangle and edge 2 crosses the mid-plane
    // outside the disc: the nearest edge decides, at (0, 0, 0.5).
    const Tri beyond = {{{-1, 0, 0.5f}, {-1, 0, 3}, {1, 0, 0.5f}}};
    const double y_len = std::sqrt(0.55 * 0.55 + 0.3 * 0.3);
    const double e_len = std::sqrt(0.7 * 0.7 + 0.5 * 0.5);
    const double m_len = std::sqrt(1.1 * 1.1 + 0.6 * 0.6);
    struct Case {
        const char *what;
        Vec hub, axle;
        const Tri *tri;
        float depth;
        Vec normal, point;
        bool normalise;  // the edge test's normal is not normalised
    } cases[] = {
        {"lowest point 0.1 below", {-30, R - 0.1f, -30}, {1, 0, 0}, &big_level, r + 0.1f, {0, 1, 0},
         {-30, -0.1f - r, -30}, false},
        {"lowest point 0.1 above", {-30, R + 0.1f, -30}, {1, 0, 0}, &big_level, r - 0.1f, {0, 1, 0},
         {-30, 0.1f - r, -30}, false},
        {"axle of length 3", {-30, R - 0.1f, -30}, {3, 0, 0}, &big_level, r + 0.1f, {0, 1, 0},
         {-30, -0.1f - r, -30}, false},
        {"leaning 30 degrees", {-30, R * c30 - 0.1f, -30}, {c30, s30, 0}, &big_level, r + 0.1f, {0, 1, 0},
         {-30 + R * s30, -0.1f - r, -30}, false},
        {"whole ring below", {-30, -5, -30}, {1, 0, 0}, &big_level, 2 * R, {0, 1, 0}, {-30, -5 - R, -30}, false},
        {"edge across the mid-plane",
         {0, R - 0.2f, 0},
         {1, 0, 0},
         &strip,
         r - 0x1p-20f,
         {0, float(1.1 / m_len), float(-0.6 / m_len)},
         {0, float(R - 0.2 - R * 0.55 / y_len - r * 1.1 / m_len), float(R * 0.3 / y_len + r * 0.6 / m_len)},
         false},
        {"nearest edge",
         {0, 0.7f, 0},
         {1, 0, 0},
         &beyond,
         float(r - (e_len - R)),
         {0, 0.7f / 0.5f, -1},  // along (0, 0.7, -0.5), away from the edge
         {0, 0, 0.5f},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        float point[3], normal[3];
        float depth = collide_torus_triangle(point, normal, c.hub.v, c.axle.v, R, r, c.tri->v);
        EXPECT_NEAR(depth, c.depth, 1e-5f);
        if (c.normalise) {
            float len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
            float want_len =
                std::sqrt(c.normal.v[0] * c.normal.v[0] + c.normal.v[1] * c.normal.v[1] + c.normal.v[2] * c.normal.v[2]);
            ASSERT_GT(len, 0.0f);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(normal[k] / len, c.normal.v[k] / want_len, 1e-4f) << "normal " << k;
        } else {
            expect_vec(normal, c.normal.v[0], c.normal.v[1], c.normal.v[2], 1e-5f, "normal");
        }
        expect_vec(point, c.point.v[0], c.point.v[1], c.point.v[2], 1e-3f, "point");
    }
}

TEST(Collide, TorusEdgesMeasureVerticesToTheDisc) {
    // A vertex on the axle, 0.2 from the centre of a large ring.
    const Tri t = {{{0.2f, 0, 0}, {5, 0, 1}, {5, 1, 0}}};
    const float hub[3] = {0, 0, 0}, axle[3] = {1, 0, 0};
    float n[3], point[3], normal[3];
    tri_normal(n, t);
    float d = collide_torus_tri_edges(point, normal, hub, axle, 10.0f, 0.3f, t.v, n);
    EXPECT_NEAR(d, 0.2f, 1e-6f);
    expect_vec(point, 0.2f, 0, 0, 0, "vertex");
    expect_vec(normal, -1, 0, 0, 0, "axle turned away from the vertex");
}

TEST(Collide, TorusEdgesKeepAStartWhereTheQuarticIsFlat) {
    // Edge 0 lies on the axle line: the quartic vanishes everywhere, so both starts
    // (t0 -+ 0.001 R) stay as they are and the first one is kept.
    const Tri t = {{{-10, 0, 0}, {10, 0, 0}, {0, 50, 0}}};
    const float hub[3] = {0, 0, 0}, axle[3] = {1, 0, 0};
    float n[3], point[3], normal[3];
    tri_normal(n, t);
    float d = collide_torus_tri_edges(point, normal, hub, axle, 1.0f, 0.25f, t.v, n);
    EXPECT_NEAR(d, std::sqrt(1.0f + 0.02f * 0.02f), 1e-6f);
    expect_vec(point, -0.02f, 0, 0, 1e-5f, "edge point");
    expect_vec(normal, 0.02f, 1, 0, 1e-5f, "towards the ring");
}

// The edge search runs its Newton searches side by side; each must end exactly
// where it ends alone, whichever of its neighbours stop earlier or later. Quartics
// with roots near the start (settling fast), with none (wandering to the step cap or
// refused), roots far from the start (a step or a dozen), flat ones, and NaN
// starts, in runs of one to six.
TEST(Collide, NewtonSearchesSideBySideEndAsAlone) {
    std::mt19937 rng(23u);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * ((rng() >> 8) * (1.0 / 16777216.0)); };
    auto quartic = [&](CollideNewton &l) {
        double r1 = uniform(-1, 2), r2 = uniform(-1, 2), s = uniform(-3, 3);
        l.t = rng() % 64 ? uniform(-1, 2) : NAN;
        switch (rng() % 5) {
        case 0:  // two real roots and a positive quadratic factor
            l.c[0] = r1 * r2 * 2, l.c[1] = -(r1 + r2) * 2, l.c[2] = 2 + r1 * r2, l.c[3] = -(r1 + r2), l.c[4] = 1;
            break;
        case 1:  // no real root
            l.c[0] = 1 + s * s, l.c[1] = s, l.c[2] = 2, l.c[3] = 0, l.c[4] = 0.5;
            break;
        case 2:  // flat
            l.c[0] = s, l.c[1] = l.c[2] = l.c[3] = l.c[4] = 0;
            break;
        case 3:  // t^4 = r^4 from afar: each step takes a quarter off
            l.c[0] = -std::pow(r1 + 1.5, 4), l.c[1] = l.c[2] = l.c[3] = 0, l.c[4] = 1;
            l.t = uniform(3, 60);
            break;
        default:
            for (double &c : l.c)
                c = uniform(-4, 4) * std::pow(10.0, uniform(-3, 3));
        }
        for (double &c : l.c)
            c *= s * 100;
        l.edge_len = uniform(0.5, 4);
    };
    int moved = 0;
    for (int k = 0; k < 20000; k++) {
        int n = 1 + (int)(rng() % COLLIDE_NEWTON_LANES);
        CollideNewton together[COLLIDE_NEWTON_LANES], alone[COLLIDE_NEWTON_LANES];
        for (int i = 0; i < n; i++)
            quartic(together[i]);
        std::memcpy(alone, together, sizeof together);
        double start[COLLIDE_NEWTON_LANES];
        for (int i = 0; i < n; i++)
            start[i] = together[i].t;
        collide_newton(together, n);
        for (int i = 0; i < n; i++) {
            collide_newton(&alone[i], 1);
            ASSERT_EQ(std::memcmp(&together[i].t, &alone[i].t, sizeof(double)), 0) << k << " lane " << i;
            moved += std::fabs(together[i].t - start[i]) > 1e-6;
        }
    }
    EXPECT_GT(moved, 20000);
}

TEST(Collide, TorusEdgesEdgeThroughTheRing) {
    // Edge 0 passes through the ring point Q = (0, -0.8, 0.6). The triangle tilts so
    // that the ring tangent at Q turned towards the normal is (0, -0.6, -0.8); the
    // normal runs across the edge and that tangent.
    const Tri t = {{{-1, -0.8f, -0.4f}, {1, -0.8f, 1.6f}, {1, -2.8f, -0.4f}}};
    const float hub[3] = {0, 0, 0}, axle[3] = {1, 0, 0};
    const float r = 0.25f;
    float n[3], point[3], normal[3];
    tri_normal(n, t);
    float d = collide_torus_tri_edges(point, normal, hub, axle, 1.0f, r, t.v, n);
    EXPECT_LE(d, 0x1p-20f);
    const float m_len = std::sqrt(1.2f * 1.2f + 1.6f * 1.6f + 1.2f * 1.2f);
    const float want[3] = {1.2f / m_len, 1.6f / m_len, -1.2f / m_len};
    expect_vec(normal, want[0], want[1], want[2], 1e-5f, "edge x tangent");
    expect_vec(point, -r * want[0], -0.8f - r * want[1], 0.6f - r * want[2], 1e-5f, "a tube radius off Q");
}

TEST(Collide, SphereAgainstTriangleKnownGeometry) {
    const Tri tilted = {{{0, 0, 0}, {0, 0, 4}, {4, 4, 0}}};  // the plane y = x
    const float third = 1.0f / 3.0f;
    struct Case {
        const char *what;
        const Tri *tri;
        Vec centre;
        float radius;
        float depth;
        Vec normal, point;
    } cases[] = {
        {"0.5 above the inside", &small_level, {1, 0.5f, 1}, 1, 0.5f, {0, 1, 0}, {1, -0.5f, 1}},
        {"touching", &small_level, {1, 1, 1}, 1, 0, {0, 1, 0}, {1, 0, 1}},
        {"2.5 below, under the triangle", &small_level, {1, -2.5f, 1}, 1, 3.5f, {0, 1, 0}, {1, -3.5f, 1}},
        {"beside edge 0", &small_level, {-0.5f, 0, 2}, 1, 0.5f, {-1, 0, 0}, {0.5f, 0, 2}},
        {"beyond corner 2 at 0.6", &small_level, {4.4f, 0.2f, -0.4f}, 1, 0.4f, {2 * third, third, -2 * third},
         {4.4f - 2 * third, 0.2f - third, -0.4f + 2 * third}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        float point[3], normal[3];
        float depth = collide_sphere_triangle(point, normal, c.centre.v, c.radius, c.tri->v);
        EXPECT_NEAR(depth, c.depth, 1e-5f);
        expect_vec(normal, c.normal.v[0], c.normal.v[1], c.normal.v[2], 1e-5f, "normal");
        expect_vec(point, c.point.v[0], c.point.v[1], c.point.v[2], 1e-5f, "point");
    }
    // Deep below a tilted plane, inside the triangle along its normal but outside its
    // vertical prism: no contact.
    const float deep[3] = {1 + 2.1213203f, 1 - 2.1213203f, 1};
    float point[3], normal[3];
    EXPECT_EQ(collide_sphere_triangle(point, normal, deep, 1, tilted.v), 0.0f);
}

// Exact distances for the brute-force reference.
struct Ring {
    double hub[3], axle[3];  // axle of unit length
    double R;
};

double ring_distance(const Ring &g, const double p[3], bool disc) {
    double d[3] = {p[0] - g.hub[0], p[1] - g.hub[1], p[2] - g.hub[2]};
    double along = d[0] * g.axle[0] + d[1] * g.axle[1] + d[2] * g.axle[2];
    double rr = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - along * along;
    double radial = std::sqrt(rr > 0 ? rr : 0);
    double off = radial - g.R;
    if (disc && off < 0)
        off = 0;
    return std::sqrt(off * off + along * along);
}

// Sampled along the edge, each local minimum refined by ternary search.
double edge_distance(const Ring &g, const float *a, const float *b) {
    auto at = [&](double t) {
        double p[3];
        for (int k = 0; k < 3; k++)
            p[k] = a[k] + t * ((double)b[k] - a[k]);
        return ring_distance(g, p, false);
    };
    const int samples = 1000;
    std::vector<double> d(samples + 1);
    for (int i = 0; i <= samples; i++)
        d[i] = at((double)i / samples);
    double best = std::fmin(d[0], d[samples]);
    for (int i = 1; i < samples; i++) {
        if (d[i] > d[i - 1] || d[i] > d[i + 1])
            continue;
        double lo = (i - 1.0) / samples, hi = (i + 1.0) / samples;
        for (int k = 0; k < 80; k++) {
            double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
            if (at(m1) < at(m2))
                hi = m2;
            else
                lo = m1;
        }
        best = std::fmin(best, at(0.5 * (lo + hi)));
    }
    return best;
}

// Seeded and independent of the library's distributions.
struct Draw {
    std::mt19937 rng{20240611u};
    double unit() { return (rng() >> 8) * (1.0 / 16777216.0); }
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
};

// Random triangles in a box around the ring, and terrain cells under a leaning wheel.
void random_case(Draw &draw, int i, float hub[3], float axle[3], float *R, Tri *t) {
    *R = (float)draw.range(0.5, 1.0);
    for (int k = 0; k < 3; k++)
        hub[k] = (float)draw.range(-3, 3);
    if (i % 2 == 0) {
        double z = draw.range(-1, 1), phi = draw.range(0, 2 * M_PI), s = std::sqrt(1 - z * z);
        axle[0] = (float)(s * std::cos(phi));
        axle[1] = (float)(s * std::sin(phi));
        axle[2] = (float)z;
        for (int v = 0; v < 3; v++)
            for (int k = 0; k < 3; k++)
                t->v[v][k] = hub[k] + (float)draw.range(-2.5, 2.5);
        return;
    }
    double spacing = draw.range(1, 4), heading = draw.range(0, 2 * M_PI), lean = draw.range(-1, 1);
    axle[0] = (float)(std::cos(heading) * std::cos(lean));
    axle[1] = (float)std::sin(lean);
    axle[2] = (float)(-std::sin(heading) * std::cos(lean));
    double x0 = hub[0] - draw.unit() * spacing, z0 = hub[2] - draw.unit() * spacing;
    double y[4];
    for (double &h : y)
        h = hub[1] - (*R + 0.1) + draw.range(-0.4, 0.4) * spacing;
    // Corners (i, j), (i, j+1), (i+1, j), (i+1, j+1); either triangle of either cut.
    const int cx[4] = {0, 0, 1, 1}, cz[4] = {0, 1, 0, 1};
    bool second = draw.rng() & 1, same_parity = draw.rng() & 1;
    int idx[3] = {0, 1, same_parity ? 3 : 2};
    if (second) {
        idx[0] = 3;
        idx[1] = 2;
        idx[2] = same_parity ? 0 : 1;
    }
    for (int v = 0; v < 3; v++) {
        t->v[v][0] = (float)(x0 + cx[idx[v]] * spacing);
        t->v[v][1] = (float)y[idx[v]];
        t->v[v][2] = (float)(z0 + cz[idx[v]] * spacing);
    }
}

TEST(Collide, TorusEdgeDistanceMatchesBruteForce) {
    Draw draw;
    int bad = 0;
    double worst = 0;
    for (int i = 0; i < 10000; i++) {
        float hub[3], axle[3], R;
        Tri t;
        random_case(draw, i, hub, axle, &R, &t);
        float n[3], point[3], normal[3];
        tri_normal(n, t);
        float got = collide_torus_tri_edges(point, normal, hub, axle, R, 1.0f / 3.0f, t.v, n);

        Ring g;
        double len = std::sqrt((double)axle[0] * axle[0] + (double)axle[1] * axle[1] + (double)axle[2] * axle[2]);
        for (int k = 0; k < 3; k++) {
            g.hub[k] = hub[k];
            g.axle[k] = axle[k] / len;
        }
        g.R = R;
        double want = DBL_MAX;
        for (int e = 0; e < 3; e++) {
            double vertex[3] = {t.v[e][0], t.v[e][1], t.v[e][2]};
            want = std::fmin(want, edge_distance(g, t.v[e], t.v[(e + 1) % 3]));
            want = std::fmin(want, ring_distance(g, vertex, true));
        }
        double err = std::fabs(got - want);
        worst = std::fmax(worst, err);
        if (err > 1e-4 && ++bad <= 5)
            ADD_FAILURE() << "case " << i << ": kernel " << got << ", brute force " << want;
    }
    EXPECT_EQ(bad, 0) << "worst error " << worst;
}

bool finite3(const float *v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

TEST(Collide, DegenerateInputGivesNoContactAndNoNaN) {
    const float up[3] = {0, 1, 0}, down[3] = {0, -4, 0}, zero[3] = {0, 0, 0};
    // Axle along the normal (either way, any length), or no axle at all: no contact.
    for (const float *axle : {up, down, zero}) {
        float point[3] = {7, 7, 7}, normal[3] = {7, 7, 7};
        const float hub[3] = {1, 0.2f, 1};
        EXPECT_EQ(collide_torus_triangle(point, normal, hub, axle, 0.75f, 1.0f / 3.0f, small_level.v), 0.0f);
        expect_vec(point, 7, 7, 7, 0, "untouched");
    }
    // Triangles without area: no contact for the torus or the sphere.
    const Tri flat[] = {
        {{{1, 0, 1}, {1, 0, 1}, {2, 0, 1}}},
        {{{0, 0, 0}, {1, 0, 1}, {2, 0, 2}}},
        {{{1, 0, 1}, {1, 0, 1}, {1, 0, 1}}},
    };
    for (const Tri &t : flat) {
        float point[3], normal[3];
        const float hub[3] = {1, 0.5f, 1}, axle[3] = {1, 0, 0};
        EXPECT_EQ(collide_torus_triangle(point, normal, hub, axle, 0.75f, 1.0f / 3.0f, t.v), 0.0f);
        EXPECT_EQ(collide_sphere_triangle(point, normal, hub, 1.0f, t.v), 0.0f);
    }
    // A sphere centred on a vertex.
    const float corner[3] = {4, 0, 0};
    const Tri needle = {{{0, 0, 0}, {0, 0, 4}, {4, 0, 0}}};
    float point[3], normal[3];
    float depth = collide_sphere_triangle(point, normal, corner, 1.0f, needle.v);
    EXPECT_TRUE(std::isfinite(depth));
    // A point on the axle of a tiny ring: the trials end, the answer stays finite.
    float out[3];
    const float centre[3] = {1, 2, 3}, axis[3] = {0, 0, 1}, on_axle[3] = {1, 2, 9};
    collide_closest_on_circle(out, centre, axis, 1e-9f, on_axle);
    EXPECT_TRUE(finite3(out));
    EXPECT_NEAR(out[0], 1, 1e-6f);
    EXPECT_NEAR(out[2], 3, 1e-6f);
    collide_closest_on_circle(out, centre, zero, 1.0f, on_axle);
    EXPECT_TRUE(finite3(out));
}

TEST(Collide, DegenerateSweepStaysFinite) {
    // Points of interest of each triangle: vertices, edge midpoints, the centroid,
    // and points pushed off them along the normal and along the axes.
    const Tri tris[] = {
        small_level,
        {{{0, 0, 0}, {0, 1, 4}, {4, -1, 0}}},
        {{{0, 0, 0}, {0, 0, 1e-4f}, {1e-4f, 0, 0}}},          // tiny
        {{{0, 0, 0}, {0, 0, 4}, {4, 0, 4e-7f}}},              // thin sliver
        {{{0, 0, 0}, {0, 4, 0}, {0, 0, 4}}},                  // vertical wall
        {{{0, 0, 0}, {4, 0, 0}, {0, 0, 4}}},                  // normal down
        {{{1, 0, 1}, {1, 0, 1}, {3, 0, 1}}},                  // no area
        {{{0, 0, 0}, {1e18f, 0, 0}, {0, 0, 1e18f}}},          // normal overflows
        {{{1e-20f, 0, 0}, {0, 0, 1e-20f}, {0, 1e-20f, 0}}},  // normal underflows
    };
    const float axles[][3] = {{1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, 0}, {1e-7f, 1, 0},
                              {0.6f, 0.8f, 0}, {1e-30f, 0, 0}, {3e19f, 0, 0}, {0, 0.70710678f, 0.70710678f}};
    const float ring_radii[] = {0.75f, 0.0f, 1e-9f, 5.0f};
    const float offsets[][3] = {{0, 0, 0}, {0, 0.5f, 0}, {0, -0.5f, 0}, {0, 0.75f, 0}, {0, -0.75f, 0},
                                {0.75f, 0, 0}, {0, 0, -0.75f}, {0, 30, 0}, {0, -30, 0}};
    int calls = 0;
    for (const Tri &t : tris) {
        float n[3];
        tri_normal(n, t);
        std::vector<Vec> anchors;
        for (int v = 0; v < 3; v++) {
            anchors.push_back({{t.v[v][0], t.v[v][1], t.v[v][2]}});
            const float *a = t.v[v], *b = t.v[(v + 1) % 3];
            anchors.push_back({{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2}});
        }
        anchors.push_back({{(t.v[0][0] + t.v[1][0] + t.v[2][0]) / 3, (t.v[0][1] + t.v[1][1] + t.v[2][1]) / 3,
                            (t.v[0][2] + t.v[1][2] + t.v[2][2]) / 3}});
        for (const Vec &anchor : anchors) {
            for (const auto &off : offsets) {
                float c[3] = {anchor.v[0] + off[0], anchor.v[1] + off[1], anchor.v[2] + off[2]};
                for (float rho : {1.0f, 0.0f, 0.5f}) {
                    float point[3] = {0, 0, 0}, normal[3] = {0, 1, 0};
                    float depth = collide_sphere_triangle(point, normal, c, rho, t.v);
                    ASSERT_TRUE(std::isfinite(depth)) << "sphere " << calls;
                    if (depth > 0) {
                        ASSERT_TRUE(finite3(point) && finite3(normal)) << "sphere " << calls;
                    }
                    calls++;
                }
                for (const auto &axle : axles) {
                    for (float R : ring_radii) {
                        float point[3] = {0, 0, 0}, normal[3] = {0, 1, 0};
                        float depth = collide_torus_triangle(point, normal, c, axle, R, 1.0f / 3.0f, t.v);
                        ASSERT_TRUE(std::isfinite(depth)) << "torus " << calls;
                        if (depth > 0) {
                            ASSERT_TRUE(finite3(point) && finite3(normal)) << "torus " << calls;
                        }
                        float d = collide_torus_tri_edges(point, normal, c, axle, R, 1.0f / 3.0f, t.v, n);
                        ASSERT_FALSE(std::isnan(d)) << "edges " << calls;
                        if (d < FLT_MAX) {
                            ASSERT_TRUE(finite3(point) && finite3(normal)) << "edges " << calls;
                        }
                        float ring[3];
                        collide_closest_on_circle(ring, c, axle, R, t.v[0]);
                        ASSERT_TRUE(finite3(ring)) << "circle " << calls;
                        calls++;
                    }
                }
            }
        }
    }
    EXPECT_GT(calls, 10000);
}

}  // namespace

namespace {

// A tyre near a terrain cell's triangle whose heights lie within a foot of each other,
// the cell of the given spacing somewhere in the 8 ft past base, the hub up to one and
// a half cells off it, the axle tilted up to the given angle either way.
struct TyreCase {
    Tri t;
    float R, r, hub[3], axle[3];
};
struct TyreCases {
    std::mt19937 rng;
    explicit TyreCases(unsigned seed) : rng(seed) {}
    float uniform(double lo, double hi) { return (float)(lo + (hi - lo) * ((rng() >> 8) * (1.0 / 16777216.0))); }
    TyreCase next(float base, float spacing, double tilt_max)
    {
        TyreCase c;
        float x0 = base + std::floor(uniform(0, 8)), z0 = base + std::floor(uniform(0, 8));
        c.t = {{{x0, uniform(-0.5, 0.5), z0}, {x0, uniform(-0.5, 0.5), z0 + spacing}, {x0 + spacing, uniform(-0.5, 0.5), z0}}};
        c.R = uniform(0.5, 1.2);
        c.r = 1.0f / 3.0f;
        c.hub[0] = x0 + uniform(-1.5, 1.5) * spacing;
        c.hub[1] = uniform(c.R - 0.3, c.R + 0.8);
        c.hub[2] = z0 + uniform(-1.5, 1.5) * spacing;
        double yaw = uniform(0, 2 * M_PI), tilt = uniform(-tilt_max, tilt_max);
        c.axle[0] = (float)(std::cos(yaw) * std::cos(tilt));
        c.axle[1] = (float)std::sin(tilt);
        c.axle[2] = (float)(std::sin(yaw) * std::cos(tilt));
        return c;
    }
};

// Where the settled part of the tyre test leaves a triangle to the edge search, its
// limits must hold: with the whole ring above the triangle's plane the ring limit
// (which lets the terrain query skip searches) is never below what the search finds.
// Tyres over terrain-like triangles near the origin and far out, where rounding is
// coarser, at every tilt.
TEST(TorusSettle, RingLimitIsNeverBelowTheEdgeSearch)
{
    TyreCases cases(5u);
    int searched = 0, tighter = 0;
    for (float base : {0.0f, 37.0f, 470.0f, 3000.0f}) {
        for (int k = 0; k < 40000; k++) {
            TyreCase c = cases.next(base, k % 3 ? 1.0f : 4.0f, k % 4 ? 0.3 : 1.5);
            const Tri &t = c.t;
            float R = c.R, r = c.r, *hub = c.hub, *axle = c.axle;
            float point[3], normal[3];
            TorusSettle s;
            if (collide_torus_triangle_settle(point, normal, hub, axle, R, r, t.v, &s))
                continue;
            float got = r - collide_torus_tri_edges(point, normal, hub, axle, R, r, t.v, s.tri_normal);
            if (!(got > -1.0f))
                continue;  // nothing near enough to matter
            searched++;
            float limit = collide_torus_ring_limit(hub, axle, R, r, t.v, &s);
            ASSERT_LE(got, limit) << "base " << base << " case " << k;
            if (limit < s.edge_limit - 0.01f)
                tighter++;
        }
    }
    EXPECT_GT(searched, 20000);
    EXPECT_GT(tighter, searched / 4);  // the limit is worth having
}

// The form that stops once the limit cannot be above its floor: the full limit
// whenever that is above the floor, else a value not above it, so a caller asking
// whether the floor reaches the limit gets the same answer. Floors from well under
// to well over the limit, and none (minus infinity, NaN).
TEST(TorusSettle, RingLimitOverAFloorGivesTheSameAnswer)
{
    TyreCases cases(17u);
    int above = 0, reached = 0;
    for (float base : {0.0f, 470.0f, 3000.0f}) {
        for (int k = 0; k < 30000; k++) {
            TyreCase c = cases.next(base, 1.0f, 0.5);
            const Tri &t = c.t;
            float R = c.R, r = c.r, *hub = c.hub, *axle = c.axle;
            float point[3], normal[3];
            TorusSettle s;
            if (collide_torus_triangle_settle(point, normal, hub, axle, R, r, t.v, &s))
                continue;
            float limit = collide_torus_ring_limit(hub, axle, R, r, t.v, &s);
            for (float none : {-INFINITY, NAN}) {
                float got = collide_torus_ring_limit_over(hub, axle, R, r, t.v, &s, none);
                ASSERT_EQ(std::memcmp(&got, &limit, sizeof limit), 0) << base << " " << k;
            }
            if (!std::isfinite(limit))
                continue;
            // Floors near the limit (a ulp either side, equal) and far from it.
            const float floors[] = {limit - 0.2f, std::nextafter(limit, -INFINITY), limit,
                                    std::nextafter(limit, INFINITY), limit + 0.05f, s.edge_limit, cases.uniform(-0.2, 0.4)};
            for (float floor : floors) {
                float got = collide_torus_ring_limit_over(hub, axle, R, r, t.v, &s, floor);
                ASSERT_EQ(floor >= got, floor >= limit) << base << " " << k << " floor " << floor;
                if (floor < limit) {
                    ASSERT_EQ(std::memcmp(&got, &limit, sizeof limit), 0) << base << " " << k;
                    above++;
                } else {
                    reached++;
                }
            }
        }
    }
    EXPECT_GT(above, 20000);
    EXPECT_GT(reached, 20000);
}

// The one-call form keeps its contract on top of the split: the exact depth when it
// beats the floor, else no more than the floor.
TEST(TorusSettle, FloorContractHolds)
{
    std::mt19937 rng(9u);
    auto uniform = [&](double lo, double hi) { return (float)(lo + (hi - lo) * ((rng() >> 8) * (1.0 / 16777216.0))); };
    int beaten = 0, held = 0;
    for (int k = 0; k < 20000; k++) {
        Tri t = {{{0, uniform(-0.5, 0.5), 0}, {0, uniform(-0.5, 0.5), 1}, {1, uniform(-0.5, 0.5), 0}}};
        float hub[3] = {uniform(-1, 2), uniform(0.3, 1.5), uniform(-1, 2)};
        double yaw = uniform(0, 2 * M_PI), tilt = uniform(-0.5, 0.5);
        float axle[3] = {(float)(std::cos(yaw) * std::cos(tilt)), (float)std::sin(tilt),
                         (float)(std::sin(yaw) * std::cos(tilt))};
        float p[3], n[3], pf[3], nf[3];
        float exact = collide_torus_triangle(p, n, hub, axle, 0.75f, 1.0f / 3.0f, t.v);
        float floor = uniform(-0.1, 0.35);
        float got = collide_torus_triangle_over(pf, nf, hub, axle, 0.75f, 1.0f / 3.0f, t.v, floor);
        if (exact > floor) {
            beaten++;
            ASSERT_EQ(got, exact) << k;
            ASSERT_EQ(memcmp(p, pf, sizeof p), 0) << k;
            ASSERT_EQ(memcmp(n, nf, sizeof n), 0) << k;
        } else {
            held++;
            ASSERT_LE(got, floor) << k;
        }
    }
    EXPECT_GT(beaten, 2000);
    EXPECT_GT(held, 2000);
}

}  // namespace
