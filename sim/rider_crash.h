// The rider's body inside the per-step dynamics: the crash tests, the handling while
// crashed (tethered to the bars, then pulled back onto the seat), the dab assist
// (a foot down, the bike pushed upright and, when stopped, turned towards the riding
// line) and the two loose limb points (the feet). bike_step calls them in its order.
#pragma once
#include <cstdint>
#include <ode/ode.h>

#include "sim/rider.h"

// What the crash code needs from modules above the simulation; the main routine
// (or a tool) installs them. Any entry left NULL has a fallback, given with it.
struct RiderHooks {
    // The drawn feet in world coordinates (weights may be NULL); without it, the pegs.
    void (*foot_points)(const Rider *rider, float left[3], float *left_weight, float right[3],
                        float *right_weight);
    // The point to steer for along the riding lines; without it the stopped rider's
    // heading hold has no target and only the upright push acts.
    void (*target_point)(const Rider *rider, float out[3], int depth);
    // The tick of the gate drop; without it 0.
    int32_t (*race_start_tick)(void);
};
extern RiderHooks rider_hooks;

// The feet through the hook, or the world points of the pegs.
void rider_foot_points(const Rider *rider, float left[3], float *left_weight, float right[3], float *right_weight);

// Ejection (torso faster than 31 ft/s relative to the frame) and impact (mean torso
// acceleration over four steps above 1376 ft/s^2) tests; only while riding and with
// bump_timer >= 0.
void rider_check_crash(Rider *rider);
// One step of a running crash: tethers and torso contacts while the torso moves,
// the countdown while it lies still, the pull-back tethers, and the re-seating when
// the timer reaches 0.
void rider_crash_step(Rider *rider);
// The three pull-back tethers (5 ft at 512 shrinking to 0 at 128) and, from 319
// down, one foot steered back to its peg.
void rider_crash_tethers(Rider *rider);
// Foot out, upright push and (stopped, with dab-when-stopped) heading hold.
void rider_dab_assist(Rider *rider);
// foot_down falling back, and the feet flying while crashed, kept within the legs'
// reach of the hips and above the ground.
void rider_update_limbs(Rider *rider);

// Point p (with velocity v) kept within radius of the body's world point anchor;
// the radial part of v becomes the anchor's.
void rider_limb_keep_within(dBodyID body, const float anchor[3], float radius, float p[3], float v[3]);
// Point p (with velocity v) kept on the side of the plane (point c, unit normal n)
// the normal points to; the normal part of v becomes the body's there.
void rider_limb_keep_above(dBodyID body, const float c[3], const float n[3], float p[3], float v[3]);

// Lean threshold of the upright push and the lean-following steering: 0 at rest,
// roll_limit_angle x (1 - (1 - t)^power) up to DAB_SPEED, rising to 2 pi at
// max_dab_speed.
float rider_lean_limit(const Rider *rider, float speed, int power);
