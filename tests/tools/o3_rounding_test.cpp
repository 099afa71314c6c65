// The build's flags give a -O3 build the default build's bits. This file is built at
// -O3 with them. GCC 12's SLP vectorizer, on at -O2 as well as at -O3, folds a double
// rounded to float and widened again back into the double, as in the wheel's axle (the
// hub's position rounded to float, subtracted from a body point in double): without
// the flags this program fails at either level, and a -O3 ride left the default one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

__attribute__((noinline)) void hub_of(const double body[3], float hub[3])
{
    for (int k = 0; k < 3; k++)
        hub[k] = (float)body[k];
}

// The axle's shape: a point less the rounded hub, each side in double.
__attribute__((noinline)) void axle_of(const double body[3], const double point[3], float out[3])
{
    float hub[3];
    for (int k = 0; k < 3; k++)
        hub[k] = (float)body[k];
    for (int k = 0; k < 3; k++)
        out[k] = (float)(point[k] - (double)hub[k]);
}

uint32_t bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(O3Rounding, AFloatRoundedHubStaysRounded)
{
    const double body[3] = {1.0000000123, 2.00000003, 3.0000000471};
    float hub[3], out[3];
    hub_of(body, hub);
    axle_of(body, body, out);
    // What the code says: the point less its own rounded value, never 0 here.
    const float expected[3] = {0x1.a69ff2p-27f, 0x1.01b2b2p-25f, 0x1.9495fep-25f};
    for (int k = 0; k < 3; k++) {
        EXPECT_NE((double)hub[k], body[k]) << k;
        EXPECT_EQ(bits(out[k]), bits(expected[k])) << k << ": " << out[k];
    }
}

} // namespace
