// Robot riders: who they are (the personality table and the 80-row roster), how
// they build their path of PathSample points from the riding lines, and the
// controllers that turn the path into the same control values the player's input
// writes (throttle, clutch, brakes, steer, sit, gear and automatic shifting).
//
// Conventions: the bike's forward is the frame body's -z axis. The velocity frame F
// is nine floats, rows (d.z, 0, -d.x), (0, 1, 0) and d, with d the reversed unit
// direction of travel ((0, 0, 1) at rest): a point's lateral coordinate is
// (P - X) . row 0 and its forward distance -(P - X) . row 2. Times are race ticks.
// Game thread only; every robot reads the other riders' bodies of the same step.
#pragma once
#include <cmath>
#include <cstdint>

#include "sim/rider.h"

enum {
    ROBOT_ROSTER_ROWS = 80,
    ROBOT_PERSONALITIES = 5,  // row 0 marks a rider that is not a robot
};

struct RobotPersonality {
    const char *name;   // NULL ends the table
    int cost_close;     // cost type while the lead is small
    int cost_far;       // cost type otherwise
    float lead_seconds; // the lead threshold
    float react_min, react_max;  // start reaction after the gate drop, seconds
};
extern const RobotPersonality robot_personalities[];

struct RobotRosterEntry {
    const char *number;
    const char *personality;
    const char *bike;
    const char *body_skin, *head_skin, *bike_skin, *wheel_skin;  // data names, NULL = default
};
extern const RobotRosterEntry robot_roster[ROBOT_ROSTER_ROWS];

// Row 1..4 of a personality name, 0 when none is called so.
int ai_personality_row(const char *name);
// The personality lookup of the rider settings and the roster of session start.
void ai_install_hooks(void);

// One step of a robot: assists, path advance, line picking, driving. Nothing for a
// rider that is not a robot.
void ai_update(Rider *rider);
// The rider's position along its path in samples.
float ai_path_progress(const Rider *rider);
// Picks the line of the robot's next segment and joins it to the path.
void ai_pick_line(Rider *rider);
// 1 for a robot that has finished: it rides out its path apart from the field, met
// by no other rider and slowed for by no other robot.
int ai_finished(const Rider *rider);

// The controllers.
void ai_velocity_frame(const Rider *rider, float F[9], float *speed);
void ai_drive(Rider *rider);
void ai_set_speed_controls(Rider *rider, float v, float target);
float ai_turn_radius(const Rider *rider, const float target[3], float offset, const float F[9]);
void ai_box_corners(float out[4][3], const float centre[3], const float F[9], float a, float b, float c, float d);
// 1 when the outlines of two boxes (ai_box_corners order) cross in the x/z plane.
int ai_boxes_cross(const float a[4][3], const float b[4][3]);
float ai_avoid_rider(Rider *rider, float offset, const float F[9], float v, float target, const Rider *other);
void ai_launch_controls(Rider *rider, float t);
// Recovery: steer gently for the sample at the path index; jump = the first
// airborne pair ahead (-1 when none).
void ai_recover(Rider *rider, int jump);

// The radius the lean holds is capped to this (a bike upright holds no turn).
constexpr float AI_MAX_RADIUS = 1.0e6f;
// A path sample counts as reached within this many feet: in recovery (mode 3), driving.
constexpr float AI_RECOVERY_REACH = 30.0f, AI_DRIVE_REACH = 60.0f;
// Below this speed (ft/s) a robot sits, in either controller.
constexpr float AI_SIT_SPEED = 10.0f;
// A slow bike leaning more than this (rad) is down, not cornering: recovery closes
// the throttle until the dab assist has stood it up.
constexpr float AI_DOWN_LEAN = (float)M_PI / 4;
