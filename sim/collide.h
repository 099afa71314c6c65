// Contact geometry: tyres (tori) and spheres against triangles. No state, no
// allocation. A torus is its hub centre, axle direction (any non-zero length), ring
// radius and tube radius. A triangle is three vertices; its normal
// (V1 - V0) x (V2 - V0) is not normalised. Reported normals point from the triangle
// towards the torus or sphere; depth > 0 means penetration.
//
// Degenerate input (zero axle, a triangle with no area, the axle parallel to the
// triangle's normal, a centre on an edge or vertex where the normal has no
// direction) gives no contact, with the outputs left untouched.
#pragma once

// The point of the circle {centre, in the plane perpendicular to axis, radius}
// nearest to point. A point on the axle takes the first usable direction of
// (R,0,0), (0,R,0), (R,R,0), ...; with none (or a zero radius) the centre.
void collide_closest_on_circle(float out[3], const float centre[3], const float axis[3], float radius,
                               const float point[3]);

// Intersection of the line p0 + t dir with the plane through q with normal n: 1, or
// 0 (out = p0) when the line is parallel to the plane.
int collide_line_plane(float out[3], const float p0[3], const float dir[3], const float q[3],
                       const float n[3]);

// p becomes the circle point nearest to p, moved by -s * u.
void collide_circle_point_offset(float p[3], const float u[3], const float centre[3], const float axis[3],
                                 float radius, float s);

// Distance between the ring circle and the nearest edge of the triangle, or the ring's
// filled disc and the nearest vertex, with the contact point and a normal (not
// normalised when the contact is not on the ring). Degenerate input: FLT_MAX.
float collide_torus_tri_edges(float out_point[3], float out_normal[3], const float hub[3], const float axle[3],
                              float ring_radius, float tube_radius, const float tri[3][3],
                              const float tri_normal[3]);

// Depth of the torus in the triangle (<= 0 = no contact).
float collide_torus_triangle(float out_point[3], float out_normal[3], const float hub[3], const float axle[3],
                             float ring_radius, float tube_radius, const float tri[3][3]);

// The same depth whenever it is greater than floor; otherwise a value not greater
// than floor (the search along the edges is skipped when it cannot beat floor).
// For queries that keep only the deepest contact.
float collide_torus_triangle_over(float out_point[3], float out_normal[3], const float hub[3], const float axle[3],
                                  float ring_radius, float tube_radius, const float tri[3][3], float floor);

// The part of that test settled without the costly edge search. 1: depth holds the
// result (0 = no contact) and, when positive, the point and normal are written.
// 0: only the edge search (collide_torus_tri_edges with tri_normal) can tell; it
// gives no more than edge_limit (up to rounding), nor, with rounding, more than
// collide_torus_ring_limit of the record. tri_normal holds the triangle's normal
// either way; the rest is for collide_torus_ring_limit.
struct TorusSettle {
    float depth;
    float edge_limit;
    float tri_normal[3];
    float low[3];      // the ring's point lowest with respect to the plane
    float low_height;  // its height over the plane, times |tri_normal|
};
int collide_torus_triangle_settle(float out_point[3], float out_normal[3], const float hub[3], const float axle[3],
                                  float ring_radius, float tube_radius, const float tri[3][3], TorusSettle *out);
// For a record left to the edge search: with the whole ring above the triangle's
// plane, a bound on the search's result that holds with rounding and is mostly well
// below edge_limit; otherwise infinity.
float collide_torus_ring_limit(const float hub[3], const float axle[3], float ring_radius, float tube_radius,
                               const float tri[3][3], const TorusSettle *settle);
// The same limit whenever it is above floor; otherwise a value not above floor,
// found with less work (for callers that only ask whether floor reaches it).
float collide_torus_ring_limit_over(const float hub[3], const float axle[3], float ring_radius, float tube_radius,
                                    const float tri[3][3], const TorusSettle *settle, float floor);

// Newton's method on quartics c[0] + c[1] t + ... + c[4] t^4, for up to
// COLLIDE_NEWTON_LANES at once: each t becomes where its own search ends (a dozen
// accepted steps at most; a step that makes |q| grow, or a flat slope, ends it; so
// does a step shorter than 1e-5 ft, edge_len converting t into feet), exactly as
// if it ran alone. The edge search runs its six together.
constexpr int COLLIDE_NEWTON_LANES = 6;
struct CollideNewton {
    double c[5];
    double t;
    double edge_len;
};
void collide_newton(CollideNewton *lanes, int count);

// A distance well above the rounding of the torus kernels near the hub's
// coordinates.
float collide_rounding_slack(const float hub[3]);

// Depth of the sphere in the triangle (<= 0 = no contact).
float collide_sphere_triangle(float out_point[3], float out_normal[3], const float centre[3], float radius,
                              const float tri[3][3]);
