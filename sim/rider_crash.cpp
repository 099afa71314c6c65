// Crash tests and handling, the dab assist and the loose limbs.
#include "sim/rider_crash.h"

#include "sim/bike.h"
#include "sim/body_math.h"
#include "sim/contacts.h"
#include "sim/drivetrain.h"
#include "sim/rider_contacts.h"
#include "sim/rider_settings.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"
#include "terrain/track_objects.h"

// Entries may be null and are tested before use: without foot_points the feet go to the pegs, and
// without target_point the dab assist does not hold a heading.
RiderHooks rider_hooks;

namespace {

constexpr float H = (float)SIM_STEP;
constexpr float TWO_PI = 2.0f * bm::PI;

// The full speed in ft/s, vertical motion included, so a falling bike does not count as standing.
float speed_of(const Rider *r) { return std::sqrt(bm::speed2(r->body[RIDER_BODY_FRAME])); }

bool touches(const Wheel &w) { return w.depth > 0; }

// Roll rate about the frame's own z axis, positive rolling to the left.
float roll_rate(dBodyID frame)
{
    const dReal *w = dBodyGetAngularVel(frame);
    dVector3 local;
    // The angular velocity is turned into frame coordinates first, as its world z component would
    // mix in pitch whenever the bike is not facing along z.
    dBodyVectorFromWorld(frame, w[0], w[1], w[2], local);
    return (float)local[2];
}

// The foot's ground point: raised onto the terrain when below it, at rest there.
void foot_on_ground(float p[3], float v[3])
{
    if (!terrain || !terrain->heights)
        return;
    // Feet are held 0.25 ft above the terrain: over a height of 10, a foot at 10.1 is lifted to
    // 10.25 and stopped. Without terrain the foot falls freely.
    float ground = terrain_height_at(terrain, p[0], p[2]) + 0.25f;
    if (p[1] < ground) {
        p[1] = ground;
        v[0] = v[1] = v[2] = 0;
    }
}

// Applies one step of forces and limits to a loose foot. The order sets the priority: the leg
// length can pull a foot away from the ground, and the plane below the hips has the last word. The
// position is not advanced by the velocity here; rider_update_limbs does that beforehand.
void update_foot(dBodyID torso, const float hip[3], const float plane_point[3], const float n[3], float leg,
                 float p[3], float v[3])
{
    v[1] -= 32.0f * H;
    foot_on_ground(p, v);
    for (int k = 0; k < 3; k++)
        v[k] *= 0.9375f;
    rider_limb_keep_within(torso, hip, leg, p, v);
    rider_limb_keep_above(torso, plane_point, n, p, v);
}

// The dab assist's heading hold; returns 1 when the assist stops after it.
int heading_hold(Rider *r, float speed, float lean)
{
    float al = std::fabs(lean);
    // Works only near standstill, at a lean between 22.5 and 63 degrees, and after the first gate.
    // The negated comparisons also turn away NaN.
    if (!(speed < STANDSTILL_SPEED) || !(al > bm::PI / 8) || !(al < 7.0f * bm::PI / 20.0f) ||
        checkpoint_count == 0 || r->gates_passed <= 0 || r->finished)
        return 0;
    float w0 = r->bump_timer < 0 ? bm::PI : bm::PI / 2;
    // The result is stored in finished, so later calls leave at the test above.
    if (rider_is_finished(r)) {
        r->finished = 1;
        return 0;
    }
    if (!(r->options & RIDER_OPT_DAB_STOPPED) || !(r->back_up <= 0.125f) || !rider_hooks.target_point)
        return 0;
    dBodyID frame = r->body[RIDER_BODY_FRAME];
    float target[3], p[3], z[3];
    rider_hooks.target_point(r, target, 0);
    bm::position(frame, p);
    bm::axis(frame, 2, z);
    float D[3];
    bm::sub(D, target, p);
    float bx = z[0], bz = z[2], b2 = bx * bx + bz * bz;
    // A bike pointing almost straight up or down has no usable heading; the limit is a horizontal
    // length of 1/32 for the unit axis.
    if (!(b2 > 1.0f / 1024.0f) || !bm::finite3(D))
        return 0;
    float bl = std::sqrt(b2);
    bx /= bl;
    bz /= bl;
    float R = D[0] * bx + D[2] * bz;  // distance behind the bike
    float K = D[0] * bz - D[2] * bx;  // sideways
    const float up[3] = {0, 1, 0};
    // For a bike facing -z and a target 20 ft ahead and 3 ft to the right, R is -20 and K is 3. A
    // negative rate about the up axis then turns it right.
    float velocity = K >= 0 ? -w0 : w0;
    float full = 320.0f * r->total_mass;
    // Full strength when the target is behind or at least a quarter as far sideways as ahead: 20
    // ft ahead, that is from 5 ft sideways.
    if (R >= 0 || -R / 4 <= std::fabs(K)) {
        bike_frame_motor(r, up, velocity, full);
        // The bike's weight off the wheels, so that it can pivot.
        float lift = 32.0f * r->total_mass;
        if (touches(r->front_wheel))
            dBodyAddForce(r->body[RIDER_BODY_FRONT_WHEEL], 0, lift, 0);
        if (touches(r->rear_wheel))
            dBodyAddForce(r->body[RIDER_BODY_REAR_WHEEL], 0, lift, 0);
        return 1;
    }
    // Here R is negative and K smaller than a quarter of it, so the ratio stays below 1: 3 ft
    // sideways at 20 ft ahead gives 0.6 of the full strength. Returning 0 lets upright_push act as
    // well.
    bike_frame_motor(r, up, velocity, std::fabs(K / (R / 4)) * full);
    return 0;
}

void upright_push(Rider *r, float speed, float lean)
{
    dBodyID frame = r->body[RIDER_BODY_FRAME];
    float al = std::fabs(lean);
    // The wanted roll rate, opposite to the lean. Below a lean of pi/16 it shrinks in proportion,
    // so the bike eases into the upright position: at pi/32 it is half.
    float Hr = lean >= 0 ? -bm::PI / 8 : bm::PI / 8;
    if ((r->options & RIDER_OPT_DAB_STOPPED) && r->bump_timer < 0)
        Hr *= 3;
    if (al < bm::PI / 16)
        Hr *= al * 16 / bm::PI;
    float wz = roll_rate(frame);
    float g = 0;
    // Pushes only while the bike rolls back slower than wanted. The force acts 4 ft up the frame,
    // so a negative sideways force gives a positive roll.
    if (Hr > 0 && wz < Hr)
        g = -400;
    else if (Hr < 0 && wz > Hr)
        g = 400;
    if (al < bm::PI / 32)
        g *= al * 32 / bm::PI;
    if (g == 0)
        return;
    float f = rider_lean_limit(r, speed, 32);
    // sigma is positive when steer and lean have the same sign. Only steering past half counts:
    // 0.75 gives s = 0.5.
    float sigma = Hr >= 0 ? -r->steer : r->steer;
    float s = bm::clamp(2 * (sigma - 0.5f), 0, 1);
    float M = bm::clamp((al - 1.25f * f) / 0.25f, 0, 1);
    // M grows from 0 to 1 over the 0.25 rad beyond 1.25 times the lean limit, and steering fills
    // part of what is left: M 0.5 and s 0.5 give 0.75 of the force. With both at 0 there is no
    // push.
    g *= M + s * (1 - M);
    if (g == 0 || !std::isfinite(g))
        return;
    float up[3];
    bm::axis(frame, 1, up);
    // Within 45 degrees of upright the bike is pushed sideways with a small lift, at most 50
    // against 400. Farther over, the whole force goes straight up, lifting the bike by a point
    // high on the frame.
    if (up[1] >= 0.707f) {
        dBodyAddForceAtRelPos(frame, 0, std::fabs(g) / 8, 0, 0, 4, 0);
        dBodyAddRelForceAtRelPos(frame, g, 0, 0, 0, 4, 0);
    } else {
        dBodyAddForceAtRelPos(frame, 0, std::fabs(g), 0, 0, 4, 0);
    }
}

}  // namespace

void rider_foot_points(const Rider *rider, float left[3], float *left_weight, float right[3], float *right_weight)
{
    // The hook replaces the pegs entirely. It must accept null weights, because rider_crash_start
    // passes them.
    if (rider_hooks.foot_points) {
        rider_hooks.foot_points(rider, left, left_weight, right, right_weight);
        return;
    }
    dBodyID frame = rider->body[RIDER_BODY_FRAME];
    bm::world_point(frame, rider->info.peg_left, left);
    bm::world_point(frame, rider->info.peg_right, right);
    if (left_weight)
        *left_weight = 0;
    if (right_weight)
        *right_weight = 0;
}

float rider_lean_limit(const Rider *r, float speed, int power)
{
    float v2 = speed * speed, dab2 = r->max_dab_speed * r->max_dab_speed;
    if (!(speed > 0))
        return 0;
    // A full turn is more than any lean, so from this speed on the limit no longer restricts
    // anything.
    if (speed >= r->max_dab_speed)
        return TWO_PI;
    if (v2 <= DAB_SPEED * DAB_SPEED) {
        float t = bm::clamp(dab2 > 0 ? v2 / dab2 : 1, 0, 1);
        float q = 1 - t, p = 1;
        for (int i = 0; i < power; i++)
            p *= q;
        // Rises from 0 towards roll_limit_angle, faster for a higher power. With v2 at half of
        // dab2, power 2 gives 1 - 0.25 = 0.75 of the angle.
        return r->roll_limit_angle * (1 - p);
    }
    float span = dab2 - DAB_SPEED * DAB_SPEED;
    // Above DAB_SPEED the limit goes from roll_limit_angle to a full turn, linearly in the squared
    // speed and not in the speed.
    float t = bm::clamp(span > 0 ? (v2 - DAB_SPEED * DAB_SPEED) / span : 1, 0, 1);
    return r->roll_limit_angle + t * (TWO_PI - r->roll_limit_angle);
}

void rider_check_crash(Rider *rider)
{
    if (rider->crash_timer != 0 || !(rider->bump_timer >= 0))
        return;
    dBodyID torso = rider->body[RIDER_BODY_TORSO], frame = rider->body[RIDER_BODY_FRAME];
    float p[3], v[3], fv[3], rel[3];
    bm::position(torso, p);
    bm::linear_velocity(torso, v);
    // The frame's velocity is taken at the torso's position, so a spinning bike that carries its
    // rider along makes no difference by itself.
    bm::point_velocity(frame, p, fv);
    bm::sub(rel, v, fv);
    // 31 ft/s squared: the torso is being torn away from the bike.
    if (bm::len2(rel) > 961.0f) {
        rider_crash_start(rider);
        return;
    }
    // The factor 0.25 / H treats this slot as four steps old, so the current velocity must not be
    // written to the ring before this check.
    const float *old = rider->torso_vel_ring[race_tick & 3];
    float a[3];
    for (int k = 0; k < 3; k++)
        a[k] = (v[k] - old[k]) * (0.25f / H);
    // Gravity is taken out: in free fall the change is -32 ft/s per second and the sum is 0, so
    // falling alone is no impact.
    a[1] += 32.0f;
    // 1376 squared, which is 43 times the 32 ft/s per second of gravity.
    if (bm::len2(a) > 1893376.0f)
        rider_crash_start(rider);
}

void rider_crash_step(Rider *rider)
{
    if (rider->crash_timer <= 0)
        return;
    const BikeInfo &b = rider->info;
    dBodyID torso = rider->body[RIDER_BODY_TORSO], fork = rider->body[RIDER_BODY_FORK_UPPER];
    dBodyID frame = rider->body[RIDER_BODY_FRAME];
    // While the torso moves at 2 ft/s or more the countdown stands still, and the arms still hold
    // on to the grips at 7/8 of their length.
    if (bm::speed2(torso) >= 4.0f) {
        float arm = (b.upper_arm + b.forearm) * 0.875f;
        contact_tether(torso, b.shoulder_left, fork, b.grip_left, arm);
        contact_tether(torso, b.shoulder_right, fork, b.grip_right, arm);
        if (rider->crash_timer == RIDER_CRASH_TICKS) {
            // 10 ft behind the bars, so the rider is not flung far from the bike.
            const float hip[3] = {0, b.hip_right[1], b.hip_right[2]};
            const float behind[3] = {0, b.grip_right[1], b.grip_right[2] + 10};
            contact_tether(torso, hip, fork, behind, 8);
        }
        // The torso is no longer held by its joint, so it needs contacts with its own frame and
        // upper fork to keep from passing through them.
        if (rider->rider_shape) {
            dJointGroupID group = bike_get_contact_group();
            float tp[3], tr[9], pp[3], pr[9];
            bm::position(torso, tp);
            bm::rotation(torso, tr);
            if (rider->frame_shape) {
                bm::position(frame, pp);
                bm::rotation(frame, pr);
                contact_shape_shape(group, rider->rider_shape, torso, tp, tr, rider->frame_shape, frame, pp, pr, 0);
            }
            if (rider->fork_upper_shape) {
                bm::position(fork, pp);
                bm::rotation(fork, pr);
                contact_shape_shape(group, rider->rider_shape, torso, tp, tr, rider->fork_upper_shape, fork, pp, pr,
                                    0);
            }
        }
    } else {
        rider->crash_timer -= 1;
    }
    // Starts with the first tick counted down and then runs on every step, even if the torso picks
    // up speed again.
    if (rider->crash_timer < RIDER_CRASH_TICKS)
        rider_crash_tethers(rider);
    if (rider->crash_timer == 0)
        bike_seat_rider(rider);
}

void rider_crash_tethers(Rider *rider)
{
    const BikeInfo &b = rider->info;
    dBodyID torso = rider->body[RIDER_BODY_TORSO], frame = rider->body[RIDER_BODY_FRAME];
    // The tethers shorten with the countdown: 5 ft at 512, 2.5 ft at 320, and 0 from 128 down,
    // which draws the rider back to the seat.
    float len = 5.0f * bm::clamp(((float)rider->crash_timer - 128.0f) / 384.0f, 0, 1);
    float s[3];
    bm::sub(s, b.torso_pos, b.frame_pos);
    // The same three offsets are used on both bodies. As the points are not in one line, pulling
    // all three pairs together restores the torso's orientation as well as its place.
    const float offsets[3][3] = {{0, 0, 0}, {-5, 10, 0}, {5, 10, 0}};
    for (const float *o : offsets) {
        float fp[3] = {s[0] + o[0], s[1] + o[1], s[2] + o[2]};
        contact_tether(frame, fp, torso, o, len);
    }
    // Late in the countdown the foot on the side the bike leans to is guided to a point above its
    // peg.
    if (rider->crash_timer <= 319) {
        float lean = bike_lean_angle(frame);
        const float *peg = lean < 0 ? b.peg_left : b.peg_right;
        float *foot = lean < 0 ? rider->left_foot : rider->right_foot;
        float *vel = lean < 0 ? rider->left_foot_vel : rider->right_foot_vel;
        const float local[3] = {peg[0], peg[1] + 3, peg[2] + 1};
        float target[3], d[3];
        bm::world_point(frame, local, target);
        bm::sub(d, target, foot);
        for (float &c : d)
            c *= 32.0f;
        float l2 = bm::len2(d);
        // Capped at length 1, so the foot moves at 4 ft/s at most and slows within the last 1/32
        // ft: at 1/64 ft it moves at 2 ft/s.
        if (l2 > 1.0f) {
            float l = std::sqrt(l2);
            for (float &c : d)
                c /= l;
        }
        for (int k = 0; k < 3; k++)
            vel[k] = 4.0f * d[k];
    }
}

void rider_dab_assist(Rider *rider)
{
    if (rider->crash_timer > 0) {
        // Rises by 8 per second against the 4 per second that rider_update_limbs takes away, so
        // the foot comes down faster than it goes up.
        rider->foot_down = bm::clamp(rider->foot_down + 8 * H, 0, 1);
        return;
    }
    if (rider->sit == 0)
        return;
    dBodyID frame = rider->body[RIDER_BODY_FRAME];
    if (!touches(rider->front_wheel)) {
        // Near the ground: a sphere reaching a foot below the seat height touches it.
        float c[3];
        bm::position(rider->body[RIDER_BODY_TORSO], c);
        if (!terrain || !collide_sphere_terrain_touches(terrain, c, rider->info.torso_pos[1] + 1))
            return;
    }
    float speed = speed_of(rider);
    float L = rider->max_dab_speed;
    // A rider just struck by another's front, with the timer set to -640, gets the assist up to at
    // least 75 ft/s.
    if (rider->bump_timer <= -512 && L < 75)
        L = 75;
    if (!(speed <= L))
        return;
    float lean = bike_lean_angle(frame);
    // Above DAB_SPEED the foot is put down only with both wheels on the ground and a lean of 33.75
    // degrees or more.
    if (speed > DAB_SPEED &&
        !(touches(rider->front_wheel) && touches(rider->rear_wheel) && std::fabs(lean) >= 3 * bm::PI / 16))
        return;
    rider->foot_down = bm::clamp(rider->foot_down + 8 * H, 0, 1);
    // In arcade mode or with a positive bump timer only the foot is shown down; no force acts on
    // the bike.
    if ((rider->options & RIDER_OPT_ARCADE) || rider->bump_timer > 0)
        return;
    if (heading_hold(rider, speed, lean))
        return;
    upright_push(rider, speed, lean);
}

void rider_limb_keep_within(dBodyID body, const float a[3], float R, float p[3], float v[3])
{
    float d[3];
    bm::sub(d, p, a);
    float d2 = bm::len2(d);
    // A point exactly at a has no direction to be pushed along, and a non-finite one cannot be
    // corrected, so both are left alone.
    if (d2 < R * R || !(d2 > 0) || !std::isfinite(d2))
        return;
    float l = std::sqrt(d2);
    float u[3] = {d[0] / l, d[1] / l, d[2] / l};
    for (int k = 0; k < 3; k++)
        p[k] = a[k] + R * u[k];
    float w[3];
    bm::point_velocity(body, a, w);
    float uv = bm::dot(u, v), uw = bm::dot(u, w);
    // Only the velocity along the line from a is replaced, by that of the body at a; the sideways
    // swing is kept.
    for (int k = 0; k < 3; k++)
        v[k] += u[k] * (uw - uv);
}

// n must have unit length, since r is used as a distance: at r = -0.5 the point moves half a foot
// along n, onto the plane.
void rider_limb_keep_above(dBodyID body, const float c[3], const float n[3], float p[3], float v[3])
{
    float d[3];
    bm::sub(d, p, c);
    float r = bm::dot(n, d);
    if (!(r < 0))
        return;
    for (int k = 0; k < 3; k++)
        p[k] -= n[k] * r;
    float w[3];
    // Taken after the move, so that the point gets the speed the body has at the new place.
    bm::point_velocity(body, p, w);
    float nv = bm::dot(n, v), nw = bm::dot(n, w);
    for (int k = 0; k < 3; k++)
        v[k] += n[k] * (nw - nv);
}

void rider_update_limbs(Rider *rider)
{
    rider->foot_down = rider->foot_down - 4 * H > 0 ? rider->foot_down - 4 * H : 0;
    // The feet travel by their own velocity only during a crash.
    if (rider->crash_timer > 0)
        for (int k = 0; k < 3; k++) {
            rider->left_foot[k] += rider->left_foot_vel[k] * H;
            rider->right_foot[k] += rider->right_foot_vel[k] * H;
        }
    const BikeInfo &b = rider->info;
    dBodyID torso = rider->body[RIDER_BODY_TORSO];
    float hl[3], hr[3], n[3], below[3];
    bm::world_point(torso, b.hip_left, hl);
    bm::world_point(torso, b.hip_right, hr);
    // Flipped to point down the torso, so that keeping a foot above the plane means keeping it at
    // least a foot below the hips and out of the body.
    bm::axis(torso, 1, n);
    for (float &c : n)
        c = -c;
    // Both feet use the plane one foot below the hips, across the torso.
    for (int k = 0; k < 3; k++)
        below[k] = hl[k] + n[k];
    // The fully stretched leg is the farthest a foot may be from its hip.
    float leg = b.thigh + b.shin;
    update_foot(torso, hl, below, n, leg, rider->left_foot, rider->left_foot_vel);
    update_foot(torso, hr, below, n, leg, rider->right_foot, rider->right_foot_vel);
}
