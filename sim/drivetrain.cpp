// Engine torque, automatic shifting, clutch, engine speed and brakes.
#include "sim/drivetrain.h"

#include <cmath>

#include "terrain/race_clock.h"

namespace {

// Turns throttle, clutch, gear and brake settings into a torque on the rear wheel, its reaction on
// the frame, and brake limits for both axle motors. The step function samples joints and frame
// into a DriveSample, the compute function does the arithmetic on the Rider, and the step then
// applies the DriveResult. The clutch is a damped spring between engine and rear axle. Engine
// speed, gear and clutch phase carry over in the Rider, so each call advances them by one
// SIM_STEP.
constexpr float PI_F = 3.14159265358979f;
constexpr float TWO_PI_F = 6.28318530717959f;
constexpr float RPM_PER_RAD = 30.0f / PI_F;
constexpr float STEP = (float)SIM_STEP;

// A NaN goes to the lower bound.
float clampf(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

int touches(const Wheel *w) { return w->depth > 0; }

int sliding(const Wheel *w)
{
    const float *v = w->contact_velocity;
    // Compares squares, so the threshold is a contact speed of 2.
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 4.0f;
}

// In the result, bit 0 enables the torque cut and bit 1 the front brake release.
int stop_wheelies(const Rider *rider) { return (rider->options & RIDER_OPT_STOP_WHEELIES) >> 1; }

}  // namespace

float engine_rpm(const Rider *rider) { return rider->engine_speed * RPM_PER_RAD; }

float bike_torque_curve(const BikeInfo *info, float rpm, float throttle)
{
    // Curve points lie 500 rpm apart: 6250 rpm gives x = 12.5, halfway between points 12 and 13.
    float x = clampf(rpm * 0.002f, 0.0f, (float)(BIKE_TORQUE_POINTS - 1));
    int k = (int)std::floor(x);
    float f = x - (float)k;
    // At the top of the curve k is already the last point, so the upper neighbour must stay on it
    // to avoid reading past the array.
    int k1 = k + 1 < BIKE_TORQUE_POINTS - 1 ? k + 1 : BIKE_TORQUE_POINTS - 1;
    const float *qc = info->torque_closed;
    const float *qo = info->torque_open;
    float closed = qc[k] + f * (qc[k1] - qc[k]);
    float open = qo[k] + f * (qo[k1] - qo[k]);
    return closed + (open - closed) * clampf(throttle, 0.0f, 1.0f);
}

int bike_wheelie_cut(const Rider *rider, float pitch_rate)
{
    return (stop_wheelies(rider) & 1) && !touches(&rider->front_wheel) && touches(&rider->rear_wheel) &&
           pitch_rate > -1.0f / 32.0f;
}

float engine_torque_at(const Rider *rider, float pitch_rate)
{
    float torque = bike_torque_curve(&rider->info, engine_rpm(rider), rider->throttle);
    // Only driving torque is cut; negative torque from a closed throttle still slows the engine.
    if (torque > 0 && bike_wheelie_cut(rider, pitch_rate))
        torque = 0;
    return torque;
}

float engine_torque(const Rider *rider)
{
    float pitch_rate = 0;
    dBodyID frame = rider->body[RIDER_BODY_FRAME];
    if (frame) {
        const dReal *w = dBodyGetAngularVel(frame);
        dVector3 local;
        dBodyVectorFromWorld(frame, w[0], w[1], w[2], local);
        pitch_rate = (float)local[0];
    }
    return engine_torque_at(rider, pitch_rate);
}

float bike_drive_ratio(const Rider *rider)
{
    if (rider->gear < 0 || rider->gear > 5)
        return 0;
    return rider->info.gear_ratios[rider->gear] * rider->info.primary_ratio * rider->final_drive;
}

int32_t bike_auto_shift_gear(const Rider *rider, const DriveSample *sample, int32_t tick)
{
    // Shifts are considered only on every 32nd tick and with the rear suspension loaded, which
    // spaces gear changes apart and leaves the gear alone in the air.
    if (!(rider->options & RIDER_OPT_AUTO_SHIFT) || !(sample->swingarm_angle < -0.01f) || (tick & 31))
        return rider->gear;
    // A sliding tyre's wheel speed does not reflect the bike's speed, so it must not trigger a
    // shift.
    if (touches(&rider->rear_wheel) && sliding(&rider->rear_wheel))
        return rider->gear;
    float wheel_rpm = bike_drive_ratio(rider) * sample->rear_axle_rate * RPM_PER_RAD;
    int32_t target = rider->gear;
    if (wheel_rpm < rider->info.shift_down_rpm)
        target = rider->gear - 1;
    else if (wheel_rpm > rider->info.shift_up_rpm)
        target = rider->gear + 1;
    target = target < 0 ? 0 : (target > 5 ? 5 : target);
    // Steps down past gears without a positive ratio. With five gears filled, an upshift from 4 to
    // 5 falls back to 4.
    while (target > 0 && !(rider->info.gear_ratios[target] > 0))
        target--;
    return target;
}

float bike_clutch_engagement(const Rider *rider, float rpm)
{
    float lever = clampf(rider->clutch, 0.0f, 1.0f);
    if (rpm > rider->auto_clutch_rpm + 2000.0f)
        return lever;
    float automatic = clampf((rpm - rider->auto_clutch_rpm) / 2000.0f, 0.0f, 1.0f);
    // The lower engagement wins: 1000 rpm above auto_clutch_rpm the automatic part is 0.5, so a
    // lever at 1 gives 0.5 and a lever at 0.3 gives 0.3.
    return lever < automatic ? lever : automatic;
}

float bike_front_brake_force(const Rider *rider)
{
    const Wheel *front = &rider->front_wheel;
    if ((rider->options & RIDER_OPT_FRONT_ABS) && touches(front) && sliding(front))
        return 0;
    // Releases the front brake while the bike stands on its front wheel alone.
    if ((stop_wheelies(rider) & 2) && touches(front) && !touches(&rider->rear_wheel))
        return 0;
    // The outer clamp turns a negative or NaN product into 0 and keeps the motor limit finite.
    return clampf(rider->front_brake_torque * clampf(rider->front_brake, 0.0f, 1.0f), 0.0f, 1e9f);
}

float bike_rear_brake_force(const Rider *rider)
{
    const Wheel *rear = &rider->rear_wheel;
    if ((rider->options & RIDER_OPT_REAR_ABS) && touches(rear) && sliding(rear))
        return 0;
    return clampf(rider->rear_brake_torque * clampf(rider->rear_brake, 0.0f, 1.0f), 0.0f, 1e9f);
}

void bike_drivetrain_compute(Rider *rider, const DriveSample *in, int32_t tick, DriveResult *out)
{
    // A body gone non-finite must not poison the engine state.
    DriveSample s = *in;
    s.rear_axle_angle = finite_or(s.rear_axle_angle, 0);
    s.rear_axle_rate = finite_or(s.rear_axle_rate, 0);
    s.swingarm_angle = finite_or(s.swingarm_angle, 0);
    s.pitch_rate = finite_or(s.pitch_rate, 0);
    if (!std::isfinite(rider->engine_speed))
        rider->engine_speed = 0;
    if (!std::isfinite(rider->clutch_phase))
        rider->clutch_phase = s.rear_axle_angle;

    // The gear is settled first because the drive ratio below depends on it.
    rider->gear = bike_auto_shift_gear(rider, &s, tick);
    float torque = engine_torque_at(rider, s.pitch_rate);
    float ratio = bike_drive_ratio(rider);
    float theta = s.rear_axle_angle;
    float T = 0;

    if (ratio != 0 && std::isfinite(ratio)) {
        float delta = rider->clutch_phase - theta;
        // Both angles lie within half a turn of zero, so one correction is enough: phase 3.0
        // against axle -3.0 gives 6.0, which becomes about -0.28.
        if (delta > PI_F)
            delta -= TWO_PI_F;
        else if (delta < -PI_F)
            delta += TWO_PI_F;

        float lever = clampf(rider->clutch, 0.0f, 1.0f);
        float c = bike_clutch_engagement(rider, engine_rpm(rider));
        float wheel_side = s.rear_axle_rate * ratio;
        // The damper share is capped at 500 either way; the spring share grows with the wind-up.
        float F = clampf((rider->engine_speed - wheel_side) * rider->info.clutch_damping, -500.0f, 500.0f) +
                  rider->info.clutch_stiffness * delta;
        if (F < 0)
            c = lever;  // engine braking goes through the lever alone
        F = clampf(F, -1000000.0f, 1000000.0f);

        // Wind-up beyond this limit slips away by pulling the phase back towards the axle. Half
        // engagement allows about 0.39 rad, and an open clutch keeps none.
        float limit = c * (PI_F / 4.0f);
        if (delta > limit)
            rider->clutch_phase = theta + limit;
        else if (delta < -limit)
            rider->clutch_phase = theta - limit;

        // Engagement counts squared, so a half-engaged clutch passes a quarter of F.
        T = F * c * c;
        // T acts at the wheel; dividing by the ratio gives the load the engine feels.
        rider->engine_speed += STEP * (torque - T / ratio) / rider->engine_inertia;
        if (!std::isfinite(rider->engine_speed))
            rider->engine_speed = 0;
        // Uses the engine speed just updated, converted to wheel speed, and wraps the phase so
        // that the single correction of delta stays sufficient next step.
        float phase = rider->clutch_phase + STEP * rider->engine_speed / ratio;
        rider->clutch_phase = std::isfinite(phase) ? std::remainder(phase, TWO_PI_F) : theta;
    } else {
        // No gear to drive: the engine turns freely and the clutch holds no wind-up.
        rider->engine_speed += STEP * torque / rider->engine_inertia;
        if (!std::isfinite(rider->engine_speed))
            rider->engine_speed = 0;
        rider->clutch_phase = theta;
    }

    out->clutch_torque = T;
    out->front_brake = bike_front_brake_force(rider);
    out->rear_brake = bike_rear_brake_force(rider);
}

void bike_drivetrain_step(Rider *rider)
{
    dBodyID frame = rider->body[RIDER_BODY_FRAME];
    dBodyID rear = rider->body[RIDER_BODY_REAR_WHEEL];
    dJointID rear_axle = rider->joint[RIDER_JOINT_REAR_AXLE];
    dJointID front_axle = rider->joint[RIDER_JOINT_FRONT_AXLE];
    dJointID arm = rider->joint[RIDER_JOINT_SWINGARM];
    if (!frame || !rear || !rear_axle || !front_axle || !arm)
        return;

    DriveSample s;
    s.rear_axle_angle = (float)dJointGetHingeAngle(rear_axle);
    s.rear_axle_rate = (float)dJointGetHingeAngleRate(rear_axle);
    s.swingarm_angle = (float)dJointGetHingeAngle(arm);
    const dReal *w = dBodyGetAngularVel(frame);
    dVector3 local;
    dBodyVectorFromWorld(frame, w[0], w[1], w[2], local);
    s.pitch_rate = (float)local[0];

    DriveResult r;
    bike_drivetrain_compute(rider, &s, race_tick, &r);

    // The frame takes the opposite torque, so driving the wheel also pitches the bike.
    dBodyAddRelTorque(rear, -r.clutch_torque, 0, 0);
    dBodyAddRelTorque(frame, r.clutch_torque, 0, 0);
    // Each brake is a hinge motor aiming at zero speed, with the brake torque as its maximum
    // effort. Both limits are rewritten every step, so a released brake drops to 0 at once.
    dJointSetHingeParam(front_axle, dParamVel, 0);
    dJointSetHingeParam(front_axle, dParamFMax, r.front_brake);
    dJointSetHingeParam(rear_axle, dParamVel, 0);
    dJointSetHingeParam(rear_axle, dParamFMax, r.rear_brake);
}
