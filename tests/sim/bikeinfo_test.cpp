/*
 * Checks the built-in bike table against independently written expectations. The expected rows run
 * in table order and supply the names, classes, part file prefixes, gear counts, sprockets and rpm
 * limits, so row i is always compared with bike_table[i]. Separate tests rebuild the torque
 * curves, part file names, unit conversions and rider rest points from simple rules. A checksum
 * per record then catches edits those rules do not reach. A last test covers the default rider
 * option bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "sim/bikeinfo.h"
#include "sim/rider.h"

namespace {

// One hand-written row per bike. A bike added to or moved in the table needs the same change here
// and in the checksum list, since both are matched by index.
struct ExpectedBike {
    const char *name;
    const char *class_name;
    // The four 50 class bikes carry a 125 prefix, because they use the part files of the 125s:
    // m50t loads the tx125 frame, for example.
    const char *prefix;  // of the frame, bike texture, fork, swingarm and plate files
    int gears;
    float front_sprocket, rear_sprocket;
    float rpm_limit;
};

// Model years of one bike differ only in name here, so a swap of two years is caught by the name
// comparison and the checksum, not by the numbers.
const ExpectedBike expected[BIKE_TABLE_COUNT] = {
    {"tx250(2009)", "250f", "tx250", 5, 13, 51, 13250},
    {"vx250f(2009)", "250f", "vx250f", 5, 13, 48, 13250},
    {"sz250(2009)", "250f", "sz250", 5, 13, 48, 13250},
    {"bz250f(2009)", "250f", "bz250f", 5, 13, 48, 13250},
    {"tx250(2008)", "250f", "tx250", 5, 13, 51, 13250},
    {"vx250f(2008)", "250f", "vx250f", 5, 13, 48, 13250},
    {"sz250(2008)", "250f", "sz250", 5, 13, 48, 13250},
    {"bz250f(2008)", "250f", "bz250f", 5, 13, 48, 13250},
    {"tx125", "125", "tx125", 5, 13, 52, 12750},
    {"vx125", "125", "vx125", 6, 13, 51, 12750},
    {"sz125", "125", "sz125", 6, 12, 50, 13750},
    {"bz125", "125", "bz125", 6, 13, 48, 12750},
    {"125sx", "125", "125sx", 6, 13, 50, 12750},
    {"tx250(2007)", "250f", "tx250", 5, 13, 51, 13250},
    {"vx250f(2007)", "250f", "vx250f", 5, 13, 48, 13250},
    {"sz250(2007)", "250f", "sz250", 5, 13, 48, 13250},
    {"bz250f(2007)", "250f", "bz250f", 5, 13, 48, 13250},
    {"bz250f_se(2006)", "250f", "bz250f", 5, 13, 48, 13250},
    {"m50t", "50", "tx125", 6, 12, 55, 12750},
    {"m50v", "50", "vx125", 6, 12, 55, 12750},
    {"m50s", "50", "sz125", 6, 12, 55, 13750},
    {"m50b", "50", "bz125", 6, 12, 55, 12750},
};

// The part file fields in their order.
const char *const BikeInfo::*const file_fields[23] = {
    &BikeInfo::frame_model_file,
    &BikeInfo::frame_shape_file,
    &BikeInfo::bike_texture_file,
    &BikeInfo::fork_upper_model_file,
    &BikeInfo::fork_upper_shape_file,
    &BikeInfo::fork_lower_model_file,
    &BikeInfo::fork_lower_shape_file,
    &BikeInfo::swingarm_model_file,
    &BikeInfo::swingarm_shape_file,
    &BikeInfo::front_wheel_model_file,
    &BikeInfo::front_wheel_shape_file,
    &BikeInfo::rear_wheel_model_file,
    &BikeInfo::rear_wheel_shape_file,
    &BikeInfo::wheels_texture_file,
    &BikeInfo::head_model_file,
    &BikeInfo::head_texture_file,
    &BikeInfo::body_model_file,
    &BikeInfo::body_fp_model_file,
    &BikeInfo::rider_shape_file,
    &BikeInfo::body_texture_file,
    &BikeInfo::side_plates_model_file,
    &BikeInfo::front_plate_model_file,
    &BikeInfo::rider_plate_model_file,
};

// FNV-1a over every stored value of a record: strings with their terminator, the
// floats by their bits.
struct Fnv {
    uint64_t h = 0xcbf29ce484222325ull;
    // Xor comes before the multiply, which is what makes this the 1a variant. The product wraps
    // modulo 2^64, which is well defined for an unsigned type.
    void bytes(const void *p, size_t n) {
        const unsigned char *b = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; i++) {
            h ^= b[i];
            h *= 0x100000001b3ull;
        }
    }
    // Hashing the terminator keeps neighbouring strings apart: "ab" then "c" gives other bytes
    // than "a" then "bc". A null pointer is hashed as a single 0xff byte, so it differs from an
    // empty string, which adds a single zero byte.
    void text(const char *s) {
        if (s)
            bytes(s, strlen(s) + 1);
        else
            bytes("\xff", 1);
    }
};

// The checksum reads each run of fields as one block of bytes, so the distance between its first
// and last field must be a whole number of floats. A field of another size put inside a run can
// break this and stop the build.
static_assert((offsetof(BikeInfo, rider_mass) - offsetof(BikeInfo, front_wheel)) % sizeof(float) == 0);
static_assert((offsetof(BikeInfo, shin) - offsetof(BikeInfo, head_point)) % sizeof(float) == 0);

// Depends on the field order of BikeInfo as well as on the values: moving a float within a run
// changes the result even when no value was edited. Floats are hashed by their bits, so 0.0 and
// -0.0 count as different.
uint64_t record_checksum(const BikeInfo *b) {
    Fnv f;
    f.text(b->name);
    f.text(b->class_name);
    // front_wheel .. rider_mass and head_point .. shin are runs of floats.
    f.bytes(&b->front_wheel, offsetof(BikeInfo, rider_mass) + sizeof(float) - offsetof(BikeInfo, front_wheel));
    // Pointers are followed and the text is hashed, since addresses would change from build to
    // build.
    for (auto field : file_fields)
        f.text(b->*field);
    f.bytes(b->head_point, offsetof(BikeInfo, shin) + sizeof(float) - offsetof(BikeInfo, head_point));
    // The rest points are reached through a pointer, three floats per point. All bikes point to
    // the same table, so one edit there changes the checksum of every bike.
    f.bytes(b->rest_points, sizeof(float) * 3 * RIDER_POINT_COUNT);
    return f.h;
}

// Counts the leading positive ratios. The bound is tested before the read, so a bike with all six
// gears stops at 6 without looking past them.
int gear_count(const BikeInfo *b) {
    int n = 0;
    while (n < 6 && b->gear_ratios[n] > 0.0f)
        n++;
    return n;
}

TEST(BikeTable, HoldsTheBuiltInModelsInOrder) {
    for (int i = 0; i < BIKE_TABLE_COUNT; i++) {
        const BikeInfo *b = bike_table[i];
        // Stops the test on a missing entry, because the lines below dereference it.
        ASSERT_NE(b, nullptr) << i;
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(b->name, expected[i].name);
        EXPECT_STREQ(b->class_name, expected[i].class_name);
        EXPECT_EQ(bikeinfo_front_sprocket(b), expected[i].front_sprocket);
        EXPECT_EQ(bikeinfo_rear_sprocket(b), expected[i].rear_sprocket);
        EXPECT_EQ(b->rpm_limit, expected[i].rpm_limit);
        EXPECT_EQ(bikeinfo_rpm_limit(b), expected[i].rpm_limit);
        // Compares addresses, not contents: each bike must point to the one shared table rather
        // than to a copy.
        EXPECT_EQ(b->rest_points, rider_point_table);
    }
    // The null entry after the last bike ends the loops in other tests that run while
    // bike_table[i] is set.
    EXPECT_EQ(bike_table[BIKE_TABLE_COUNT], nullptr);
}

TEST(BikeTable, FiveAndSixGearBikes) {
    for (int i = 0; i < BIKE_TABLE_COUNT; i++) {
        const BikeInfo *b = bike_table[i];
        SCOPED_TRACE(b->name);
        int n = gear_count(b);
        EXPECT_EQ(n, expected[i].gears);
        for (int g = n; g < 6; g++)
            EXPECT_LE(b->gear_ratios[g], 0.0f);  // no gear past the first missing one
        // Ratios must fall strictly from each gear to the next, so two equal neighbours fail too.
        for (int g = 1; g < n; g++)
            EXPECT_LT(b->gear_ratios[g], b->gear_ratios[g - 1]);
    }
}

// Rebuilds each closed throttle curve from its class. All start 2, 2, 1. After that the 250f drops
// by one every second point: k = 4 and 5 give -1, k = 6 gives -2. The 125 follows the list below,
// and the 50 takes half of it, so k = 4 gives -0.5.
TEST(BikeTable, ClosedThrottleCurvesFollowTheirClass) {
    const float c125[BIKE_TORQUE_POINTS] = {
        2, 2, 1, 0, -1, -1.2f, -1.4f, -1.6f, -1.8f, -2, -2.25f, -2.5f, -2.75f, -3, -3.33f, -3.67f, -4,
        -5, -6, -7, -8, -9, -10, -10, -11, -11, -12, -12, -13, -13, -14, -14, -15, -15, -16, -16, -17,
        -17, -18, -18, -19, -19, -20, -20, -21, -21, -22, -22, -23, -23};
    for (int i = 0; bike_table[i]; i++) {
        const BikeInfo *b = bike_table[i];
        SCOPED_TRACE(b->name);
        std::string cls = b->class_name;
        for (int k = 0; k < BIKE_TORQUE_POINTS; k++) {
            float want;
            if (k < 3)
                want = k < 2 ? 2.0f : 1.0f;
            else if (cls == "250f")
                want = -std::floor((k - 2) / 2.0f);
            else if (cls == "125")
                want = c125[k];
            else
                want = k == 3 ? 0.0f : 0.5f * c125[k];
            EXPECT_EQ(b->torque_closed[k], want) << "k=" << k;
        }
    }
}

// Compares each pair of bikes once. The curves must be bitwise equal within the 50 class and
// between the two named bz250f models, and must differ for all other pairs, so a curve copied to
// the wrong bike fails.
TEST(BikeTable, OpenThrottleCurvesAreSharedOnlyWhereTheModelsShareThem) {
    const BikeInfo *m50 = bikeinfo_find("m50t");
    ASSERT_NE(m50, nullptr);
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(m50->torque_open[k], 1.0f);
    for (int i = 0; bike_table[i]; i++) {
        const BikeInfo *a = bike_table[i];
        if (strcmp(a->class_name, "50") != 0) {
            for (int k = 0; k < 5; k++)
                EXPECT_EQ(a->torque_open[k], 5.0f) << a->name;
        }
        for (int j = i + 1; bike_table[j]; j++) {
            const BikeInfo *b = bike_table[j];
            // Since j is always above i, the bz250f pair is only tested in this order and relies
            // on the 2007 model standing before the 2006 one in the table.
            bool shared = (strcmp(a->class_name, "50") == 0 && strcmp(b->class_name, "50") == 0) ||
                          (strcmp(a->name, "bz250f(2007)") == 0 && strcmp(b->name, "bz250f_se(2006)") == 0);
            bool same = memcmp(a->torque_open, b->torque_open, sizeof a->torque_open) == 0;
            EXPECT_EQ(same, shared) << a->name << " / " << b->name;
        }
    }
}

TEST(BikeTable, PartFileNamesFollowThePrefix) {
    // Indexed like file_fields. A null marks a name that depends on the bike; those seven are
    // checked one by one in the loop below.
    const char *common[23] = {nullptr,
                              "@generic_frame.shp",
                              nullptr,
                              nullptr,
                              "@generic_fork_upper.shp",
                              nullptr,
                              "@generic_fork_lower.shp",
                              nullptr,
                              "@generic_swingarm.shp",
                              "@front_wheel.km",
                              "@front_wheel.shp",
                              "@rear_wheel.km",
                              "@rear_wheel.shp",
                              "@wheels.png",
                              "@rider_head.km",
                              "@rider_head.png",
                              "@rider_body.km",
                              "@rider_body_fp.km",
                              "@generic_rider.shp",
                              "@rider_body.png",
                              nullptr,
                              nullptr,
                              "@rider_plate.km"};
    for (int i = 0; i < BIKE_TABLE_COUNT; i++) {
        const BikeInfo *b = bike_table[i];
        SCOPED_TRACE(b->name);
        std::string p = std::string("@") + expected[i].prefix;
        // The special edition has its own texture but takes its other prefixed parts from the
        // plain bz250f.
        std::string texture = strcmp(b->name, "bz250f_se(2006)") == 0 ? "@bz250f_se.png" : p + ".png";
        EXPECT_EQ(b->frame_model_file, p + "_frame.km");
        EXPECT_EQ(b->bike_texture_file, texture);
        EXPECT_EQ(b->fork_upper_model_file, p + "_fork_upper.km");
        EXPECT_EQ(b->fork_lower_model_file, p + "_fork_lower.km");
        EXPECT_EQ(b->swingarm_model_file, p + "_swingarm.km");
        EXPECT_EQ(b->side_plates_model_file, p + "_side_plates.km");
        EXPECT_EQ(b->front_plate_model_file, p + "_front_plate.km");
        for (int f = 0; f < 23; f++) {
            if (common[f]) {
                EXPECT_STREQ(b->*file_fields[f], common[f]) << "file " << f;
            }
        }
    }
}

TEST(BikeTable, FindMatchesWholeNamesOnly) {
    for (int i = 0; bike_table[i]; i++)
        EXPECT_EQ(bikeinfo_find(bike_table[i]->name), bike_table[i]);
    // Near misses: a bare prefix, another letter case, a lost last character, a trailing space, an
    // empty name, a class name and a partial name.
    const char *misses[] = {"tx250", "TX250(2009)", "tx250(2009", "tx250(2009) ", "", "250f", "m50"};
    for (const char *name : misses)
        EXPECT_EQ(bikeinfo_find(name), nullptr) << '"' << name << '"';
    EXPECT_EQ(bikeinfo_find(nullptr), nullptr);
}

// Each conversion takes a setting t from 0 to 1 and returns a display unit. The fork rate runs
// from 0.380 to 0.520, so t = 0.5 gives 0.450. Settings outside the range give the nearer end, and
// NaN gives the low end. The oil value falls as t rises, from 127 to 76.2.
TEST(BikeTable, DisplayConversions) {
    const BikeInfo *b = bikeinfo_find("tx250(2009)");
    ASSERT_NE(b, nullptr);
    struct Case {
        float (*fn)(const BikeInfo *, float);
        float t;
        float want;
        float tol;
    } cases[] = {
        {bikeinfo_fork_rate_kgmm, 0.5f, 0.450f, 5e-4f},  // 604.772 lbf/ft per two legs
        {bikeinfo_fork_rate_kgmm, 0.0f, 0.380f, 5e-4f},
        {bikeinfo_fork_rate_kgmm, 1.0f, 0.520f, 5e-4f},
        {bikeinfo_fork_rate_kgmm, -3.0f, 0.380f, 5e-4f},  // clamped
        {bikeinfo_fork_rate_kgmm, 7.0f, 0.520f, 5e-4f},
        {bikeinfo_fork_rate_kgmm, NAN, 0.380f, 5e-4f},
        {bikeinfo_shock_rate_kgmm, 0.0f, 3.3f, 1e-3f},
        {bikeinfo_shock_rate_kgmm, 1.0f, 6.0f, 1e-3f},
        {bikeinfo_fork_preload_mm, 1.0f, 25.4f, 1e-3f},
        {bikeinfo_fork_oil_mm, 0.0f, 127.0f, 1e-3f},
        {bikeinfo_fork_oil_mm, 1.0f, 76.2f, 1e-3f},
        {bikeinfo_shock_preload_mm, 0.5f, 4.191f, 1e-3f},
    };
    for (const Case &c : cases) {
        float got = c.fn(b, c.t);
        EXPECT_NEAR(got, c.want, c.tol) << "t=" << c.t;
    }
}

// Points come in left and right pairs: elbows at 0, shoulders at 2, knees at 4, hips at 6. The
// upper arm must lie level along x and the thigh must hang straight down from the hip, each as
// long as the bike's limb length, so changing a length means moving the points too.
TEST(BikeTable, RiderRestPointsHangOffTheLimbLengths) {
    const BikeInfo *b = bike_table[0];
    for (int side = 0; side < 2; side++) {
        const float *elbow = rider_point_table[0 + side], *shoulder = rider_point_table[2 + side];
        const float *knee = rider_point_table[4 + side], *hip = rider_point_table[6 + side];
        EXPECT_NEAR(std::fabs(elbow[0] - shoulder[0]), b->upper_arm, 1e-6f);
        EXPECT_EQ(elbow[1], shoulder[1]);
        EXPECT_NEAR(hip[1] - knee[1], b->thigh, 1e-6f);
        EXPECT_EQ(knee[0], hip[0]);
    }
    EXPECT_LT(rider_point_table[0][0], 0.0f);  // left is -x
    // Point 8 sits at hip height.
    EXPECT_EQ(rider_point_table[8][1], rider_point_table[6][1]);
}

// Guards every value of the table against an accidental edit. Computed from the
// transcription once it had been checked value by value.
TEST(BikeTable, ChecksumOfEveryValue) {
    // In table order. After a deliberate change to a bike, the failure message below prints its
    // name and new checksum in hex for this list.
    const uint64_t want[BIKE_TABLE_COUNT] = {
        0x9d95774747022537ull, 0x4dcdca62b73886edull, 0x562a3622bc7e096eull,
        0x93c614b9c0bafddeull, 0x67be6a7835668a45ull, 0xf2823d0a52614ef9ull,
        0x7ef232747fce8475ull, 0xa7c3698d0b17e4deull, 0x28a104b52bf98740ull,
        0xe09f10e9321d98bcull, 0x51a179f87c91f52aull, 0x4e16f96fa36a7034ull,
        0xff5953511a6a797aull, 0xb5db207dbb74b404ull, 0xce8fabd4cd4b72d1ull,
        0xa91862320d737d2cull, 0x5c35311f90f772fdull, 0x22fb0699f8907d50ull,
        0xb4d19d7b772d479aull, 0x85c7df1b34ffc14eull, 0x844f590858d64fd1ull,
        0xbfc087b3bb454ee8ull,
    };
    for (int i = 0; i < BIKE_TABLE_COUNT; i++)
        EXPECT_EQ(record_checksum(bike_table[i]), want[i])
            << bike_table[i]->name << " 0x" << std::hex << record_checksum(bike_table[i]);
}

TEST(RiderRecord, NewRiderOptions) {
    // Air steer, stop-wheelies "Front Only" (mode 2), front antilock.
    EXPECT_EQ(RIDER_OPT_DEFAULT, RIDER_OPT_AIR_STEER | (2 << 1) | RIDER_OPT_FRONT_ABS);
    // The wheelie mode fills two bits from bit 1 up, leaving room for values 0 to 3. Mode 2 is
    // therefore stored as 4.
    EXPECT_EQ(RIDER_OPT_STOP_WHEELIES >> 1, 3);
}

}  // namespace
