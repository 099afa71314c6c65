// The per-step control law of one bike and rider, run once per rider and tick after
// the world step: holds, seat, suspension, steering with its assists (or arcade
// steering), drivetrain and brakes, wobble damping, joint-force cancelling, and the
// crash, dab and limb steps of sim/rider_crash.h. What it adds (forces, motor
// settings, and angular motors and seat contacts made in the contact group) acts in
// the next world step.
#pragma once
#include "sim/rider.h"

// simulated 0: a remote rider whose state comes from the network; its bodies get no
// force at all.
void bike_step(Rider *rider, int simulated);
// Takes the net force and moment of all six joints' last feedback off the frame
// (only after tick 1 and while not crashed; nothing when a joint is detached).
void bike_cancel_joint_force(Rider *rider);

// Pieces of the step, for the tests.
// Fork slider force (lbf) at position p (<= 0) and rate r.
float bike_fork_force(const Rider *rider, float p, float r);
// Shock torque (lbf.ft) on the swingarm hinge at angle a (<= 0) and rate w.
float bike_shock_torque(const Rider *rider, float a, float w);
// Assist torque G after the bump fade.
float bike_bump_fade(float assist, float bump_timer);
// Backing-up sway 0..1 at this tick.
float bike_back_up_sway(int32_t tick, int32_t start_tick);
