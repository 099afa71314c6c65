// The crash tests and handling, the dab assist's foot and heading hold, and the loose
// limbs, on a built rider in a world of the test's own.
#include "sim/rider_crash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "sim/bike.h"
#include "sim/contacts.h"
#include "sim/drivetrain.h"
#include "sim/rider_contacts.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"
#include "terrain/track_objects.h"
#include "tests/support/paths.h"
#include "tests/support/sim_fixtures.h"

namespace {

using Seen = SeenContact;
std::vector<Seen> &seen = seen_contacts;

constexpr float H = 1.0f / 128;

class Crash : public ::testing::Test {
protected:
    BikeWorld bw;
    dWorldID &world = bw.world;
    dJointGroupID &group = bw.group;
    TestField field{0};
    Rider *r = nullptr;

    void SetUp() override
    {
        bw.open("rider-crash", field.t);
        race_tick = 1000;
        r = bike_create("tx250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        bike_translate(r, 200, 0, 200);  // tyres resting on the ground at height 0
        seen.clear();
        contact_observer = contact_record;
    }
    void TearDown() override
    {
        contact_observer = nullptr;
        bike_free(r);
        bw.close();
    }
    void torso_velocity(float x, float y, float z)
    {
        dBodySetLinearVel(r->body[RIDER_BODY_TORSO], x, y, z);
        for (float *ring : r->torso_vel_ring) {
            ring[0] = x;
            ring[1] = y;
            ring[2] = z;
        }
    }
    int tethers() const
    {
        int n = 0;
        for (const Seen &s : seen)
            n += s.contact.surface.mode == (dContactSoftERP | dContactSoftCFM);
        return n;
    }
};

TEST_F(Crash, EjectionIsStrictlyAboveThirtyOneFeetPerSecond)
{
    struct Case {
        float rel;
        float bump;
        int32_t timer;
        bool crash;
    } cases[] = {
        {31.0f, 0, 0, false}, {31.05f, 0, 0, true}, {40.0f, -1, 0, false},
        {40.0f, 5, 0, true},  {40.0f, 0, 7, false},
    };
    for (const Case &c : cases) {
        bike_seat_rider(r);
        r->crash_timer = c.timer;
        r->bump_timer = c.bump;
        torso_velocity(0, 0, -c.rel);  // the frame at rest
        rider_check_crash(r);
        EXPECT_EQ(r->crash_timer, c.crash ? 512 : c.timer) << "rel " << c.rel << " bump " << c.bump;
        EXPECT_EQ(dJointGetBody(r->joint[RIDER_JOINT_RIDER], 0) == nullptr, c.crash);
    }
}

TEST_F(Crash, ImpactIsTheMeanAccelerationOverFourSteps)
{
    struct Case {
        float dv;    // change of the torso's velocity over the four steps, downwards
        float bump;
        bool crash;
    } cases[] = {
        // A fall of dv stopped: a = dv x 32 + 32, above 1376 beyond dv = 42.
        {41.9f, 0, false},
        {42.1f, 0, true},
        {60.0f, -300, false},
    };
    for (const Case &c : cases) {
        bike_seat_rider(r);
        r->crash_timer = 0;
        r->bump_timer = c.bump;
        // Four steps ago the torso fell at dv (and so did the frame: no ejection);
        // now it and the frame are at rest.
        torso_velocity(0, 0, 0);
        for (float *ring : r->torso_vel_ring)
            ring[1] = -c.dv;
        rider_check_crash(r);
        EXPECT_EQ(r->crash_timer, c.crash ? 512 : 0) << "dv " << c.dv;
    }
}

TEST_F(Crash, TimerHeldWhileTheTorsoMovesTetheredToTheBars)
{
    rider_crash_start(r);
    // The torso thrown 10 ft ahead and still sliding.
    bike_translate(r, 0, 0, 0);
    dBodySetPosition(r->body[RIDER_BODY_TORSO], 200, 3, 180);
    dBodySetLinearVel(r->body[RIDER_BODY_TORSO], 0, 0, -3);
    seen.clear();
    rider_crash_step(r);
    EXPECT_EQ(r->crash_timer, 512);
    EXPECT_EQ(tethers(), 3);  // both arms and, at 512, the hip 10 ft behind the bars
    for (int step = 0; step < 10; step++) {
        seen.clear();
        rider_crash_step(r);
    }
    // The hip tether stays while the timer is held at 512.
    EXPECT_EQ(r->crash_timer, 512);
    EXPECT_EQ(tethers(), 3);

    // At rest the countdown runs, with the three pull-back tethers.
    dBodySetLinearVel(r->body[RIDER_BODY_TORSO], 0, 0, -1.9f);
    seen.clear();
    rider_crash_step(r);
    EXPECT_EQ(r->crash_timer, 511);
    EXPECT_EQ(tethers(), 3);  // the pull-back tethers, no arms at rest
    // 5 ft at 512 shrinking to 0 at 128: at 320, 2.5 ft; the seat tether's depth is
    // its stretch beyond that.
    r->crash_timer = 320;
    seen.clear();
    rider_crash_tethers(r);
    ASSERT_EQ(tethers(), 3);
    float s[3] = {r->info.torso_pos[0] - r->info.frame_pos[0], r->info.torso_pos[1] - r->info.frame_pos[1],
                  r->info.torso_pos[2] - r->info.frame_pos[2]};
    dVector3 seat;
    dBodyGetRelPointPos(r->body[RIDER_BODY_FRAME], s[0], s[1], s[2], seat);
    const dReal *tp = dBodyGetPosition(r->body[RIDER_BODY_TORSO]);
    double d = std::sqrt((tp[0] - seat[0]) * (tp[0] - seat[0]) + (tp[1] - seat[1]) * (tp[1] - seat[1]) +
                         (tp[2] - seat[2]) * (tp[2] - seat[2]));
    EXPECT_NEAR(seen[0].contact.geom.depth, d - 2.5, 1e-4);
    EXPECT_EQ(seen[0].first, r->body[RIDER_BODY_FRAME]);
    EXPECT_EQ(seen[0].second, r->body[RIDER_BODY_TORSO]);
}

TEST_F(Crash, FootSteeredBackToItsPegAndReSeatedAtZero)
{
    rider_crash_start(r);
    dBodySetLinearVel(r->body[RIDER_BODY_TORSO], 0, 0, 0);
    r->right_foot[0] = 230;  // far from its peg
    r->right_foot_vel[0] = r->right_foot_vel[1] = r->right_foot_vel[2] = 0;
    r->crash_timer = 320;
    rider_crash_tethers(r);
    EXPECT_EQ(r->right_foot_vel[0], 0);  // not yet
    r->crash_timer = 319;
    rider_crash_tethers(r);
    float v = std::sqrt(r->right_foot_vel[0] * r->right_foot_vel[0] + r->right_foot_vel[1] * r->right_foot_vel[1] +
                        r->right_foot_vel[2] * r->right_foot_vel[2]);
    EXPECT_NEAR(v, 4.0f, 1e-4);  // at most 4 ft/s, towards the peg (upright: the right one)
    EXPECT_LT(r->right_foot_vel[0], 0);

    // The last step of the countdown puts the torso on the seat.
    dBodySetPosition(r->body[RIDER_BODY_TORSO], 205, 1, 195);
    r->crash_timer = 1;
    rider_crash_step(r);
    EXPECT_EQ(r->crash_timer, 0);
    EXPECT_EQ(dJointGetBody(r->joint[RIDER_JOINT_RIDER], 0), r->body[RIDER_BODY_TORSO]);
    EXPECT_EQ(dJointGetBody(r->joint[RIDER_JOINT_RIDER], 1), r->body[RIDER_BODY_FRAME]);
    const dReal *tp = dBodyGetPosition(r->body[RIDER_BODY_TORSO]);
    EXPECT_NEAR(tp[0], 200 + r->info.torso_pos[0], 1e-4);
    EXPECT_NEAR(tp[1], r->info.torso_pos[1], 1e-4);
    EXPECT_NEAR(tp[2], 200 + r->info.torso_pos[2], 1e-4);
}

TEST_F(Crash, FootDownClimbsAThirtySecondPerStepAndFallsBack)
{
    bike_seat_rider(r);
    r->front_wheel.depth = r->rear_wheel.depth = 0.1f;  // both tyres down, at rest
    r->sit = 1;
    r->options = 0;
    float last = 0;
    for (int step = 0; step < 40; step++) {
        rider_dab_assist(r);
        rider_update_limbs(r);
        if (step < 31) {
            EXPECT_NEAR(r->foot_down, (step + 1) / 32.0f, 1e-6) << step;
        }
        last = r->foot_down;
    }
    EXPECT_NEAR(last, 31.0f / 32, 1e-6);
    r->sit = 0;  // no more dabbing
    int steps = 0;
    while (r->foot_down > 0 && steps < 100) {
        rider_dab_assist(r);
        rider_update_limbs(r);
        steps++;
    }
    EXPECT_LE(steps, 31);
    EXPECT_EQ(r->foot_down, 0);
}

TEST_F(Crash, NoDabWithoutSitOrAtSpeedUnlessLeaningHard)
{
    bike_seat_rider(r);
    r->front_wheel.depth = r->rear_wheel.depth = 0.1f;
    r->options = 0;
    r->sit = 0;
    rider_dab_assist(r);
    EXPECT_EQ(r->foot_down, 0);
    r->sit = 1;
    for (dBodyID b : r->body)
        dBodySetLinearVel(b, 0, 0, -20);  // above DAB_SPEED, upright
    rider_dab_assist(r);
    EXPECT_EQ(r->foot_down, 0);
    for (dBodyID b : r->body)
        dBodySetLinearVel(b, 0, 0, -31);  // above max_dab_speed
    rider_dab_assist(r);
    EXPECT_EQ(r->foot_down, 0);
    r->bump_timer = -600;  // run into: the limit rises to 75 ft/s
    bike_rotate(r, 0, 0, 1, 0.7f);
    bike_translate(r, 200, 0, 200);
    r->front_wheel.depth = r->rear_wheel.depth = 0.1f;
    for (dBodyID b : r->body)
        dBodySetLinearVel(b, 0, 0, -31);
    rider_dab_assist(r);
    EXPECT_NEAR(r->foot_down, 1.0f / 16, 1e-6);
}

// Stopped, leaning 30 degrees, with the riding line behind: the frame turns about
// the world's y axis at pi/2 rad/s with its wheels unloaded.
TEST_F(Crash, StoppedBikeTurnsTowardsTheRidingLine)
{
    int saved_checkpoints = checkpoint_count;
    checkpoint_count = 4;
    rider_hooks.target_point = [](const Rider *rider, float out[3], int) {
        const dReal *p = dBodyGetPosition(rider->body[RIDER_BODY_FRAME]);
        out[0] = (float)p[0] + 3;  // behind and to the right
        out[1] = (float)p[1];
        out[2] = (float)p[2] + 20;
    };
    bike_reset(r);
    bike_rotate(r, 0, 0, 1, (float)M_PI / 6);
    bike_translate(r, 200, 1, 200);
    r->options = RIDER_OPT_DAB_STOPPED;
    r->sit = 1;
    r->gates_passed = 2;
    r->front_wheel.depth = r->rear_wheel.depth = 0.1f;
    dWorldSetGravity(world, 0, 0, 0);
    rider_dab_assist(r);
    // Each touching wheel carries the bike's weight upwards.
    EXPECT_NEAR(dBodyGetForce(r->body[RIDER_BODY_FRONT_WHEEL])[1], 32 * r->total_mass, 1e-3);
    EXPECT_NEAR(dBodyGetForce(r->body[RIDER_BODY_REAR_WHEEL])[1], 32 * r->total_mass, 1e-3);
    for (dBodyID b : r->body) {
        dBodySetForce(b, 0, 0, 0);
        dBodySetTorque(b, 0, 0, 0);
    }
    dWorldStep(world, SIM_STEP);
    dJointGroupEmpty(group);
    // K = Dx bz - Dz bx with b the frame's z axis: 3 > 0, so -pi/2.
    EXPECT_NEAR(dBodyGetAngularVel(r->body[RIDER_BODY_FRAME])[1], -M_PI / 2, 0.05);
    EXPECT_GT(r->foot_down, 0);

    // Without a target the hold does nothing; the upright push still acts.
    rider_hooks.target_point = nullptr;
    dBodySetAngularVel(r->body[RIDER_BODY_FRAME], 0, 0, 0);
    rider_dab_assist(r);
    EXPECT_EQ(dBodyGetForce(r->body[RIDER_BODY_FRONT_WHEEL])[1], 0);
    EXPECT_NE(dBodyGetForce(r->body[RIDER_BODY_FRAME])[0], 0);
    checkpoint_count = saved_checkpoints;
}

TEST_F(Crash, LimbsStayWithinReachAndAboveTheGround)
{
    dBodyID torso = r->body[RIDER_BODY_TORSO];
    dBodySetLinearVel(torso, 1, 0, 0);
    const dReal *tp = dBodyGetPosition(torso);
    float anchor[3] = {(float)tp[0], (float)tp[1], (float)tp[2]};
    // Within reach: untouched.
    float p[3] = {anchor[0] + 1, anchor[1], anchor[2]}, v[3] = {5, 0, 2};
    rider_limb_keep_within(torso, anchor, 2, p, v);
    EXPECT_FLOAT_EQ(p[0], anchor[0] + 1);
    EXPECT_FLOAT_EQ(v[0], 5);
    // Beyond: pulled onto the sphere, the radial velocity the anchor's.
    p[0] = anchor[0] + 4;
    rider_limb_keep_within(torso, anchor, 2, p, v);
    EXPECT_NEAR(p[0], anchor[0] + 2, 1e-5);
    EXPECT_NEAR(v[0], 1, 1e-5);
    EXPECT_NEAR(v[2], 2, 1e-5);
    // A plane: below it the point is put on it, the normal velocity the body's.
    float c[3] = {anchor[0], anchor[1] - 1, anchor[2]}, n[3] = {0, 1, 0};
    float q[3] = {anchor[0], anchor[1] - 3, anchor[2]}, w[3] = {0, -4, 1};
    rider_limb_keep_above(torso, c, n, q, w);
    EXPECT_NEAR(q[1], anchor[1] - 1, 1e-5);
    EXPECT_NEAR(w[1], 0, 1e-5);
    EXPECT_NEAR(w[2], 1, 1e-5);

    // Crashed feet fall with gravity and stop on the ground a quarter foot up.
    rider_crash_start(r);
    dBodySetLinearVel(torso, 0, 0, 0);
    r->left_foot[0] = (float)tp[0] - 0.3f;
    r->left_foot[1] = (float)tp[1] - 1.2f;
    r->left_foot[2] = (float)tp[2];
    r->left_foot_vel[0] = r->left_foot_vel[1] = r->left_foot_vel[2] = 0;
    dBodySetPosition(torso, tp[0], 3.0, tp[2]);  // the feet reach the ground from the hips
    for (int step = 0; step < 256; step++)
        rider_update_limbs(r);
    EXPECT_NEAR(r->left_foot[1], 0.25f, 0.02f);
    EXPECT_TRUE(std::isfinite(r->right_foot[0] + r->right_foot[1] + r->right_foot[2]));
}

}  // namespace
