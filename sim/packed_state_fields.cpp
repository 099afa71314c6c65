// The byte layout of the packed rider state: quantising values into fields and back.
#include <cmath>

#include "sim/packed_state.h"

namespace {

// Turns rider values into the bytes of the packed state and back. Encoding clamps a float to a
// range, quantises it to an integer code and writes that low byte first; decoding reads the code
// as a fraction from 0 to 1 and stretches it over the same range. The ranges are spelled out
// separately in bikestate_encode and bikestate_decode, so a change to one must be matched in the
// other, and both need the same BikeStateScale.
const float PI = 3.14159265358979323846f;

inline uint32_t field_max(int size)
{
    // Shifting a 32-bit value by 32 is undefined, so four bytes get their maximum as a constant.
    // One byte gives 255, three give 16777215.
    return size >= 4 ? 0xffffffffu : (1u << (8 * size)) - 1u;
}

// The fraction a field holds.
inline float fraction(const uint8_t *bytes, int offset, int size)
{
    return (float)bikestate_get_field(bytes, offset, size) / (float)field_max(size);
}

inline void put(uint8_t *out, int offset, int size, float v, float low, float range)
{
    bikestate_put_field(out, offset, size, bikestate_quantise(v, low, range, size));
}

inline void put_quat(uint8_t *out, int offset, const float q[4])
{
    for (int k = 0; k < 4; k++)
        put(out, offset + 2 * k, 2, q[k], -1.0f, 2.0f);
}

inline void get_quat(float q[4], const uint8_t *in, int offset)
{
    for (int k = 0; k < 4; k++)
        q[k] = 2.0f * fraction(in, offset + 2 * k, 2) - 1.0f;
}

}  // namespace

uint32_t bikestate_get_field(const uint8_t *bytes, int offset, int size)
{
    uint32_t v = 0;
    // Starts at the highest byte, so bytes 01 02 read as 0x0201, 513, whatever the host's byte
    // order.
    for (int k = size - 1; k >= 0; k--)
        v = (v << 8) | bytes[offset + k];
    return v;
}

void bikestate_put_field(uint8_t *bytes, int offset, int size, uint32_t value)
{
    for (int k = 0; k < size; k++)
        bytes[offset + k] = (uint8_t)(value >> (8 * k));
}

uint32_t bikestate_quantise(float v, float low, float range, int size)
{
    // Input that cannot be scaled becomes code 0, which decodes to the low end. A zero extent, as
    // when no terrain is loaded, ends here too.
    if (!std::isfinite(v) || !(range > 0.0f) || !std::isfinite(range) || !std::isfinite(low))
        return 0;
    float high = low + range;
    float c = v < low ? low : (v > high ? high : v);
    // Rounds down, so a value between two codes takes the lower: steering 0 is half of its range,
    // 127.5 becomes 127, and that decodes to about -0.003 rad.
    double q = std::floor((double)((c - low) / range) * (double)field_max(size));
    if (!(q > 0.0))
        return 0;
    return q >= (double)field_max(size) ? field_max(size) : (uint32_t)q;
}

void bikestate_encode(uint8_t out[BIKESTATE_SIZE], const BikeStateValues *v, const BikeStateScale *s)
{
    put(out, BIKESTATE_POS_X, 3, v->frame_pos[0], 0.0f, s->extent);
    put(out, BIKESTATE_POS_Y, 3, v->frame_pos[1], s->min_height, s->extent);
    put(out, BIKESTATE_POS_Z, 3, v->frame_pos[2], 0.0f, s->extent);
    put_quat(out, BIKESTATE_QUAT, v->frame_quat);
    put(out, BIKESTATE_STEER, 1, v->steer_angle, -PI / 4.0f, PI / 2.0f);
    // Swingarm and fork run from minus the travel up to 0, so code 255 means 0 and code 0 means
    // full travel.
    put(out, BIKESTATE_SWINGARM, 1, v->swingarm_angle, -s->swingarm_travel, s->swingarm_travel);
    put(out, BIKESTATE_FORK, 1, v->fork_position, -s->fork_travel, s->fork_travel);
    for (int k = 0; k < 3; k++)
        put(out, BIKESTATE_TORSO_OFFSET + 2 * k, 2, v->torso_offset[k], -16.0f, 32.0f);
    put_quat(out, BIKESTATE_TORSO_QUAT, v->torso_quat);
    put(out, BIKESTATE_FRONT_WHEEL, 1, v->front_wheel_angle, -PI, 2.0f * PI);
    put(out, BIKESTATE_REAR_WHEEL, 1, v->rear_wheel_angle, -PI, 2.0f * PI);
    out[BIKESTATE_STATE] = v->state;
    put(out, BIKESTATE_RPM, 2, v->engine_speed * 30.0f / PI, 0.0f, 32768.0f);
}

void bikestate_decode(BikeStateValues *v, const uint8_t *in, int version, const BikeStateScale *s)
{
    *v = BikeStateValues{};
    float E = s->extent;
    v->frame_pos[0] = E * fraction(in, BIKESTATE_POS_X, 3);
    v->frame_pos[1] = s->min_height + E * fraction(in, BIKESTATE_POS_Y, 3);
    v->frame_pos[2] = E * fraction(in, BIKESTATE_POS_Z, 3);
    get_quat(v->frame_quat, in, BIKESTATE_QUAT);
    v->steer_angle = fraction(in, BIKESTATE_STEER, 1) * PI / 2.0f - PI / 4.0f;
    float Ls = s->swingarm_travel, Lf = s->fork_travel;
    v->swingarm_angle = Ls * fraction(in, BIKESTATE_SWINGARM, 1) - Ls;
    v->fork_position = Lf * fraction(in, BIKESTATE_FORK, 1) - Lf;

    int front, rear, state, rpm;
    // Version 4 carries a seat fraction instead of the torso's offset and rotation, and has its
    // own offsets for the fields read below.
    if (version == 4) {
        v->seat_fraction = fraction(in, BIKESTATE_V4_SEAT, 1);
        front = BIKESTATE_V4_FRONT_WHEEL;
        rear = BIKESTATE_V4_REAR_WHEEL;
        state = BIKESTATE_V4_STATE;
        rpm = BIKESTATE_V4_RPM;
    } else {
        for (int k = 0; k < 3; k++)
            v->torso_offset[k] = 32.0f * fraction(in, BIKESTATE_TORSO_OFFSET + 2 * k, 2) - 16.0f;
        get_quat(v->torso_quat, in, BIKESTATE_TORSO_QUAT);
        front = BIKESTATE_FRONT_WHEEL;
        rear = BIKESTATE_REAR_WHEEL;
        state = BIKESTATE_STATE;
        rpm = BIKESTATE_RPM;
    }
    v->front_wheel_angle = 2.0f * PI * fraction(in, front, 1) - PI;
    v->rear_wheel_angle = 2.0f * PI * fraction(in, rear, 1) - PI;
    v->state = in[state];
    v->engine_speed = fraction(in, rpm, 2) * 32768.0f * PI / 30.0f;
}

uint8_t bikestate_state_byte(int32_t crash_timer, int32_t gear, float foot_down, float throttle)
{
    if (crash_timer >= 1) {
        // Timers 1 to 128 spread over 16 levels and longer ones saturate: 64 gives 945 / 127 = 7,
        // while 512 gives 60 and is capped at 15. The 64-bit product cannot overflow.
        int64_t t = (15 * (int64_t)crash_timer - 15) / 127;
        if (t > 15)
            t = 15;
        return (uint8_t)(BIKESTATE_CRASHED | (t << 4));
    }
    int g = gear < 0 ? 0 : (gear > 6 ? 6 : gear);
    int foot = foot_down > 0.0f ? 1 : 0;
    float t = throttle * 15.0f;  // NaN goes to 0
    int th = t > 0.0f ? (t < 15.0f ? (int)t : 15) : 0;
    return (uint8_t)(g | (foot << 3) | (th << 4));
}

int32_t bikestate_crash_timer_of(uint8_t state)
{
    // Level 0 gives 1, so a crashed state never decodes to the riding value 0. Level 7 gives 60
    // and level 15 gives 128.
    return (state >> 4) * 127 / 15 + 1;
}

int32_t bikestate_gear_of(uint8_t state, const float gear_ratios[6])
{
    int g = state & 7;
    // Codes 6 and 7 would index past the six ratios. The loop then steps down to a gear with a
    // positive ratio; gear 0 is returned unchecked.
    if (g > 5)
        g = 5;
    for (; g > 0; g--)
        if (gear_ratios[g] > 0.0f)
            return g;
    return 0;
}

float bikestate_throttle_of(uint8_t state)
{
    float t = (float)(state >> 4) / 15.0f;
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}
