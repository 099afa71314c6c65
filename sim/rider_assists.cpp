// Clamping setters of the assists and brakes, the suspension, gearing and seat
// setters, the mass distribution and the gears.
#include "sim/bike.h"
#include "sim/rider_settings.h"

#include <cmath>

// Setters that bring a rider's settings into range before they reach the Rider record or its
// physics bodies. Assist and brake values are clamped and stored as they are, while gearing and
// suspension are worked out afresh from the bike's own data in info, so repeated calls do not
// build up. Mass changes go straight to the frame and torso bodies. Gear changes pass through
// usable_gear, which keeps the gear on one the bike has.
void rider_set_leveling(Rider *rider, float value) { rider->leveling = rider_clamp(value, 0, 200); }
void rider_set_roll_damping(Rider *rider, float value) { rider->roll_damping = rider_clamp(value, 0, 200); }
void rider_set_roll_limit_angle(Rider *rider, float value)
{
    rider->roll_limit_angle = rider_clamp(value, 0, (float)M_PI);
}
void rider_set_roll_limit_factor(Rider *rider, float value) { rider->roll_limit_factor = rider_clamp(value, 0, 64); }
void rider_set_steer_damping(Rider *rider, float value) { rider->steer_damping = rider_clamp(value, 0, 100); }
void rider_set_steer_strength(Rider *rider, float value) { rider->steer_strength = rider_clamp(value, 0, 200); }
void rider_set_max_steer_force(Rider *rider, float value) { rider->max_steer_force = rider_clamp(value, 0, 1000); }
void rider_set_direct_steering(Rider *rider, float value) { rider->direct_steering = rider_clamp(value, 0, 1); }
void rider_set_slow_damping_speed(Rider *rider, float value)
{
    rider->slow_damping_speed = rider_clamp(value, 0, 100);
}
void rider_set_slow_damping_factor(Rider *rider, float value)
{
    // The lower limit of 1 means this factor can leave damping unchanged or raise it, not cut it;
    // land_damping_factor has the same floor.
    rider->slow_damping_factor = rider_clamp(value, 1, 10);
}
void rider_set_land_damping_falloff(Rider *rider, float value)
{
    rider->land_damping_falloff = rider_clamp(value, 0, 1);
}
void rider_set_land_damping_factor(Rider *rider, float value)
{
    rider->land_damping_factor = rider_clamp(value, 1, 3);
}
void rider_set_auto_clutch_rpm(Rider *rider, float value) { rider->auto_clutch_rpm = rider_clamp(value, 0, 5000); }
void rider_set_front_brake_torque(Rider *rider, float value)
{
    rider->front_brake_torque = rider_clamp(value, 0, 500);
}
void rider_set_rear_brake_torque(Rider *rider, float value)
{
    rider->rear_brake_torque = rider_clamp(value, 0, 500);
}
void rider_set_max_dab_speed(Rider *rider, float value)
{
    // With DAB_SPEED at 15 this allows 16 to 30 ft/s, so the limit stays above DAB_SPEED itself.
    rider->max_dab_speed = rider_clamp(value, DAB_SPEED + 1, DAB_SPEED + 15);
}

// Offsets are teeth added to the bike's own sprockets. Sprockets of 13 and 50 with offsets 1 and
// -2 give 48 / 14, about 3.43, if RIDER_MAX_TEETH allows both. The minimum of 3 keeps the divisor
// from reaching zero.
void rider_set_sprockets(Rider *rider, float front_offset, float rear_offset)
{
    float front = rider_clamp(rider->info.front_sprocket + front_offset, 3, RIDER_MAX_TEETH);
    float rear = rider_clamp(rider->info.rear_sprocket + rear_offset, 3, RIDER_MAX_TEETH);
    rider->final_drive = rear / front;
}

static float setting_lerp(float a, float b, float t) { return a + t * (b - a); }

// Compression and rebound multiply the bike's own damping, with 1 as standard and 2 as double.
// Spring, preload and oil are positions from 0 to 1 between the bike's minimum and maximum: rates
// of 40 and 60 at 0.25 give 45.
void rider_set_fork(Rider *rider, float compression, float rebound, float spring, float preload, float oil)
{
    const BikeInfo &b = rider->info;
    rider->fork_compression = rider_clamp(compression, 0, 2) * b.fork_compression;
    rider->fork_rebound = rider_clamp(rebound, 0, 2) * b.fork_rebound;
    rider->fork_spring_rate = setting_lerp(b.fork_rate_min, b.fork_rate_max, rider_clamp(spring, 0, 1));
    rider->fork_preload = setting_lerp(b.fork_preload_min, b.fork_preload_max, rider_clamp(preload, 0, 1));
    rider->fork_oil_level = setting_lerp(b.fork_oil_min, b.fork_oil_max, rider_clamp(oil, 0, 1));
}

void rider_set_shock(Rider *rider, float compression, float rebound, float spring, float preload)
{
    const BikeInfo &b = rider->info;
    rider->shock_compression = rider_clamp(compression, 0, 2) * b.shock_compression;
    rider->shock_rebound = rider_clamp(rebound, 0, 2) * b.shock_rebound;
    rider->shock_spring_rate = setting_lerp(b.shock_rate_min, b.shock_rate_max, rider_clamp(spring, 0, 1));
    rider->shock_preload = setting_lerp(b.shock_preload_min, b.shock_preload_max, rider_clamp(preload, 0, 1));
}

void rider_set_rider_springs(Rider *rider, float vertical, float forward)
{
    rider->rider_vspring = rider_clamp(vertical, 0, 1);
    rider->rider_fspring = rider_clamp(forward, 0, 1);
}

void rider_set_rider_damping(Rider *rider, float vertical, float forward)
{
    rider->rider_vdamping = rider_clamp(vertical, 0, 1);
    rider->rider_fdamping = rider_clamp(forward, 0, 1);
}

// Splits the rider's mass between torso and frame without changing the total. With a frame of 7, a
// rider of 6 and a share of 0.75, the torso gets 4.5 and the frame 8.5. A body that does not exist
// yet is skipped.
void rider_set_mass_distribution(Rider *rider, float t)
{
    double share = rider_clamp(t, RIDER_MASS_SHARE_MIN, 1);
    const BikeInfo &b = rider->info;
    dMass m;
    if (rider->body[RIDER_BODY_FRAME]) {
        bike_frame_mass(&m, &b, (double)b.frame_mass + (1.0 - share) * (double)b.rider_mass);
        dBodySetMass(rider->body[RIDER_BODY_FRAME], &m);
    }
    if (rider->body[RIDER_BODY_TORSO]) {
        dMassSetSphereTotal(&m, share * (double)b.rider_mass, 1.0);
        dBodySetMass(rider->body[RIDER_BODY_TORSO], &m);
    }
}

// Steps down past gears the bike does not have.
static int32_t usable_gear(const Rider *rider, int32_t gear)
{
    // The clamp keeps the index inside the ratio table before the loop reads it.
    gear = gear < 0 ? 0 : (gear > 5 ? 5 : gear);
    while (gear > 0 && !(rider->info.gear_ratios[gear] > 0))
        gear--;
    return gear;
}

void rider_shift(Rider *rider, int direction)
{
    // A direction equal to the last one is ignored, so a held input shifts once and must change
    // before it shifts again. From gear 1, inputs 1, 1, 0, 1 give 2, 2, 2, 3 if those gears exist.
    // While crashed, the stored request stays as it was.
    if (rider->crash_timer > 0 || direction < -1 || direction > 1 || direction == rider->shift_request)
        return;
    rider->shift_request = direction;
    rider->gear = usable_gear(rider, rider->gear + direction);
}

// Sets the gear directly, without the crash test or the repeat check of rider_shift, and leaves
// shift_request alone.
void rider_set_gear(Rider *rider, int gear) { rider->gear = usable_gear(rider, gear); }
