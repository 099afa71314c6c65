// A small earth-moving vehicle: a chassis on eight motor-driven wheels with a
// blade in front that digs and pushes (mode 0), fills (2) or smooths (3) the
// terrain, repaints the ground it touches with the first ground kind, and lets
// pushed dirt slide down to a slope of at most 1 in 2.
//
// It lives in the physics world handed to bike_set_world. No view, control or
// menu of the game creates or drives one (the frame loop's dozer view is never
// selected); the operations are complete for a caller that wants them.
// Feet and slugs; y up, the front toward -z like a bike's.
#pragma once
#include <ode/ode.h>

struct TerrainField;

struct Dozer {
    dBodyID bodies[9];  // 0..7 wheels (pair i: 2i left, 2i + 1 right), 8 the chassis
    dJointID motors[8]; // hinge i between the chassis and wheel i
    float turn;         // speed difference between the sides
    float blade_position;  // -1..1: the blade's reach tilted up (+) or down (-)
    float blade_target;
    float blade_rate;   // manual blade speed per second
    int blade_mode;     // 0 dig and push, 2 fill, 3 smooth; others dig without pushing
    float speed;        // the motors' track speed
};

// Distance between the wheel sides, length of the wheel rows, the chassis
// height above the wheels (and the blade's drop below the chassis), blade width,
// blade reach (also the divisor of the blade speed).
extern const float dozer_dims[5];

// NULL without a physics world or when memory runs out.
Dozer *dozer_create(void);
void dozer_destroy(Dozer *dozer);
void dozer_reset(Dozer *dozer);
void dozer_move(Dozer *dozer, float dx, float dy, float dz);
void dozer_set_track_speed(Dozer *dozer, float speed);
void dozer_set_turn(Dozer *dozer, float turn);
void dozer_set_blade_target(Dozer *dozer, float target);
void dozer_set_blade_rate(Dozer *dozer, float rate);
void dozer_set_blade_mode(Dozer *dozer, int mode);
dBodyID dozer_get_chassis(Dozer *dozer);

// One fixed step of the blade position.
void dozer_update_blade(Dozer *dozer);
// One fixed step of wheel contacts (into the group, for the coming world step)
// and earth moving on the terrain.
void dozer_blade_step(Dozer *dozer, TerrainField *t, dJointGroupID group);

// Dirt dropped at a vertex slides toward the direction (x, z signs) until the
// slope it leaves is at most half a cell of rise per cell.
void dozer_slump(TerrainField *t, int i, int j, const float direction[3], float amount, int skip_first);
void dozer_paint_tile(TerrainField *t, int tx, int tz, int kind);
void dozer_match_tile(TerrainField *t, int tx, int tz, int kind, int mask);
