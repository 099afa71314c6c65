// The Rider record (one bike with its rider) and the per-wheel contact record.
// ODE keeps pointers into a Rider (joint feedback), so a Rider never moves once
// created.
#pragma once
#include <cstdint>
#include <ode/ode.h>

#include "platform/kobl_util.h"
#include "sim/bikeinfo.h"

static_assert(sizeof(dReal) == 8, "ODE must be built in double precision");

struct Mesh;
struct Shape;

// Speed thresholds of the riding assists, ft/s.
constexpr float DAB_SPEED = 15.0f;
constexpr float STANDSTILL_SPEED = 5.0f;

// Bits of Rider.options.
enum : uint8_t {
    RIDER_OPT_AIR_STEER = 0x01,
    RIDER_OPT_STOP_WHEELIES = 0x06,  // two-bit mode, value = (options & 0x06) >> 1
    RIDER_OPT_FRONT_ABS = 0x08,
    RIDER_OPT_REAR_ABS = 0x10,
    RIDER_OPT_AUTO_SHIFT = 0x20,
    RIDER_OPT_DAB_STOPPED = 0x40,
    RIDER_OPT_ARCADE = 0x80,
};
// Air steer, stop-wheelies "Front Only", front antilock.
constexpr uint8_t RIDER_OPT_DEFAULT = 0x0d;

enum { RIDER_BODY_COUNT = 7, RIDER_JOINT_COUNT = 6 };

// One sample of a riding line, every 32 ticks.
struct PathSample {
    float x, y, z;  // frame-body position
    float speed;    // ft/s; negative when both wheels are off the ground
    float lean;     // roll angle, rad
};

// Indices of Rider.body.
enum {
    RIDER_BODY_FRAME = 0,
    RIDER_BODY_FRONT_WHEEL = 1,
    RIDER_BODY_REAR_WHEEL = 2,
    RIDER_BODY_FORK_UPPER = 3,
    RIDER_BODY_FORK_LOWER = 4,
    RIDER_BODY_SWINGARM = 5,
    RIDER_BODY_TORSO = 6,
};

// Indices of Rider.joint.
enum {
    RIDER_JOINT_FRONT_AXLE = 0,
    RIDER_JOINT_REAR_AXLE = 1,
    RIDER_JOINT_STEERING = 2,
    RIDER_JOINT_FORK = 3,
    RIDER_JOINT_SWINGARM = 4,
    RIDER_JOINT_RIDER = 5,
};

// The contact fields (contact_point .. contact_feedback) are written first in every
// step by the tyre's terrain contact and read by the rest of the step.
struct Wheel {
    dBodyID body;
    float axle[3];  // in body coordinates, always (1, 0, 0)
    float ring_radius;
    float tube_radius;
    float contact_point[3];
    float contact_velocity[3];  // of the wheel body at the contact point
    float contact_normal[3];
    float depth;  // 0 = no contact this step
    dJointFeedback contact_feedback;
};

struct Rider {
    BikeInfo info;  // private copy
    dBodyID body[RIDER_BODY_COUNT];
    dJointID joint[RIDER_JOINT_COUNT];
    dJointFeedback joint_feedback[RIDER_JOINT_COUNT];
    Wheel front_wheel;
    Wheel rear_wheel;

    // Controls.
    float throttle;     // 0..1
    float clutch;       // 0..1, 1 = engaged
    float front_brake;  // 0..1
    float rear_brake;   // 0..1
    float steer;        // -1..1
    float sit;          // 0..1 (sit/dab)
    float foot_down;    // 0..1, how far the foot is out (not an input)
    float back_up;      // 0..1
    float lean;         // -1..1, forward negative

    int32_t gear;           // 0 = first
    int32_t shift_request;  // -1, 0 or +1: the last shift input
    float clutch_phase;     // rad in -pi..pi
    float engine_speed;     // rad/s
    float engine_inertia;
    float final_drive;  // rear over front sprocket

    float fork_compression, fork_rebound, fork_spring_rate, fork_preload, fork_oil_level;
    float shock_compression, shock_rebound, shock_spring_rate, shock_preload;
    float rider_vspring, rider_vdamping, rider_fspring, rider_fdamping;  // 0..1

    // Race bookkeeping.
    int32_t gates_passed;
    GrowArray gate_times;       // int32 tick per gate index, -1 = missed
    GrowArray path_samples[2];  // PathSample, by segment parity
    int32_t cancelled_recordings;
    GrowArray robot_path;  // PathSample
    int32_t robot_segment;
    int32_t robot_path_index;
    int32_t robot_reach_tick;
    int32_t robot_mode;
    int32_t robot_personality;  // 1..4, 0 = not a robot
    float robot_work;
    float robot_throttle;
    int32_t robot_throttle_cut_tick;  // -1000000 = none
    int32_t robot_pinned_tick;        // since when recovery is held still, -1 = not
    int32_t segment_line_ids[4];      // index = segment mod 4

    float total_mass;

    // Assists and brakes.
    float roll_damping;
    float leveling;
    float roll_limit_factor;
    float roll_limit_angle;  // rad
    float steer_damping;
    float steer_strength;
    float max_steer_force;
    float direct_steering;     // 0..1
    float slow_damping_speed;  // ft/s
    float slow_damping_factor;
    float land_damping_falloff;
    float land_damping_factor;
    float auto_clutch_rpm;
    float front_brake_torque;
    float rear_brake_torque;
    float max_dab_speed;  // ft/s

    // Drawing and collision resources: models and textures belong to their caches,
    // the shapes are this rider's own instances. Textures are GL names, 0 = none.
    Mesh *frame_model;
    Shape *frame_shape;
    uint32_t bike_texture;
    uint32_t bike_normal_map;
    uint32_t bike_specular_map;
    Mesh *fork_upper_model;
    Shape *fork_upper_shape;
    Mesh *fork_lower_model;
    Shape *fork_lower_shape;
    Mesh *swingarm_model;
    Shape *swingarm_shape;
    Mesh *front_wheel_model;
    Shape *front_wheel_shape;
    Mesh *rear_wheel_model;
    Shape *rear_wheel_shape;
    uint32_t wheels_texture;
    uint32_t wheels_normal_map;
    uint32_t wheels_specular_map;
    Mesh *head_model;
    Mesh *body_model;
    Mesh *body_fp_model;
    Shape *rider_shape;
    uint32_t head_texture;
    uint32_t head_normal_map;
    uint32_t head_specular_map;
    uint32_t body_texture;
    uint32_t body_normal_map;
    uint32_t body_specular_map;
    Mesh *side_plates_model;
    Mesh *front_plate_model;
    Mesh *rider_plate_model;

    uint32_t plate_texture;  // 128 x 128 number plate, 0 = none
    int32_t plate_bytes;     // what the plate's upload added to texture_bytes_total
    char number[8];          // at most 7 characters

    int32_t slot;
    int32_t last_rider_contact_tick;  // -1 = none
    int32_t ground_state;             // 0 riding, 1 touched the ground, 2 counted
    float landing_factor;
    int32_t crash_timer;  // 0 riding, 512 at a crash, counts down
    float left_foot[3], left_foot_vel[3];
    float right_foot[3], right_foot_vel[3];
    float torso_vel_ring[4][3];  // slot = race tick mod 4
    int32_t finished;
    float bump_timer;  // steps; > 0 ran into a rider, < 0 was run into
    float reset_pos[RIDER_BODY_COUNT][3];
    float saved_linear_vel[RIDER_BODY_COUNT][3];
    float saved_angular_vel[RIDER_BODY_COUNT][3];
    uint8_t options;
};
