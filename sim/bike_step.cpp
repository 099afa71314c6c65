// The per-step control law of one bike and rider, in its order.
#include "sim/bike_step.h"

#include "sim/bike.h"
#include "sim/body_math.h"
#include "sim/contacts.h"
#include "sim/drivetrain.h"
#include "sim/rider_crash.h"
#include "terrain/race_clock.h"

namespace {

constexpr float H = (float)SIM_STEP;
constexpr float PI = bm::PI;

bool touches(const Wheel &w) { return w.depth > 0; }

// The frame motor, for an axis that is finite.
void frame_motor(const Rider *r, const float axis[3], float velocity, float fmax)
{
    if (bm::finite3(axis))
        bike_frame_motor(r, axis, velocity, fmax);
}

// Soft contact joint pushing the torso (first) against the frame (second) along n.
void seat_joint(const Rider *r, const float at[3], const float axis[3], float error, float k, float c)
{
    float n[3];
    // A contact depth cannot be negative, so a negative error turns the normal round and its size
    // becomes the depth. A positive error pushes the torso along the axis, a negative one against
    // it.
    float sign = error < 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 3; i++)
        n[i] = sign * axis[i];
    contact_add_joint(bike_get_contact_group(), r->body[RIDER_BODY_TORSO], r->body[RIDER_BODY_FRAME],
                      dContactSoftERP | dContactSoftCFM, 0, 0, k, c, at, n, std::fabs(error), nullptr);
}

// Moves the timer one step towards 0 from either side. Values within 1 of zero snap to 0, so it
// cannot swing past: 2.5 goes to 1.5, 0.5, 0.
void step_bump_timer(Rider *r)
{
    float t = r->bump_timer;
    if (!(t > 1 || t < -1))
        r->bump_timer = 0;  // NaN too
    else
        r->bump_timer = t > 0 ? t - 1 : t + 1;
}

// Walks the bike backwards in pulses. The sway s runs between 0 and 1 and scales both the pull
// along the frame's z axis, which points backwards, and the turn, so the bike pauses as s returns
// to 0. The sit value set here lasts for this step, as bike_step puts the rider's own back.
void back_up_hold(Rider *r, int32_t start_tick)
{
    dBodyID frame = r->body[RIDER_BODY_FRAME];
    float s = bike_back_up_sway(race_tick, start_tick);
    r->sit = r->crash_timer > 0 ? 0.0f : 1.0f;
    float z[3];
    bm::axis(frame, 2, z);
    const float target[3] = {4 * s * z[0], 4 * s * z[1], 4 * s * z[2]};
    bike_pull_to_velocity(frame, 2000, target);
    const float up[3] = {0, 1, 0};
    // Full steer at s 1 asks for a turn rate of PI / 4 about world up.
    frame_motor(r, up, -r->steer * s * PI / 4, 2000);
}

// Seats the rider and holds the bike as it comes to rest. Nothing happens above the speed limit L,
// or when the rider is driving off: throttle and clutch both nonzero, speed at least 5 and lean
// within 11.25 degrees.
void dab_stopped_hold(Rider *r, float speed, float lean)
{
    float L = r->max_dab_speed;
    if (r->bump_timer <= -512 && L < 75)
        L = 75;
    // Written as a negation so that a NaN speed leaves too.
    if (!(speed <= L))
        return;
    if (r->throttle != 0 && r->clutch != 0 && speed >= 5 && std::fabs(lean) <= PI / 16)
        return;
    // Rises from 0 at L to 1 at standstill. With L 20 and speed 5 it is 0.75, and the rider sits
    // at least that far.
    float slow = bm::clamp(L > 0 ? 1 - speed / L : 0, 0, 1);
    r->sit = r->crash_timer > 0 ? 0.0f : bm::clamp(r->sit > slow ? r->sit : slow, 0, 1);
    // Both wheels must be down, or the pull to zero velocity would hang the bike in the air.
    if (speed < 5 && (r->throttle == 0 || r->clutch == 0) && touches(r->front_wheel) && touches(r->rear_wheel)) {
        r->front_brake = r->rear_brake = 1;
        const float rest[3] = {0, 0, 0};
        bike_pull_to_velocity(r->body[RIDER_BODY_FRAME], 1000, rest);
    }
}

// Holds the torso with two soft contacts that are made anew each step, one along the frame's z
// axis and one along its y axis. Offsets are measured from the seat point S to the torso P, so a
// positive e means the torso is too far forward.
void seat(Rider *r)
{
    const BikeInfo &b = r->info;
    dBodyID frame = r->body[RIDER_BODY_FRAME], torso = r->body[RIDER_BODY_TORSO];
    float local[3], S[3], P[3], d[3], y[3], z[3];
    bm::sub(local, b.torso_pos, b.frame_pos);
    bm::world_point(frame, local, S);
    bm::position(torso, P);
    bm::sub(d, S, P);
    bm::axis(frame, 1, y);
    bm::axis(frame, 2, z);
    float v = bm::dot(d, y);  // how far the torso is below the seat point

    // The wanted fore and aft offset. With v 0.5, sit 1 and lean 0.25 it is 0.25; the clamp keeps
    // it inside the range where the normal spring works.
    float F = bm::clamp(v * (0.5f + 0.5f * r->sit) - r->lean, -0.75f, 0.75f);
    float e = bm::dot(d, z);
    float error = e - F;
    float k, c;
    // More than 0.75 from the seat point, a stiff spring and damper take over and act as the end
    // of the rider's reach.
    if (e < -0.75f || e > 0.75f)
        k = c = 2500;
    else {
        k = 600 * r->rider_fspring + 100 * std::fabs(error);
        // No damping here, as the suspension settings of the rider joint supply it.
        c = 0;
    }
    if (k > 0)
        seat_joint(r, P, z, error, k, c);

    // Settles where the error is 0: v 0.375 for a seated rider, v -0.125 for a standing one.
    error = v + 0.125f - 0.5f * r->sit;  // a seated rider is half a foot lower
    if (v > 0.5f || v < -0.75f)
        k = c = 2500;
    else {
        k = 400 * r->rider_vspring;
        c = 100 * r->rider_vdamping;
    }
    if (k + c > 0)
        seat_joint(r, P, y, error, k, c);
}

void suspension(Rider *r)
{
    dJointID rj = r->joint[RIDER_JOINT_RIDER];
    // With ERP 0 the joint has no spring, and CFM is one over the damping rate. An rider_fdamping
    // of 1 gives 1 / 35.
    dJointSetHinge2Param(rj, dParamSuspensionERP, 0);
    dJointSetHinge2Param(rj, dParamSuspensionCFM, 1.0 / (30.0 * r->rider_fdamping + 5.0));

    dJointID fork = r->joint[RIDER_JOINT_FORK];
    float force = bike_fork_force(r, (float)dJointGetSliderPosition(fork), (float)dJointGetSliderPositionRate(fork));
    // The slider motor serves as a force source. Its target speed is out of reach, so it spends
    // all of FMax in the direction of the sign: a force of -300 becomes speed -1000 with FMax 300.
    // The swingarm works the same way with torque.
    dJointSetSliderParam(fork, dParamVel, force >= 0 ? 1000 : -1000);
    dJointSetSliderParam(fork, dParamFMax, std::fabs(force));

    dJointID arm = r->joint[RIDER_JOINT_SWINGARM];
    float torque = bike_shock_torque(r, (float)dJointGetHingeAngle(arm), (float)dJointGetHingeAngleRate(arm));
    dJointSetHingeParam(arm, dParamVel, torque >= 0 ? 1000 : -1000);
    dJointSetHingeParam(arm, dParamFMax, std::fabs(torque));
}

// Rolls the frame straight to a lean set by the steer input, up to 45 degrees, and lets a servo
// turn the bars. Roll damping from 40 to 80 moves K from 0 to 1, which lowers the top roll rate
// from 1.5 to 1.
void arcade_steering(Rider *r, float lean)
{
    dBodyID frame = r->body[RIDER_BODY_FRAME];
    float K = bm::clamp((r->roll_damping - 40) * 0.025f, 0, 1);
    float N = -r->steer * PI / 4;
    float delta = lean - N;
    float z[3];
    bm::axis(frame, 2, z);
    // Beyond 1/16 radian the roll rate is constant; inside it falls off evenly, so the bike does
    // not swing about the wanted lean.
    float mag = std::fabs(delta) < 1.0f / 16 ? std::fabs(delta) : 1.0f / 16;
    float sign = delta > 0 ? 1.0f : (delta < 0 ? -1.0f : 0.0f);
    frame_motor(r, z, -sign * (1.5f - 0.5f * K) * 16 * mag, 1000);
    bike_add_steer_torque(r, bike_steer_servo(r, bike_front_slip_angle(r) - 0.5f * r->steer) * r->steer_strength);
    // A drag 20 ft behind the bike keeps it running straight.
    dVector3 v;
    dBodyGetRelPointVel(frame, 0, 0, 20, v);
    dBodyAddForceAtRelPos(frame, -0.25 * v[0], -0.25 * v[1], -0.25 * v[2], 0, 0, 20);
}

// Balances the bike through the bars alone. G gathers leveling and roll damping, Td the rider's
// wish, and their clamped sum becomes the steering torque. The balance part needs the front wheel
// on the ground and rolling forward.
void assisted_steering(Rider *r, float speed, float lean)
{
    dBodyID frame = r->body[RIDER_BODY_FRAME];
    dJointID steer = r->joint[RIDER_JOINT_STEERING];
    float Td = r->steer_strength * r->steer * r->direct_steering;
    float G;
    const dReal *wv = dBodyGetAngularVel(frame);
    dVector3 wl;
    dBodyVectorFromWorld(frame, wv[0], wv[1], wv[2], wl);
    float wz = (float)wl[2];
    if (touches(r->front_wheel) && dJointGetHingeAngleRate(r->joint[RIDER_JOINT_FRONT_AXLE]) > PI / 4) {
        float R = wz * r->roll_damping * r->landing_factor;
        if (r->landing_factor > 1) {
            if (r->land_damping_falloff == 0)
                r->landing_factor = 1;
            else {
                // Fades the extra landing damping evenly to 1. A factor of 3 with a falloff of 0.5
                // loses 4 * H per step and is gone after 0.5 units of time.
                float f = r->landing_factor - (r->land_damping_factor - 1) * H / r->land_damping_falloff;
                r->landing_factor = f > 1 ? f : 1;
            }
        }
        G = lean * r->leveling;
        if (speed < r->slow_damping_speed) {
            // Weakens both terms at low speed. With a factor of 0.5 and half the limit speed, f is
            // 0.75.
            float p = bm::clamp(speed / r->slow_damping_speed, 0, 1);
            float f = r->slow_damping_factor + p * (1 - r->slow_damping_factor);
            R *= f;
            G *= f;
        }
        // Only a roll that deepens the lean is damped harder. With limit 0.5, factor 2 and lean
        // 0.75 the damping grows by 1.5.
        if (((wz > 0 && lean > 0) || (wz < 0 && lean < 0)) && std::fabs(lean) > r->roll_limit_angle)
            R *= (std::fabs(lean) - r->roll_limit_angle) * r->roll_limit_factor + 1;
        G += R;
        if (r->direct_steering < 1) {
            float m = rider_lean_limit(r, speed, 4);
            // The roll rate wanted to reach the lean the steer input asks for. Coming back towards
            // upright may be 2.5 times as fast as leaning further.
            float Q = (-r->steer * m - lean) * 2.5f;
            bool back = (lean >= 0 && Q < 0) || (lean < 0 && Q >= 0);
            float qmax = back ? 25 * PI / 8 : 5 * PI / 4;
            Q = bm::clamp(Q, -qmax, qmax);
            // Rate errors within 0.125 give no torque, which keeps the bars calm; full torque is
            // reached at 0.375.
            float e = bm::clamp(Q - wz, -0.125f, 0.125f);
            float l = bm::clamp(4 * (wz - Q + e), -1, 1);
            // With direct_steering 0 the servo has the bars to itself; values near 1 leave mostly
            // the steer input.
            Td = l * r->steer_strength + (Td - l * r->steer_strength) * r->direct_steering;
        }
    } else {
        // In the air or hardly turning: the bars centre themselves, and the next
        // landing starts with the full landing damping.
        r->landing_factor = r->land_damping_factor;
        G = (float)dJointGetHingeAngle(steer) * -50;
        if (!(r->options & RIDER_OPT_AIR_STEER))
            Td = 0;
    }
    G = bike_bump_fade(G, r->bump_timer);
    float torque = bm::clamp(1.5f * (G + Td), -r->max_steer_force, r->max_steer_force);
    bike_add_steer_torque(r, torque);
}

// Spin about the axle is free; the rest of the front wheel's rotation is damped.
void wobble_damping(Rider *r)
{
    dBodyID wheel = r->body[RIDER_BODY_FRONT_WHEEL], frame = r->body[RIDER_BODY_FRAME];
    const dReal *w = dBodyGetAngularVel(wheel);
    float om[3] = {(float)w[0], (float)w[1], (float)w[2]}, a[3];
    bm::axis(wheel, 0, a);
    float along = bm::dot(om, a);
    float t[3];
    // What remains of the spin after the part along the axle is removed, negated and scaled.
    for (int k = 0; k < 3; k++)
        t[k] = r->steer_damping * (a[k] * along - om[k]);
    if (!bm::finite3(t))
        return;
    dBodyAddTorque(wheel, t[0], t[1], t[2]);
    // The frame takes the opposite torque, so the pair adds no turn to the bike as a whole.
    dBodyAddTorque(frame, -t[0], -t[1], -t[2]);
}

}  // namespace

// A smooth pulse over 128 ticks: 0 at tick 0, about 1 at 64 and 0 again at 127, so neighbouring
// pulses join without a jump.
float bike_back_up_sway(int32_t tick, int32_t start_tick)
{
    uint32_t t = (uint32_t)tick;
    float s = (1.0f - std::cos((float)(t & 127) * 2 * PI / 127)) * 0.5f;
    // The next multiple of 128 after the start, so a pulse is not cut in: start 300 gives 384. The
    // sum is 64-bit and cannot overflow.
    int64_t cleared = ((int64_t)start_tick + 128) & ~(int64_t)127;
    // Before the start the bike is walked only in the first 128 of every 512 ticks.
    if ((int64_t)tick < cleared && (t & 0x180))
        s = 0;
    return s;
}

// Force along the fork, positive when it extends. p is the slider position, so compression x is -p
// held within the travel.
float bike_fork_force(const Rider *r, float p, float rate)
{
    float T = r->info.fork_travel;
    float x = bm::clamp(-p, 0, T);
    float damping = rate >= 0 ? rate * r->fork_rebound : rate * r->fork_compression;
    float air = T + r->fork_oil_level;
    float gap = air - x;
    // Grows steeply as the gap closes. With air 1.25 and x 0.25 the ratio less one is 0.25. A
    // closed gap gives 0 and not a division by zero.
    float air_spring = gap > 0 ? 82.46169f * (air / gap - 1) : 0;
    float force = (r->fork_preload - p) * r->fork_spring_rate - damping + air_spring;
    // Fades the force over the last 1/32 of travel before full extension, so it does not press on
    // the stop.
    force *= bm::clamp(T > 0 ? x / (T / 32) : 0, 0, 1);
    return std::isfinite(force) ? force : 0;
}

float bike_shock_torque(const Rider *r, float a, float w)
{
    const BikeInfo &b = r->info;
    float A = b.swingarm_travel;
    if (!(A > 0))
        return 0;
    float u = -a / A;
    // Leverage changes linearly with the compression u, and stroke is its integral from 0 to u.
    float q = (b.linkage_end - b.linkage_start) * u / A;
    float leverage = b.linkage_start + q;
    float stroke = b.linkage_start * u + u * q / 2;
    float damping = w >= 0 ? -w * r->shock_rebound : -w * r->shock_compression;
    // Leverage counts once for the spring and twice for damping, where it turns both arm speed
    // into shock speed and shock force into torque.
    float torque = (leverage * (stroke + r->shock_preload) * r->shock_spring_rate + leverage * leverage * damping) *
                   bm::clamp(a / (A * -1.0f / 32), 0, 1);
    return std::isfinite(torque) ? torque : 0;
}

// Above 192 the balance torque is reversed, by half at 224 and fully from 256. Below that it is
// capped, at 100 for 96. Both sides meet at 0 at 192, and a bump of 0 or less changes nothing.
float bike_bump_fade(float G, float bump)
{
    if (bump > 192)
        return -bm::clamp((bump - 192) / 64, 0, 1) * G;
    if (bump > 0) {
        float lim = 200 * bm::clamp((192 - bump) / 192, 0, 1);
        return bm::clamp(G, -lim, lim);
    }
    return G;
}

// Adds up the forces and moments that the joints put on the bike and applies the opposite to the
// frame. Joints inside the bike should cancel out, so what remains is solver error. The figures
// come from the last ODE step, hence the wait for race_tick above 1.
void bike_cancel_joint_force(Rider *r)
{
    if (!(race_tick > 1) || r->crash_timer >= 1)
        return;
    float P[3];
    bm::position(r->body[RIDER_BODY_FRAME], P);
    double F[3] = {0, 0, 0}, M[3] = {0, 0, 0};
    for (int i = 0; i < RIDER_JOINT_COUNT; i++) {
        dJointID j = r->joint[i];
        // One absent joint or body ends the whole correction, as a partial sum would push the
        // bike.
        if (!j)
            return;
        dBodyID b1 = dJointGetBody(j, 0), b2 = dJointGetBody(j, 1);
        if (!b1 || !b2)
            return;
        const dJointFeedback &fb = r->joint_feedback[i];
        float p1[3], p2[3], f1[3], f2[3], d1[3], d2[3], m1[3], m2[3];
        bm::position(b1, p1);
        bm::position(b2, p2);
        for (int k = 0; k < 3; k++) {
            f1[k] = (float)fb.f1[k];
            f2[k] = (float)fb.f2[k];
        }
        bm::sub(d1, p1, P);
        bm::sub(d2, p2, P);
        // Feedback torques are about each body's own centre; the lever arm moves them to the
        // frame's position before summing.
        bm::cross(m1, d1, f1);
        bm::cross(m2, d2, f2);
        for (int k = 0; k < 3; k++) {
            F[k] += (double)f1[k] + f2[k];
            M[k] += fb.t1[k] + fb.t2[k] + (double)m1[k] + m2[k];
        }
    }
    if (!std::isfinite(F[0] + F[1] + F[2] + M[0] + M[1] + M[2]))
        return;
    dBodyID frame = r->body[RIDER_BODY_FRAME];
    dBodyAddForce(frame, -F[0], -F[1], -F[2]);
    dBodyAddTorque(frame, -M[0], -M[1], -M[2]);
}

// Runs before the physics step: it sets motors and gathers forces that ODE then applies. The crash
// check comes first because the holds and steering look at crash_timer. A rider that is not
// simulated just has its gathered forces cleared, and no timer moves.
void bike_step(Rider *r, int simulated)
{
    if (!simulated) {
        for (dBodyID b : r->body) {
            dBodySetForce(b, 0, 0, 0);
            dBodySetTorque(b, 0, 0, 0);
        }
        return;
    }
    step_bump_timer(r);

    rider_check_crash(r);
    if (r->crash_timer > 0)
        rider_crash_step(r);

    // The holds below change these for their own use. They are put back before the limbs are
    // updated, so the overrides do not become the rider's input.
    float sit = r->sit, front_brake = r->front_brake, rear_brake = r->rear_brake;
    dBodyID frame = r->body[RIDER_BODY_FRAME];
    float speed = std::sqrt(bm::speed2(frame));
    float lean = bike_lean_angle(frame);

    if (r->back_up > 0 && speed < STANDSTILL_SPEED)
        back_up_hold(r, rider_hooks.race_start_tick ? rider_hooks.race_start_tick() : 0);
    else if (r->options & RIDER_OPT_DAB_STOPPED)
        dab_stopped_hold(r, speed, lean);

    seat(r);
    suspension(r);
    // Arcade steering goes on during a crash, while the assisted kind lets go of the bars.
    if (r->options & RIDER_OPT_ARCADE)
        arcade_steering(r, lean);
    else if (r->crash_timer <= 0)
        assisted_steering(r, speed, lean);
    bike_drivetrain_step(r);
    wobble_damping(r);
    bike_cancel_joint_force(r);
    rider_dab_assist(r);

    r->sit = sit;
    r->front_brake = front_brake;
    r->rear_brake = rear_brake;
    rider_update_limbs(r);

    // The last four torso velocities, one slot per tick modulo 4.
    float v[3];
    bm::linear_velocity(r->body[RIDER_BODY_TORSO], v);
    for (int k = 0; k < 3; k++)
        r->torso_vel_ring[race_tick & 3][k] = v[k];
}
