// The contact passes of one race step: a rider's two tyres and five part shapes
// against the terrain, its parts against placed objects, rider against rider, and
// the soft tether joint the crash handling uses. Joints go into the contact group
// handed to bike_set_contact_group (sim/bike.h) and live for one world step.
//
// Part masks: 0x01 frame, 0x02 front tyre, 0x04 rear tyre, 0x08 upper fork,
// 0x10 lower fork, 0x20 swingarm, 0x40 rider torso. A part whose shape is missing
// is skipped. Rotations are nine floats, row-major (world = rotation . local + pos).
#pragma once
#include <cstdint>
#include <ode/ode.h>

#include "sim/rider.h"

struct Shape;

enum : int {
    RIDER_PART_FRAME = 0x01,
    RIDER_PART_FRONT_TYRE = 0x02,
    RIDER_PART_REAR_TYRE = 0x04,
    RIDER_PART_FORK_UPPER = 0x08,
    RIDER_PART_FORK_LOWER = 0x10,
    RIDER_PART_SWINGARM = 0x20,
    RIDER_PART_TORSO = 0x40,
    RIDER_PART_FRONT = RIDER_PART_FRONT_TYRE | RIDER_PART_FORK_LOWER,
};

// Beside the parts, in the mask the object grid's contact hook returns: a part other
// than a tyre touched, and its rider is off the bike (crash_timer > 0), lying on or
// against the object.
constexpr int RIDER_CONTACT_OFF_BIKE = 0x100;

constexpr int32_t RIDER_CRASH_TICKS = 512;         // crash_timer when a crash starts
constexpr float RIDER_OBJECT_CRASH_SPEED = 20.0f;  // ft/s relative to an object
constexpr float RIDER_BUMP_HEAD_ON = 192.0f;       // both fronts involved
constexpr float RIDER_BUMP_RAN_INTO = 256.0f;      // this rider's front hit the other
constexpr float RIDER_BUMP_STRUCK = -640.0f;       // hit by the other's front: no crash tests
constexpr float TETHER_K = 5000.0f, TETHER_C = 500.0f;

// Grip of the tyres: 1, or in arcade mode falling linearly from 1 upright to
// 0.625 at a roll of pi/4 and beyond.
float rider_grip_factor(const Rider *rider);

// Tyres, frame, forks, swingarm and torso against the loaded terrain; nonzero when
// anything touched. An upside-down torso touching faster than 5 ft/s starts a crash;
// a touching fork, swingarm or torso sets ground_state 0 -> 1. Also the placement
// probe of session start: with no contact group set it makes no joints.
int bike_collide_terrain(Rider *rider);
// The contact pass of a replayed or remote rider: nothing.
int rider_collide_none(void);
// The rider's parts against a shape of an object or of another rider's part (body
// NULL for a static object). penalty 1 turns joints into penalty forces; skip 1
// leaves out the front tyre and both forks. Returns the mask of the rider's parts
// that touched.
int rider_collide_object(Rider *rider, Shape *shape, dBodyID body, const float position[3],
                         const float rotation[9], int penalty, int skip);
// rider_collide_object with both flags 0; a torso hitting the object faster than
// 20 ft/s relative to it starts a crash (not while crashed, nor with bump_timer < 0).
int rider_collide_object_crash(Rider *rider, Shape *shape, dBodyID body, const float position[3],
                               const float rotation[9]);
// a's parts against b's; returns the mask of b's parts that touched. The first rider
// pair of a step that involves a rider uses joints, its later pairs penalty forces.
// Touching riders get their bump timers, last_rider_contact_tick = race_tick and
// their segment_line_ids cleared. skip 1 (online) leaves a's rear tyre, frame,
// swingarm and torso untested against b's front tyre and forks.
int rider_collide_rider(Rider *a, Rider *b, int skip);
// How far from its frame body any part of the rider may reach (NaN when that cannot
// be known); it holds until the next world step moves the bodies.
float rider_contact_reach(const Rider *rider);
// rider_collide_rider with both riders' reaches of this step already known, so a
// pass over all pairs measures each rider once.
int rider_collide_rider_reached(Rider *a, Rider *b, int skip, float reach_a, float reach_b);

// Keeps point pa of body a (body coordinates) and point pb of body b at most length
// apart for the coming world step: one soft contact joint (k 5000, c 500) pulling
// them together, none while they are close enough. b may be NULL (the world).
void contact_tether(dBodyID a, const float pa[3], dBodyID b, const float pb[3], float length);

// Throws the rider off: rider joint detached, the loose feet where the drawn feet
// are with the torso's velocity there, crash_timer = 512.
void rider_crash_start(Rider *rider);

// Installs the bike's entries of the object grid's and the packed state's hooks.
void rider_contacts_install_hooks(void);
