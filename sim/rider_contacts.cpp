// The contact passes: terrain, objects, rider pairs, and the tether joint.
#include "sim/rider_contacts.h"

#include <cmath>
#include <cstring>

#include "assets/shape.h"

#include "sim/bike.h"
#include "sim/body_math.h"
#include "sim/contacts.h"
#include "sim/drivetrain.h"
#include "sim/packed_state.h"
#include "sim/rider_crash.h"
#include "terrain/object_grid.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"

namespace {

// A body's pose as the shape tests take it.
struct Pose {
    float position[3];
    float rotation[9];
};

// The pose is a copy taken now: it does not follow the body if a later world step moves it.
Pose pose_of(dBodyID b)
{
    Pose p;
    bm::position(b, p.position);
    bm::rotation(b, p.rotation);
    return p;
}

// Tests one part shape at its body's current pose and gives 1 on contact, otherwise 0. A missing
// shape or body counts as no contact. The terrain is not checked here, so bike_collide_terrain
// returns early when none is loaded.
int shape_on_terrain(dJointGroupID group, Shape *shape, dBodyID body)
{
    if (!shape || !body)
        return 0;
    Pose p = pose_of(body);
    return contact_shape_terrain(group, shape, body, p.position, p.rotation, terrain) != 0;
}

// The poses of one rider's bodies, each read once when first needed, and its part
// shapes placed at most once: the passes of a step move no body, so every test of
// the rider against a shape or another rider sees the same pose.
struct Poses {
    const Rider *rider;
    Pose pose[RIDER_BODY_COUNT];
    ContactPlacing placing[RIDER_BODY_COUNT];
    bool have[RIDER_BODY_COUNT], set[RIDER_BODY_COUNT];

    // Only the flags are initialised. The pose and placing arrays hold garbage until their flag is
    // set, so they must be read through of() and part().
    explicit Poses(const Rider *r) : rider(r)
    {
        for (int i = 0; i < RIDER_BODY_COUNT; i++)
            have[i] = set[i] = false;
    }
    // The body must exist, because its pose is read without a test; part_on_shape and the pair
    // loop both check for a null body first.
    const Pose &of(int body)
    {
        if (!have[body]) {
            pose[body] = pose_of(rider->body[body]);
            have[body] = true;
        }
        return pose[body];
    }
    // The part shape of body (one shape per body), at the body's pose.
    ContactPlacing *part(Shape *shape, int body)
    {
        // The flag is kept per body, not per shape: a second call with another shape for the same
        // body would still return the first one.
        if (!set[body]) {
            const Pose &p = of(body);
            placing[body] = {shape, p.position, p.rotation, false};
            set[body] = true;
        }
        return &placing[body];
    }
};

int part_on_shape(dJointGroupID group, Shape *part, Poses &poses, int part_body, ContactPlacing *shape,
                  dBodyID body, int penalty)
{
    dBodyID b = poses.rider->body[part_body];
    // This test must come before poses.part, which would otherwise read the pose of a null body.
    if (!part || !b)
        return 0;
    return contact_placed_shape_shape(group, poses.part(part, part_body), b, shape, body, penalty) != 0;
}

// Tests the rider's parts against one placed shape and collects the bits of those that touched.
// The bits name this rider's parts, never the part the shape belongs to. The tyres are tested
// through their wheel records, the other parts through their shapes and the cached poses.
int collide_object(Rider *rider, Poses &poses, ContactPlacing *shape, dBodyID body, int penalty, int skip)
{
    if (!shape->shape)
        return 0;
    dJointGroupID group = bike_get_contact_group();
    int m = 0;
    // skip is tested first so that the contact call is not made at all; the call itself creates
    // the contact, so dropping its result afterwards would be too late.
    if (!skip && contact_placed_shape_wheel(group, shape, body, &rider->front_wheel, penalty))
        m |= RIDER_PART_FRONT_TYRE;
    if (contact_placed_shape_wheel(group, shape, body, &rider->rear_wheel, penalty))
        m |= RIDER_PART_REAR_TYRE;
    if (part_on_shape(group, rider->frame_shape, poses, RIDER_BODY_FRAME, shape, body, penalty))
        m |= RIDER_PART_FRAME;
    if (!skip) {
        if (part_on_shape(group, rider->fork_upper_shape, poses, RIDER_BODY_FORK_UPPER, shape, body, penalty))
            m |= RIDER_PART_FORK_UPPER;
        if (part_on_shape(group, rider->fork_lower_shape, poses, RIDER_BODY_FORK_LOWER, shape, body, penalty))
            m |= RIDER_PART_FORK_LOWER;
    }
    if (part_on_shape(group, rider->swingarm_shape, poses, RIDER_BODY_SWINGARM, shape, body, penalty))
        m |= RIDER_PART_SWINGARM;
    if (part_on_shape(group, rider->rider_shape, poses, RIDER_BODY_TORSO, shape, body, penalty))
        m |= RIDER_PART_TORSO;
    return m;
}

// How far from the frame body any part of the rider may reach: the farthest part
// body (the tyre records' bodies too) plus the largest part radius (the shapes'
// bounding spheres, the tyres). NaN when that cannot be known, so nothing is skipped.
float reach_from_frame(const Rider *r)
{
    const Shape *shapes[RIDER_BODY_COUNT] = {r->frame_shape,      r->front_wheel_shape, r->rear_wheel_shape,
                                             r->fork_upper_shape, r->fork_lower_shape,  r->swingarm_shape,
                                             r->rider_shape};
    // A tyre reaches out from its wheel body by the ring radius plus the tube radius.
    float radius = std::fmax(r->front_wheel.ring_radius + r->front_wheel.tube_radius,
                             r->rear_wheel.ring_radius + r->rear_wheel.tube_radius);
    for (const Shape *s : shapes)
        if (s && !(s->radius <= radius))
            radius = s->radius;  // NaN too: then nothing is skipped
    // NaN makes the distance comparisons of the callers false, so no test is skipped for want of a
    // reach.
    if (!r->body[RIDER_BODY_FRAME])
        return NAN;
    const dReal *f = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    double far2 = 0;
    auto farther = [&](dBodyID b) {
        if (!b)
            return;
        const dReal *p = dBodyGetPosition(b);
        double dx = p[0] - f[0], dy = p[1] - f[1], dz = p[2] - f[2];
        double d2 = dx * dx + dy * dy + dz * dz;
        if (!(d2 <= far2))
            far2 = d2;
    };
    for (int i = 1; i < RIDER_BODY_COUNT; i++)
        farther(r->body[i]);
    // The tyre tests use the body in the wheel record, so it is measured too, but only when it
    // differs from the one the loop has already covered.
    if (r->front_wheel.body != r->body[RIDER_BODY_FRONT_WHEEL])
        farther(r->front_wheel.body);
    if (r->rear_wheel.body != r->body[RIDER_BODY_REAR_WHEEL])
        farther(r->rear_wheel.body);
    // An upper bound, as the farthest body and the largest radius may belong to different parts: a
    // body 3 ft away and a radius of 1.5 ft give 4.5 ft.
    return (float)std::sqrt(far2) + radius;
}

// Beyond the reach plus this, a shape's bounding sphere is certainly out of every
// part test's distance check (whose rounding is far smaller).
const float REACH_SLACK = 0.05f;

// The shape's bounding sphere (centre, radius) lies beyond everything the rider can
// touch from frame position f with the given reach.
bool out_of_reach(const float f[3], float reach, const float centre[3], float radius)
{
    float d[3];
    bm::sub(d, centre, f);
    // With reach 5 and radius 1 the limit is 6.05, so a centre 6.1 ft away is out of reach and one
    // 6 ft away is still tested.
    float limit = reach + radius + REACH_SLACK;
    return bm::len2(d) > limit * limit;  // NaN anywhere: false
}

// The threshold is 5 ft/s, squared. The negated comparison makes a NaN speed count as moving.
bool moving(const Rider *r) { return !(bm::speed2(r->body[RIDER_BODY_FRAME]) < 25.0f); }

// The timer is only ever raised: for a value of 192, a timer of 100 or -640 becomes 192 and one of
// 256 stays. A frame slower than 5 ft/s leaves it alone.
void raise_bump(Rider *r, float value)
{
    if (moving(r) && !(r->bump_timer >= value))
        r->bump_timer = value;
}

// Run into by the other's front: no crash tests for a while. A timer already
// positive (this rider's own front hit someone) stays.
void struck(Rider *r)
{
    // A timer of -300 goes back to -640, while one already at -640 or lower is kept.
    if (r->bump_timer <= 0 && r->bump_timer > RIDER_BUMP_STRUCK)
        r->bump_timer = RIDER_BUMP_STRUCK;
}

void mark_contact(Rider *r)
{
    // The stamp is what makes rider_collide_rider_reached use penalty forces for this rider's
    // later pairs in the same tick.
    r->last_rider_contact_tick = race_tick;
    std::memset(r->segment_line_ids, 0, sizeof r->segment_line_ids);
}

}  // namespace

float rider_grip_factor(const Rider *rider)
{
    if (!(rider->options & RIDER_OPT_ARCADE))
        return 1.0f;
    float l = bike_lean_angle(rider->body[RIDER_BODY_FRAME]);
    // The lean is measured against pi/4: at pi/8 the clamped term is 0.5 and the grip 1 - 0.1875 =
    // 0.8125.
    return 1.0f - 0.375f * bm::clamp(4.0f * std::fabs(l / bm::PI), 0.0f, 1.0f);
}

int bike_collide_terrain(Rider *rider)
{
    // The depths are cleared because the crash code takes a wheel with positive depth as standing
    // on the ground; an old value would keep it there without terrain.
    if (!terrain || !terrain->heights) {
        rider->front_wheel.depth = 0;
        rider->rear_wheel.depth = 0;
        return 0;
    }
    dJointGroupID group = bike_get_contact_group();
    dBodyID *body = rider->body;
    float grip = rider_grip_factor(rider);

    // The results are joined with | and not ||, so each part is tested even after an earlier one
    // touched, and each adds its own contacts. Tyres and frame are kept apart from the rest
    // because they do not change ground_state.
    int first = contact_wheel_terrain(group, terrain, &rider->front_wheel, grip) != 0;
    first |= contact_wheel_terrain(group, terrain, &rider->rear_wheel, grip) != 0;
    first |= shape_on_terrain(group, rider->frame_shape, body[RIDER_BODY_FRAME]);

    int second = shape_on_terrain(group, rider->fork_upper_shape, body[RIDER_BODY_FORK_UPPER]);
    second |= shape_on_terrain(group, rider->fork_lower_shape, body[RIDER_BODY_FORK_LOWER]);
    second |= shape_on_terrain(group, rider->swingarm_shape, body[RIDER_BODY_SWINGARM]);
    if (shape_on_terrain(group, rider->rider_shape, body[RIDER_BODY_TORSO])) {
        second = 1;
        // Upside down: the torso's own up axis points below the horizon.
        const dReal *R = dBodyGetRotation(body[RIDER_BODY_TORSO]);
        // ODE stores rotations in rows of four, so R[5] is the world height component of the
        // torso's y axis, negative once it tilts more than 90 degrees. The speed is compared
        // squared, 25 for 5 ft/s.
        if (R[5] < 0 && bm::speed2(body[RIDER_BODY_TORSO]) > 25.0f && rider->crash_timer < 1 &&
            rider->bump_timer >= 0)
            rider_crash_start(rider);
    }
    // Only state 0 is changed; any other value is left as it is.
    if (second && rider->ground_state == 0)
        rider->ground_state = 1;
    return first | second;
}

int rider_collide_none(void) { return 0; }

int rider_collide_object(Rider *rider, Shape *shape, dBodyID body, const float position[3],
                         const float rotation[9], int penalty, int skip)
{
    // The cache lives for this one call, so poses from before a world step are never reused.
    Poses poses(rider);
    ContactPlacing placing = {shape, position, rotation, false};
    return collide_object(rider, poses, &placing, body, penalty, skip);
}

int rider_collide_object_crash(Rider *rider, Shape *shape, dBodyID body, const float position[3],
                               const float rotation[9])
{
    int m = rider_collide_object(rider, shape, body, position, rotation, 0, 0);
    // Only a touching torso can start a crash here, and a crash already under way is not
    // restarted.
    if ((m & RIDER_PART_TORSO) && rider->crash_timer == 0) {
        float v[3];
        bm::linear_velocity(rider->body[RIDER_BODY_TORSO], v);
        // For a moving object the relative velocity counts: a torso at 30 ft/s against an object
        // going the same way at 15 makes 15, below the limit. Without a body the torso's own speed
        // is used.
        if (body) {
            float w[3];
            bm::linear_velocity(body, w);
            bm::sub(v, v, w);
        }
        const float limit = RIDER_OBJECT_CRASH_SPEED * RIDER_OBJECT_CRASH_SPEED;
        if (bm::len2(v) > limit && rider->bump_timer >= 0)
            rider_crash_start(rider);
    }
    return m;
}

float rider_contact_reach(const Rider *rider)
{
    return rider ? reach_from_frame(rider) : NAN;
}

int rider_collide_rider(Rider *a, Rider *b, int skip)
{
    if (!a || !b || a == b)
        return 0;
    // Both reaches are measured anew on each call; a pass over many pairs should measure them once
    // and call the _reached form itself.
    return rider_collide_rider_reached(a, b, skip, reach_from_frame(a), reach_from_frame(b));
}

int rider_collide_rider_reached(Rider *a, Rider *b, int skip, float reach_a, float reach_b)
{
    if (!a || !b || a == b)
        return 0;
    float pa[3], pb[3], d[3];
    bm::position(a->body[RIDER_BODY_FRAME], pa);
    bm::position(b->body[RIDER_BODY_FRAME], pb);
    bm::sub(d, pb, pa);
    // The small margin covers rounding. If either reach is NaN the comparison below is false and
    // the parts are tested.
    float reach = reach_a + reach_b + 1e-3f;
    if (bm::len2(d) > reach * reach)
        return 0;  // too far apart for any of their parts to touch
    // Only a rider's first pair of the step uses joints.
    int penalty = a->last_rider_contact_tick == race_tick || b->last_rider_contact_tick == race_tick;
    // a's wheels take part as shapes here, while b's are tested as tyre records. The skip column
    // is handed to collide_object: with skip 1, a's frame still meets b's rear tyre, frame,
    // swingarm and torso, and a's front wheel and forks still meet every part of b.
    struct Part {
        Shape *shape;
        int body;
        int bit;
        int skip;
    } parts[] = {
        {a->front_wheel_shape, RIDER_BODY_FRONT_WHEEL, RIDER_PART_FRONT_TYRE, 0},
        {a->rear_wheel_shape, RIDER_BODY_REAR_WHEEL, RIDER_PART_REAR_TYRE, skip},
        {a->frame_shape, RIDER_BODY_FRAME, RIDER_PART_FRAME, skip},
        {a->fork_upper_shape, RIDER_BODY_FORK_UPPER, RIDER_PART_FORK_UPPER, 0},
        {a->fork_lower_shape, RIDER_BODY_FORK_LOWER, RIDER_PART_FORK_LOWER, 0},
        {a->swingarm_shape, RIDER_BODY_SWINGARM, RIDER_PART_SWINGARM, skip},
        {a->rider_shape, RIDER_BODY_TORSO, RIDER_PART_TORSO, skip},
    };
    Poses poses_a(a), poses_b(b);
    // r gathers the bits of b's touched parts, s those of a's.
    int r = 0, s = 0;
    for (const Part &part : parts) {
        dBodyID body = a->body[part.body];
        if (!part.shape || !body)
            continue;
        const Pose &p = poses_a.of(part.body);
        if (out_of_reach(pb, reach_b, p.position, part.shape->radius))
            continue;  // every test against b would find it out of range
        int m = collide_object(b, poses_b, poses_a.part(part.shape, part.body), body, penalty, part.skip);
        r |= m;
        if (m)
            s |= part.bit;
    }
    // Without a touch nothing is stamped, so the next pair with either rider can still use joints.
    if (!r)
        return 0;
    // A front is the front tyre or the lower fork. When neither rider's front is involved, the
    // timers stay as they are, but the contact is still marked below.
    if ((s & RIDER_PART_FRONT) && (r & RIDER_PART_FRONT)) {
        raise_bump(a, RIDER_BUMP_HEAD_ON);
        raise_bump(b, RIDER_BUMP_HEAD_ON);
    } else if (s & RIDER_PART_FRONT) {
        raise_bump(a, RIDER_BUMP_RAN_INTO);
        struck(b);
    } else if (r & RIDER_PART_FRONT) {
        raise_bump(b, RIDER_BUMP_RAN_INTO);
        struck(a);
    }
    // Marked only after the whole loop, and penalty was fixed before it, so all parts of this pair
    // are treated alike.
    mark_contact(a);
    mark_contact(b);
    return r;
}

void contact_tether(dBodyID a, const float pa[3], dBodyID b, const float pb[3], float length)
{
    if (!a)
        return;
    float wa[3], wb[3], d[3];
    bm::world_point(a, pa, wa);
    // Without body b, pb is already a world point and is used unchanged.
    if (b)
        bm::world_point(b, pb, wb);
    else
        std::memcpy(wb, pb, sizeof wb);
    bm::sub(d, wb, wa);
    float L = length >= 0 ? length : 0;  // NaN: 0
    float d2 = bm::len2(d);
    // Points within the length need no pull. As L is at least 0, this also turns away coinciding
    // points, which would divide by zero below, and non-finite distances.
    if (!(d2 > L * L) || !std::isfinite(d2))
        return;
    float dist = std::sqrt(d2);
    float n[3] = {d[0] / dist, d[1] / dist, d[2] / dist};
    // The normal runs from a's point towards b's, and ODE pushes the first body along the normal,
    // so the contact draws the two together. The depth is the excess: points 10 ft apart with
    // length 8 give 2.
    contact_add_joint(bike_get_contact_group(), a, b, dContactSoftERP | dContactSoftCFM, 0, 0, TETHER_K, TETHER_C,
                      wa, n, dist - L, nullptr);
}

void rider_crash_start(Rider *rider)
{
    // An ODE joint attached to no body stays allocated but constrains nothing, so the torso is
    // free of the frame.
    dJointAttach(rider->joint[RIDER_JOINT_RIDER], nullptr, nullptr);
    // The feet must be placed first, since the velocities below are taken at these points. The
    // weights are not wanted here, hence the nulls.
    rider_foot_points(rider, rider->left_foot, nullptr, rider->right_foot, nullptr);
    dBodyID torso = rider->body[RIDER_BODY_TORSO];
    bm::point_velocity(torso, rider->left_foot, rider->left_foot_vel);
    bm::point_velocity(torso, rider->right_foot, rider->right_foot_vel);
    // rider_crash_step recognises the opening phase of a crash by this full value, which holds
    // until the torso slows below 2 ft/s.
    rider->crash_timer = RIDER_CRASH_TICKS;
}

void rider_contacts_install_hooks(void)
{
    objgrid_hooks.collide_terrain = [](Rider *r) { bike_collide_terrain(r); };
    objgrid_hooks.frame_position = [](const Rider *r, float out[3]) { bm::position(r->body[RIDER_BODY_FRAME], out); };
    objgrid_hooks.collide_object = [](Rider *r, Shape *shape, const float position[3], const float rotation[9]) {
        int m = rider_collide_object_crash(r, shape, nullptr, position, rotation);
        // Checked after the collision call, so a touch that starts the crash already counts: torso
        // and front tyre, 0x42, become 0x142, while tyres alone, 0x06, stay as they are.
        if ((m & ~(RIDER_PART_FRONT_TYRE | RIDER_PART_REAR_TYRE)) != 0 && r->crash_timer > 0)
            m |= RIDER_CONTACT_OFF_BIKE;
        return m;
    };
    // This entry has no null test, unlike rider_contact_reach, so the hook must be given a real
    // rider.
    objgrid_hooks.reach = reach_from_frame;
    bikestate_hooks.foot_points = [](Rider *r, float left[3], float *lw, float right[3], float *rw) {
        rider_foot_points(r, left, lw, right, rw);
    };
    bikestate_hooks.update_limbs = rider_update_limbs;
}
