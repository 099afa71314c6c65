// The packed rider state: 39 little-endian bytes that picture one rider at one race
// tick (frame pose, the joint values the other bodies follow from, the torso, the
// wheel angles, gear, throttle and rpm). Replays, the state history and the network
// carry it. The older 26-byte layout (version 4) is still read.
//
// Two layers: a plain quantise/dequantise core over BikeStateValues (no ODE), and the
// Rider layer that reads the values from the bodies and joints and rebuilds all
// seven body poses from them.
#pragma once
#include <cstdint>

struct Rider;

enum { BIKESTATE_SIZE = 39, BIKESTATE_V4_SIZE = 26, BIKESTATE_SNAPSHOT_FLOATS = 51 };

// Gear code of a crashed rider in bits 0-2 of the state byte.
enum { BIKESTATE_CRASHED = 7 };

// Byte offsets of the version-5 fields (multi-byte fields little-endian).
enum {
    BIKESTATE_POS_X = 0,           // 3 bytes each
    BIKESTATE_POS_Y = 3,
    BIKESTATE_POS_Z = 6,
    BIKESTATE_QUAT = 9,            // w, x, y, z: 2 bytes each
    BIKESTATE_STEER = 17,          // 1 byte
    BIKESTATE_SWINGARM = 18,       // 1 byte
    BIKESTATE_FORK = 19,           // 1 byte
    BIKESTATE_TORSO_OFFSET = 20,   // x, y, z: 2 bytes each
    BIKESTATE_TORSO_QUAT = 26,     // w, x, y, z: 2 bytes each
    BIKESTATE_FRONT_WHEEL = 34,    // 1 byte
    BIKESTATE_REAR_WHEEL = 35,     // 1 byte
    BIKESTATE_STATE = 36,          // 1 byte
    BIKESTATE_RPM = 37,            // 2 bytes
};

// Version-4 offsets that differ (0-19 are as above).
enum {
    BIKESTATE_V4_SEAT = 20,
    BIKESTATE_V4_FRONT_WHEEL = 21,
    BIKESTATE_V4_REAR_WHEEL = 22,
    BIKESTATE_V4_STATE = 23,
    BIKESTATE_V4_RPM = 24,
};

struct PackedRiderState {
    uint8_t bytes[BIKESTATE_SIZE];
};
static_assert(sizeof(PackedRiderState) == BIKESTATE_SIZE, "the packed state is a wire format");

// The values one state holds, in the units of the simulation.
struct BikeStateValues {
    float frame_pos[3];
    float frame_quat[4];     // w, x, y, z
    float steer_angle;       // steering hinge, rad
    float swingarm_angle;    // swingarm hinge, rad (<= 0)
    float fork_position;     // fork slider, ft (<= 0)
    float torso_offset[3];   // torso minus frame position, world axes
    float torso_quat[4];     // w, x, y, z
    float seat_fraction;     // version 4 only: torso along the seat axis, 0..1
    float front_wheel_angle; // rad
    float rear_wheel_angle;
    uint8_t state;           // the state byte
    float engine_speed;      // rad/s
};

// The ranges that come from the terrain and the bike.
struct BikeStateScale {
    float extent;           // terrain extent E
    float min_height;       // terrain min_height m
    float swingarm_travel;  // rad
    float fork_travel;      // ft
};

// Little-endian unsigned field of 1 to 4 bytes.
uint32_t bikestate_get_field(const uint8_t *bytes, int offset, int size);
void bikestate_put_field(uint8_t *bytes, int offset, int size, uint32_t value);

// floor(f * (2^(8 size) - 1)) with f = (clamp(v, low, low + range) - low) / range.
// A value that is not finite, or an empty range, gives 0 (the field's minimum).
uint32_t bikestate_quantise(float v, float low, float range, int size);

// Writes the version-5 bytes of the values; any values pack.
void bikestate_encode(uint8_t out[BIKESTATE_SIZE], const BikeStateValues *v, const BikeStateScale *s);
// Reads version 4 (26 bytes) or, for any other version, version 5 (39 bytes).
// Every decoded value lies in its field's range. Fields a version lacks are zero.
void bikestate_decode(BikeStateValues *v, const uint8_t *in, int version, const BikeStateScale *s);

// The state byte. Riding (crash_timer < 1): gear 0..6, foot bit, throttle in 16
// steps. Crashed: code 7 and the crash timer in 16 steps.
uint8_t bikestate_state_byte(int32_t crash_timer, int32_t gear, float foot_down, float throttle);
// What a state byte gives back: the crash timer of a crashed code (1..128), the
// highest existing gear at or below the code (0 when the bike has none), the
// throttle 0..1.
int32_t bikestate_crash_timer_of(uint8_t state);
int32_t bikestate_gear_of(uint8_t state, const float gear_ratios[6]);
float bikestate_throttle_of(uint8_t state);

// The rider's live state as version 5.
void bikestate_pack(const Rider *r, uint8_t out[BIKESTATE_SIZE]);
// Applies a state: version 4 reads 26 bytes, any other version 39. With n > 0 and a
// race tick above 0 the bodies also get the velocities that carry them from their
// previous poses to the new ones over n steps.
void bikestate_unpack(Rider *r, const uint8_t *bytes, int version, int n);
// Moves the rider n steps along its frame's velocity from its last unpacked
// positions, lifted so that the rear tyre stays above the ground.
void bikestate_extrapolate(Rider *r, int n);

// Row-major rotation matrix of the quaternion.
void bikestate_quat_to_matrix(float out[9], float w, float x, float y, float z);
// Angular velocity that turns orientation q0 into q1 (w, x, y, z) within one step.
void bikestate_angular_velocity(float out[3], const double q0[4], const double q1[4]);

// Uncompressed state: per body position (3) and quaternion (4), then the throttle
// and the rpm.
void bike_get_snapshot(const Rider *r, float out[BIKESTATE_SNAPSHOT_FLOATS]);
void bike_apply_snapshot(Rider *r, const float in[BIKESTATE_SNAPSHOT_FLOATS]);

// What unpacking needs from the rider drawing and the crash handling; their owners
// install them. foot_points puts the drawn feet in world coordinates (weights may be
// NULL); without it the feet start at the pegs. update_limbs is the per-step limb
// update; without it the limbs are left alone.
struct BikeStateHooks {
    void (*foot_points)(Rider *r, float left[3], float *left_weight, float right[3], float *right_weight);
    void (*update_limbs)(Rider *r);
};
extern BikeStateHooks bikestate_hooks;
