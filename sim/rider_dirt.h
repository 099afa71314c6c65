// The bike's side of the thrown dirt: the tyres of a rider and their state as the
// dirt reads them, installed into the dirt's hooks.
#pragma once

struct RoostTyre;
struct Wheel;

// The tyre's contact and body state in world coordinates; with valid 0 it is queried
// against the terrain first and the wheel's contact fields updated (no joint; no hit
// sets its depth to 0). 0 for a wheel without a body.
int rider_dirt_wheel_state(Wheel *wheel, int valid, RoostTyre *out);

// Installs the rider entries of roost_hooks.
void rider_dirt_install_hooks(void);
