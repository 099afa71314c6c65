// The settings of a new rider and the player's setup applied to a rider.
#include "sim/rider_settings.h"

#include <cmath>

// Fills a rider's tunable settings, either from fixed defaults and the bike's own ranges or from
// the player's menu values. rider_init_settings reads rider->info, so the bike's data must be in
// place first, and it writes the fields directly except for the dab speed. bike_apply_setup
// fetches a BikeSetup through the hook and hands it to bike_apply_setup_values, which converts
// menu units and passes the values through the setters, so their clamps apply.
void rider_init_settings(Rider *rider)
{
    const BikeInfo &b = rider->info;
    // Clamping both counts to at least 3 keeps the divisor away from zero, also for a NaN. 52 rear
    // and 13 front teeth give a ratio of 4.
    rider->final_drive = rider_clamp(b.rear_sprocket, 3, RIDER_MAX_TEETH) /
                         rider_clamp(b.front_sprocket, 3, RIDER_MAX_TEETH);
    rider->fork_compression = b.fork_compression;
    rider->fork_rebound = b.fork_rebound;
    // Springs and preloads start midway between the bike's limits, where a setting of 0.5 would
    // put them; the oil level starts at its minimum.
    rider->fork_spring_rate = (b.fork_rate_min + b.fork_rate_max) * 0.5f;
    rider->fork_preload = (b.fork_preload_min + b.fork_preload_max) * 0.5f;
    rider->fork_oil_level = b.fork_oil_min;
    rider->shock_compression = b.shock_compression;
    rider->shock_rebound = b.shock_rebound;
    rider->shock_spring_rate = (b.shock_rate_min + b.shock_rate_max) * 0.5f;
    rider->shock_preload = (b.shock_preload_min + b.shock_preload_max) * 0.5f;
    rider->rider_vspring = rider->rider_vdamping = 0.5f;
    rider->rider_fspring = rider->rider_fdamping = 0.5f;
    rider->roll_damping = 60;
    rider->leveling = 20;
    rider->roll_limit_factor = 10;
    rider->roll_limit_angle = (float)(M_PI / 4);
    rider->steer_damping = 45;
    rider->steer_strength = 75;
    rider->max_steer_force = 400;
    rider->direct_steering = 1.0f;
    rider->slow_damping_speed = 0;
    rider->slow_damping_factor = 1.0f;
    rider->land_damping_falloff = 0.25f;
    rider->land_damping_factor = 2.0f;
    rider->auto_clutch_rpm = 5000;
    rider->front_brake_torque = 250;
    rider->rear_brake_torque = 250;
    // The top of the range the setter accepts.
    rider_set_max_dab_speed(rider, DAB_SPEED + 15);
    rider->options = RIDER_OPT_DEFAULT;
}

void bike_apply_setup(Rider *rider)
{
    if (!rider_settings_hooks.bike_setup)
        return;
    // Zeroed first, so a field the hook leaves alone reads as 0 and not as stack garbage.
    BikeSetup setup = {};
    rider_settings_hooks.bike_setup(&setup);
    bike_apply_setup_values(rider, &setup);
}

// Menu index of "Stop Wheelies" ("No", "Yes", "Front Only") to the option mode.
static int stop_wheelies_mode(int32_t index)
{
    // The menu order is not the mode order: "Yes" sets both option bits (3), "Front Only" just the
    // upper one (2), and an unknown index counts as "No".
    switch (index) {
    case 1:
        return 3;
    case 2:
        return 2;
    default:
        return 0;
    }
}

void bike_apply_setup_values(Rider *rider, const BikeSetup *s)
{
    rider_set_leveling(rider, s->leveling);
    rider_set_roll_damping(rider, s->roll_damping);
    // The menu holds degrees, the rider radians: 45 becomes about 0.785.
    rider_set_roll_limit_angle(rider, s->roll_limit_angle * (float)(M_PI / 180));
    rider_set_roll_limit_factor(rider, s->roll_limit_factor);
    rider_set_steer_damping(rider, s->steer_damping);
    rider_set_steer_strength(rider, s->steer_strength);
    rider_set_max_steer_force(rider, s->max_steer_force);
    // The server's ban overrides the player's own choice.
    rider_set_arcade(rider, s->server_no_arcade ? 0 : s->arcade);
    rider_set_front_abs(rider, s->front_brake);
    rider_set_rear_abs(rider, s->rear_brake);
    rider_set_stop_wheelies(rider, stop_wheelies_mode(s->stop_wheelies));
    rider_set_auto_shift(rider, s->auto_shift);
    rider_set_dab_stopped(rider, s->dab_stopped);
    rider_set_direct_steering(rider, s->direct_steering);
    rider_set_slow_damping_speed(rider, s->slow_damping_speed);
    rider_set_slow_damping_factor(rider, s->slow_damping_factor);
    rider_set_land_damping_falloff(rider, s->land_damping_falloff);
    rider_set_land_damping_factor(rider, s->land_damping_factor);
    rider_set_auto_clutch_rpm(rider, s->auto_clutch_rpm);
    rider_set_front_brake_torque(rider, s->front_brake_torque);
    rider_set_rear_brake_torque(rider, s->rear_brake_torque);
    // From mph to ft/s: 15 mph is 22 ft/s.
    rider_set_max_dab_speed(rider, s->max_dab_speed * 22.0f / 15.0f);
    rider_set_sprockets(rider, s->countershaft_sprocket, s->rear_sprocket);
    // Damping percentages become factors on the bike's base value, so 50 percent gives 1.0, the
    // unchanged base. Spring, preload and oil become a 0..1 position between the bike's limits and
    // so take no 0.5 offset.
    rider_set_fork(rider, s->fork_compression * 0.01f + 0.5f, s->fork_rebound * 0.01f + 0.5f, s->fork_spring * 0.01f,
                   s->fork_preload * 0.01f, s->fork_oil * 0.01f);
    rider_set_shock(rider, s->shock_compression * 0.01f + 0.5f, s->shock_rebound * 0.01f + 0.5f,
                    s->shock_spring * 0.01f, s->shock_preload * 0.01f);
    rider_set_rider_springs(rider, s->rider_vspring * 0.01f, s->rider_fspring * 0.01f);
    rider_set_rider_damping(rider, s->rider_vdamping * 0.01f, s->rider_fdamping * 0.01f);
    rider_set_mass_distribution(rider, s->mass_distribution);
}
