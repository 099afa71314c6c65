// The rider-state history: storing, the lookups at and between ticks, the fallbacks,
// and the interpolation of packed states.
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "race/state_history.h"

namespace {

PackedRiderState with_x(uint32_t x, uint8_t fill = 0)
{
    PackedRiderState s;
    memset(s.bytes, fill, sizeof s.bytes);
    bikestate_put_field(s.bytes, BIKESTATE_POS_X, 3, x);
    return s;
}

uint32_t x_of(const PackedRiderState &s)
{
    return bikestate_get_field(s.bytes, BIKESTATE_POS_X, 3);
}

bool same(const PackedRiderState &a, const PackedRiderState &b)
{
    return memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

class History : public ::testing::Test {
protected:
    void SetUp() override { hist_reset(); }
};

TEST_F(History, StoresOnlyNewTicksAndIgnoresBadSlots)
{
    PackedRiderState s = with_x(5);
    EXPECT_EQ(hist_store(3, 10, &s), 1);
    EXPECT_EQ(hist_store(3, 10, &s), 0);
    EXPECT_EQ(hist_store(3, 11, &s), 1);
    EXPECT_EQ(state_history.head[3], 2);
    EXPECT_EQ(hist_store(-1, 12, &s), 0);
    EXPECT_EQ(hist_store(HIST_SLOTS, 12, &s), 0);
    EXPECT_EQ(hist_store(3, -4, &s), 0);
    EXPECT_EQ(state_history.head[0], 0);
}

// Entries at ticks 10, 20, 30 in slot 1; live state marked by fill byte 0xAA.
TEST_F(History, LookupsAroundStoredTicks)
{
    PackedRiderState a = with_x(1000, 0x11), b = with_x(3000, 0x22), c = with_x(5000, 0x33);
    hist_store(1, 10, &a);
    hist_store(1, 20, &b);
    hist_store(1, 30, &c);
    PackedRiderState live = with_x(9, 0xAA), out;

    struct Case {
        int32_t t;
        const PackedRiderState *want; // NULL: interpolated
        uint32_t x;
    } cases[] = {
        {20, &b, 0},      // equal to a stored tick: that entry
        {10, &a, 0},      // the oldest, equal
        {30, &c, 0},      // the newest, equal
        {40, &c, 0},      // after the newest
        {5, &a, 0},       // before the oldest while the ring has empty entries
        {15, NULL, 2000}, // between: halfway
        {28, NULL, 4600},
    };
    for (const Case &k : cases) {
        hist_state_at(1, k.t, &out, &live);
        if (k.want)
            EXPECT_TRUE(same(out, *k.want)) << "t " << k.t;
        else
            EXPECT_NEAR((double)x_of(out), (double)k.x, 1.0) << "t " << k.t;
    }
}

TEST_F(History, EmptyOrPassedRingGivesTheLiveState)
{
    PackedRiderState live = with_x(77, 0xAA), out, zero;
    memset(zero.bytes, 0, sizeof zero.bytes);
    for (int32_t t : {100, 0, -1, -127}) {  // early in a race the tick asked for is below 0
        EXPECT_EQ(hist_state_at(4, t, &out, &live), 0) << t;
        EXPECT_TRUE(same(out, live)) << t;
    }
    hist_state_at(4, 100, &out, NULL);
    EXPECT_TRUE(same(out, zero));

    // 200 ticks wrap the ring: ticks 72..199 remain.
    for (int32_t t = 0; t < 200; t++) {
        PackedRiderState s = with_x((uint32_t)t * 10);
        hist_store(4, t, &s);
    }
    EXPECT_EQ(hist_state_at(4, 150, &out, &live), 1);
    EXPECT_EQ(x_of(out), 1500u);
    EXPECT_EQ(hist_state_at(4, 72, &out, &live), 1); // equal to the oldest entry of a full ring
    EXPECT_EQ(x_of(out), 720u);
    EXPECT_EQ(hist_state_at(4, 71, &out, &live), 0); // before every entry of a full ring
    EXPECT_TRUE(same(out, live));
    hist_state_at(4, 500, &out, &live);
    EXPECT_EQ(x_of(out), 1990u);
    hist_state_at(HIST_SLOTS, 100, &out, &live);
    EXPECT_TRUE(same(out, zero));
}

PackedRiderState wheels(uint8_t front, uint8_t rear)
{
    PackedRiderState s = with_x(0);
    s.bytes[BIKESTATE_FRONT_WHEEL] = front;
    s.bytes[BIKESTATE_REAR_WHEEL] = rear;
    return s;
}

TEST(HistoryInterp, WheelAnglesTakeTheShortForwardWay)
{
    struct Case {
        uint8_t a, b;
        float f;
        int want;
    } cases[] = {
        {250, 5, 0.25f, 252}, // forward through 0
        {250, 5, 0.75f, 2},
        {5, 250, 0.25f, 2},   // an eighth of a turn back, through 0
        {10, 100, 0.5f, 55},  // plain forward
        {100, 80, 0.5f, 90},  // a small step back stays back
        {100, 60, 0.5f, 207}, // more than an eighth back counts as forward
    };
    for (const Case &k : cases) {
        PackedRiderState a = wheels(k.a, k.a), b = wheels(k.b, k.b), out;
        hist_interp_packed(&out, &a, &b, k.f);
        EXPECT_NEAR(out.bytes[BIKESTATE_FRONT_WHEEL], k.want, 1) << (int)k.a << "->" << (int)k.b;
        EXPECT_NEAR(out.bytes[BIKESTATE_REAR_WHEEL], k.want, 1) << (int)k.a << "->" << (int)k.b;
    }
}

void put_quat(PackedRiderState *s, int offset, const double q[4])
{
    for (int k = 0; k < 4; k++)
        bikestate_put_field(s->bytes, offset + 2 * k, 2, (uint32_t)((q[k] + 1.0) / 2.0 * 65535.0));
}

double quat_component(const PackedRiderState &s, int offset, int k)
{
    return 2.0 * bikestate_get_field(s.bytes, offset + 2 * k, 2) / 65535.0 - 1.0;
}

TEST(HistoryInterp, QuaternionsTakeTheShortArcAndStayUnit)
{
    const double identity[4] = {1, 0, 0, 0}, flipped[4] = {-1, 0, 0, 0};
    const double quarter[4] = {0.70710678, 0, 0.70710678, 0};
    PackedRiderState a = with_x(0), b = with_x(0), out;
    put_quat(&a, BIKESTATE_QUAT, identity);
    put_quat(&b, BIKESTATE_QUAT, flipped); // the same turn, other sign
    put_quat(&a, BIKESTATE_TORSO_QUAT, identity);
    put_quat(&b, BIKESTATE_TORSO_QUAT, quarter);
    hist_interp_packed(&out, &a, &b, 0.5f);

    EXPECT_NEAR(std::abs(quat_component(out, BIKESTATE_QUAT, 0)), 1.0, 1e-3);
    double len = 0;
    for (int k = 0; k < 4; k++)
        len += quat_component(out, BIKESTATE_TORSO_QUAT, k) * quat_component(out, BIKESTATE_TORSO_QUAT, k);
    EXPECT_NEAR(len, 1.0, 1e-3);
    // Halfway to a quarter turn about y: an eighth turn.
    EXPECT_NEAR(quat_component(out, BIKESTATE_TORSO_QUAT, 0), 0.92388, 1e-3);
    EXPECT_NEAR(quat_component(out, BIKESTATE_TORSO_QUAT, 2), 0.38268, 1e-3);
}

TEST(HistoryInterp, LinearFieldsAndTheStateByte)
{
    PackedRiderState a = with_x(0), b = with_x(0xFFFFFF), out;
    a.bytes[BIKESTATE_STEER] = 0;
    b.bytes[BIKESTATE_STEER] = 200;
    bikestate_put_field(a.bytes, BIKESTATE_RPM, 2, 1000);
    bikestate_put_field(b.bytes, BIKESTATE_RPM, 2, 3000);
    a.bytes[BIKESTATE_STATE] = 0x35;
    b.bytes[BIKESTATE_STATE] = 0x7D;
    hist_interp_packed(&out, &a, &b, 0.5f);
    EXPECT_NEAR((double)x_of(out), 8388607.0, 1.0);
    EXPECT_NEAR(out.bytes[BIKESTATE_STEER], 100, 1);
    EXPECT_NEAR((double)bikestate_get_field(out.bytes, BIKESTATE_RPM, 2), 2000.0, 1.0);
    EXPECT_EQ(out.bytes[BIKESTATE_STATE], 0x39); // high bits of the older, low bits halfway

    // Out of range or NaN factors: each field stops at the end of its range (a NaN at
    // its low end) instead of wrapping; inside the range it extrapolates.
    const struct {
        float f;
        uint32_t x;
        int steer;
        double rpm;
    } outside[] = {
        {-3.0f, 0, 0, 0},                // 1000 - 3 x 2000 is below 0
        {4.0f, 0xFFFFFF, 255, 9000},     // 1000 + 4 x 2000 still fits two bytes
        {std::nanf(""), 0, 0, 0},
    };
    for (const auto &c : outside) {
        hist_interp_packed(&out, &a, &b, c.f);
        EXPECT_EQ(x_of(out), c.x) << c.f;
        EXPECT_EQ(out.bytes[BIKESTATE_STEER], c.steer) << c.f;
        EXPECT_NEAR((double)bikestate_get_field(out.bytes, BIKESTATE_RPM, 2), c.rpm, 1.0) << c.f;
    }
}

} // namespace
