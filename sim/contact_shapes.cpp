// Sphere against sphere, shape against shape and shape against tyre: contact
// joints, or penalty forces when a rider pair already used its joints this step.
#include <cmath>
#include <cstring>

#include "assets/shape.h"
#include "sim/collide.h"
#include "sim/contacts.h"

namespace {

inline float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void point_velocity(dBodyID b, const float p[3], float out[3])
{
    if (!b) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    dVector3 v;
    dBodyGetPointVel(b, p[0], p[1], p[2], v);
    for (int k = 0; k < 3; k++)
        out[k] = (float)v[k];
}

inline float smaller(float a, float b) { return a < b ? a : b; }

void zero_feedback(dJointFeedback *f)
{
    for (int k = 0; k < 3; k++)
        f->f1[k] = f->t1[k] = f->f2[k] = f->t2[k] = 0;
}

// Squared distance between two points is below (ra + rb)^2.
inline bool within(const float a[3], const float b[3], float reach)
{
    float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    return dot(d, d) < reach * reach;
}

// Added to separations before a sphere pair is skipped unseen: far above the
// rounding of the pair test's own squared distance at these coordinates.
inline float separation_slack(const float p[3])
{
    float size = std::fmax(std::fabs(p[0]), std::fmax(std::fabs(p[1]), std::fabs(p[2])));
    return 1e-3f + size * 0x1p-18f;
}

// The box that holds every sphere of a placed shape. Empty (lo > hi) when it has
// none; a NaN anywhere makes the comparisons below fail, so nothing is skipped.
struct Box {
    float lo[3], hi[3];
};

Box sphere_box(const Shape *s)
{
    Box b = {{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    for (int n = 0; n < s->count; n++) {
        const ShapeSphere &sp = s->spheres[n];
        const float c[3] = {sp.x, sp.y, sp.z};
        for (int k = 0; k < 3; k++) {
            float r = std::fabs(sp.radius);  // a pair touches within |ra + rb| <= |ra| + |rb|
            float lo = c[k] - r, hi = c[k] + r;
            // A NaN poisons the box for good: no comparison with it holds.
            b.lo[k] = lo < b.lo[k] || lo != lo ? lo : b.lo[k];
            b.hi[k] = hi > b.hi[k] || hi != hi ? hi : b.hi[k];
        }
    }
    return b;
}

// Sphere sp lies more than slack clear of the box on some axis, so it overlaps no
// sphere in it.
inline bool clear_of(const ShapeSphere &sp, const Box &b, float slack)
{
    const float c[3] = {sp.x, sp.y, sp.z};
    float r = std::fabs(sp.radius) + slack;
    for (int k = 0; k < 3; k++)
        if (c[k] + r < b.lo[k] || c[k] - r > b.hi[k])
            return true;
    return false;
}

}  // namespace

int contact_sphere_sphere(dJointGroupID group, const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b,
                          dBodyID body_b, int penalty, ContactPart *out)
{
    float ca[3] = {a->x, a->y, a->z}, cb[3] = {b->x, b->y, b->z};
    float d[3] = {cb[0] - ca[0], cb[1] - ca[1], cb[2] - ca[2]};
    float rs = a->radius + b->radius;
    float d2 = dot(d, d);
    if (!(d2 < rs * rs))
        return 0;
    if (!body_a && !body_b)
        return 1;
    // Coincident centres give the push no direction.
    if (!(d2 > 0))
        return 0;
    float len = std::sqrt(d2);
    float n[3] = {d[0] / len, d[1] / len, d[2] / len};
    float depth = rs - len;
    float along = (a->radius - depth / 2) / len;
    float point[3] = {ca[0] + d[0] * along, ca[1] + d[1] * along, ca[2] + d[2] * along};
    if (out) {
        float va[3];
        point_velocity(body_a, point, va);
        for (int k = 0; k < 3; k++) {
            out->contact_point[k] = point[k];
            out->contact_velocity[k] = va[k];
            out->contact_normal[k] = n[k];
        }
        out->depth = depth;
        zero_feedback(&out->contact_feedback);
    }
    float mu = smaller(a->mu, b->mu), k = smaller(a->k, b->k), c = smaller(a->c, b->c);
    if (!penalty) {
        // A static first body: the joint is on A alone, with the normal turned round.
        if (body_b) {
            contact_add_joint(group, body_b, body_a, CONTACT_MODE_BASE, mu, 0, k, c, point, n, depth, nullptr);
        } else {
            float back[3] = {-n[0], -n[1], -n[2]};
            contact_add_joint(group, body_a, nullptr, CONTACT_MODE_BASE, mu, 0, k, c, point, back, depth, nullptr);
        }
        return 1;
    }
    float va[3], vb[3];
    point_velocity(body_a, point, va);
    point_velocity(body_b, point, vb);
    float f = (dot(va, n) - dot(vb, n)) * c + depth * k;
    if (!(f == f))
        f = 0;  // NaN: no push
    f = f < -CONTACT_PENALTY_MAX ? -CONTACT_PENALTY_MAX : (f > CONTACT_PENALTY_MAX ? CONTACT_PENALTY_MAX : f);
    if (body_b && dBodyIsEnabled(body_b))
        dBodyAddForceAtPos(body_b, f * n[0], f * n[1], f * n[2], point[0], point[1], point[2]);
    if (body_a && dBodyIsEnabled(body_a))
        dBodyAddForceAtPos(body_a, -f * n[0], -f * n[1], -f * n[2], point[0], point[1], point[2]);
    return 1;
}

void contact_place_shape(Shape *shape, const float position[3], const float rotation[9])
{
    const Shape *tmpl = shape->template_shape;
    if (!tmpl || tmpl == shape || !shape->spheres || !tmpl->spheres)
        return;
    int count = shape->count < tmpl->count ? shape->count : tmpl->count;
    const float *m = rotation, *p = position;
    for (int n = 0; n < count; n++) {
        const ShapeSphere &l = tmpl->spheres[n];
        ShapeSphere &w = shape->spheres[n];
        w.x = m[0] * l.x + m[1] * l.y + m[2] * l.z + p[0];
        w.y = m[3] * l.x + m[4] * l.y + m[5] * l.z + p[1];
        w.z = m[6] * l.x + m[7] * l.y + m[8] * l.z + p[2];
        w.radius = l.radius;
        w.mu = l.mu;
        w.k = l.k;
        w.c = l.c;
    }
}

void contact_place_once(ContactPlacing *s)
{
    if (!s->placed)
        contact_place_shape(s->shape, s->position, s->rotation);
    s->placed = true;
}

namespace {

// The box of a placed shape's spheres, made after its placing and kept with it.
Box placed_box(ContactPlacing *s)
{
    if (!s->boxed) {
        Box b = sphere_box(s->shape);
        std::memcpy(s->box_lo, b.lo, sizeof b.lo);
        std::memcpy(s->box_hi, b.hi, sizeof b.hi);
        s->boxed = true;
    }
    Box b;
    std::memcpy(b.lo, s->box_lo, sizeof b.lo);
    std::memcpy(b.hi, s->box_hi, sizeof b.hi);
    return b;
}

}  // namespace

int contact_shape_shape(dJointGroupID group, Shape *a, dBodyID body_a, const float position_a[3],
                        const float rotation_a[9], Shape *b, dBodyID body_b, const float position_b[3],
                        const float rotation_b[9], int penalty)
{
    ContactPlacing pa = {a, position_a, rotation_a, false}, pb = {b, position_b, rotation_b, false};
    return contact_placed_shape_shape(group, &pa, body_a, &pb, body_b, penalty);
}

int contact_placed_shape_shape(dJointGroupID group, ContactPlacing *pa, dBodyID body_a, ContactPlacing *pb,
                               dBodyID body_b, int penalty)
{
    Shape *a = pa->shape, *b = pb->shape;
    if (!a || !b || a->count <= 0 || b->count <= 0 || !a->spheres || !b->spheres)
        return 0;
    if (!within(pa->position, pb->position, a->radius + b->radius))
        return 0;
    contact_place_once(pa);
    contact_place_once(pb);
    // A sphere of A clear of all of B's spheres' box meets none of them: its row of
    // pair tests would find nothing.
    Box box_b = placed_box(pb);
    float slack = separation_slack(pb->position);
    int touched = 0;
    for (int i = 0; i < a->count; i++) {
        if (clear_of(a->spheres[i], box_b, slack))
            continue;
        for (int j = 0; j < b->count; j++)
            touched |= contact_sphere_sphere(group, &a->spheres[i], body_a, &b->spheres[j], body_b, penalty, nullptr);
    }
    return touched;
}

int contact_shape_wheel(dJointGroupID group, Shape *shape, dBodyID body, const float position[3],
                        const float rotation[9], Wheel *wheel, int penalty)
{
    ContactPlacing placing = {shape, position, rotation, false};
    return contact_placed_shape_wheel(group, &placing, body, wheel, penalty);
}

int contact_placed_shape_wheel(dJointGroupID group, ContactPlacing *placing, dBodyID body, Wheel *wheel,
                               int penalty)
{
    Shape *shape = placing->shape;
    if (!shape || shape->count <= 0 || !shape->spheres || !wheel->body)
        return 0;
    const dReal *hp = dBodyGetPosition(wheel->body);
    float hub[3] = {(float)hp[0], (float)hp[1], (float)hp[2]};
    if (!within(hub, placing->position, wheel->ring_radius + wheel->tube_radius + shape->radius))
        return 0;
    dVector3 ap;
    dBodyGetRelPointPos(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], ap);
    float axle[3] = {(float)(ap[0] - hp[0]), (float)(ap[1] - hp[1]), (float)(ap[2] - hp[2])};
    contact_place_once(placing);

    // Every tyre sphere's centre lies on the ring, |ring_radius| from the hub, and a
    // pair touches only within |ra + rb| <= |ra| + |rb|: a shape sphere farther than
    // that from the hub touches none.
    float slack = separation_slack(hub);
    float ring_reach = std::fabs(wheel->ring_radius) + std::fabs(wheel->tube_radius) + slack;
    int touched = 0;
    ContactPart best = {};
    for (int n = 0; n < shape->count; n++) {
        const ShapeSphere &sp = shape->spheres[n];
        float centre[3] = {sp.x, sp.y, sp.z}, ring[3];
        float off[3] = {centre[0] - hub[0], centre[1] - hub[1], centre[2] - hub[2]};
        float limit = ring_reach + std::fabs(sp.radius);
        if (dot(off, off) > limit * limit)
            continue;  // NaN anywhere: tested as before
        collide_closest_on_circle(ring, hub, axle, wheel->ring_radius, centre);
        ShapeSphere tyre = {ring[0], ring[1], ring[2], wheel->tube_radius, CONTACT_TYRE_MU, CONTACT_TYRE_K,
                            CONTACT_TYRE_C};
        ContactPart part = {};
        int hit = contact_sphere_sphere(group, &tyre, wheel->body, &sp, body, penalty, &part);
        touched |= hit;
        if (hit && part.depth > best.depth)
            best = part;
    }
    // The terrain contact, when there is one, stays the wheel's record.
    if (best.depth > 0 && wheel->depth == 0) {
        memcpy(wheel->contact_point, best.contact_point, sizeof best.contact_point);
        memcpy(wheel->contact_velocity, best.contact_velocity, sizeof best.contact_velocity);
        memcpy(wheel->contact_normal, best.contact_normal, sizeof best.contact_normal);
        wheel->depth = best.depth;
        wheel->contact_feedback = best.contact_feedback;
    }
    return touched;
}
