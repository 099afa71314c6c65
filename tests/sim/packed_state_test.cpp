/*
 * Checks the packed bike state, from the scaling of a single value up to a simulated bike in ODE.
 * The byte tests encode plain values with a scale, compare the fields at fixed offsets, and decode
 * both accepted layouts, including random bytes. The rotation tests compare the quaternion helpers
 * with ODE and with turns of known angle. The rider tests build a bike in its own world, unpack a
 * state into its bodies and joints, then read those back or pack them again. They share the global
 * terrain, race tick and hooks, which the fixture sets before a test and clears after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "assets/fs.h"
#include "sim/bike.h"
#include "sim/bikeinfo.h"
#include "sim/packed_state.h"
#include "sim/rider.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"
#include "tests/support/paths.h"

namespace {

// The value is a float, so the limits the tests pass in are float limits too; the same value
// divided by 4 is the steering stop, and whole it is the end of the wheel angles.
const float PI = 3.14159265358979323846f;
// Length of one simulation step in seconds. Velocities are expected as displacement divided by a
// number of these steps: 2 ft over 4 steps is 2 / 0.03125 = 64 ft/s.
const double STEP = 1.0 / 128.0;
const float INF = std::numeric_limits<float>::infinity();
const float NaN = std::numeric_limits<float>::quiet_NaN();

// Turns the bytes into text, so that a failed comparison prints both states in full instead of
// stopping at the first differing byte.
std::string hex(const uint8_t *b, int n)
{
    std::string s;
    // Room for two digits, the space and the terminating zero, which is what one formatted byte
    // takes.
    char buf[4];
    for (int i = 0; i < n; i++) {
        snprintf(buf, sizeof buf, "%02X ", b[i]);
        s += buf;
    }
    return s;
}

// Field offsets and sizes of version 5, for per-field checks.
struct Field {
    const char *name;
    int offset, size;
};
// The fields follow each other without gaps, each offset being the previous offset plus its size,
// and end at 37 + 2 = 39 bytes. A change to the layout has to be repeated here, because the
// round-trip test walks this table to find and name the fields.
const Field fields_v5[] = {
    {"x", 0, 3},        {"y", 3, 3},        {"z", 6, 3},         {"qw", 9, 2},        {"qx", 11, 2},
    {"qy", 13, 2},      {"qz", 15, 2},      {"steer", 17, 1},    {"swingarm", 18, 1}, {"fork", 19, 1},
    {"tx", 20, 2},      {"ty", 22, 2},      {"tz", 24, 2},       {"tqw", 26, 2},      {"tqx", 28, 2},
    {"tqy", 30, 2},     {"tqz", 32, 2},     {"front", 34, 1},    {"rear", 35, 1},     {"state", 36, 1},
    {"rpm", 37, 2},
};

// Positions span 0 to 512 horizontally and -10 to 502 in height; the last two numbers are the
// swingarm travel in radians and the fork travel. With these numbers half and quarter positions
// are easy to work out by hand.
BikeStateScale scale_512()
{
    return BikeStateScale{512.0f, -10.0f, 0.55f, 1.0f};
}

// A valid upright pose inside the terrain, for tests that change a few values. Both quaternions
// are set to the identity, because value-initialisation leaves them all zero, which is no
// rotation. The remaining zeros mean straight steering, extended suspension and a stopped engine.
BikeStateValues neutral_values()
{
    BikeStateValues v{};
    v.frame_pos[0] = 100;
    v.frame_pos[1] = 5;
    v.frame_pos[2] = 200;
    v.frame_quat[0] = 1;
    v.torso_quat[0] = 1;
    return v;
}

// ---- The byte layout -------------------------------------------------------

TEST(PackedStateBytes, FixturePinnedByteByByte)
{
    // Fractions are truncated, not rounded. For x, 256 / 512 * 16777215 = 8388607.5 gives
    // 0x7FFFFF; for y, (118 + 10) / 512 is a quarter and gives 4194303.75, so 0x3FFFFF. The rear
    // wheel at pi/2 is three quarters of the way from -pi to pi: 191.25 becomes 0xBF.
    BikeStateScale s = scale_512();
    BikeStateValues v{};
    v.frame_pos[0] = 256;   // half the extent
    v.frame_pos[1] = 118;   // a quarter of the extent above the lowest height
    v.frame_pos[2] = 512;   // the far edge
    v.frame_quat[0] = 1;
    v.steer_angle = 0;
    v.swingarm_angle = -0.55f;  // full travel
    v.fork_position = 0;        // fully extended
    v.torso_offset[0] = 0;
    v.torso_offset[1] = 8;
    v.torso_offset[2] = -16;
    v.torso_quat[3] = 1;
    v.front_wheel_angle = 0;
    v.rear_wheel_angle = PI / 2;
    v.state = bikestate_state_byte(0, 2, 0.5f, 1.0f);
    v.engine_speed = 1000;
    uint8_t out[BIKESTATE_SIZE];
    // Fills the buffer with a value that occurs nowhere in the expected bytes, so a byte that the
    // encoder leaves unwritten shows up in the comparison.
    memset(out, 0xAA, sizeof out);
    bikestate_encode(out, &v, &s);
    const uint8_t want[BIKESTATE_SIZE] = {
        0xFF, 0xFF, 0x7F,                                // x 0x7FFFFF
        0xFF, 0xFF, 0x3F,                                // y 0x3FFFFF
        0xFF, 0xFF, 0xFF,                                // z at E
        0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F,  // frame quaternion (1, 0, 0, 0)
        0x7F,                                            // straight steering
        0x00,                                            // swingarm at full travel
        0xFF,                                            // fork extended
        0xFF, 0x7F, 0xFF, 0xBF, 0x00, 0x00,              // torso offset (0, 8, -16)
        0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0xFF,  // torso quaternion (0, 0, 0, 1)
        0x7F,                                            // front wheel 0
        0xBF,                                            // rear wheel pi/2
        0xFA,                                            // third gear, foot out, full throttle
        0x9A, 0x4A,                                      // 19098
    };
    EXPECT_EQ(hex(out, BIKESTATE_SIZE), hex(want, BIKESTATE_SIZE));
}

TEST(PackedStateBytes, FieldsAreLittleEndian)
{
    uint8_t b[8] = {};
    // The field starts at an odd offset and has three bytes, so it cannot be written as an aligned
    // integer. Bytes 0 and 4 are checked to stay zero, which shows that the neighbours are not
    // touched.
    bikestate_put_field(b, 1, 3, 0x123456);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 0x56);
    EXPECT_EQ(b[2], 0x34);
    EXPECT_EQ(b[3], 0x12);
    EXPECT_EQ(b[4], 0);
    EXPECT_EQ(bikestate_get_field(b, 1, 3), 0x123456u);
    bikestate_put_field(b, 5, 2, 0xBEEF);
    EXPECT_EQ(bikestate_get_field(b, 5, 2), 0xBEEFu);
    EXPECT_EQ(b[5], 0xEF);
}

TEST(PackedStateBytes, QuantiseEdgesAndHostileValues)
{
    // The expected value is trunc((v - low) / range * max), where max is 255, 65535 or 16777215 by
    // size. Zero in -1 to 1 gives 32767.5 and so 32767. Finite values outside the range go to the
    // nearer end, but infinities go to the minimum whatever their sign: 1e30 packs as the maximum,
    // +inf as 0. An empty, negative or NaN range also gives 0, with no division reaching the
    // result.
    struct Case {
        float v, low, range;
        int size;
        uint32_t want;
    } cases[] = {
        {0, 0, 512, 3, 0x000000},
        {512, 0, 512, 3, 0xFFFFFF},
        {-3, 0, 512, 3, 0},                // below: clamped
        {1e30f, 0, 512, 3, 0xFFFFFF},      // above: clamped
        {1, -1, 2, 2, 65535},              // quaternion 1
        {-1, -1, 2, 2, 0},                 // quaternion -1
        {0, -1, 2, 2, 32767},              // quaternion 0
        {1.5f, -1, 2, 2, 65535},
        {NaN, 0, 512, 3, 0},               // non-finite: the field's minimum
        {INF, 0, 512, 3, 0},
        {-INF, 0, 512, 3, 0},
        {NaN, -1, 2, 2, 0},
        {INF, -16, 32, 2, 0},
        {5, 0, 0, 1, 0},                   // empty range
        {5, 0, -1, 1, 0},
        {5, 0, NaN, 1, 0},
        {5, NaN, 1, 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bikestate_quantise(c.v, c.low, c.range, c.size), c.want)
            << c.v << " in " << c.low << " + " << c.range;
}

TEST(PackedStateBytes, EdgeValuesOfTheFields)
{
    BikeStateScale s = scale_512();
    // Each row names one change to the neutral values, the place of the field it should show up
    // in, and the integer expected there. The setters are lambdas without captures, so they
    // convert to plain function pointers.
    struct Case {
        const char *what;
        void (*set)(BikeStateValues &v);
        int offset, size;
        uint32_t want;
    } cases[] = {
        {"x at 0", [](BikeStateValues &v) { v.frame_pos[0] = 0; }, 0, 3, 0x000000},
        {"x at E", [](BikeStateValues &v) { v.frame_pos[0] = 512; }, 0, 3, 0xFFFFFF},
        {"x beyond E", [](BikeStateValues &v) { v.frame_pos[0] = 9000; }, 0, 3, 0xFFFFFF},
        {"y below the lowest height", [](BikeStateValues &v) { v.frame_pos[1] = -50; }, 3, 3, 0},
        {"y at m + E", [](BikeStateValues &v) { v.frame_pos[1] = 502; }, 3, 3, 0xFFFFFF},
        {"qw 1", [](BikeStateValues &v) { v.frame_quat[0] = 1; }, 9, 2, 65535},
        {"qx -1", [](BikeStateValues &v) { v.frame_quat[1] = -1; }, 11, 2, 0},
        {"qy 0", [](BikeStateValues &v) { v.frame_quat[2] = 0; }, 13, 2, 32767},
        {"steer 0", [](BikeStateValues &v) { v.steer_angle = 0; }, 17, 1, 127},
        {"steer past the stop", [](BikeStateValues &v) { v.steer_angle = 2; }, 17, 1, 255},
        {"steer -pi/4", [](BikeStateValues &v) { v.steer_angle = -PI / 4; }, 17, 1, 0},
        {"swingarm at full travel", [](BikeStateValues &v) { v.swingarm_angle = -0.55f; }, 18, 1, 0},
        {"swingarm extended", [](BikeStateValues &v) { v.swingarm_angle = 0; }, 18, 1, 255},
        {"swingarm past extended", [](BikeStateValues &v) { v.swingarm_angle = 0.3f; }, 18, 1, 255},
        {"fork compressed", [](BikeStateValues &v) { v.fork_position = -1; }, 19, 1, 0},
        {"fork extended", [](BikeStateValues &v) { v.fork_position = 0; }, 19, 1, 255},
        {"torso 20 ft off", [](BikeStateValues &v) { v.torso_offset[0] = 20; }, 20, 2, 65535},
        {"torso -20 ft off", [](BikeStateValues &v) { v.torso_offset[2] = -20; }, 24, 2, 0},
        {"front wheel -pi", [](BikeStateValues &v) { v.front_wheel_angle = -PI; }, 34, 1, 0},
        {"front wheel pi", [](BikeStateValues &v) { v.front_wheel_angle = PI; }, 34, 1, 255},
        {"rpm 1000 rad/s", [](BikeStateValues &v) { v.engine_speed = 1000; }, 37, 2, 19098},
        {"rpm 32768", [](BikeStateValues &v) { v.engine_speed = 32768 * PI / 30; }, 37, 2, 65535},
        {"rpm above 32768", [](BikeStateValues &v) { v.engine_speed = 5000; }, 37, 2, 65535},
        {"rpm negative", [](BikeStateValues &v) { v.engine_speed = -50; }, 37, 2, 0},
        // Non-finite values pack as the field's minimum.
        {"x NaN", [](BikeStateValues &v) { v.frame_pos[0] = NaN; }, 0, 3, 0},
        {"y inf", [](BikeStateValues &v) { v.frame_pos[1] = INF; }, 3, 3, 0},
        {"qz NaN", [](BikeStateValues &v) { v.frame_quat[3] = NaN; }, 15, 2, 0},
        {"steer inf", [](BikeStateValues &v) { v.steer_angle = INF; }, 17, 1, 0},
        {"fork -inf", [](BikeStateValues &v) { v.fork_position = -INF; }, 19, 1, 0},
        {"torso NaN", [](BikeStateValues &v) { v.torso_offset[1] = NaN; }, 22, 2, 0},
        {"torso quat inf", [](BikeStateValues &v) { v.torso_quat[0] = INF; }, 26, 2, 0},
        {"rear wheel NaN", [](BikeStateValues &v) { v.rear_wheel_angle = NaN; }, 35, 1, 0},
        {"rpm inf", [](BikeStateValues &v) { v.engine_speed = INF; }, 37, 2, 0},
        {"rpm NaN", [](BikeStateValues &v) { v.engine_speed = NaN; }, 37, 2, 0},
    };
    for (const Case &c : cases) {
        // A fresh copy for each row keeps one row's extreme value from reaching the next.
        BikeStateValues v = neutral_values();
        c.set(v);
        uint8_t out[BIKESTATE_SIZE];
        bikestate_encode(out, &v, &s);
        EXPECT_EQ(bikestate_get_field(out, c.offset, c.size), c.want) << c.what;
    }
}

TEST(PackedStateBytes, EdgeValuesDecode)
{
    BikeStateScale s = scale_512();
    // Fields left at zero decode to the low end of their range, which is why untouched fields
    // below are expected at -1, -pi/4, -0.55, -16 or -pi and not at 0.
    uint8_t b[BIKESTATE_SIZE] = {};
    bikestate_put_field(b, BIKESTATE_POS_X, 3, 0xFFFFFF);
    bikestate_put_field(b, BIKESTATE_POS_Y, 3, 0);
    bikestate_put_field(b, BIKESTATE_QUAT, 2, 32767);
    bikestate_put_field(b, BIKESTATE_QUAT + 2, 2, 65535);
    bikestate_put_field(b, BIKESTATE_RPM, 2, 65535);
    BikeStateValues v;
    bikestate_decode(&v, b, 5, &s);
    EXPECT_EQ(v.frame_pos[0], 512.0f);
    EXPECT_EQ(v.frame_pos[1], -10.0f);
    EXPECT_EQ(v.frame_pos[2], 0.0f);
    // 32767 / 65535 * 2 - 1 is -1/65535, about -0.0000153. A quaternion component of 0 therefore
    // comes back slightly negative.
    EXPECT_NEAR(v.frame_quat[0], -0.0000153f, 1e-7f);  // 32767 is just below the middle
    EXPECT_NE(v.frame_quat[0], 0.0f);
    EXPECT_EQ(v.frame_quat[1], 1.0f);
    EXPECT_EQ(v.frame_quat[2], -1.0f);
    EXPECT_FLOAT_EQ(v.steer_angle, -PI / 4);
    EXPECT_FLOAT_EQ(v.swingarm_angle, -0.55f);
    EXPECT_FLOAT_EQ(v.fork_position, -1.0f);
    EXPECT_FLOAT_EQ(v.torso_offset[0], -16.0f);
    EXPECT_FLOAT_EQ(v.front_wheel_angle, -PI);
    EXPECT_FLOAT_EQ(v.engine_speed, 32768 * PI / 30);
}

TEST(PackedStateBytes, ValuesRoundTripWithinOneStep)
{
    BikeStateScale s = scale_512();
    // The seed is fixed, so a failing case can be produced again by running the same build.
    std::mt19937 gen(7);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); };
    for (int i = 0; i < 2000; i++) {
        BikeStateValues v{};
        for (int k = 0; k < 3; k++)
            v.frame_pos[k] = uni(0, 512);
        // The height was drawn from 0 to 512 like the other two coordinates; adding the lowest
        // height moves it to -10 to 502, the range of the field.
        v.frame_pos[1] += s.min_height;
        for (int k = 0; k < 4; k++) {
            // The components are drawn independently, so these are not unit quaternions. They
            // still have to come back within a step, so encoding and decoding must treat them as
            // plain numbers and leave normalising to the code that places the bodies.
            v.frame_quat[k] = uni(-1, 1);
            v.torso_quat[k] = uni(-1, 1);
            if (k < 3)
                v.torso_offset[k] = uni(-16, 16);
        }
        v.steer_angle = uni(-PI / 4, PI / 4);
        v.swingarm_angle = uni(-0.55f, 0);
        v.fork_position = uni(-1, 0);
        v.front_wheel_angle = uni(-PI, PI);
        v.rear_wheel_angle = uni(-PI, PI);
        v.state = (uint8_t)gen();
        v.engine_speed = uni(0, 3000);
        uint8_t b[BIKESTATE_SIZE];
        bikestate_encode(b, &v, &s);
        BikeStateValues d;
        bikestate_decode(&d, b, 5, &s);
        // The decoded value lies at most one step below the packed one.
        auto near = [](float got, float want, float step, const char *what) {
            // The check is one-sided because packing truncates: the result may fall short by up to
            // a step but must not lie above the input. A packer that rounded to nearest would fail
            // here for about half of the values. The thousandth of a step is slack for float
            // arithmetic.
            EXPECT_LE(got, want + step * 1e-3f) << what;
            EXPECT_GE(got, want - step * 1.001f) << what;
        };
        for (int k = 0; k < 3; k++) {
            // One step is the range divided by the largest code, so three position bytes resolve
            // 512 / 16777215, about 0.00003 ft, while a one-byte steering field resolves only pi/2
            // / 255, about 0.006 rad.
            near(d.frame_pos[k], v.frame_pos[k], 512.0f / 16777215, "position");
            near(d.torso_offset[k], v.torso_offset[k], 32.0f / 65535, "torso offset");
        }
        for (int k = 0; k < 4; k++) {
            near(d.frame_quat[k], v.frame_quat[k], 2.0f / 65535, "frame quaternion");
            near(d.torso_quat[k], v.torso_quat[k], 2.0f / 65535, "torso quaternion");
        }
        near(d.steer_angle, v.steer_angle, PI / 2 / 255, "steer");
        near(d.swingarm_angle, v.swingarm_angle, 0.55f / 255, "swingarm");
        near(d.fork_position, v.fork_position, 1.0f / 255, "fork");
        near(d.front_wheel_angle, v.front_wheel_angle, 2 * PI / 255, "front wheel");
        near(d.rear_wheel_angle, v.rear_wheel_angle, 2 * PI / 255, "rear wheel");
        near(d.engine_speed, v.engine_speed, 32768 * PI / 30 / 65535, "engine speed");
        // The state byte is copied, not scaled, so it has to match exactly for random bytes too,
        // the crash code included.
        EXPECT_EQ(d.state, v.state);
    }
}

TEST(PackedStateBytes, AnyBytesDecodeInRange)
{
    BikeStateScale s = scale_512();
    std::mt19937 gen(11);
    for (int i = 0; i < 3000; i++) {
        uint8_t b[BIKESTATE_SIZE];
        for (uint8_t &x : b)
            x = (uint8_t)gen();
        // The first two rounds replace the random bytes with the lowest and the highest code in
        // every field, ends that random three-byte fields would hardly ever reach.
        if (i == 0)
            memset(b, 0, sizeof b);
        if (i == 1)
            memset(b, 0xFF, sizeof b);
        // Version numbers other than 4 and 5 are decoded as well. The test fixes only the ranges
        // of the result for them, not which layout is chosen.
        for (int version : {4, 5, 0, -3, 99}) {
            BikeStateValues v;
            bikestate_decode(&v, b, version, &s);
            for (int k = 0; k < 3; k++) {
                EXPECT_GE(v.frame_pos[k], k == 1 ? -10.0f : 0.0f);
                EXPECT_LE(v.frame_pos[k], k == 1 ? 502.0f : 512.0f);
                EXPECT_GE(v.torso_offset[k], -16.0f);
                EXPECT_LE(v.torso_offset[k], 16.0f);
            }
            for (int k = 0; k < 4; k++) {
                EXPECT_GE(v.frame_quat[k], -1.0f);
                EXPECT_LE(v.frame_quat[k], 1.0f);
                // The largest 16-bit code is odd, so the middle of the range falls between 32767
                // and 32768. Four decoded components can therefore not all be zero, and the
                // quaternion always has a length to normalise by. The torso quaternion is left
                // out, since version 4 leaves it at zero.
                EXPECT_NE(v.frame_quat[k], 0.0f);  // no 16-bit value decodes to exactly 0
            }
            EXPECT_GE(v.steer_angle, -PI / 4 - 1e-6f);
            EXPECT_LE(v.steer_angle, PI / 4 + 1e-6f);
            EXPECT_GE(v.swingarm_angle, -0.55f - 1e-6f);
            EXPECT_LE(v.swingarm_angle, 1e-6f);
            EXPECT_GE(v.fork_position, -1.0f);
            EXPECT_LE(v.fork_position, 0.0f);
            EXPECT_GE(v.seat_fraction, 0.0f);
            EXPECT_LE(v.seat_fraction, 1.0f);
            EXPECT_GE(v.front_wheel_angle, -PI - 1e-6f);
            EXPECT_LE(v.rear_wheel_angle, PI + 1e-6f);
            EXPECT_GE(v.engine_speed, 0.0f);
            EXPECT_LE(v.engine_speed, 32768 * PI / 30 * 1.000001f);
            EXPECT_GE(bikestate_throttle_of(v.state), 0.0f);
            EXPECT_LE(bikestate_throttle_of(v.state), 1.0f);
            // The state byte can hold gear codes this bike does not have, as well as the crash
            // code 7. The lookup must still give an index inside the ratios, here at most 4.
            int g = bikestate_gear_of(v.state, bike_table[0]->gear_ratios);
            EXPECT_GE(g, 0);
            EXPECT_LE(g, 4);
            // A timer read from a state byte is at least 1, because 0 means riding. The high four
            // bits give 0 * 127 / 15 + 1 = 1 up to 15 * 127 / 15 + 1 = 128.
            int ct = bikestate_crash_timer_of(v.state);
            EXPECT_GE(ct, 1);
            EXPECT_LE(ct, 128);
        }
    }
}

TEST(PackedStateBytes, VersionFourLayout)
{
    BikeStateScale s = scale_512();
    uint8_t b[BIKESTATE_V4_SIZE] = {};
    // 0x7FFFFF is half a code below the middle, so it decodes to about 255.99998 and is compared
    // with a tolerance.
    bikestate_put_field(b, BIKESTATE_POS_X, 3, 0x7FFFFF);
    bikestate_put_field(b, BIKESTATE_QUAT, 2, 65535);
    b[BIKESTATE_STEER] = 255;
    b[BIKESTATE_V4_SEAT] = 51;  // 0.2
    b[BIKESTATE_V4_FRONT_WHEEL] = 255;
    b[BIKESTATE_V4_REAR_WHEEL] = 0;
    b[BIKESTATE_V4_STATE] = 0x5B;
    bikestate_put_field(b, BIKESTATE_V4_RPM, 2, 65535);
    BikeStateValues v;
    bikestate_decode(&v, b, 4, &s);
    EXPECT_NEAR(v.frame_pos[0], 256.0f, 1e-3f);
    EXPECT_EQ(v.frame_quat[0], 1.0f);
    EXPECT_FLOAT_EQ(v.steer_angle, PI / 4);
    EXPECT_FLOAT_EQ(v.seat_fraction, 0.2f);
    EXPECT_FLOAT_EQ(v.front_wheel_angle, PI);
    EXPECT_FLOAT_EQ(v.rear_wheel_angle, -PI);
    EXPECT_EQ(v.state, 0x5B);
    EXPECT_FLOAT_EQ(v.engine_speed, 32768 * PI / 30);
    // Zeros tell the unpacking code nothing about a rotation; for this version the torso is turned
    // with the frame instead, as VersionFourSeatsTheTorso checks.
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(v.torso_quat[k], 0.0f);  // the old layout has no torso orientation
}

TEST(PackedStateBytes, StateByte)
{
    // The low three bits hold the gear from 0 to 6, or 7 for a crashed rider; bit 3 is the foot
    // and the high four bits the throttle in fifteenths. Gear 2, foot out and full throttle give 2
    // + 8 + 240 = 0xFA. In a crash the high bits hold min(15, (timer - 1) * 15 / 127) instead, and
    // gear, foot and throttle are dropped.
    struct Case {
        int crash_timer, gear;
        float foot, throttle;
        uint8_t want;
    } cases[] = {
        {0, 2, 1, 1, 0xFA},       // third gear, foot out, full throttle
        {0, 0, 0, 0, 0x00},
        {0, 4, 0, 0.5f, 0x74},    // trunc(7.5) = 7
        {0, 9, 0, 0, 0x06},       // gear clamped to 6
        {0, -2, 0, 0, 0x00},
        {0, 1, 0.01f, 2, 0xF9},   // throttle clamped to 15
        {0, 1, -1, -1, 0x01},
        {0, 1, NaN, NaN, 0x01},   // NaN: foot in, no throttle
        {-5, 3, 0, 0, 0x03},      // below 1 counts as riding
        {512, 3, 1, 1, 0xF7},     // crashed: code 7, min(15, 7665 / 127)
        {1, 3, 1, 1, 0x07},
        {128, 0, 0, 0, 0xF7},     // 1905 / 127 = 15
        {127, 0, 0, 0, 0xE7},     // (1905 - 15) / 127 = 14
        {10, 0, 0, 0, 0x17},      // 135 / 127 = 1
        {2147483647, 0, 0, 0, 0xF7},
    };
    // The last row needs care in the arithmetic: the largest int times 15 does not fit in 32 bits,
    // yet the result must still be held to 15 and pack as 0xF7.
    for (const Case &c : cases)
        EXPECT_EQ(bikestate_state_byte(c.crash_timer, c.gear, c.foot, c.throttle), c.want)
            << "crash " << c.crash_timer << " gear " << c.gear;

    // The timer does not survive exactly. A timer of 10 packs as code 1, which reads back as 127 /
    // 15 + 1 = 9, and timers above 128 come back as 128.
    EXPECT_EQ(bikestate_crash_timer_of(0xF7), 128);
    EXPECT_EQ(bikestate_crash_timer_of(0x07), 1);
    EXPECT_EQ(bikestate_crash_timer_of(0x17), 9);  // 127 / 15 + 1
    EXPECT_FLOAT_EQ(bikestate_throttle_of(0xF0), 1.0f);
    EXPECT_FLOAT_EQ(bikestate_throttle_of(0x80), 8.0f / 15);
}

TEST(PackedStateBytes, GearFallsBackToAnExistingGear)
{
    const BikeInfo *five = bikeinfo_find("tx250(2009)");
    const BikeInfo *six = bikeinfo_find("vx125");
    ASSERT_TRUE(five && six);
    // A ratio of zero marks a gear that does not exist. From the code given, the lookup goes down
    // to the nearest nonzero ratio: with these gaps code 4 passes 4 and 3 and stops at 2, code 1
    // ends at 0. With no ratios at all the answer is still 0, which is a valid index.
    float none[6] = {0, 0, 0, 0, 0, 0};
    float gaps[6] = {2, 0, 1.5f, 0, 0, 0};
    struct Case {
        const float *ratios;
        uint8_t code;
        int want;
    } cases[] = {
        {five->gear_ratios, 5, 4}, {five->gear_ratios, 6, 4}, {five->gear_ratios, 4, 4},
        {five->gear_ratios, 0, 0}, {six->gear_ratios, 5, 5},  {six->gear_ratios, 6, 5},
        {gaps, 1, 0},              {gaps, 4, 2},              {none, 3, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bikestate_gear_of(c.code, c.ratios), c.want) << "code " << (int)c.code;
}

// ---- Rotation helpers ------------------------------------------------------

TEST(PackedStateMath, QuaternionToMatrix)
{
    float m[9];
    bikestate_quat_to_matrix(m, 1, 0, 0, 0);
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; k++)
        EXPECT_FLOAT_EQ(m[k], id[k]);
    // A quarter turn about z takes x to y: column 0 is (0, 1, 0).
    float h = std::sqrt(0.5f);
    bikestate_quat_to_matrix(m, h, 0, 0, h);
    // The matrix is stored row by row in nine floats, so column 0 is elements 0, 3 and 6. A
    // transposed result would have the signs of elements 1 and 3 swapped.
    const float rz[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 9; k++)
        EXPECT_NEAR(m[k], rz[k], 1e-6f) << k;
    // Against ODE's own matrix for an oblique rotation.
    dQuaternion q;
    dQFromAxisAndAngle(q, 1, 2, -3, 0.7);
    dMatrix3 R;
    dRfromQ(R, q);
    bikestate_quat_to_matrix(m, (float)q[0], (float)q[1], (float)q[2], (float)q[3]);
    // ODE pads each row of a dMatrix3 to four numbers, hence the stride of 4 on its side against 3
    // on ours.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(m[3 * i + j], R[4 * i + j], 1e-6) << i << "," << j;
}

TEST(PackedStateMath, AngularVelocityOfKnownTurns)
{
    // Each case starts from a base orientation and adds a known turn. Bases other than the
    // identity matter: there a turn measured in the body's own axes would differ from one measured
    // in world axes.
    struct Case {
        double base_axis[3], base_angle;
        double axis[3], angle;
    } cases[] = {
        {{1, 0, 0}, 0, {0, 1, 0}, 0.01},
        {{1, 0, 0}, 0, {0, 0, 1}, -0.02},
        {{1, 0, 0}, 0, {1, 0, 0}, 0.3},
        {{0, 1, 0}, 1.2, {1, 1, 1}, 0.05},
        {{3, -1, 2}, 2.5, {-2, 0.5, 1}, 0.8},
        {{0, 0, 1}, -0.4, {0, -1, 0}, 1.5},
    };
    for (const Case &c : cases) {
        dQuaternion q0, turn, q1;
        dQFromAxisAndAngle(q0, c.base_axis[0], c.base_axis[1], c.base_axis[2], c.base_angle);
        dQFromAxisAndAngle(turn, c.axis[0], c.axis[1], c.axis[2], c.angle);
        dQMultiply0(q1, turn, q0);  // turned in world axes
        float w[3];
        // The result is the turn from q0 to q1 spread over one step, so 0.01 rad gives 0.01 * 128
        // = 1.28 rad/s.
        bikestate_angular_velocity(w, q0, q1);
        // ODE normalises the axis when it builds the turn, so the expected components must be
        // divided by the same length.
        double len = std::sqrt(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2]);
        // The tolerance is a thousandth of the speed, which rules out small-angle formulas: for
        // the turn of 1.5 rad, 2 * sin(0.75) is 1.363, about 9 percent short.
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(w[k], c.axis[k] / len * c.angle / STEP, 1e-3 * std::fabs(c.angle / STEP) + 1e-6)
                << "axis " << k << " angle " << c.angle;
    }
    // No turn, and a quaternion against its own negative (the same orientation).
    dQuaternion q, neg;
    dQFromAxisAndAngle(q, 0.3, 1, 0, 0.9);
    for (int k = 0; k < 4; k++)
        neg[k] = -q[k];
    // q and -q describe the same orientation, and successive states may carry either sign. Without
    // handling of the sign, the second pass would read as a full turn in one step, about 804
    // rad/s.
    for (const dReal *other : {(const dReal *)q, (const dReal *)neg}) {
        // The nines make sure that the zeros below were written by the call and were not there
        // before.
        float w[3] = {9, 9, 9};
        bikestate_angular_velocity(w, q, other);
        EXPECT_EQ(w[0], 0.0f);
        EXPECT_EQ(w[1], 0.0f);
        EXPECT_EQ(w[2], 0.0f);
    }
    // Garbage in, nothing out.
    double bad[4] = {NAN, 0, 0, 0}, id[4] = {1, 0, 0, 0};
    float w[3] = {9, 9, 9};
    bikestate_angular_velocity(w, id, bad);
    EXPECT_TRUE(std::isfinite(w[0]) && std::isfinite(w[1]) && std::isfinite(w[2]));
}

// ---- The Rider layer -------------------------------------------------------

// A bike built as the game builds it (bike_create), in a world of its own; without
// data files it has no models or textures, which packing does not use.
struct Rig {
    dWorldID world = nullptr;
    Rider *r = nullptr;

    // The world is set before bike_create, which takes no world argument. A failure is recorded
    // with EXPECT because a constructor cannot use ASSERT, so r may be null afterwards.
    explicit Rig(const char *bike = "tx250(2009)")
    {
        world = dWorldCreate();
        dWorldSetGravity(world, 0, -32, 0);
        bike_set_world(world);
        r = bike_create(bike, 0, "1", nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(r, nullptr) << bike;
    }
    ~Rig()
    {
        // The bike goes first, since destroying an ODE world also destroys the bodies in it. The
        // global world pointer is cleared before the world it refers to goes away.
        if (r)
            bike_free(r);
        bike_set_world(nullptr);
        dWorldDestroy(world);
    }
    // A copy would free the same bike and world a second time.
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    // Both accessors point into ODE's own storage, so the values change when the body moves. A
    // test that needs an old position has to copy the numbers out first.
    const dReal *pos(int j) const { return dBodyGetPosition(r->body[j]); }
    const dReal *quat(int j) const { return dBodyGetQuaternion(r->body[j]); }
};

class PackedStateRider : public ::testing::Test {
protected:
    // The folders are redirected before any bike is built, so file lookups go to the temporary
    // folder and not to the user's own data. ODE has to be initialised before the first world is
    // created.
    static void SetUpTestSuite()
    {
        std::string root = test_temp_dir("packed-rider");
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", root.c_str(), 1);
        fs_reset_for_test();
        dInitODE2(0);
    }
    static void TearDownTestSuite()
    {
        dCloseODE();
        fs_reset_for_test();
    }
    void SetUp() override
    {
        // With the extent of 512 and the lowest height of -10 set below, the terrain has the same
        // scale as scale_512, so the numbers in the byte tests apply to the rider tests too.
        ASSERT_EQ(terrain_create(terrain, 6, 4.0f), 1);  // extent 512
        terrain->min_height = -10;
        // At tick 0 unpacking sets no velocities; a test that wants them sets another tick itself.
        // The hooks are cleared because one test installs its own, and those would otherwise run
        // in the tests after it.
        race_tick = 0;
        bikestate_hooks = BikeStateHooks{};
    }
    void TearDown() override
    {
        terrain_free(terrain);
        race_tick = 0;
        bikestate_hooks = BikeStateHooks{};
    }

    // A riding state from plain values on the scale of the test terrain.
    static void make_state(uint8_t out[BIKESTATE_SIZE], const BikeStateValues &v)
    {
        BikeStateScale s = {terrain->extent, terrain->min_height, 0.55f, 1.0f};
        bikestate_encode(out, &v, &s);
    }

    // Draws a riding pose whose values lie inside the limits of their fields, so that clamping
    // cannot hide an error. The quaternions come from an axis and an angle, which makes them unit
    // length as ODE expects.
    static BikeStateValues pose_values(std::mt19937 &gen)
    {
        auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); };
        BikeStateValues v{};
        v.frame_pos[0] = uni(20, 490);
        v.frame_pos[1] = uni(0, 100);
        v.frame_pos[2] = uni(20, 490);
        dQuaternion q, tq;
        dQFromAxisAndAngle(q, uni(-1, 1), uni(-1, 1), uni(-1, 1), uni(-3, 3));
        dQFromAxisAndAngle(tq, uni(-1, 1), uni(-1, 1), uni(-1, 1), uni(-3, 3));
        for (int k = 0; k < 4; k++) {
            v.frame_quat[k] = (float)q[k];
            v.torso_quat[k] = (float)tq[k];
        }
        for (int k = 0; k < 3; k++)
            v.torso_offset[k] = uni(-3, 3);
        v.steer_angle = uni(-0.7f, 0.7f);
        v.swingarm_angle = uni(-0.5f, -0.05f);
        v.fork_position = uni(-0.9f, -0.1f);
        // The wheel angles stop at 3, short of pi. A hinge angle read back near pi can come out
        // near -pi, which would move the byte from one end of its range to the other.
        v.front_wheel_angle = uni(-3, 3);
        v.rear_wheel_angle = uni(-3, 3);
        // Gears 0 to 4 exist on the default bike, so the gear comes back unchanged and is not
        // replaced by a lower one.
        v.state = bikestate_state_byte(0, (int)(gen() % 5), 0, uni(0, 1));
        v.engine_speed = uni(0, 1300);
        return v;
    }
};

// Joint values read back from the rebuilt bodies pack as they came, so each body is
// placed and turned the way its joint measures it.
TEST_F(PackedStateRider, UnpackThenPackKeepsEveryField)
{
    std::mt19937 gen(3);
    for (int i = 0; i < 200; i++) {
        // A new bike for each pose, so that no joint or rider value left by the previous case
        // takes part in the result.
        Rig rig;
        uint8_t in[BIKESTATE_SIZE], out[BIKESTATE_SIZE];
        make_state(in, pose_values(gen));
        bikestate_unpack(rig.r, in, 5, 0);
        bikestate_pack(rig.r, out);
        for (const Field &f : fields_v5) {
            // Both values are made signed before they are subtracted; as unsigned numbers a
            // difference of -1 would wrap to a huge one.
            long a = (long)bikestate_get_field(in, f.offset, f.size);
            long b = (long)bikestate_get_field(out, f.offset, f.size);
            // Quaternions are renormalised by ODE; everything else lands on its value
            // or, by rounding, one step below it.
            bool quat = (f.offset >= BIKESTATE_QUAT && f.offset < BIKESTATE_STEER) ||
                        (f.offset >= BIKESTATE_TORSO_QUAT && f.offset < BIKESTATE_FRONT_WHEEL);
            long tol = quat ? 3 : 1;
            EXPECT_LE(std::labs(a - b), tol) << f.name << " case " << i << ": " << hex(in, BIKESTATE_SIZE);
        }
    }
}

TEST_F(PackedStateRider, BodiesSitOnTheirJoints)
{
    Rig rig;
    // The frame stays at the identity, so offsets between bodies in world axes equal those in the
    // bike's build data and can be compared directly.
    BikeStateValues v = neutral_values();
    v.frame_pos[1] = 30;
    v.steer_angle = 0.3f;
    v.swingarm_angle = -0.2f;
    v.fork_position = -0.4f;
    uint8_t in[BIKESTATE_SIZE];
    make_state(in, v);
    bikestate_unpack(rig.r, in, 5, 0);
    const BikeInfo &b = rig.r->info;
    // Upright frame: the upper fork sits at its build offset; the lower fork has slid
    // 0.4 ft (less one step) up the fork towards the top.
    const dReal *f = rig.pos(RIDER_BODY_FRAME);
    const dReal *u = rig.pos(RIDER_BODY_FORK_UPPER);
    const dReal *l = rig.pos(RIDER_BODY_FORK_LOWER);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(u[k] - f[k], b.fork_top[k] - b.frame_pos[k], 1e-4) << k;
    double axis[3], len = 0;
    for (int k = 0; k < 3; k++) {
        // The axis points from the bottom of the fork to its top, so compression counts as
        // positive when the lower fork's displacement is projected on it.
        axis[k] = b.fork_top[k] - b.fork_bottom[k];
        len += axis[k] * axis[k];
    }
    len = std::sqrt(len);
    double slid = 0;
    for (int k = 0; k < 3; k++)
        slid += (l[k] - (b.fork_bottom[k] - b.frame_pos[k] + f[k])) * axis[k] / len;
    // The fork position -0.4 is 0.6 of the range, 153 of 255, which truncation can make 152. That
    // decodes to about -0.404, so one step is allowed.
    EXPECT_NEAR(slid, 0.4, 1.0 / 255 + 1e-4);
    // The hinge anchors of the wheels stay on their axles.
    dVector3 a1, a2;
    // ODE works out the first anchor from one body of the joint and the second from the other.
    // They coincide only when the two bodies are placed consistently; a gap would be a joint error
    // that the solver pulls on in the next step.
    dJointGetHingeAnchor(rig.r->joint[RIDER_JOINT_FRONT_AXLE], a1);
    dJointGetHingeAnchor2(rig.r->joint[RIDER_JOINT_FRONT_AXLE], a2);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(a1[k], a2[k], 1e-4);
    dJointGetHingeAnchor(rig.r->joint[RIDER_JOINT_REAR_AXLE], a1);
    dJointGetHingeAnchor2(rig.r->joint[RIDER_JOINT_REAR_AXLE], a2);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(a1[k], a2[k], 1e-4);
    dJointGetHingeAnchor(rig.r->joint[RIDER_JOINT_SWINGARM], a1);
    dJointGetHingeAnchor2(rig.r->joint[RIDER_JOINT_SWINGARM], a2);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(a1[k], a2[k], 1e-4);
    // Positions are the base of dead reckoning.
    for (int j = 0; j < RIDER_BODY_COUNT; j++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(rig.r->reset_pos[j][k], (float)rig.pos(j)[k]);
}

TEST_F(PackedStateRider, VersionFourSeatsTheTorso)
{
    Rig rig;
    uint8_t b[BIKESTATE_V4_SIZE] = {};
    bikestate_put_field(b, BIKESTATE_POS_X, 3, 0x7FFFFF);
    bikestate_put_field(b, BIKESTATE_POS_Y, 3, 0x100000);
    bikestate_put_field(b, BIKESTATE_POS_Z, 3, 0x7FFFFF);
    // A quarter turn about y.
    const uint32_t half = 32767 + (uint32_t)(std::sqrt(0.5) * 32767.5);
    // half is 32767 + 23170 = 55937, which decodes to about 0.70709, the cosine and sine of 45
    // degrees. The other two components use 32767, the code nearest below zero.
    bikestate_put_field(b, BIKESTATE_QUAT, 2, half);
    bikestate_put_field(b, BIKESTATE_QUAT + 2, 2, 32767);
    bikestate_put_field(b, BIKESTATE_QUAT + 4, 2, half);
    bikestate_put_field(b, BIKESTATE_QUAT + 6, 2, 32767);
    b[BIKESTATE_STEER] = 127;
    b[BIKESTATE_SWINGARM] = 255;
    b[BIKESTATE_FORK] = 255;
    b[BIKESTATE_V4_SEAT] = 255;
    b[BIKESTATE_V4_STATE] = 0x31;
    bikestate_put_field(b, BIKESTATE_V4_RPM, 2, 19098);
    bikestate_unpack(rig.r, b, 4, 0);
    const BikeInfo &bi = rig.r->info;
    // Seat point + 0.5 along unit(0, 1, 1), turned with the frame.
    double rel[3] = {0, bi.torso_pos[1] - bi.frame_pos[1] + 0.5 * std::sqrt(0.5),
                     bi.torso_pos[2] - bi.frame_pos[2] + 0.5 * std::sqrt(0.5)};
    dVector3 want;
    // The offset is given in the frame's axes. After the quarter turn its z part points along
    // world x, so a torso placed without turning the offset would miss this point.
    dBodyGetRelPointPos(rig.r->body[RIDER_BODY_FRAME], rel[0], rel[1], rel[2], want);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(rig.pos(RIDER_BODY_TORSO)[k], want[k], 1e-5) << k;
    for (int k = 0; k < 4; k++)
        EXPECT_NEAR(rig.quat(RIDER_BODY_TORSO)[k], rig.quat(RIDER_BODY_FRAME)[k], 1e-12);
    // A quarter turn about y takes the frame's z axis onto world x.
    dVector3 zw;
    dBodyVectorToWorld(rig.r->body[RIDER_BODY_FRAME], 0, 0, 1, zw);
    EXPECT_NEAR(zw[0], 1, 1e-4);
    // State 0x31 has 1 in its gear bits and 3 in the throttle bits, and 3 / 15 is the 0.2 expected
    // next. The engine code 19098 decodes to just under 1000 rad/s.
    EXPECT_EQ(rig.r->gear, 1);
    EXPECT_FLOAT_EQ(rig.r->throttle, 0.2f);
    EXPECT_NEAR(rig.r->engine_speed, 1000.0f, 0.05f);
}

TEST_F(PackedStateRider, StateByteOntoTheRider)
{
    struct Case {
        const char *bike;
        uint8_t state;
        int gear;
        float throttle, foot_down;
    } cases[] = {
        {"tx250(2009)", 0xFA, 2, 1.0f, 1.0f / 16},  // foot comes out at 8 per second
        {"tx250(2009)", 0x05, 4, 0.0f, 0.0f},       // no sixth gear: fifth
        {"tx250(2009)", 0x06, 4, 0.0f, 0.0f},
        {"vx125", 0x05, 5, 0.0f, 0.0f},
        {"vx125", 0x86, 5, 8.0f / 15, 0.0f},
    };
    for (const Case &c : cases) {
        Rig rig(c.bike);
        // Unpacking moves the foot from where it is and does not set it outright, so the expected
        // 1/16, which is 8 per second times 1/128 s, needs a known start.
        rig.r->foot_down = 0;
        BikeStateValues v = neutral_values();
        v.state = c.state;
        uint8_t in[BIKESTATE_SIZE];
        make_state(in, v);
        bikestate_unpack(rig.r, in, 5, 0);
        EXPECT_EQ(rig.r->gear, c.gear) << c.bike << " " << (int)c.state;
        EXPECT_FLOAT_EQ(rig.r->throttle, c.throttle) << (int)c.state;
        EXPECT_FLOAT_EQ(rig.r->foot_down, c.foot_down) << (int)c.state;
        EXPECT_EQ(rig.r->crash_timer, 0);
    }
    // The foot stops at fully out.
    Rig rig;
    rig.r->foot_down = 0.99f;
    BikeStateValues v = neutral_values();
    v.state = 0x08;
    uint8_t in[BIKESTATE_SIZE];
    make_state(in, v);
    bikestate_unpack(rig.r, in, 5, 0);
    // 0.99 + 1/16 would be 1.0525; the value is held at exactly 1.
    EXPECT_EQ(rig.r->foot_down, 1.0f);
}

TEST_F(PackedStateRider, CrashedStateDetachesAndRecordsTheFeet)
{
    Rig rig;
    rig.r->throttle = 0.7f;
    BikeStateValues v = neutral_values();
    v.torso_offset[1] = 3;
    v.state = 0xF7;
    uint8_t in[BIKESTATE_SIZE];
    make_state(in, v);
    // The velocities are set before unpacking because an unpack with n = 0 changes poses only and
    // leaves them in place. The feet then take their speed from them.
    dBodySetLinearVel(rig.r->body[RIDER_BODY_TORSO], 4, 0, 0);
    dBodySetAngularVel(rig.r->body[RIDER_BODY_TORSO], 0, 2, 0);
    bikestate_unpack(rig.r, in, 5, 0);
    EXPECT_EQ(dJointGetBody(rig.r->joint[RIDER_JOINT_RIDER], 0), nullptr);
    EXPECT_EQ(dJointGetBody(rig.r->joint[RIDER_JOINT_RIDER], 1), nullptr);
    EXPECT_EQ(rig.r->crash_timer, 128);
    // In a crashed state the high bits carry the timer, so 0xF7 must not be read as full throttle,
    // and the 0.7 set earlier has to go.
    EXPECT_EQ(rig.r->throttle, 0.0f);
    EXPECT_FLOAT_EQ(rig.r->foot_down, 1.0f / 16);
    // Without the drawing's hook the feet start at the pegs, moving with the torso.
    const BikeInfo &b = rig.r->info;
    dVector3 peg, vel;
    dBodyGetRelPointPos(rig.r->body[RIDER_BODY_FRAME], b.peg_left[0], b.peg_left[1], b.peg_left[2], peg);
    dBodyGetPointVel(rig.r->body[RIDER_BODY_TORSO], peg[0], peg[1], peg[2], vel);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(rig.r->left_foot[k], peg[k], 1e-4) << k;
        EXPECT_NEAR(rig.r->left_foot_vel[k], vel[k], 1e-4) << k;
    }
    // With a spin of 2 rad/s about y, the z velocity at a point is -2 times its x distance from
    // the torso. The peg sits to one side, so copying the torso's linear velocity alone would
    // leave this at 0.
    EXPECT_NE(rig.r->left_foot_vel[2], 0.0f);  // the spin shows at the foot

    // Already crashed: the feet are left to the crash handling.
    rig.r->left_foot[0] = 1234;
    v.state = 0x07;
    make_state(in, v);
    // The rider's timer is still 128 from the first unpack, so this state is no new crash. The
    // marker 1234 shows that the feet are not placed again, while the timer does follow the new
    // state, down to 1.
    bikestate_unpack(rig.r, in, 5, 0);
    EXPECT_EQ(rig.r->left_foot[0], 1234.0f);
    EXPECT_EQ(rig.r->crash_timer, 1);
}

TEST_F(PackedStateRider, HooksPlaceTheFeetAndUpdateTheLimbs)
{
    // The counters are static so that the hook lambdas can reach them without capturing anything.
    // They are reset below because statics keep their values if the test is repeated in one
    // process.
    static int foot_calls, limb_calls;
    static int crash_timer_at_limbs;
    foot_calls = limb_calls = 0;
    bikestate_hooks.foot_points = [](Rider *, float l[3], float *lw, float rt[3], float *rw) {
        foot_calls++;
        // Unpacking needs only the two foot positions, so it passes null for the other two
        // outputs. A hook has to accept that.
        EXPECT_EQ(lw, nullptr);
        EXPECT_EQ(rw, nullptr);
        for (int k = 0; k < 3; k++) {
            l[k] = 10.0f + k;
            rt[k] = 20.0f + k;
        }
    };
    bikestate_hooks.update_limbs = [](Rider *r) {
        limb_calls++;
        crash_timer_at_limbs = r->crash_timer;
    };
    Rig rig;
    BikeStateValues v = neutral_values();
    v.state = 0x77;
    uint8_t in[BIKESTATE_SIZE];
    make_state(in, v);
    bikestate_unpack(rig.r, in, 5, 0);
    EXPECT_EQ(foot_calls, 1);
    EXPECT_EQ(limb_calls, 1);
    // Code 7 gives 889 / 15 + 1 = 59 + 1 = 60. Had the limbs been updated before the state byte
    // was applied, they would have seen the timer of a rider still on the bike.
    EXPECT_EQ(crash_timer_at_limbs, 7 * 127 / 15 + 1);  // limbs run after the state byte
    EXPECT_EQ(rig.r->left_foot[1], 11.0f);
    EXPECT_EQ(rig.r->right_foot[2], 22.0f);
}

TEST_F(PackedStateRider, RidingStateReseatsACrashedRider)
{
    Rig rig;
    // Puts the rider into the crashed state by hand: the joint holds no bodies and the timer runs.
    // The feedback value below stands for a force left from before the crash, which must not be
    // read as a new load once the rider is seated again.
    dJointAttach(rig.r->joint[RIDER_JOINT_RIDER], 0, 0);
    rig.r->crash_timer = 300;
    rig.r->joint_feedback[RIDER_JOINT_RIDER].f1[0] = 99;
    BikeStateValues v = neutral_values();
    v.torso_offset[0] = 2;  // the torso is still off the seat in this state
    v.torso_offset[1] = 1;
    // Turned about the joint's first axis, so a joint referenced to this pose would
    // read half a radian on the seat.
    dQuaternion tq;
    dQFromAxisAndAngle(tq, 0, 1, 1, 0.5);
    for (int k = 0; k < 4; k++)
        v.torso_quat[k] = (float)tq[k];
    v.state = bikestate_state_byte(0, 1, 0, 0.5f);
    uint8_t in[BIKESTATE_SIZE];
    make_state(in, v);
    bikestate_unpack(rig.r, in, 5, 0);
    // The order matters as well as the pair: the torso is the first body and the frame the second,
    // and swapping them would change the sign of the joint's readings.
    EXPECT_EQ(dJointGetBody(rig.r->joint[RIDER_JOINT_RIDER], 0), rig.r->body[RIDER_BODY_TORSO]);
    EXPECT_EQ(dJointGetBody(rig.r->joint[RIDER_JOINT_RIDER], 1), rig.r->body[RIDER_BODY_FRAME]);
    EXPECT_EQ(rig.r->crash_timer, 0);
    EXPECT_EQ(rig.r->gear, 1);
    EXPECT_EQ(rig.r->joint_feedback[RIDER_JOINT_RIDER].f1[0], 0.0);
    // The torso keeps the pose of the state.
    EXPECT_NEAR(rig.pos(RIDER_BODY_TORSO)[0] - rig.pos(RIDER_BODY_FRAME)[0], 2.0, 1e-3);
    for (int k = 0; k < 4; k++)
        EXPECT_NEAR(rig.quat(RIDER_BODY_TORSO)[k], tq[k], 1e-4);
    // The joint's reference is the seat: the torso put back on the seat reads zero
    // on the hinge-2 angle, as after a reset.
    const BikeInfo &b = rig.r->info;
    dVector3 seat;
    dBodyGetRelPointPos(rig.r->body[RIDER_BODY_FRAME], b.torso_pos[0] - b.frame_pos[0],
                        b.torso_pos[1] - b.frame_pos[1], b.torso_pos[2] - b.frame_pos[2], seat);
    // ODE takes the zero of a joint angle from the relative pose the bodies have when the joint is
    // set up. So the joint must be set up with the torso on the seat, and the torso moved to its
    // pose afterwards. Returning it to the seat shows which pose was the reference.
    dBodySetPosition(rig.r->body[RIDER_BODY_TORSO], seat[0], seat[1], seat[2]);
    dBodySetQuaternion(rig.r->body[RIDER_BODY_TORSO], rig.quat(RIDER_BODY_FRAME));
    EXPECT_NEAR(dJointGetHinge2Angle1(rig.r->joint[RIDER_JOINT_RIDER]), 0.0, 1e-6);
}

TEST_F(PackedStateRider, VelocitiesCarryTheBodiesOverNSteps)
{
    Rig rig;
    // Any tick but 0 will do; at 0 the second unpack would set no velocities.
    race_tick = 100;
    BikeStateValues a = neutral_values(), b = neutral_values();
    b.frame_pos[0] += 2;
    b.frame_pos[1] += 0.5f;
    dQuaternion q;
    dQFromAxisAndAngle(q, 0, 1, 0, 0.1);
    for (int k = 0; k < 4; k++)
        b.frame_quat[k] = b.torso_quat[k] = (float)q[k];
    uint8_t sa[BIKESTATE_SIZE], sb[BIKESTATE_SIZE];
    make_state(sa, a);
    make_state(sb, b);
    bikestate_unpack(rig.r, sa, 5, 0);
    // The positions are copied, since the pointers from the rig would show the new pose after the
    // next unpack.
    dVector3 before[RIDER_BODY_COUNT];
    for (int j = 0; j < RIDER_BODY_COUNT; j++)
        for (int k = 0; k < 3; k++)
            before[j][k] = rig.pos(j)[k];
    for (int j = 0; j < RIDER_BODY_COUNT; j++) {
        const dReal *v = dBodyGetLinearVel(rig.r->body[j]);
        EXPECT_EQ(v[0], 0.0);  // n = 0: poses only
    }
    bikestate_unpack(rig.r, sb, 5, 4);
    // Bodies away from the frame's centre also swing round with its turn, so each is compared with
    // its own displacement and not with the 2 ft of the frame. The spin is shared: 0.1 rad over 4
    // steps is 3.2 rad/s.
    for (int j = 0; j < RIDER_BODY_COUNT; j++) {
        const dReal *v = dBodyGetLinearVel(rig.r->body[j]);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(v[k], (rig.pos(j)[k] - before[j][k]) / (4 * STEP), 1e-6) << j << "," << k;
        const dReal *w = dBodyGetAngularVel(rig.r->body[j]);
        EXPECT_NEAR(w[1], 0.1 / (4 * STEP), 0.01) << j;
        EXPECT_NEAR(w[0], 0.0, 0.01) << j;
    }
    EXPECT_NEAR(dBodyGetLinearVel(rig.r->body[RIDER_BODY_FRAME])[0], 64.0, 0.01);

    // No velocities at race tick 0.
    race_tick = 0;
    // The frame's speed is cleared first. Going back by 2 ft in 4 steps would give -64 ft/s, so a
    // value still at 0 shows that the velocities were skipped.
    dBodySetLinearVel(rig.r->body[RIDER_BODY_FRAME], 0, 0, 0);
    bikestate_unpack(rig.r, sa, 5, 4);
    EXPECT_EQ(dBodyGetLinearVel(rig.r->body[RIDER_BODY_FRAME])[0], 0.0);
}

TEST_F(PackedStateRider, DeadReckoning)
{
    Rig rig;
    BikeStateValues v = neutral_values();
    // High enough that the ground does not lift the bike in the first two extrapolations.
    v.frame_pos[1] = 20;
    uint8_t in[BIKESTATE_SIZE];
    make_state(in, v);
    bikestate_unpack(rig.r, in, 5, 0);
    float base[RIDER_BODY_COUNT][3];
    memcpy(base, rig.r->reset_pos, sizeof base);
    // Only the frame is given a speed, yet all bodies are expected to move by it: 16 steps are
    // 0.125 s, so (8, -4, 16) becomes (1, -0.5, 2). This keeps the bike's shape, where separate
    // speeds would pull it apart.
    dBodySetLinearVel(rig.r->body[RIDER_BODY_FRAME], 8, -4, 16);
    // Bodies moved by the dynamics are put back on the base before moving on.
    dBodySetPosition(rig.r->body[RIDER_BODY_TORSO], 1, 2, 3);
    bikestate_extrapolate(rig.r, 16);
    for (int j = 0; j < RIDER_BODY_COUNT; j++) {
        EXPECT_NEAR(rig.pos(j)[0], base[j][0] + 1.0, 1e-5) << j;
        EXPECT_NEAR(rig.pos(j)[1], base[j][1] - 0.5, 1e-5) << j;
        EXPECT_NEAR(rig.pos(j)[2], base[j][2] + 2.0, 1e-5) << j;
    }
    // Zero steps: back at the base.
    bikestate_extrapolate(rig.r, 0);
    for (int j = 0; j < RIDER_BODY_COUNT; j++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(rig.pos(j)[k], base[j][k], 1e-5);
    // Ground above the rear tyre: everything is lifted until the tyre's lowest ring
    // point rests on it.
    for (int i = 0; i < terrain->side * terrain->side; i++)
        terrain->heights[i] = 40;
    bikestate_extrapolate(rig.r, 0);
    // The lowest point of the tyre is the wheel centre less the ring radius, and the lift is what
    // it lacks to the ground at 40. The terrain is flat, so the place under the wheel does not
    // matter.
    float lift = 40 - (base[RIDER_BODY_REAR_WHEEL][1] - rig.r->info.rear_wheel.ring_radius);
    for (int j = 0; j < RIDER_BODY_COUNT; j++) {
        EXPECT_NEAR(rig.pos(j)[0], base[j][0], 1e-5);
        EXPECT_NEAR(rig.pos(j)[1], base[j][1] + lift, 1e-4) << j;
    }
    // Orientations are left alone.
    EXPECT_NEAR(rig.quat(RIDER_BODY_FRAME)[0], 1.0, 1e-6);
}

TEST_F(PackedStateRider, HostileRiderValuesStillPack)
{
    Rig rig;
    rig.r->engine_speed = NaN;
    rig.r->throttle = INF;
    rig.r->gear = 1;
    uint8_t out[BIKESTATE_SIZE];
    // The engine speed and the throttle treat infinity differently. A scaled field turns a
    // non-finite value into its minimum, while the state byte clamps +inf to 15 and turns only NaN
    // into 0.
    bikestate_pack(rig.r, out);
    EXPECT_EQ(bikestate_get_field(out, BIKESTATE_RPM, 2), 0u);
    EXPECT_EQ(out[BIKESTATE_STATE], 0xF1);  // +inf throttle clamps to full
    rig.r->throttle = NaN;
    bikestate_pack(rig.r, out);
    EXPECT_EQ(out[BIKESTATE_STATE], 0x01);
    // A frame far outside the terrain, and so a torso far from it, still packs.
    dBodySetPosition(rig.r->body[RIDER_BODY_FRAME], -50, 9000, 1e9);
    bikestate_pack(rig.r, out);
    EXPECT_EQ(bikestate_get_field(out, BIKESTATE_POS_X, 3), 0u);
    EXPECT_EQ(bikestate_get_field(out, BIKESTATE_POS_Y, 3), 0xFFFFFFu);
    EXPECT_EQ(bikestate_get_field(out, BIKESTATE_POS_Z, 3), 0xFFFFFFu);
    // Only the frame was moved, so the torso is left almost 9000 ft below it. The field at +2 is
    // the height part of the offset.
    EXPECT_EQ(bikestate_get_field(out, BIKESTATE_TORSO_OFFSET + 2, 2), 0u);  // clamped to -16
}

TEST_F(PackedStateRider, SnapshotsCarryPosesAndControls)
{
    Rig a, b;
    std::mt19937 gen(5);
    uint8_t in[BIKESTATE_SIZE];
    make_state(in, pose_values(gen));
    bikestate_unpack(a.r, in, 5, 0);
    a.r->throttle = 0.25f;
    a.r->engine_speed = 500;
    float snap[BIKESTATE_SNAPSHOT_FLOATS];
    bike_get_snapshot(a.r, snap);
    // Float 49 is the throttle and float 50 the engine speed in revolutions per minute, while the
    // rider keeps radians per second: 500 rad/s is stored as about 4774.6 and turned back when the
    // snapshot is applied.
    EXPECT_FLOAT_EQ(snap[49], 0.25f);
    EXPECT_NEAR(snap[50], 500 * 30 / PI, 1e-2);
    race_tick = 10;
    bike_apply_snapshot(b.r, snap);
    for (int j = 0; j < RIDER_BODY_COUNT; j++) {
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(b.pos(j)[k], a.pos(j)[k], 1e-4);
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(b.quat(j)[k], a.quat(j)[k], 1e-6);
        // Moved from the build pose within one step.
        const dReal *v = dBodyGetLinearVel(b.r->body[j]);
        // The second bike jumps from its build pose to the snapshot in one step of 1/128 s, so
        // even a hundredth of a foot gives more than 1 ft/s.
        EXPECT_GT(std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]), 1.0);
    }
    EXPECT_FLOAT_EQ(b.r->throttle, 0.25f);
    EXPECT_NEAR(b.r->engine_speed, 500, 1e-3);
    snap[49] = 7;
    // A crashed rider gets no throttle whatever the snapshot holds. The timer is cleared again
    // below, so that the NaN case tests the value itself and not the crash.
    b.r->crash_timer = 40;
    bike_apply_snapshot(b.r, snap);
    EXPECT_EQ(b.r->throttle, 0.0f);
    b.r->crash_timer = 0;
    snap[49] = NaN;
    bike_apply_snapshot(b.r, snap);
    EXPECT_EQ(b.r->throttle, 0.0f);
}

}  // namespace
