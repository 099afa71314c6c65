// The per-step dynamics: a remote rider gets no force, the backing-up sway, the
// stand-still hold that leaves the controls as they were, the suspension laws, the
// steering torque in both steering modes with its bump fade, and the joint-force
// cancelling.
#include "sim/bike_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "sim/bike.h"
#include "sim/drivetrain.h"
#include "sim/rider_crash.h"
#include "sim/rider_contacts.h"
#include "sim/rider_settings.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"
#include "tests/support/paths.h"
#include "tests/support/sim_fixtures.h"

namespace {

class BikeStep : public ::testing::Test {
protected:
    BikeWorld bw;
    dWorldID &world = bw.world;
    dJointGroupID &group = bw.group;
    TestField field{0};
    Rider *r = nullptr;

    void SetUp() override
    {
        bw.open("bike-step", field.t);
        race_tick = 5000;
        r = bike_create("tx250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        bike_translate(r, 200, 0, 200);
    }
    void TearDown() override
    {
        bike_free(r);
        bw.close();
    }
    void clear_forces()
    {
        for (dBodyID b : r->body) {
            dBodySetForce(b, 0, 0, 0);
            dBodySetTorque(b, 0, 0, 0);
        }
    }
    // The steering torque bike_step put on the front wheel, about the steering axis.
    double steer_torque()
    {
        float a[3];
        bike_steer_axis(&r->info, a);
        dVector3 w;
        dBodyVectorToWorld(r->body[RIDER_BODY_FRAME], a[0], a[1], a[2], w);
        const dReal *t = dBodyGetTorque(r->body[RIDER_BODY_FRONT_WHEEL]);
        return t[0] * w[0] + t[1] * w[1] + t[2] * w[2];
    }
    // Rolling forward on the front tyre, upright and steady.
    void rolling(float speed)
    {
        for (dBodyID b : r->body)
            dBodySetLinearVel(b, 0, 0, -speed);
        dBodySetAngularVel(r->body[RIDER_BODY_FRONT_WHEEL], -speed / 1.1667, 0, 0);
        r->front_wheel.depth = r->rear_wheel.depth = 0.1f;
        r->steer_damping = 0;  // no wobble damping on the front wheel
    }
};

TEST_F(BikeStep, RemoteRiderGetsNoForce)
{
    rider_set_throttle(r, 1);
    rider_set_steer(r, 1);
    r->back_up = 1;
    for (dBodyID b : r->body) {
        dBodyAddForce(b, 3, 4, 5);
        dBodyAddTorque(b, 1, 2, 3);
    }
    bike_step(r, 0);
    for (dBodyID b : r->body)
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(dBodyGetForce(b)[k], 0);
            EXPECT_EQ(dBodyGetTorque(b)[k], 0);
        }
    EXPECT_EQ(r->throttle, 1);
}

TEST(BikeStepSway, BeforeTheStartOnlyTheFirstQuarterOfEvery512Ticks)
{
    const float full = (1 - std::cos(64 * 2 * (float)M_PI / 127)) * 0.5f;
    struct Case {
        int32_t tick, start;
        float sway;
    } cases[] = {
        {64, 1000, full},  {128 + 64, 1000, 0}, {384 + 64, 1000, 0}, {512 + 64, 1000, full},
        {512, 1000, 0},    {640 + 64, 1000, 0}, {1024 + 64, 1000, full},
        {1152 + 64, 1000, full},  // past the cleared start tick (1024): every tick
        {-64, 1000, 0},           // before the race clock starts: bit 7 of -64 is set
    };
    for (const Case &c : cases)
        EXPECT_NEAR(bike_back_up_sway(c.tick, c.start), c.sway, 1e-6) << "tick " << c.tick;
}

TEST_F(BikeStep, StandStillHoldBrakesButLeavesTheControls)
{
    r->options = RIDER_OPT_DAB_STOPPED;
    r->front_wheel.depth = r->rear_wheel.depth = 0.1f;
    rider_set_throttle(r, 0);
    rider_set_front_brake(r, 0);
    rider_set_rear_brake(r, 0.25f);
    for (dBodyID b : r->body)
        dBodySetLinearVel(b, 0, 0, -2);
    bike_step(r, 1);
    EXPECT_EQ(dJointGetHingeParam(r->joint[RIDER_JOINT_FRONT_AXLE], dParamFMax), r->front_brake_torque);
    EXPECT_EQ(dJointGetHingeParam(r->joint[RIDER_JOINT_REAR_AXLE], dParamFMax), r->rear_brake_torque);
    EXPECT_EQ(r->front_brake, 0);
    EXPECT_EQ(r->rear_brake, 0.25f);
    EXPECT_EQ(r->sit, 0);
    // Pulled to rest: a forward force on the frame.
    EXPECT_GT(dBodyGetForce(r->body[RIDER_BODY_FRAME])[2], 0);
    // Without the option the brakes are the rider's.
    r->options = 0;
    bike_step(r, 1);
    EXPECT_EQ(dJointGetHingeParam(r->joint[RIDER_JOINT_FRONT_AXLE], dParamFMax), 0);
}

TEST_F(BikeStep, SuspensionForces)
{
    // Fully extended: nothing, so a wheel in the air hangs on the stop.
    EXPECT_EQ(bike_fork_force(r, 0, 0), 0);
    EXPECT_EQ(bike_fork_force(r, 0, -5), 0);
    EXPECT_EQ(bike_shock_torque(r, 0, 0), 0);
    // The fade-in over the first 1/32 of the travel.
    float T = r->info.fork_travel;
    float full = bike_fork_force(r, -T / 32, 0);
    EXPECT_GT(full, 0);
    float half = bike_fork_force(r, -T / 64, 0);
    EXPECT_GT(half, 0);
    EXPECT_LT(half, 0.5f * full);  // half the fade of a smaller spring force
    // Stiffer with compression; the air spring stiffens the end of the travel.
    float mid = bike_fork_force(r, -0.5f * T, 0), deep = bike_fork_force(r, -0.95f * T, 0);
    EXPECT_GT(deep - mid, 0.45f * T * r->fork_spring_rate);
    // Compression damping resists compressing, rebound damping resists extending.
    EXPECT_GT(bike_fork_force(r, -0.5f * T, -1), mid);
    EXPECT_LT(bike_fork_force(r, -0.5f * T, 1), mid);
    float A = r->info.swingarm_travel;
    float shock = bike_shock_torque(r, -0.5f * A, 0);
    EXPECT_GT(shock, 0);
    EXPECT_GT(bike_shock_torque(r, -0.5f * A, -1), shock);
    EXPECT_LT(bike_shock_torque(r, -0.5f * A, 1), shock);
    // Nothing non-finite reaches a motor.
    EXPECT_TRUE(std::isfinite(bike_fork_force(r, NAN, NAN)));
    EXPECT_TRUE(std::isfinite(bike_shock_torque(r, NAN, INFINITY)));
}

TEST(BikeStepBump, AssistReversedThenFadedBackIn)
{
    struct Case {
        float bump, G, want;
    } cases[] = {
        {256, 100, -100}, {224, 100, -50}, {192, 100, 0},  {96, 150, 100},
        {96, -150, -100}, {0, 150, 150},   {-50, 150, 150}, {1000, 10, -10},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(bike_bump_fade(c.G, c.bump), c.want, 1e-4) << "bump " << c.bump;
}

TEST_F(BikeStep, SteeringTorqueInBothModes)
{
    rolling(20);
    r->direct_steering = 1;
    rider_set_steer(r, 0.4f);
    bike_step(r, 1);
    // Upright and steady: no leveling or roll damping, 1.5 x the raw torque.
    EXPECT_NEAR(steer_torque(), 1.5 * 75 * 0.4, 0.05);

    // Lean-following at a standstill: the steering input gives nothing.
    clear_forces();
    rolling(20);
    r->direct_steering = 0;
    for (dBodyID b : r->body)
        dBodySetLinearVel(b, 0, 0, 0);
    bike_step(r, 1);
    EXPECT_NEAR(steer_torque(), 0, 1e-6);

    // Run into by another's front at 256 steps: the assist pushes the other way.
    clear_forces();
    rolling(20);
    r->direct_steering = 1;
    bike_reset(r);
    bike_rotate(r, 0, 0, 1, 0.2f);
    bike_translate(r, 200, 0, 200);
    rolling(20);
    rider_set_steer(r, 0);
    r->bump_timer = 0;
    bike_step(r, 1);
    double level = steer_torque();
    EXPECT_GT(level, 0);  // leaning left, steering left brings it up
    clear_forces();
    r->bump_timer = 257;  // 256 after the step's countdown
    bike_step(r, 1);
    EXPECT_NEAR(steer_torque(), -level, 0.02 * std::fabs(level));
}

TEST_F(BikeStep, JointForcesCancelledOnTheFrame)
{
    for (int i = 0; i < RIDER_JOINT_COUNT; i++) {
        dJointFeedback &f = r->joint_feedback[i];
        f.f1[0] = 1.0 + i;
        f.f2[0] = 0.5;
        f.t1[1] = 2.0;
        f.t2[1] = -1.0;
    }
    clear_forces();
    bike_cancel_joint_force(r);
    const dReal *F = dBodyGetForce(r->body[RIDER_BODY_FRAME]);
    EXPECT_NEAR(F[0], -(21.0 + 3.0), 1e-9);
    EXPECT_NEAR(F[1], 0, 1e-9);
    const dReal *M = dBodyGetTorque(r->body[RIDER_BODY_FRAME]);
    EXPECT_TRUE(std::isfinite(M[0] + M[1] + M[2]));
    EXPECT_NE(M[1], 0);

    // Not in the first two ticks, not while crashed (the rider joint detached).
    clear_forces();
    race_tick = 1;
    bike_cancel_joint_force(r);
    EXPECT_EQ(dBodyGetForce(r->body[RIDER_BODY_FRAME])[0], 0);
    race_tick = 5000;
    dJointAttach(r->joint[RIDER_JOINT_RIDER], nullptr, nullptr);
    bike_cancel_joint_force(r);
    EXPECT_EQ(dBodyGetForce(r->body[RIDER_BODY_FRAME])[0], 0);
}

}  // namespace
