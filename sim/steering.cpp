// Roll angle, velocity pull, steering torque, front slip angle and steering servo.
#include <cmath>

#include "sim/drivetrain.h"

namespace {

constexpr double HALF_PI = 1.57079632679489661923;

// A NaN fails the first comparison and gives lo.
float clampf(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

}  // namespace

// Projects the up axis on the horizontal direction square to the heading, so pitch does not count
// as roll. Upright gives 0; heading along -z and tilted 30 degrees towards +x, d is 0.5 and the
// result is -30 degrees, in radians.
float bike_lean_angle_of(const dReal *R)
{
    // Up axis = column 1, forward = minus column 2.
    double u[3] = {R[1], R[5], R[9]};
    double fx = -R[2], fz = -R[10];
    double len = std::sqrt(fx * fx + fz * fz);
    if (!(len > 1e-9))
        return 0;  // heading straight up or down: no roll to speak of
    double d = (u[0] * -fz + u[2] * fx) / len;
    // Rounding can push d just past 1, where acos would return NaN.
    d = d >= -1.0 ? (d <= 1.0 ? d : 1.0) : -1.0;
    double angle = std::acos(d) - HALF_PI;
    return std::isfinite(angle) ? (float)angle : 0.0f;
}

float bike_lean_angle(dBodyID body) { return bike_lean_angle_of(dBodyGetRotation(body)); }

int bike_pull_force(const float v[3], float strength, const float target[3], float force[3])
{
    force[0] = force[1] = force[2] = 0;
    float d[3] = {v[0] - target[0], v[1] - target[1], v[2] - target[2]};
    float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // 0.0625 is 0.25 squared; the test also keeps the division by len away from zero and rejects a
    // NaN.
    if (!(d2 >= 0.0625f) || !std::isfinite(d2) || !std::isfinite(strength))
        return 0;
    float len = std::sqrt(d2);
    float ramp = clampf((len - 0.25f) * 0.8f, 0.0f, 1.0f);
    // The vertical difference counts in len but gets no force, so the pull never lifts or presses
    // the body.
    force[0] = -strength * ramp * d[0] / len;
    force[2] = -strength * ramp * d[2] / len;
    return 1;
}

void bike_pull_to_velocity(dBodyID body, float strength, const float target[3])
{
    const dReal *lv = dBodyGetLinearVel(body);
    float v[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
    float force[3];
    if (bike_pull_force(v, strength, target, force))
        dBodyAddForce(body, force[0], force[1], force[2]);
}

// Unit vector up the fork in the bike's own coordinates; zero, with a 0 result, when both fork
// points coincide.
int bike_steer_axis(const BikeInfo *info, float a[3])
{
    float d[3];
    for (int k = 0; k < 3; k++)
        d[k] = info->fork_top[k] - info->fork_bottom[k];
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(len > 0) || !std::isfinite(len)) {
        a[0] = a[1] = a[2] = 0;
        return 0;
    }
    for (int k = 0; k < 3; k++)
        a[k] = d[k] / len;
    return 1;
}

void bike_add_steer_torque(Rider *rider, float torque)
{
    dBodyID frame = rider->body[RIDER_BODY_FRAME];
    dBodyID wheel = rider->body[RIDER_BODY_FRONT_WHEEL];
    float a[3];
    if (!frame || !wheel || !std::isfinite(torque) || !bike_steer_axis(&rider->info, a))
        return;
    dVector3 w;
    dBodyVectorToWorld(frame, a[0], a[1], a[2], w);
    // Equal and opposite torques on wheel and frame, so steering adds no net turning moment to the
    // bike as a whole.
    dBodyAddTorque(wheel, torque * w[0], torque * w[1], torque * w[2]);
    dBodyAddTorque(frame, -torque * w[0], -torque * w[1], -torque * w[2]);
}

// g is the backward speed square to the steering axis, v[0] the sideways speed. With an upright
// axis, 10 ft/s forward and 10 towards +x give -45 degrees, in radians. At 1 ft/s or less the
// direction is too uncertain and the angle is 0.
float bike_slip_angle_of(const float a[3], const float v[3])
{
    float g = v[1] * -a[2] + v[2] * a[1];
    float s = v[0] * v[0] + g * g;
    if (!(s > 1.0f) || !std::isfinite(s))
        return 0;
    return -std::atan2(v[0], -g);
}

float bike_front_slip_angle(const Rider *rider)
{
    dBodyID wheel = rider->body[RIDER_BODY_FRONT_WHEEL];
    dBodyID fork = rider->body[RIDER_BODY_FORK_UPPER];
    float a[3];
    if (!wheel || !fork || !bike_steer_axis(&rider->info, a))
        return 0;
    const dReal *lv = dBodyGetLinearVel(wheel);
    dVector3 local;
    // Taken in the fork's axes because the wheel's own turn with it as it rolls.
    dBodyVectorFromWorld(fork, lv[0], lv[1], lv[2], local);
    float v[3] = {(float)local[0], (float)local[1], (float)local[2]};
    return bike_slip_angle_of(a, v);
}

// Turns the angle error into a wanted rate, then returns half the remaining rate error, limited to
// 2/3 either way. Errors within 1/32 rad ask for no motion, and the 0.25 clamp caps the wanted
// rate at 1.75 rad/s. An error of 0.1 at rest wants 0.55 and returns about 0.275.
float bike_steer_servo_of(float target, float angle, float rate)
{
    constexpr float band = 1.0f / 32.0f;
    constexpr float dead = 1.0f / 2400.0f;
    float e = target - angle;
    if (std::isnan(e))
        return 0;
    e = clampf(e, -0.25f, 0.25f);
    float r = e > band ? 8.0f * (e - band) : (e < -band ? 8.0f * (e + band) : 0.0f);
    float d = r - rate;
    // Stays 0 for a NaN rate, which fails both comparisons below.
    float out = 0;
    if (d >= 0)
        out = d - dead >= 0 ? d - dead : 0;
    else if (d < 0)
        out = d + dead <= 0 ? d + dead : 0;
    return clampf(0.5f * out, -2.0f / 3.0f, 2.0f / 3.0f);
}

float bike_steer_servo(const Rider *rider, float target)
{
    dJointID steer = rider->joint[RIDER_JOINT_STEERING];
    if (!steer)
        return 0;
    return bike_steer_servo_of(target, (float)dJointGetHingeAngle(steer), (float)dJointGetHingeAngleRate(steer));
}
