// The build pose, moving and rotating the whole bike, enabling and velocity keeping.
#include "sim/bike.h"

#include <cmath>
#include <cstring>

// Build-pose position of each body, in Rider.body order.
static const float *build_position(const BikeInfo &b, int i)
{
    switch (i) {
    case RIDER_BODY_FRAME:
        return b.frame_pos;
    case RIDER_BODY_FRONT_WHEEL:
        return b.front_wheel.pos;
    case RIDER_BODY_REAR_WHEEL:
        return b.rear_wheel.pos;
    case RIDER_BODY_FORK_UPPER:
        return b.fork_top;
    case RIDER_BODY_FORK_LOWER:
        return b.fork_bottom;
    case RIDER_BODY_SWINGARM:
        return b.swingarm_pos;
    default:
        return b.torso_pos;
    }
}

// Puts a body upright at p with no motion. Forces and torques already gathered are cleared too, or
// the next step would kick the freshly placed body.
static void place_at_rest(dBodyID body, const float p[3])
{
    // Three rows of four; the fourth value in each row is ODE's padding.
    static const dMatrix3 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    dBodySetPosition(body, p[0], p[1], p[2]);
    dBodySetRotation(body, identity);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
}

// Stands the bodies where the bike's data puts them, all unrotated. The loop leaves out the last
// index, so the torso, placed separately, has to be the last body in the enum.
void bike_place_build_pose(Rider *rider)
{
    place_at_rest(rider->body[RIDER_BODY_TORSO], rider->info.torso_pos);
    for (int i = 0; i < RIDER_BODY_COUNT - 1; i++)
        place_at_rest(rider->body[i], build_position(rider->info, i));
}

static void zero_feedback(dJointFeedback *f)
{
    for (int k = 0; k < 4; k++)
        f->f1[k] = f->t1[k] = f->f2[k] = f->t2[k] = 0;
}

// Puts the torso back on its seat point and rebuilds the rider joint around it. It works from the
// frame's current position and rotation, so it is not tied to the build pose. The torso must be
// moved before the joint is attached and anchored, because ODE stores the anchor relative to where
// both bodies are then.
void bike_seat_rider(Rider *rider)
{
    const BikeInfo &b = rider->info;
    dBodyID frame = rider->body[RIDER_BODY_FRAME], torso = rider->body[RIDER_BODY_TORSO];
    dVector3 p;
    dBodyGetRelPointPos(frame, (double)b.torso_pos[0] - b.frame_pos[0], (double)b.torso_pos[1] - b.frame_pos[1],
                        (double)b.torso_pos[2] - b.frame_pos[2], p);
    dBodySetPosition(torso, p[0], p[1], p[2]);
    dBodySetRotation(torso, dBodyGetRotation(frame));

    dJointID j = rider->joint[RIDER_JOINT_RIDER];
    dJointAttach(j, torso, frame);
    // 50 ft ahead of the bike, so that turning about axis 2 slides the torso almost
    // straight along the seat.
    dVector3 anchor, axis1, axis2;
    // Frame-local offsets, hence the subtraction of frame_pos. In the build pose the anchor lies
    // at x 0, torso height and z -50, as forward is -z.
    dBodyGetRelPointPos(frame, -(double)b.frame_pos[0], (double)b.torso_pos[1] - b.frame_pos[1],
                        -50.0 - b.frame_pos[2], anchor);
    dBodyVectorToWorld(frame, 0, 1, 1, axis1);
    dBodyVectorToWorld(frame, 1, 0, 0, axis2);
    dJointSetHinge2Anchor(j, anchor[0], anchor[1], anchor[2]);
    dJointSetHinge2Axes(j, axis1, axis2);
    // Equal stops lock the turn about axis 1, leaving axis 2 free.
    dJointSetHinge2Param(j, dParamLoStop, 0);
    dJointSetHinge2Param(j, dParamHiStop, 0);
    zero_feedback(&rider->joint_feedback[RIDER_JOINT_RIDER]);
}

// Returns the rider to the start of a ride: pose, controls, engine, robot and race state.
// Settings, resources and the bike's data are kept, so it can be called again without a new
// bike_create.
void bike_reset(Rider *rider)
{
    bike_place_build_pose(rider);

    rider->gates_passed = 0;
    rider->gear = 0;
    rider->shift_request = 0;
    // Emptying the arrays by count keeps their memory for the next ride.
    rider->gate_times.count = 0;
    rider->path_samples[0].count = 0;
    rider->path_samples[1].count = 0;
    rider->robot_path.count = 0;
    rider->throttle = rider->clutch = rider->front_brake = rider->rear_brake = 0;
    rider->steer = rider->sit = rider->foot_down = rider->back_up = rider->lean = 0;
    rider->clutch_phase = 0;
    rider->engine_speed = 0;
    rider->robot_segment = 0;
    rider->robot_path_index = 0;
    rider->robot_reach_tick = 0;
    rider->robot_mode = 0;
    rider->robot_personality = 0;
    rider->robot_work = 0;
    rider->robot_throttle = 0;
    rider->robot_throttle_cut_tick = -1000000;
    rider->robot_pinned_tick = -1;
    std::memset(rider->segment_line_ids, 0, sizeof rider->segment_line_ids);
    rider->bump_timer = 0;
    rider->cancelled_recordings = 0;
    rider->finished = 0;
    rider->ground_state = 0;
    rider->crash_timer = 0;
    rider->last_rider_contact_tick = -1;
    rider->landing_factor = 1.0f;
    // A teleport must not read as an impact.
    std::memset(rider->torso_vel_ring, 0, sizeof rider->torso_vel_ring);

    // Needs the frame already in its build pose, as the seat is worked out from it.
    bike_seat_rider(rider);

    // Taken after seating, so the torso's entry is its seated position.
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        const dReal *p = dBodyGetPosition(rider->body[i]);
        for (int k = 0; k < 3; k++)
            rider->reset_pos[i][k] = (float)p[k];
    }
    // ODE refreshes these during its step. Old forces left here would be read by
    // bike_cancel_joint_force as if they belonged to the new pose.
    for (int i = 0; i < RIDER_JOINT_COUNT; i++)
        zero_feedback(&rider->joint_feedback[i]);
}

// Shifts all bodies by the same amount, so the joints stay satisfied and velocities are untouched.
// A non-finite offset moves nothing.
void bike_translate(Rider *rider, float dx, float dy, float dz)
{
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(dz))
        return;
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        const dReal *p = dBodyGetPosition(rider->body[i]);
        dBodySetPosition(rider->body[i], p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

// Turns the bike about the world origin, not about itself, so it belongs before bike_translate.
// Each body's rotation is replaced and not combined, which is right only for an unrotated bike
// such as bike_reset leaves; steering or suspension angles would be lost. Turning 90 degrees about
// y takes a body at (0, 1, -2) to (-2, 1, 0).
void bike_rotate(Rider *rider, float ax, float ay, float az, float angle)
{
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(az) || !std::isfinite(angle))
        return;
    dMatrix3 r;
    dRFromAxisAndAngle(r, ax, ay, az, angle);
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        const dReal *p = dBodyGetPosition(rider->body[i]);
        dVector3 q;
        dMultiply0_331(q, r, p);
        dBodySetRotation(rider->body[i], r);
        dBodySetPosition(rider->body[i], q[0], q[1], q[2]);
    }
}

// All bodies go to sleep together, as ODE wakes a disabled body that is joined to an enabled one.
void bike_disable(Rider *rider)
{
    for (dBodyID b : rider->body)
        dBodyDisable(b);
}

void bike_enable(Rider *rider)
{
    for (dBodyID b : rider->body)
        dBodyEnable(b);
}

// Keeps world-space velocities for bike_restore_velocities. Positions are not saved, and a second
// save overwrites the first.
void bike_save_velocities(Rider *rider)
{
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        const dReal *v = dBodyGetLinearVel(rider->body[i]);
        const dReal *w = dBodyGetAngularVel(rider->body[i]);
        for (int k = 0; k < 3; k++) {
            rider->saved_linear_vel[i][k] = (float)v[k];
            rider->saved_angular_vel[i][k] = (float)w[k];
        }
    }
}

void bike_restore_velocities(Rider *rider)
{
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        const float *v = rider->saved_linear_vel[i];
        const float *w = rider->saved_angular_vel[i];
        dBodySetLinearVel(rider->body[i], v[0], v[1], v[2]);
        dBodySetAngularVel(rider->body[i], w[0], w[1], w[2]);
    }
}
