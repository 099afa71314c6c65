// Contact geometry kernels: closest point on a ring, torus and sphere against a
// triangle.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "sim/collide.h"

namespace {

constexpr float EDGE_TOUCH = 0x1p-20f;      // distance below which an edge passes through the ring
constexpr float MIN_CROSS_LEN2 = 0x1p-20f;  // shorter edge-tangent cross products fall back to N
constexpr double FLAT_SLOPE = 0x1p-30;      // Newton stops on a flatter quartic
// Four steps leave the edge distance up to 0.04 ft long when a start lies a ring
// radius from the answer; twelve reach float precision. A step that moves the edge
// point less than NEWTON_SETTLED ft ends the search early.
constexpr int NEWTON_STEPS = 12;
constexpr double NEWTON_SETTLED = 1e-5;
constexpr int AXLE_TRIALS = 8;  // (0,0,0) .. (R,R,R)

inline float dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void sub(float out[3], const float a[3], const float b[3]) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

// out = a + s * b
inline void madd(float out[3], const float a[3], float s, const float b[3]) {
    out[0] = a[0] + s * b[0];
    out[1] = a[1] + s * b[1];
    out[2] = a[2] + s * b[2];
}

inline void scale(float out[3], const float a[3], float s) {
    out[0] = a[0] * s;
    out[1] = a[1] * s;
    out[2] = a[2] * s;
}

inline void cross(float out[3], const float a[3], const float b[3]) {
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

inline void copy3(float out[3], const float a[3]) {
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
}

inline void negate(float v[3]) {
    v[0] = -v[0];
    v[1] = -v[1];
    v[2] = -v[2];
}

// A squared length that can be divided by: positive, not subnormal, finite.
inline bool usable(float len2) {
    return len2 >= FLT_MIN && len2 <= FLT_MAX;
}

inline void normal_of(float out[3], const float tri[3][3]) {
    float e1[3], e2[3];
    sub(e1, tri[1], tri[0]);
    sub(e2, tri[2], tri[0]);
    cross(out, e1, e2);
}

inline void edge_of(float out[3], const float tri[3][3], int i) {
    sub(out, tri[(i + 1) % 3], tri[i]);
}

// 1 when p lies outside edge i, measured against the edge normal Ei x n.
inline bool outside_edge(const float p[3], const float tri[3][3], int i, const float n[3]) {
    float e[3], m[3], d[3];
    edge_of(e, tri, i);
    cross(m, e, n);
    sub(d, p, tri[i]);
    return dot(d, m) > 0.0f;
}

inline bool outside_any_edge(const float p[3], const float tri[3][3], const float n[3]) {
    return outside_edge(p, tri, 0, n) || outside_edge(p, tri, 1, n) || outside_edge(p, tri, 2, n);
}

const float UP[3] = {0.0f, 1.0f, 0.0f};

// NaN goes to 0.
inline double clamp01(double t) {
    return t > 0.0 ? (t < 1.0 ? t : 1.0) : 0.0;
}

inline double quartic_value(const double c[5], double t) {
    return (((c[4] * t + c[3]) * t + c[2]) * t + c[1]) * t + c[0];
}
inline double quartic_slope(const double c[5], double t) {
    return ((4.0 * c[4] * t + 3.0 * c[3]) * t + 2.0 * c[2]) * t + c[1];
}

// With the whole ring above the triangle's plane (low, the ring's lowest point, at
// h = low_height / |n| over it) but outside the triangle, s (in the plane) from it:
// a bound on what the edge and vertex search can give, tighter than r - h. A point
// of the ring or of its disc that lies m higher than low along the ring's plane
// rises c m over the triangle's plane (c: how steeply the ring's plane stands on it)
// and is at most sqrt(2 R m) + m sqrt(1 - c^2) from low across it. So for any split
// of s into l s and (1 - l) s, every point of the triangle is at least
// min(h + c m(l s), sqrt(h^2 + ((1 - l) s)^2)) from the ring, m(x) being the least m
// that reaches x across. The best of four splits is taken; a slack well above the
// rounding of these sums and of the search itself keeps the bound safe.
// Once the bound is sure to be no more than floor it is returned as it stands: a
// split only lowers it, and r - h + slack is above every split's. A NaN floor
// reaches nothing, so the whole bound is made.
float ring_above_limit(const float hub[3], const float axle[3], float R, float r, const float tri[3][3],
                       const float n[3], float nn, float nlen, const float low[3], float low_height,
                       float floor) {
    float h = low_height / nlen;
    float slack = collide_rounding_slack(hub);
    if (floor >= r - h + slack)
        return r - h + slack;
    float s = 0.0f;
    for (int i = 0; i < 3; i++) {
        float e[3], m[3], d[3];
        edge_of(e, tri, i);
        cross(m, e, n);
        sub(d, low, tri[i]);
        float mm = dot(m, m);
        if (!usable(mm))
            return r - h + slack;
        float out = dot(d, m) / std::sqrt(mm);
        if (out > s)
            s = out;
    }
    float an = dot(axle, n), aa = dot(axle, axle);
    float tilt2 = 1.0f - an * an / (aa * nn);
    float c2 = tilt2 > 0.0f ? (tilt2 < 1.0f ? tilt2 : 1.0f) : 0.0f;
    float c = std::sqrt(c2), s1 = std::sqrt(1.0f - c2);
    if (!(R > 0.0f) || !std::isfinite(s) || !std::isfinite(h) || !(h >= 0.0f))
        return r - h + slack;
    float best = h;
    const float splits[4] = {0.5f, 0.6f, 0.7f, 0.85f};
    for (float l : splits) {
        float x = l * s;
        // The least m with sqrt(2 R m) + s1 m >= x.
        float root = 2.0f * x / (std::sqrt(2.0f * R) + std::sqrt(2.0f * R + 4.0f * s1 * x));
        float rise = h + c * root * root;
        float across = (1.0f - l) * s;
        float side = std::sqrt(h * h + across * across);
        float b = rise < side ? rise : side;
        if (b > best)
            best = b;
        if (floor >= r - best + slack)
            break;
    }
    return r - best + slack;
}

}  // namespace

void collide_newton(CollideNewton *lanes, int count) {
    // Each lane's steps are those it would take alone; the lanes only take turns,
    // so a step of one need not wait for the last step of another.
    double qt[COLLIDE_NEWTON_LANES];
    int steps[COLLIDE_NEWTON_LANES];
    bool on[COLLIDE_NEWTON_LANES];
    if (count > COLLIDE_NEWTON_LANES)
        count = COLLIDE_NEWTON_LANES;
    for (int k = 0; k < count; k++) {
        qt[k] = quartic_value(lanes[k].c, lanes[k].t);
        steps[k] = 0;
        on[k] = NEWTON_STEPS > 0;
    }
    for (bool any = true; any;) {
        any = false;
        for (int k = 0; k < count; k++) {
            if (!on[k])
                continue;
            CollideNewton &l = lanes[k];
            double t = l.t;
            double d = quartic_slope(l.c, t);
            if (!(std::fabs(d) >= FLAT_SLOPE)) {
                on[k] = false;
                continue;
            }
            double tn = t - qt[k] / d;
            double qn = quartic_value(l.c, tn);
            if (!(std::fabs(qn) <= std::fabs(qt[k]))) {
                on[k] = false;
                continue;
            }
            bool settled = std::fabs(tn - t) * l.edge_len < NEWTON_SETTLED;
            l.t = tn;
            qt[k] = qn;
            steps[k]++;
            on[k] = !settled && steps[k] < NEWTON_STEPS;
            any |= on[k];
        }
    }
}

float collide_rounding_slack(const float hub[3]) {
    float size = std::fmax(std::fabs(hub[0]), std::fmax(std::fabs(hub[1]), std::fabs(hub[2])));
    return 2e-5f + size * 0x1p-20f;
}

void collide_closest_on_circle(float out[3], const float centre[3], const float axis[3], float radius,
                               const float point[3]) {
    float aa = dot(axis, axis);
    bool project = usable(aa);
    float q[3];
    sub(q, point, centre);
    if (project)
        madd(q, q, -(dot(q, axis) / aa), axis);
    // On or near the axle: any direction in the ring's plane will do.
    float limit = radius * 1e-6f;
    for (int k = 0; dot(q, q) < limit && k < AXLE_TRIALS; k++) {
        q[0] = (k & 1) ? radius : 0.0f;
        q[1] = (k & 2) ? radius : 0.0f;
        q[2] = (k & 4) ? radius : 0.0f;
        if (project)
            madd(q, q, -(dot(q, axis) / aa), axis);
    }
    float len = std::sqrt(dot(q, q));
    if (len > 0.0f && len <= FLT_MAX)
        madd(out, centre, radius / len, q);
    else
        copy3(out, centre);
}

int collide_line_plane(float out[3], const float p0[3], const float dir[3], const float q[3], const float n[3]) {
    float den = dot(dir, n);
    if (den == 0.0f) {
        copy3(out, p0);
        return 0;
    }
    float d[3];
    sub(d, q, p0);
    madd(out, p0, dot(d, n) / den, dir);
    return 1;
}

void collide_circle_point_offset(float p[3], const float u[3], const float centre[3], const float axis[3],
                                 float radius, float s) {
    float q[3];
    collide_closest_on_circle(q, centre, axis, radius, p);
    madd(p, q, -s, u);
}

float collide_torus_tri_edges(float out_point[3], float out_normal[3], const float hub[3], const float axle[3],
                              float ring_radius, float tube_radius, const float tri[3][3],
                              const float tri_normal[3]) {
    const float R = ring_radius;
    float aa = dot(axle, axle);
    if (!usable(aa) || !usable(dot(tri_normal, tri_normal)))
        return FLT_MAX;
    const float k = 1.0f / aa;
    const double kd = 1.0 / (double)aa;
    const double R2 = (double)R * (double)R;

    float dist[6];
    float edge_point[3][3];
    // The two searches of each edge, all run side by side once every edge is set up.
    CollideNewton lanes[6];
    int lane_of[3], lane_count = 0;
    for (int i = 0; i < 3; i++) {
        const float *v = tri[i];
        float e[3], w[3];
        edge_of(e, tri, i);
        sub(w, hub, v);
        double ed[3] = {e[0], e[1], e[2]}, wd[3] = {w[0], w[1], w[2]}, ad[3] = {axle[0], axle[1], axle[2]};
        double a = ed[0] * ed[0] + ed[1] * ed[1] + ed[2] * ed[2];
        double b = ed[0] * wd[0] + ed[1] * wd[1] + ed[2] * wd[2];
        double c = wd[0] * wd[0] + wd[1] * wd[1] + wd[2] * wd[2];
        double ee = ed[0] * ad[0] + ed[1] * ad[1] + ed[2] * ad[2];
        double f = wd[0] * ad[0] + wd[1] * ad[1] + wd[2] * ad[2];
        dist[i] = FLT_MAX;
        copy3(edge_point[i], v);
        lane_of[i] = -1;
        if (!(a > 0.0) || !std::isfinite(a))
            continue;  // a point, not an edge: its vertex stands for it

        // g(t) = a t - b, h(t) = ee t - f, rho(t) = a t^2 - 2 b t + c - k h(t)^2 (squared
        // distance from the axle line), u(t) = g(t) - k ee h(t). The distance to the
        // ring is stationary where R^2 u^2 - g^2 rho = 0.
        double u1 = a - kd * ee * ee, u0 = kd * ee * f - b;
        double r2 = a - kd * ee * ee, r1 = 2.0 * (kd * ee * f - b), r0 = c - kd * f * f;
        double q[5];
        q[4] = -a * a * r2;
        q[3] = -(a * a * r1 - 2.0 * a * b * r2);
        q[2] = R2 * u1 * u1 - (a * a * r0 - 2.0 * a * b * r1 + b * b * r2);
        q[1] = 2.0 * R2 * u1 * u0 - (-2.0 * a * b * r0 + b * b * r1);
        q[0] = R2 * u0 * u0 - b * b * r0;

        // Start on both sides of the point nearest to the hub, one ring radius apart
        // along the ring's plane.
        double t0 = b / a;
        float s[3];
        cross(s, e, axle);
        cross(s, s, axle);
        float ss = dot(s, s);
        double delta;
        if (ss >= R * 1e-6f && usable(ss)) {
            float sn[3];
            scale(sn, s, R / std::sqrt(ss));
            delta = std::fabs((double)dot(sn, e)) / a;
        } else {
            delta = 0.001 * R;
        }
        lane_of[i] = lane_count;
        for (int side = 0; side < 2; side++) {
            CollideNewton &l = lanes[lane_count++];
            std::memcpy(l.c, q, sizeof q);
            l.t = side ? t0 + delta : t0 - delta;
            l.edge_len = std::sqrt(a);
        }
    }
    collide_newton(lanes, lane_count);
    for (int i = 0; i < 3; i++) {
        if (lane_of[i] < 0)
            continue;
        const float *v = tri[i];
        float e[3];
        edge_of(e, tri, i);
        for (int side = 0; side < 2; side++) {
            float t = (float)clamp01(lanes[lane_of[i] + side].t);
            float p[3], ring[3], gap[3];
            madd(p, v, t, e);
            collide_closest_on_circle(ring, hub, axle, R, p);
            sub(gap, ring, p);
            float d = std::sqrt(dot(gap, gap));
            if (side == 0 || d < dist[i]) {
                dist[i] = d;
                copy3(edge_point[i], p);
            }
        }
    }

    // Vertices are measured to the ring's filled disc.
    for (int j = 0; j < 3; j++) {
        float d[3], q[3], gap[3];
        sub(d, tri[j], hub);
        madd(q, d, -(dot(d, axle) * k), axle);
        float qq = dot(q, q);
        if (qq > R * R)
            scale(q, q, R / std::sqrt(qq));
        sub(gap, d, q);
        dist[3 + j] = std::sqrt(dot(gap, gap));
    }

    int best = 0;
    for (int i = 1; i < 6; i++)
        if (dist[i] < dist[best])
            best = i;

    if (best < 3) {
        const float *x = edge_point[best];
        float ring[3];
        collide_closest_on_circle(ring, hub, axle, R, x);
        if (dist[best] > EDGE_TOUCH) {
            copy3(out_point, x);
            sub(out_normal, ring, x);
        } else {
            // The edge passes through the ring circle: push across the edge and the
            // ring's tangent.
            float rel[3], t[3], e[3], m[3];
            sub(rel, ring, hub);
            cross(t, rel, axle);
            if (dot(t, tri_normal) < 0.0f)
                negate(t);
            edge_of(e, tri, best);
            cross(m, e, t);
            float mm = dot(m, m);
            if (mm < MIN_CROSS_LEN2)
                scale(out_normal, tri_normal, 1.0f / std::sqrt(dot(tri_normal, tri_normal)));
            else
                scale(out_normal, m, 1.0f / std::sqrt(mm));
            madd(out_point, ring, -tube_radius, out_normal);
        }
    } else {
        const float *vj = tri[best - 3];
        float d[3];
        sub(d, vj, hub);
        copy3(out_point, vj);
        copy3(out_normal, axle);
        if (dot(d, axle) > 0.0f)
            negate(out_normal);
    }
    return dist[best];
}

float collide_torus_triangle(float out_point[3], float out_normal[3], const float hub[3], const float axle[3],
                             float ring_radius, float tube_radius, const float tri[3][3]) {
    return collide_torus_triangle_over(out_point, out_normal, hub, axle, ring_radius, tube_radius, tri,
                                       -INFINITY);
}

float collide_torus_triangle_over(float out_point[3], float out_normal[3], const float hub[3], const float axle[3],
                                  float ring_radius, float tube_radius, const float tri[3][3], float floor) {
    TorusSettle t;
    if (collide_torus_triangle_settle(out_point, out_normal, hub, axle, ring_radius, tube_radius, tri, &t))
        return t.depth;
    // Not worth the search when it cannot beat floor. A neighbour in the same plane
    // ties with the contact already found; the first of equal depths stays.
    if (floor >= t.edge_limit)
        return t.edge_limit < 0.0f ? t.edge_limit : 0.0f;
    float ring_limit = collide_torus_ring_limit(hub, axle, ring_radius, tube_radius, tri, &t);
    if (floor >= ring_limit)
        return ring_limit < 0.0f ? ring_limit : 0.0f;
    return tube_radius - collide_torus_tri_edges(out_point, out_normal, hub, axle, ring_radius, tube_radius, tri,
                                                 t.tri_normal);
}

int collide_torus_triangle_settle(float out_point[3], float out_normal[3], const float hub[3], const float axle[3],
                                  float ring_radius, float tube_radius, const float tri[3][3], TorusSettle *out) {
    const float R = ring_radius, r = tube_radius;
    float *n = out->tri_normal;
    normal_of(n, tri);
    float nn = dot(n, n);
    out->depth = 0.0f;
    if (!usable(nn) || !usable(dot(axle, axle)))
        return 1;
    float nlen = std::sqrt(nn);

    // Direction of the ring point lowest with respect to the plane. An axle along the
    // normal has none: no contact.
    float dir[3];
    cross(dir, n, axle);
    cross(dir, dir, axle);
    if (dot(dir, n) > 0.0f)
        negate(dir);
    float dd = dot(dir, dir);
    if (!usable(dd))
        return 1;
    float low_off[3], low[3], high[3], rel[3];
    scale(low_off, dir, R / std::sqrt(dd));
    madd(low, hub, 1.0f, low_off);
    madd(high, hub, -1.0f, low_off);

    sub(rel, low, tri[0]);
    float low_height = dot(rel, n);
    // The most the edge and vertex search can give: r, or, with the whole ring above
    // the plane, r less the ring's height over it.
    float edge_bound = r;
    if (low_height <= 0.0f) {
        sub(rel, high, tri[0]);
        if (dot(rel, n) > 0.0f) {
            // The ring crosses the plane.
            float x[3];
            collide_line_plane(x, hub, dir, tri[0], n);
            bool outside[3];
            for (int i = 0; i < 3; i++)
                outside[i] = outside_edge(x, tri, i, n);
            if (!outside[0] && !outside[1] && !outside[2]) {
                float ring[3];
                scale(out_normal, n, 1.0f / nlen);
                collide_closest_on_circle(ring, hub, axle, R, low);
                madd(out_point, ring, -r, out_normal);
                out->depth = r + std::fabs(low_height / nlen);
                return 1;
            }
            // An edge crossing the wheel's mid-plane inside the disc.
            bool below[3];
            for (int j = 0; j < 3; j++) {
                sub(rel, tri[j], hub);
                below[j] = dot(rel, axle) <= 0.0f;
            }
            for (int i = 0; i < 3; i++) {
                if (!outside[i] || below[i] == below[(i + 1) % 3])
                    continue;
                float e[3], y[3];
                edge_of(e, tri, i);
                collide_line_plane(y, tri[i], e, hub, axle);
                sub(rel, y, hub);
                if (!(dot(rel, rel) < R * R))
                    continue;
                float t[3], m[3], ring[3];
                cross(t, rel, axle);
                if (dot(t, n) < 0.0f)
                    negate(t);
                cross(m, e, t);
                float mm = dot(m, m);
                if (!usable(mm))
                    return 1;  // the edge runs through the hub: no direction
                scale(out_normal, m, 1.0f / std::sqrt(mm));
                collide_closest_on_circle(ring, hub, axle, R, y);
                madd(out_point, ring, -r, out_normal);
                out->depth = r - EDGE_TOUCH;
                return 1;
            }
        } else if (!outside_any_edge(hub, tri, UP)) {
            // The whole ring is below the plane, the hub over the triangle.
            copy3(out_point, low);
            copy3(out_normal, UP);
            out->depth = 2.0f * R;
            return 1;
        }
    } else if (edge_bound = r - low_height / nlen; !outside_any_edge(low, tri, n)) {
        float foot[3], gap[3], ring[3];
        madd(foot, low, -(low_height / nn), n);
        scale(out_normal, n, 1.0f / nlen);
        collide_closest_on_circle(ring, hub, axle, R, foot);
        madd(out_point, ring, -r, out_normal);
        sub(gap, low, foot);
        out->depth = r - std::sqrt(dot(gap, gap));
        return 1;
    }
    out->edge_limit = edge_bound;
    copy3(out->low, low);
    out->low_height = low_height;
    return 0;
}

float collide_torus_ring_limit(const float hub[3], const float axle[3], float ring_radius, float tube_radius,
                               const float tri[3][3], const TorusSettle *settle) {
    return collide_torus_ring_limit_over(hub, axle, ring_radius, tube_radius, tri, settle, NAN);
}

float collide_torus_ring_limit_over(const float hub[3], const float axle[3], float ring_radius, float tube_radius,
                                    const float tri[3][3], const TorusSettle *settle, float floor) {
    if (!(settle->low_height > 0.0f))
        return INFINITY;
    const float *n = settle->tri_normal;
    float nn = dot(n, n);
    return ring_above_limit(hub, axle, ring_radius, tube_radius, tri, n, nn, std::sqrt(nn), settle->low,
                            settle->low_height, floor);
}

float collide_sphere_triangle(float out_point[3], float out_normal[3], const float centre[3], float radius,
                              const float tri[3][3]) {
    float n[3];
    normal_of(n, tri);
    float nn = dot(n, n);
    if (!usable(nn))
        return 0.0f;

    if (outside_any_edge(centre, tri, n)) {
        for (int j = 0; j < 3; j++) {
            float e[3], d[3];
            edge_of(e, tri, j);
            float ee = dot(e, e);
            if (!usable(ee))
                continue;
            sub(d, centre, tri[j]);
            float t = dot(d, e) / ee;
            if (!(t >= 0.0f && t <= 1.0f))
                continue;
            float w[3];
            madd(w, d, -t, e);
            float ww = dot(w, w);
            if (!usable(ww))
                return 0.0f;  // centre on the edge: no direction
            float len = std::sqrt(ww);
            scale(out_normal, w, 1.0f / len);
            madd(out_point, centre, -radius, out_normal);
            return radius - len;
        }
        int nearest = 0;
        float nearest_d2 = FLT_MAX;
        for (int j = 0; j < 3; j++) {
            float d[3];
            sub(d, centre, tri[j]);
            float d2 = dot(d, d);
            if (j == 0 || d2 < nearest_d2) {
                nearest = j;
                nearest_d2 = d2;
            }
        }
        if (!usable(nearest_d2))
            return 0.0f;  // centre on the vertex
        float d[3];
        sub(d, centre, tri[nearest]);
        float len = std::sqrt(nearest_d2);
        scale(out_normal, d, 1.0f / len);
        madd(out_point, centre, -radius, out_normal);
        return radius - len;
    }

    float unit_n[3], d[3];
    scale(unit_n, n, 1.0f / std::sqrt(nn));
    sub(d, centre, tri[0]);
    float depth = radius - dot(unit_n, d);
    if (depth <= 2.0f * radius) {
        copy3(out_normal, unit_n);
        madd(out_point, centre, -radius, unit_n);
        return depth;
    }
    // More than a radius below the plane: only under the triangle itself.
    if (outside_any_edge(centre, tri, UP))
        return 0.0f;
    copy3(out_normal, UP);
    madd(out_point, centre, -radius, UP);
    return depth;
}
