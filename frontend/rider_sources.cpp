/*
 * Copies the player's menu options into the structure the rider simulation works from, and gives
 * the simulation the functions to call for it through rider_settings_hooks. Options are read at
 * each main_bike_setup call, so a menu change reaches a BikeSetup only when one is next filled.
 * The terrain rendering method takes another path: it is a global, and main_sync_render_method has
 * to run again after its option changes.
 */
#include "frontend/rider_sources.h"

#include "race/net.h"
#include "race/race.h"
#include "sim/rider_settings.h"
#include "terrain/track_load.h"
#include "ui/options.h"

void main_bike_setup(BikeSetup *s)
{
    *s = BikeSetup{};
    // Numeric options carry their number in value, while choices such as opt_arcade pass index,
    // the position in their list, so reordering a choice's values changes what is passed on here.
    s->leveling = (float)opt_leveling.value;
    s->roll_damping = (float)opt_roll_damping.value;
    s->roll_limit_angle = (float)opt_roll_limit_angle.value;
    s->roll_limit_factor = (float)opt_roll_limit_factor.value;
    s->steer_damping = (float)opt_steering_damping.value;
    s->steer_strength = (float)opt_steering_strength.value;
    s->max_steer_force = (float)opt_max_steering_force.value;
    s->arcade = opt_arcade.index;
    // Comes from the network code, not from an option. The player's own arcade choice is passed
    // unchanged beside it.
    s->server_no_arcade = net_no_arcade;
    s->front_brake = opt_front_brake.index;
    s->rear_brake = opt_rear_brake.index;
    s->stop_wheelies = opt_stop_wheelies.index;
    s->auto_shift = opt_auto_shift.index;
    s->dab_stopped = opt_auto_dab.index;
    s->direct_steering = (float)opt_direct_steering.value;
    s->slow_damping_speed = (float)opt_slow_damping_speed.value;
    s->slow_damping_factor = (float)opt_slow_damping_factor.value;
    s->land_damping_falloff = (float)opt_land_damping_falloff.value;
    s->land_damping_factor = (float)opt_land_damping_factor.value;
    s->auto_clutch_rpm = (float)opt_auto_clutch_rpms.value;
    s->front_brake_torque = (float)opt_brake_torque.value;
    s->rear_brake_torque = (float)opt_rear_brake_torque.value;
    s->max_dab_speed = (float)opt_max_dab_speed.value;
    s->countershaft_sprocket = (float)opt_front_sprocket_adjustment.value;
    s->rear_sprocket = (float)opt_rear_sprocket_adjustment.value;
    s->fork_compression = (float)opt_fork_compression_adjustment.value;
    s->fork_rebound = (float)opt_fork_rebound_adjustment.value;
    s->fork_spring = (float)opt_fork_spring_rate_adjustment.value;
    s->fork_preload = (float)opt_fork_preload_adjustment.value;
    s->fork_oil = (float)opt_fork_oil_level_adjustment.value;
    s->shock_compression = (float)opt_shock_compression_adjustment.value;
    s->shock_rebound = (float)opt_shock_rebound_adjustment.value;
    s->shock_spring = (float)opt_shock_spring_rate_adjustment.value;
    s->shock_preload = (float)opt_shock_preload_adjustment.value;
    s->rider_vspring = (float)opt_rider_yspring.value;
    s->rider_fspring = (float)opt_rider_zspring.value;
    s->rider_vdamping = (float)opt_rider_ydamping.value;
    s->rider_fdamping = (float)opt_rider_zdamping.value;
    s->mass_distribution = (float)opt_rider_mass_distribution.value;
}

void main_finish_view(RiderFinishView *view)
{
    *view = RiderFinishView{};
    race_finish_view(view);
}

void main_install_rider_sources(void)
{
    // Only function pointers are stored, so installing reads no option.
    rider_settings_hooks.bike_setup = main_bike_setup;
    rider_settings_hooks.finish_view = race_finish_view;
    // personality_row comes with the robots' table (ai_install_hooks).
}

void main_sync_render_method(void)
{
    // The choice counts from 0 and the methods from 1: index 0 gives 1 and index 2 gives 3. An
    // index outside 0..2 also gives 3.
    int index = opt_render_texture.index;
    track_render_method = index >= 0 && index <= 2 ? index + 1 : 3;
}
