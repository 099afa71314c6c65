// Engine, clutch, gearbox and brakes of one bike, run once per step, and the small
// vector helpers that steering, the assists, the robots and the drawing share.
// The arithmetic works on a Rider's fields and a few values sampled from the world,
// so it runs without stepping one; the step functions read the bodies and joints,
// call it, and add the resulting torques and motor settings.
#pragma once
#include <cstdint>

#include "sim/rider.h"

// What one drivetrain step reads from the world.
struct DriveSample {
    float rear_axle_angle;  // rad, the rear axle hinge (swingarm, wheel)
    float rear_axle_rate;   // rad/s, positive rolling forward
    float swingarm_angle;   // rad, <= 0, below 0 when the rear is loaded
    float pitch_rate;       // frame angular velocity about its own x axis
};

// What one drivetrain step hands back to the world.
struct DriveResult {
    float clutch_torque;  // T: (-T, 0, 0) on the rear wheel, (T, 0, 0) on the frame, own axes
    float front_brake;    // maximum force of the front axle motor (velocity 0)
    float rear_brake;     // maximum force of the rear axle motor (velocity 0)
};

float engine_rpm(const Rider *rider);
// lbf.ft at the current speed and throttle, with the wheelie cut.
float engine_torque(const Rider *rider);
void bike_drivetrain_step(Rider *rider);

// gear_ratios[gear] x primary_ratio x final_drive; 0 for a gear outside 0..5.
float bike_drive_ratio(const Rider *rider);
// The torque curves interpolated at rpm (clamped to 0..24500) and blended by throttle.
float bike_torque_curve(const BikeInfo *info, float rpm, float throttle);
// 1 when the stop-wheelies mode cuts positive torque: front up, rear down, front
// rising or steady.
int bike_wheelie_cut(const Rider *rider, float pitch_rate);
float engine_torque_at(const Rider *rider, float pitch_rate);
// The gear automatic shifting picks at this tick (the current gear when it does not shift).
int32_t bike_auto_shift_gear(const Rider *rider, const DriveSample *sample, int32_t tick);
// The automatic clutch: 0 below auto_clutch_rpm, the lever's value 2000 rpm above it.
float bike_clutch_engagement(const Rider *rider, float rpm);
// Brake torques after the antilock and stop-wheelies releases.
float bike_front_brake_force(const Rider *rider);
float bike_rear_brake_force(const Rider *rider);
// Gearbox, clutch and engine on the Rider's fields; fills the torques to apply.
void bike_drivetrain_compute(Rider *rider, const DriveSample *sample, int32_t tick, DriveResult *out);

// Roll angle of a body: 0 upright, negative leaning right, positive left.
float bike_lean_angle(dBodyID body);
// The same from a body rotation (ODE's 3 x 4 layout).
float bike_lean_angle_of(const dReal *rotation);
void bike_pull_to_velocity(dBodyID body, float strength, const float target[3]);
// The horizontal force bike_pull_to_velocity adds; 0 when nothing is added.
int bike_pull_force(const float velocity[3], float strength, const float target[3], float force[3]);
void bike_add_steer_torque(Rider *rider, float torque);
// The unit steering axis in frame coordinates; 0 when the fork points are equal.
int bike_steer_axis(const BikeInfo *info, float axis[3]);
float bike_front_slip_angle(const Rider *rider);
// From the steering axis and the front wheel velocity in upper-fork coordinates.
float bike_slip_angle_of(const float axis[3], const float velocity[3]);
float bike_steer_servo(const Rider *rider, float target);
float bike_steer_servo_of(float target, float angle, float rate);
