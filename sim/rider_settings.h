// The small functions through which the rest of the game reads and changes a Rider:
// getters, clamping setters for the controls and the assists, option bits, the
// suspension and gearing setters, gears, the robot personality, the defaults of a new
// rider, the player's setup and the finish test.
//
// Every clamp is NaN-safe: a NaN goes to the lower bound of its range.
#pragma once
#include <cstdint>

#include "sim/rider.h"

// Getters.
float rider_get_throttle(const Rider *rider);
float rider_get_clutch(const Rider *rider);
int32_t rider_get_gear(const Rider *rider);  // 0 = first
dBodyID rider_get_frame_body(const Rider *rider);
dBodyID rider_get_rider_body(const Rider *rider);  // the torso
float rider_get_leveling(const Rider *rider);
float rider_get_roll_damping(const Rider *rider);
float rider_get_roll_limit_angle(const Rider *rider);
float rider_get_roll_limit_factor(const Rider *rider);
float rider_get_steer_damping(const Rider *rider);
float rider_get_steer_strength(const Rider *rider);
float rider_get_max_steer_force(const Rider *rider);
float rider_get_direct_steering(const Rider *rider);
float rider_get_slow_damping_speed(const Rider *rider);
float rider_get_slow_damping_factor(const Rider *rider);
float rider_get_rpm_limit(const Rider *rider);
const char *rider_get_bike_name(const Rider *rider);
const char *rider_get_bike_class(const Rider *rider);
const char *rider_get_number(const Rider *rider);
// File names of the rider's textures from the texture cache; NULL when not cached.
const char *rider_get_body_skin(const Rider *rider);
const char *rider_get_head_skin(const Rider *rider);
const char *rider_get_bike_skin(const Rider *rider);
const char *rider_get_wheels_skin(const Rider *rider);
// Entry i of gate_times, -1 outside it.
int32_t rider_gate_time_at(const Rider *rider, int32_t i);
// Forward speed: -(frame z axis . frame velocity) x 15/22.
float bike_speed_mph(const Rider *rider);

// Option bits. The one-bit setters keep bit 0 of their argument, the stop-wheelies
// setter the low two bits; the other bits of options stay as they are.
int rider_opt_air_steer(const Rider *rider);
int rider_opt_stop_wheelies(const Rider *rider);  // mode 0..3
int rider_opt_front_abs(const Rider *rider);
int rider_opt_rear_abs(const Rider *rider);
int rider_opt_auto_shift(const Rider *rider);
int rider_opt_dab_stopped(const Rider *rider);
int rider_opt_arcade(const Rider *rider);
void rider_set_air_steer(Rider *rider, int on);
void rider_set_stop_wheelies(Rider *rider, int mode);
void rider_set_front_abs(Rider *rider, int on);
void rider_set_rear_abs(Rider *rider, int on);
void rider_set_auto_shift(Rider *rider, int on);
void rider_set_dab_stopped(Rider *rider, int on);
void rider_set_arcade(Rider *rider, int on);

// Controls. Throttle, sit, back up and lean stay 0 while the rider is crashed.
void rider_set_throttle(Rider *rider, float value);     // 0..1
void rider_set_clutch(Rider *rider, float value);       // 0..1
void rider_set_front_brake(Rider *rider, float value);  // 0..1
void rider_set_rear_brake(Rider *rider, float value);   // 0..1
void rider_set_steer(Rider *rider, float value);        // -1..1
void rider_set_sit(Rider *rider, float value);          // 0..1
void rider_set_back_up(Rider *rider, float value);      // 0..1
void rider_set_lean(Rider *rider, float value);         // -1..1, forward negative

// Assists and brakes.
void rider_set_leveling(Rider *rider, float value);              // 0..200
void rider_set_roll_damping(Rider *rider, float value);          // 0..200
void rider_set_roll_limit_angle(Rider *rider, float value);      // 0..pi
void rider_set_roll_limit_factor(Rider *rider, float value);     // 0..64
void rider_set_steer_damping(Rider *rider, float value);         // 0..100
void rider_set_steer_strength(Rider *rider, float value);        // 0..200
void rider_set_max_steer_force(Rider *rider, float value);       // 0..1000
void rider_set_direct_steering(Rider *rider, float value);       // 0..1
void rider_set_slow_damping_speed(Rider *rider, float value);    // 0..100 ft/s
void rider_set_slow_damping_factor(Rider *rider, float value);   // 1..10
void rider_set_land_damping_falloff(Rider *rider, float value);  // 0..1
void rider_set_land_damping_factor(Rider *rider, float value);   // 1..3
void rider_set_auto_clutch_rpm(Rider *rider, float value);       // 0..5000
void rider_set_front_brake_torque(Rider *rider, float value);    // 0..500
void rider_set_rear_brake_torque(Rider *rider, float value);     // 0..500
void rider_set_max_dab_speed(Rider *rider, float value);         // DAB_SPEED + 1 .. DAB_SPEED + 15

// Sprocket tooth counts, offset from the bike's, count at least 3 (and at most
// RIDER_MAX_TEETH) each.
constexpr float RIDER_MAX_TEETH = 1000;
void rider_set_sprockets(Rider *rider, float front_offset, float rear_offset);
// Dampings are 0..2 times the bike's base values; springs, preloads and oil 0..1
// between the bike's minimum and maximum.
void rider_set_fork(Rider *rider, float compression, float rebound, float spring, float preload, float oil);
void rider_set_shock(Rider *rider, float compression, float rebound, float spring, float preload);
void rider_set_rider_springs(Rider *rider, float vertical, float forward);  // 0..1 each
void rider_set_rider_damping(Rider *rider, float vertical, float forward);  // 0..1 each
// Share t of the rider's mass on the torso, the rest on the frame. t is kept in
// RIDER_MASS_SHARE_MIN..1 so that neither body is ever massless.
constexpr float RIDER_MASS_SHARE_MIN = 0.01f;
void rider_set_mass_distribution(Rider *rider, float t);

// Gears. A shift in the direction of the last one is ignored until a 0 re-arms it.
void rider_shift(Rider *rider, int direction);  // -1, 0 or +1
void rider_set_gear(Rider *rider, int gear);

// Robots: the row (1..4) of the personality table named name through the hook; row 1
// (with a log line) when no row is, or without the hook.
void rider_set_personality(Rider *rider, const char *name);

// The settings of a new rider.
void rider_init_settings(Rider *rider);

// The player's setup options as the setup menus hold them: real values in the menus'
// units and choice indices.
struct BikeSetup {
    float leveling;
    float roll_damping;
    float roll_limit_angle;  // degrees
    float roll_limit_factor;
    float steer_damping;
    float steer_strength;
    float max_steer_force;
    int32_t arcade;            // "Arcade Physics" index
    int32_t server_no_arcade;  // the race server forbids arcade physics
    int32_t front_brake;       // 0 "Normal", 1 "Antilock"
    int32_t rear_brake;
    int32_t stop_wheelies;  // 0 "No", 1 "Yes", 2 "Front Only"
    int32_t auto_shift;
    int32_t dab_stopped;
    float direct_steering;
    float slow_damping_speed;
    float slow_damping_factor;
    float land_damping_falloff;
    float land_damping_factor;
    float auto_clutch_rpm;
    float front_brake_torque;
    float rear_brake_torque;
    float max_dab_speed;  // mph
    float countershaft_sprocket, rear_sprocket;  // tooth offsets
    float fork_compression, fork_rebound, fork_spring, fork_preload, fork_oil;  // percent
    float shock_compression, shock_rebound, shock_spring, shock_preload;       // percent
    float rider_vspring, rider_fspring;    // percent
    float rider_vdamping, rider_fdamping;  // percent
    float mass_distribution;
};
// Applies the setup the hook gives; nothing without the hook.
void bike_apply_setup(Rider *rider);
void bike_apply_setup_values(Rider *rider, const BikeSetup *setup);

// What the finish test needs from the race and the track.
struct RiderFinishView {
    int32_t firstlap_count;
    int32_t normallap_count;
    int32_t race_finish_laps;
    const Rider *leader;  // first entry of the running order, NULL when empty
};
// 1 once the rider has finished (sticky). Without the hook's view only the sticky flag.
int rider_is_finished(Rider *rider);
int rider_is_finished_in(Rider *rider, const RiderFinishView *view);

// What the settings read from modules above the simulation. The race installs
// personality_row (with the robots' table) and finish_view, the front end bike_setup
// and finish_view again, a tool what it needs. Any entry left NULL has a fallback, given
// with it.
struct RiderSettingsHooks {
    // The row of the robots' personality table named name, 0 for a name it does not
    // hold; without it every robot takes row 1.
    int (*personality_row)(const char *name);
    // Fills the record from the setup menus' option records; without it
    // bike_apply_setup changes nothing.
    void (*bike_setup)(BikeSetup *setup);
    // The race's and the track's side of the finish test; without it only the sticky flag.
    void (*finish_view)(RiderFinishView *view);
};
extern RiderSettingsHooks rider_settings_hooks;

// NaN-safe clamp: a NaN gives lo.
inline float rider_clamp(float value, float lo, float hi)
{
    if (!(value >= lo))
        return lo;
    if (value > hi)
        return hi;
    return value;
}
