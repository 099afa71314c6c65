// Posing a rider without a window: two-bone IK, the drawn feet (pegs, dabbing,
// crashed), arms at the grips, legs at the feet, the head's rotation, the torso
// tip not touching the physics, and rider_is_down.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "render/riderdraw.h"
#include "render/riderdraw_internal.h"
#include "sim/bike.h"
#include "sim/bikeinfo.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "terrain/terrain.h"
#include "tests/support/data_folders.h"
#include "tests/support/paths.h"

namespace {

double dist(const float a[3], const float b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

double dist(const float a[3], const double b[3])
{
    float f[3] = {(float)b[0], (float)b[1], (float)b[2]};
    return dist(a, f);
}

TEST(RiderIk, ReachNeverStraightAndFiniteForDegenerateTargets)
{
    const float root[3] = {0, 0, 0}, hint[3] = {0, 0, -5};
    struct Case {
        float target[3];
        const char *what;
    } cases[] = {
        {{0, -1.5f, 0}, "within reach"},
        {{0, -10, 0}, "too far: capped at 0.95"},
        {{0, 0, 0}, "target on the root"},
        {{0, -1, -5}, "hint along the limb"},
        {{NAN, 0, 0}, "not a number"},
    };
    for (const Case &c : cases) {
        float mid[3];
        riderdraw_ik_two_bone(mid, root, 1, c.target, 1, hint);
        for (float v : mid)
            EXPECT_TRUE(std::isfinite(v)) << c.what;
        EXPECT_NEAR(dist(mid, root), 1, 1e-4) << c.what;  // the upper segment keeps its length
    }
    // Too far: the joint bends toward the hint, the limb short of straight.
    float mid[3];
    const float far[3] = {0, -10, 0};
    riderdraw_ik_two_bone(mid, root, 1, far, 1, hint);
    EXPECT_NEAR(mid[1], -0.95, 1e-4);
    EXPECT_LT(mid[2], -0.3);
    // Within reach the lower segment reaches the target.
    const float near[3] = {0, -1.5f, 0};
    riderdraw_ik_two_bone(mid, root, 1, near, 1, hint);
    EXPECT_NEAR(dist(mid, near), 1, 1e-4);
    EXPECT_LT(mid[2], 0);
    // Zero lengths do not divide by zero.
    riderdraw_ik_two_bone(mid, root, 0, near, 0, hint);
    for (float v : mid)
        EXPECT_TRUE(std::isfinite(v));
}

struct Posed : ::testing::Test {
    dWorldID world = nullptr;
    Rider *r = nullptr;
    std::unique_ptr<TerrainField> field{new TerrainField()};
    TerrainField *saved = nullptr;
    BikeModelLoader real_loader = bike_model_loader;
    void SetUp() override
    {
        std::string root = test_temp_dir("riderdraw");
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        fs_reset_for_test();
        tex_set_backend(&tex_backend_record);
        model_set_backend(&model_backend_record);
        dInitODE2(0);
        world = dWorldCreate();
        bike_set_world(world);
        bike_model_loader = BikeModelLoader{};
        r = bike_create(bike_table[0]->name, 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        terrain_reset(field.get());
        ASSERT_EQ(terrain_create(field.get(), 6, 1.0f), 1);
        for (int k = 0; k < field->side * field->side; k++)
            field->heights[k] = -3;
        saved = terrain;
        terrain = field.get();
    }
    void TearDown() override
    {
        terrain = saved;
        terrain_free(field.get());
        bike_free(r);
        bike_model_loader = real_loader;
        bike_set_world(nullptr);
        dWorldDestroy(world);
        dCloseODE();
        test_free_assets();
    }
    void world_point(int body, const float local[3], float out[3])
    {
        dVector3 p;
        dBodyGetRelPointPos(r->body[body], local[0], local[1], local[2], p);
        for (int k = 0; k < 3; k++)
            out[k] = (float)p[k];
    }
};

void expect_rotation(const float *m, const std::string &what)
{
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            double d = m[3 * a] * m[3 * b] + m[3 * a + 1] * m[3 * b + 1] + m[3 * a + 2] * m[3 * b + 2];
            EXPECT_NEAR(d, a == b ? 1 : 0, 1e-4) << what << " rows " << a << b;
        }
    // Right-handed: r0 x r1 = r2.
    EXPECT_NEAR(m[0] * m[4] - m[1] * m[3], m[8], 1e-4) << what;
}

TEST_F(Posed, FeetOnThePegsWhenRiding)
{
    float l[3], rt[3], lw = -1, rw = -1, pl[3], pr[3];
    riderdraw_foot_points(r, l, &lw, rt, &rw);
    world_point(RIDER_BODY_FRAME, r->info.peg_left, pl);
    world_point(RIDER_BODY_FRAME, r->info.peg_right, pr);
    EXPECT_LT(dist(l, pl), 1e-5);
    EXPECT_LT(dist(rt, pr), 1e-5);
    EXPECT_EQ(lw, 0);
    EXPECT_EQ(rw, 0);
}

TEST_F(Posed, DabbingPutsFeetOnTheGround)
{
    r->foot_down = 1;
    float l[3], rt[3], lw, rw;
    riderdraw_foot_points(r, l, &lw, rt, &rw);
    EXPECT_NEAR(l[1], -3 + 0.125, 1e-4);
    EXPECT_NEAR(rt[1], -3 + 0.125, 1e-4);
    EXPECT_FLOAT_EQ(lw, 1);
    EXPECT_FLOAT_EQ(rw, 1);
    // Leaning 0.2 rad to the left (positive lean): only the left foot is down.
    bike_reset(r);
    float axis = 1;
    bike_rotate(r, 0, 0, 1, 0.2f);
    if (bike_lean_angle(r->body[RIDER_BODY_FRAME]) < 0) {
        bike_reset(r);
        bike_rotate(r, 0, 0, 1, -0.2f);
        axis = -1;
    }
    ASSERT_NEAR(bike_lean_angle(r->body[RIDER_BODY_FRAME]), 0.2, 1e-3) << axis;
    r->foot_down = 1;
    float pr[3];
    riderdraw_foot_points(r, l, &lw, rt, &rw);
    world_point(RIDER_BODY_FRAME, r->info.peg_right, pr);
    EXPECT_NEAR(l[1], -3 + 0.125, 1e-4);
    EXPECT_LT(dist(rt, pr), 1e-5);
    EXPECT_EQ(rw, 0);
}

TEST_F(Posed, CrashedFeetFollowTheLimbPoints)
{
    const float lf[3] = {5, -2, 5}, rf[3] = {-5, -2, 5};
    memcpy(r->left_foot, lf, sizeof lf);
    memcpy(r->right_foot, rf, sizeof rf);
    float l[3], rt[3], lw, rw;
    r->crash_timer = 300;
    riderdraw_foot_points(r, l, &lw, rt, &rw);
    EXPECT_LT(dist(l, lf), 1e-5);
    EXPECT_LT(dist(rt, rf), 1e-5);
    EXPECT_EQ(lw, 1);
    // Half-way back at 96 (from the pegs raised 1.75, moved back 1 and 0.25 apart),
    // and only 1/128 of the way once the timer is below 64.
    struct Case {
        int timer;
        float up, back, apart, a;
    } cases[] = {{96, 1.75f, 1, 0.25f, 0.5f}, {40, 1.09375f, 0.416667f, 0, 1.0f / 128}};
    for (const Case &c : cases) {
        r->crash_timer = c.timer;
        riderdraw_foot_points(r, l, &lw, rt, &rw);
        const float *peg = r->info.peg_left;
        float raised[3] = {peg[0] - c.apart, peg[1] + c.up, peg[2] + c.back}, at[3];
        world_point(RIDER_BODY_FRAME, raised, at);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(l[k], at[k] + c.a * (lf[k] - at[k]), 1e-4) << c.timer << " " << k;
        EXPECT_EQ(lw, 1);
    }
}

TEST_F(Posed, BonesReachTheGripsAndThePegs)
{
    RiderPose pose;
    riderdraw_pose_arms(r, &pose);
    riderdraw_pose_legs(r, &pose);
    for (int b = 0; b < RIDERDRAW_BONES; b++) {
        expect_rotation(pose.rotations + 9 * b, "bone " + std::to_string(b));
        for (int k = 0; k < 3; k++)
            EXPECT_TRUE(std::isfinite(pose.positions[3 * b + k])) << b;
    }
    const BikeInfo &bi = r->info;
    float ls[3], rs[3], lh[3];
    world_point(RIDER_BODY_TORSO, bi.shoulder_left, ls);
    world_point(RIDER_BODY_TORSO, bi.shoulder_right, rs);
    world_point(RIDER_BODY_TORSO, bi.hip_left, lh);
    EXPECT_LT(dist(pose.positions + 6, ls), 1e-4);
    EXPECT_LT(dist(pose.positions + 9, rs), 1e-4);
    EXPECT_LT(dist(pose.positions + 18, lh), 1e-4);
    // Elbows an upper arm from the shoulders, knees a thigh from the hips.
    EXPECT_NEAR(dist(pose.positions + 0, ls), bi.upper_arm, 1e-3);
    EXPECT_NEAR(dist(pose.positions + 3, rs), bi.upper_arm, 1e-3);
    EXPECT_NEAR(dist(pose.positions + 12, lh), bi.thigh, 1e-3);
    // Upper arm x axis runs from the elbow to the shoulder on the left.
    const float *r2 = pose.rotations + 18;
    float dx = ls[0] - pose.positions[0], dy = ls[1] - pose.positions[1], dz = ls[2] - pose.positions[2];
    double l = std::sqrt(dx * dx + dy * dy + dz * dz);
    EXPECT_NEAR(r2[0], dx / l, 1e-4);
    EXPECT_NEAR(r2[1], dy / l, 1e-4);
    EXPECT_NEAR(r2[2], dz / l, 1e-4);
}

TEST_F(Posed, HeadLooksAlongTheMotionAndTorsoTipLeavesThePhysicsAlone)
{
    float pos[3], rot[9];
    riderdraw_pose_head(r, pos, rot);
    float rows[9] = {rot[0], rot[3], rot[6], rot[1], rot[4], rot[7], rot[2], rot[5], rot[8]};
    expect_rotation(rows, "head at rest");
    float hp[3];
    world_point(RIDER_BODY_TORSO, r->info.head_point, hp);
    EXPECT_LT(dist(pos, hp), 1e-5);
    dBodySetLinearVel(r->body[RIDER_BODY_TORSO], 40, 0, -40);
    riderdraw_pose_head(r, pos, rot);
    float rows2[9] = {rot[0], rot[3], rot[6], rot[1], rot[4], rot[7], rot[2], rot[5], rot[8]};
    expect_rotation(rows2, "head moving");

    const dReal *R = dBodyGetRotation(r->body[RIDER_BODY_TORSO]);
    dReal before[12];
    memcpy(before, R, sizeof before);
    BodyFrame tipped = tipped_torso(r);
    EXPECT_EQ(memcmp(before, dBodyGetRotation(r->body[RIDER_BODY_TORSO]), sizeof before), 0);
    // The tipped torso keeps its hip where it was.
    double hip[3];
    frame_point(tipped, r->info.hip_left, hip);
    float lh[3];
    world_point(RIDER_BODY_TORSO, r->info.hip_left, lh);
    EXPECT_LT(dist(lh, hip), 1e-5);
}

// The head's backward axis (its rotation's third column) for an upright torso (axes the
// world's) at a few velocities, worked through the head rule by hand: at rest and when
// backing it looks ahead and down by the reference axes' limit, at speed a little less
// down, and moving to one side it turns that way.
TEST_F(Posed, HeadTurnsToLookAlongTheMotion)
{
    const dMatrix3 upright = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    dBodySetRotation(r->body[RIDER_BODY_TORSO], upright);
    struct Case {
        float v[3];
        float back[3];
    } cases[] = {
        {{0, 0, 0}, {0, 0.5108f, 0.8597f}},
        {{0, 0, 40}, {0, 0.5108f, 0.8597f}},
        {{0, 0, -10}, {0, 0.49789f, 0.86724f}},
        {{0, 0, -40}, {0, 0.44527f, 0.8954f}},
        {{20, 0, -40}, {-0.30074f, 0.43512f, 0.84866f}},
        {{-20, 0, -40}, {0.30074f, 0.43512f, 0.84866f}},
    };
    for (const Case &c : cases) {
        dBodySetLinearVel(r->body[RIDER_BODY_TORSO], c.v[0], c.v[1], c.v[2]);
        float pos[3], rot[9];
        riderdraw_pose_head(r, pos, rot);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(rot[3 * k + 2], c.back[k], 1e-4) << "v " << c.v[0] << "," << c.v[2] << " axis " << k;
        // The head stays level across: its x axis has no tilt when moving straight.
        if (c.v[0] == 0) {
            EXPECT_NEAR(rot[0], 1, 1e-5);
        }
    }
}

TEST_F(Posed, RiderIsDown)
{
    EXPECT_EQ(rider_is_down(r), 0);
    r->ground_state = 1;
    EXPECT_EQ(rider_is_down(r), 1);
    r->finished = 1;
    EXPECT_EQ(rider_is_down(r), 0);
    EXPECT_EQ(rider_is_down(nullptr), 0);
}

}  // namespace
