// Packing a live rider, rebuilding a rider's seven bodies from a packed state, dead
// reckoning and the uncompressed snapshots.
#include <cmath>

#include "sim/packed_state.h"
#include "sim/rider.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"

// Moves a rider's pose between the physics bodies and its packed or plain float form. Packing
// reads the frame, the torso and the joint angles; unpacking rebuilds the seven bodies outward
// from the frame, each part placed on one already set, then derives velocities from the change of
// pose. Unpacking also leaves the new positions in reset_pos, and extrapolation shifts the bodies
// from there, so it needs an unpacked state first. Snapshots skip the quantising and store each
// body's position and rotation directly. The hooks are optional and are tested before each call.
BikeStateHooks bikestate_hooks;

namespace {

// Ranges for encoding and decoding. They come from the loaded terrain and this rider's bike, so a
// state decodes to the same place only where both match those it was packed with. Without terrain
// the extent is 0 and the frame position packs to code 0.
BikeStateScale scale_of(const Rider *r)
{
    BikeStateScale s;
    s.extent = terrain ? terrain->extent : 0.0f;
    s.min_height = terrain ? terrain->min_height : 0.0f;
    s.swingarm_travel = r->info.swingarm_travel;
    s.fork_travel = r->info.fork_travel;
    return s;
}

void sub3(double out[3], const float a[3], const float b[3])
{
    for (int k = 0; k < 3; k++)
        out[k] = (double)a[k] - (double)b[k];
}

// World point of a body point given relative to the build pose.
void body_point(dVector3 out, dBodyID b, const double p[3])
{
    dBodyGetRelPointPos(b, p[0], p[1], p[2], out);
}

void quat_of(dQuaternion out, dBodyID b)
{
    // ODE returns a pointer to the body's live rotation, so a copy is needed wherever the body is
    // turned afterwards.
    const dReal *q = dBodyGetQuaternion(b);
    for (int k = 0; k < 4; k++)
        out[k] = q[k];
}

// Orientation of base turned by angle about axis (base body coordinates).
void set_turned(dBodyID b, const dQuaternion base, double ax, double ay, double az, double angle)
{
    dQuaternion turn, q;
    dQFromAxisAndAngle(turn, ax, ay, az, angle);
    dQMultiply0(q, base, turn);
    dBodySetQuaternion(b, q);
}

// The drawn feet, or the pegs when the drawing has not installed its hook.
void feet_at_crash(Rider *r)
{
    if (bikestate_hooks.foot_points) {
        bikestate_hooks.foot_points(r, r->left_foot, nullptr, r->right_foot, nullptr);
    } else {
        dVector3 p;
        dBodyID frame = r->body[RIDER_BODY_FRAME];
        dBodyGetRelPointPos(frame, r->info.peg_left[0], r->info.peg_left[1], r->info.peg_left[2], p);
        for (int k = 0; k < 3; k++)
            r->left_foot[k] = (float)p[k];
        dBodyGetRelPointPos(frame, r->info.peg_right[0], r->info.peg_right[1], r->info.peg_right[2], p);
        for (int k = 0; k < 3; k++)
            r->right_foot[k] = (float)p[k];
    }
    // The feet are world points by now, and their velocities are those of the torso at these
    // points. During an unpack the torso already has its new pose but still its earlier velocity,
    // since the new velocities are set last.
    dBodyID torso = r->body[RIDER_BODY_TORSO];
    dVector3 v;
    dBodyGetPointVel(torso, r->left_foot[0], r->left_foot[1], r->left_foot[2], v);
    for (int k = 0; k < 3; k++)
        r->left_foot_vel[k] = (float)v[k];
    dBodyGetPointVel(torso, r->right_foot[0], r->right_foot[1], r->right_foot[2], v);
    for (int k = 0; k < 3; k++)
        r->right_foot_vel[k] = (float)v[k];
}

// Attaches the rider joint with the torso on the seat, so the joint takes the seat
// as its reference, then puts the torso back where it was.
void reseat_joint(Rider *r)
{
    dBodyID torso = r->body[RIDER_BODY_TORSO], frame = r->body[RIDER_BODY_FRAME];
    dVector3 kept_pos;
    dQuaternion kept_quat, frame_quat;
    // Copied by value, because the pointer would follow the torso when it is moved to the seat
    // below.
    const dReal *p = dBodyGetPosition(torso);
    for (int k = 0; k < 3; k++)
        kept_pos[k] = p[k];
    quat_of(kept_quat, torso);
    double seat[3];
    // The seat is the torso's offset from the frame in the build pose, carried to the world by the
    // frame's present pose.
    sub3(seat, r->info.torso_pos, r->info.frame_pos);
    dVector3 at;
    body_point(at, frame, seat);
    dBodySetPosition(torso, at[0], at[1], at[2]);
    quat_of(frame_quat, frame);
    dBodySetQuaternion(torso, frame_quat);
    dJointAttach(r->joint[RIDER_JOINT_RIDER], torso, frame);
    // Forces of the crash must not read as the seat's.
    r->joint_feedback[RIDER_JOINT_RIDER] = dJointFeedback{};
    dBodySetPosition(torso, kept_pos[0], kept_pos[1], kept_pos[2]);
    dBodySetQuaternion(torso, kept_quat);
}

}  // namespace

void bikestate_pack(const Rider *r, uint8_t out[BIKESTATE_SIZE])
{
    BikeStateValues v{};
    const dReal *fp = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    const dReal *fq = dBodyGetQuaternion(r->body[RIDER_BODY_FRAME]);
    const dReal *tp = dBodyGetPosition(r->body[RIDER_BODY_TORSO]);
    const dReal *tq = dBodyGetQuaternion(r->body[RIDER_BODY_TORSO]);
    float frame[3], torso[3];
    for (int k = 0; k < 3; k++) {
        frame[k] = (float)fp[k];
        torso[k] = (float)tp[k];
        v.frame_pos[k] = frame[k];
        // The offset is along world axes, not the frame's, and the encoder clamps each component
        // to -16..16. Unpacking adds it to the decoded frame position without rotating it.
        v.torso_offset[k] = torso[k] - frame[k];
    }
    for (int k = 0; k < 4; k++) {
        v.frame_quat[k] = (float)fq[k];
        v.torso_quat[k] = (float)tq[k];
    }
    v.steer_angle = (float)dJointGetHingeAngle(r->joint[RIDER_JOINT_STEERING]);
    v.swingarm_angle = (float)dJointGetHingeAngle(r->joint[RIDER_JOINT_SWINGARM]);
    v.fork_position = (float)dJointGetSliderPosition(r->joint[RIDER_JOINT_FORK]);
    v.front_wheel_angle = (float)dJointGetHingeAngle(r->joint[RIDER_JOINT_FRONT_AXLE]);
    v.rear_wheel_angle = (float)dJointGetHingeAngle(r->joint[RIDER_JOINT_REAR_AXLE]);
    v.state = bikestate_state_byte(r->crash_timer, r->gear, r->foot_down, r->throttle);
    v.engine_speed = r->engine_speed;
    BikeStateScale s = scale_of(r);
    bikestate_encode(out, &v, &s);
}

// Rebuilds the rider from packed bytes, with n the number of steps since the pose the bodies hold
// now. The order matters: old poses are saved, bodies placed from the frame outward, controls and
// crash state applied, and velocities taken last. With n at 0 or below, or before the race clock
// starts, the pose changes but the velocities stay as they were.
void bikestate_unpack(Rider *r, const uint8_t *bytes, int version, int n)
{
    BikeStateScale s = scale_of(r);
    BikeStateValues v;
    bikestate_decode(&v, bytes, version, &s);
    const BikeInfo &bi = r->info;

    dVector3 old_pos[RIDER_BODY_COUNT];
    dQuaternion old_quat[RIDER_BODY_COUNT];
    // The old poses are filled in only when this is true, so the velocity code at the end must
    // test it too.
    bool moving = race_tick > 0;
    if (moving)
        for (int j = 0; j < RIDER_BODY_COUNT; j++) {
            const dReal *p = dBodyGetPosition(r->body[j]);
            for (int k = 0; k < 3; k++)
                old_pos[j][k] = p[k];
            quat_of(old_quat[j], r->body[j]);
        }

    dBodyID frame = r->body[RIDER_BODY_FRAME], upper = r->body[RIDER_BODY_FORK_UPPER];
    dBodyID lower = r->body[RIDER_BODY_FORK_LOWER], swingarm = r->body[RIDER_BODY_SWINGARM];
    dBodyID torso = r->body[RIDER_BODY_TORSO];
    dBodySetPosition(frame, v.frame_pos[0], v.frame_pos[1], v.frame_pos[2]);
    dQuaternion q = {v.frame_quat[0], v.frame_quat[1], v.frame_quat[2], v.frame_quat[3]};
    dBodySetQuaternion(frame, q);
    dQuaternion frame_q;
    // Read back rather than taken from the decoded values: ODE normalises a rotation when it is
    // set, and quantised components are not exactly of unit length.
    quat_of(frame_q, frame);

    // Upper fork: turned by the steering about the steering axis.
    double rel[3], steer_axis[3];
    dVector3 at;
    sub3(rel, bi.fork_top, bi.frame_pos);
    body_point(at, frame, rel);
    dBodySetPosition(upper, at[0], at[1], at[2]);
    sub3(steer_axis, bi.fork_top, bi.fork_bottom);
    set_turned(upper, frame_q, steer_axis[0], steer_axis[1], steer_axis[2], v.steer_angle);

    // Swingarm: turned about the pivot.
    dMatrix3 Rs;
    dRFromAxisAndAngle(Rs, 1, 0, 0, v.swingarm_angle);
    double arm[3];
    sub3(arm, bi.swingarm_pos, bi.pivot);
    // Swings the arm about the pivot in build coordinates, then makes it relative to the frame.
    // dMatrix3 rows are four wide, hence 4 * i. An arm of (0, 0, -2) turned by -0.1 rad becomes
    // about (0, -0.2, -1.99).
    for (int i = 0; i < 3; i++)
        rel[i] = (double)bi.pivot[i] + Rs[4 * i] * arm[0] + Rs[4 * i + 1] * arm[1] + Rs[4 * i + 2] * arm[2] -
                 (double)bi.frame_pos[i];
    body_point(at, frame, rel);
    dBodySetPosition(swingarm, at[0], at[1], at[2]);
    set_turned(swingarm, frame_q, 1, 0, 0, v.swingarm_angle);

    // Lower fork: slid along the fork from the upper fork.
    double down[3];
    sub3(down, bi.fork_bottom, bi.fork_top);
    double len = std::sqrt(down[0] * down[0] + down[1] * down[1] + down[2] * down[2]);
    // Position 0 leaves the fork at its built length and negative values shorten it: with a length
    // of 3 and a position of -0.5 the lower fork sits 2.5 from the upper. A fork of zero length
    // has no direction and gets no slide.
    for (int i = 0; i < 3; i++)
        rel[i] = down[i] + (len > 0.0 ? (double)v.fork_position * down[i] / len : 0.0);
    body_point(at, upper, rel);
    dBodySetPosition(lower, at[0], at[1], at[2]);
    dQuaternion upper_q, lower_q, swingarm_q;
    quat_of(upper_q, upper);
    dBodySetQuaternion(lower, upper_q);

    // Torso.
    if (version == 4) {
        double axis[3] = {bi.seat_axis[0], bi.seat_axis[1], bi.seat_axis[2]};
        double alen = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        // Seat positions are distances along the seat axis: a fraction of 0.25 over a range of 0
        // to 2 gives 0.5. The axis is normalised below, so its own length does not matter.
        double along = bi.seat_range[0] + v.seat_fraction * (bi.seat_range[1] - bi.seat_range[0]);
        sub3(rel, bi.torso_pos, bi.frame_pos);
        if (alen > 0.0)
            for (int i = 0; i < 3; i++)
                rel[i] += along * axis[i] / alen;
        body_point(at, frame, rel);
        dBodySetPosition(torso, at[0], at[1], at[2]);
        dBodySetQuaternion(torso, frame_q);
    } else {
        dBodySetPosition(torso, (double)v.frame_pos[0] + v.torso_offset[0],
                         (double)v.frame_pos[1] + v.torso_offset[1], (double)v.frame_pos[2] + v.torso_offset[2]);
        dQuaternion tq = {v.torso_quat[0], v.torso_quat[1], v.torso_quat[2], v.torso_quat[3]};
        dBodySetQuaternion(torso, tq);
    }

    // Wheels: on their axles, turned backwards about x by the wheel angles.
    quat_of(lower_q, lower);
    sub3(rel, bi.front_wheel.pos, bi.fork_bottom);
    body_point(at, lower, rel);
    dBodySetPosition(r->body[RIDER_BODY_FRONT_WHEEL], at[0], at[1], at[2]);
    set_turned(r->body[RIDER_BODY_FRONT_WHEEL], lower_q, -1, 0, 0, v.front_wheel_angle);
    quat_of(swingarm_q, swingarm);
    sub3(rel, bi.rear_wheel.pos, bi.swingarm_pos);
    body_point(at, swingarm, rel);
    dBodySetPosition(r->body[RIDER_BODY_REAR_WHEEL], at[0], at[1], at[2]);
    set_turned(r->body[RIDER_BODY_REAR_WHEEL], swingarm_q, -1, 0, 0, v.rear_wheel_angle);

    // Controls from the state byte.
    bool foot;
    if ((v.state & 7) == BIKESTATE_CRASHED) {
        // Only the change from riding to crashed records the feet, so this test has to come before
        // crash_timer is overwritten.
        if (r->crash_timer == 0)
            feet_at_crash(r);
        // Attaching to no bodies releases the torso from the frame. The gear is left alone, as the
        // low bits that would hold it mark the crash.
        dJointAttach(r->joint[RIDER_JOINT_RIDER], 0, 0);
        r->throttle = 0.0f;
        r->crash_timer = bikestate_crash_timer_of(v.state);
        foot = true;
    } else {
        // Runs after the bodies are placed, because it seats the torso against the frame's new
        // pose and then restores the torso's unpacked pose.
        if (r->crash_timer != 0)
            reseat_joint(r);
        r->crash_timer = 0;
        r->gear = bikestate_gear_of(v.state, bi.gear_ratios);
        r->throttle = bikestate_throttle_of(v.state);
        foot = (v.state & 8) != 0;
    }
    if (bikestate_hooks.update_limbs)
        bikestate_hooks.update_limbs(r);
    if (foot) {
        // Each unpack moves the foot out by the same amount whatever n is, up to 1.
        float f = r->foot_down + (float)(8.0 * SIM_STEP);
        r->foot_down = f < 1.0f ? f : 1.0f;
    }
    r->engine_speed = v.engine_speed;

    if (n > 0 && moving) {
        double span = n * SIM_STEP;
        for (int j = 0; j < RIDER_BODY_COUNT; j++) {
            const dReal *p = dBodyGetPosition(r->body[j]);
            dBodySetLinearVel(r->body[j], (p[0] - old_pos[j][0]) / span, (p[1] - old_pos[j][1]) / span,
                              (p[2] - old_pos[j][2]) / span);
            dQuaternion now;
            quat_of(now, r->body[j]);
            float w[3];
            bikestate_angular_velocity(w, old_quat[j], now);
            // bikestate_angular_velocity assumes the two rotations are one step apart, so dividing
            // by n spreads the turn over the real span.
            dBodySetAngularVel(r->body[j], w[0] / n, w[1] / n, w[2] / n);
        }
    }
    // The starting point for bikestate_extrapolate, which must not read positions it has already
    // shifted.
    for (int j = 0; j < RIDER_BODY_COUNT; j++) {
        const dReal *p = dBodyGetPosition(r->body[j]);
        for (int k = 0; k < 3; k++)
            r->reset_pos[j][k] = (float)p[k];
    }
}

// Carries the whole rider along at the frame's velocity for n steps. Offsets start from reset_pos,
// so repeated calls with a growing n do not add up; rotations and velocities are untouched.
void bikestate_extrapolate(Rider *r, int n)
{
    dBodyID frame = r->body[RIDER_BODY_FRAME];
    const dReal *vel = dBodyGetLinearVel(frame);
    double span = n * SIM_STEP;
    float d[3] = {(float)(vel[0] * span), (float)(vel[1] * span), (float)(vel[2] * span)};
    dVector3 down;
    // The rear wheel's lowest point is taken along the frame's own down direction, at the ring
    // radius.
    dBodyVectorToWorld(frame, 0, -r->info.rear_wheel.ring_radius, 0, down);
    float P[3];
    for (int k = 0; k < 3; k++)
        P[k] = r->reset_pos[RIDER_BODY_REAR_WHEEL][k] + d[k] + (float)down[k];
    if (terrain) {
        float ground = terrain_height_at(terrain, P[0], P[2]);
        // Lifts the whole rider, not just the wheel: with ground at 10 and the point at 9.4, each
        // body rises by 0.6.
        if (ground > P[1])
            d[1] += ground - P[1];
    }
    for (int j = 0; j < RIDER_BODY_COUNT; j++)
        dBodySetPosition(r->body[j], r->reset_pos[j][0] + d[0], r->reset_pos[j][1] + d[1],
                         r->reset_pos[j][2] + d[2]);
}

// Writes 51 floats: for each of seven bodies three of position and four of rotation, scalar part
// first, then throttle and rpm.
void bike_get_snapshot(const Rider *r, float out[BIKESTATE_SNAPSHOT_FLOATS])
{
    float *o = out;
    for (int j = 0; j < RIDER_BODY_COUNT; j++) {
        const dReal *p = dBodyGetPosition(r->body[j]);
        const dReal *q = dBodyGetQuaternion(r->body[j]);
        for (int k = 0; k < 3; k++)
            *o++ = (float)p[k];
        for (int k = 0; k < 4; k++)
            *o++ = (float)q[k];
    }
    *o++ = r->throttle;
    *o = r->engine_speed * 30.0f / 3.14159265358979323846f;
}

void bike_apply_snapshot(Rider *r, const float in[BIKESTATE_SNAPSHOT_FLOATS])
{
    const float *s = in;
    for (int j = 0; j < RIDER_BODY_COUNT; j++, s += 7) {
        dBodyID b = r->body[j];
        dQuaternion q = {s[3], s[4], s[5], s[6]};
        // Velocities are the move from the present pose to the new one in a single step, so they
        // must be worked out before the body is placed. Before the race clock starts they are left
        // alone.
        if (race_tick > 0) {
            const dReal *p = dBodyGetPosition(b);
            dBodySetLinearVel(b, (s[0] - p[0]) / SIM_STEP, (s[1] - p[1]) / SIM_STEP, (s[2] - p[2]) / SIM_STEP);
            dQuaternion now;
            quat_of(now, b);
            float w[3];
            bikestate_angular_velocity(w, now, q);
            dBodySetAngularVel(b, w[0], w[1], w[2]);
        }
        dBodySetPosition(b, s[0], s[1], s[2]);
        dBodySetQuaternion(b, q);
    }
    // The loop has stepped past the bodies, so s now points at the throttle and the rpm. A crashed
    // rider keeps a closed throttle whatever the snapshot holds.
    float t = s[0];
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    r->throttle = r->crash_timer > 0 ? 0.0f : t;
    r->engine_speed = s[1] * 3.14159265358979323846f / 30.0f;
}
