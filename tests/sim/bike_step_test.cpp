// The per-step dynamics: a remote rider gets no force, the bump timer, the
// backing-up sway and pull, the stand-still hold that leaves the controls as they
// were (the dab assist seeing its sit), the seat joints, the rider joint, the
// suspension laws, the landing damping, the assist torque by lean, roll rate and
// speed in both steering modes with its bump fade, arcade steering, the upright
// push, the dab assist's foot by speed, lean and bump, the joint-force cancelling and
// the torso velocity ring.
#include "sim/bike_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "sim/bike.h"
#include "sim/contacts.h"
#include "sim/drivetrain.h"
#include "sim/rider_crash.h"
#include "sim/rider_contacts.h"
#include "sim/rider_settings.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"
#include "tests/support/paths.h"
#include "tests/support/sim_fixtures.h"

namespace {

constexpr double H = 1.0 / 128;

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
    // Riding forward at speed, rolling at roll_rate about the frame's own z axis,
    // both tyres down and the front one turning with the road.
    void riding(float speed, float roll_rate)
    {
        dBodyID frame = r->body[RIDER_BODY_FRAME];
        dVector3 x, z;
        dBodyVectorToWorld(frame, 1, 0, 0, x);
        dBodyVectorToWorld(frame, 0, 0, 1, z);
        for (dBodyID b : r->body) {
            dBodySetLinearVel(b, -speed * z[0], -speed * z[1], -speed * z[2]);
            dBodySetAngularVel(b, roll_rate * z[0], roll_rate * z[1], roll_rate * z[2]);
        }
        float spin = -speed / 1.1667f;
        dBodySetAngularVel(r->body[RIDER_BODY_FRONT_WHEEL], roll_rate * z[0] + spin * x[0],
                           roll_rate * z[1] + spin * x[1], roll_rate * z[2] + spin * x[2]);
        r->front_wheel.depth = r->rear_wheel.depth = 0.1f;
        r->steer_damping = 0;
    }
    // The build pose turned by angle about the world axis a, at (200, 0, 200), with no
    // forces, joints of the last step or contacts seen.
    void pose(float ax, float ay, float az, float angle)
    {
        bike_reset(r);
        if (angle != 0)
            bike_rotate(r, ax, ay, az, angle);
        bike_translate(r, 200, 0, 200);
        clear_forces();
        dJointGroupEmpty(group);
        seen_contacts.clear();
    }
    // Upright, leaning by lean (to the left when positive).
    void leaning(float lean) { pose(0, 0, 1, lean); }
    // The angular motor bike_step put on the frame (NULL when none).
    dJointID frame_motor()
    {
        dBodyID frame = r->body[RIDER_BODY_FRAME];
        for (int i = 0; i < dBodyGetNumJoints(frame); i++) {
            dJointID j = dBodyGetJoint(frame, i);
            if (dJointGetType(j) == dJointTypeAMotor)
                return j;
        }
        return nullptr;
    }
    // The frame's force in its own coordinates.
    void frame_force_local(dVector3 out)
    {
        const dReal *f = dBodyGetForce(r->body[RIDER_BODY_FRAME]);
        dBodyVectorFromWorld(r->body[RIDER_BODY_FRAME], f[0], f[1], f[2], out);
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
    // The dab assist sees the hold's sit of the step: a foot goes down (8 h out, 4 h
    // back), though the rider's own sit is 0.
    EXPECT_NEAR(r->foot_down, 8 * H - 4 * H, 1e-7);
    // Pulled to rest: a forward force on the frame.
    EXPECT_GT(dBodyGetForce(r->body[RIDER_BODY_FRAME])[2], 0);
    // Without the option the brakes are the rider's, and a rider who does not sit
    // does not dab.
    r->options = 0;
    bike_step(r, 1);
    EXPECT_EQ(dJointGetHingeParam(r->joint[RIDER_JOINT_FRONT_AXLE], dParamFMax), 0);
    EXPECT_EQ(r->foot_down, 0);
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

TEST_F(BikeStep, BumpTimerMovesOneStepTowardsZero)
{
    const struct {
        float before, after;
    } cases[] = {{5, 4}, {1, 0}, {0.5f, 0}, {-1, 0}, {-3, -2}, {-600, -599}, {NAN, 0}};
    for (const auto &c : cases) {
        r->bump_timer = c.before;
        bike_step(r, 1);
        EXPECT_EQ(r->bump_timer, c.after) << c.before;
    }
}

// The rider joint's soft direction has no error correction: only its damping, from
// rider_fdamping.
TEST_F(BikeStep, RiderJointSuspensionIsDampingOnly)
{
    const float dampings[] = {0, 0.5f, 1};
    for (float fd : dampings) {
        rider_set_rider_damping(r, 0.5f, fd);
        bike_step(r, 1);
        dJointID rj = r->joint[RIDER_JOINT_RIDER];
        EXPECT_EQ(dJointGetHinge2Param(rj, dParamSuspensionERP), 0) << fd;
        EXPECT_NEAR(dJointGetHinge2Param(rj, dParamSuspensionCFM), 1.0 / (30.0 * fd + 5.0), 1e-9) << fd;
    }
}

// The two seat joints (fore-aft along the frame's z, vertical along its y) with the
// torso placed off the seat point, as their depths, directions and springs.
TEST_F(BikeStep, SeatJointsPullTheTorsoTowardsItsSeat)
{
    const struct {
        const char *what;
        float sit, lean, below, ahead;  // the torso below and ahead of its seat point (ft)
        float speed, bump;
        int options;
        float fore_error, fore_k, fore_c;  // signed depth along +z
        float vert_error, vert_k, vert_c;  // signed depth along +y
    } cases[] = {
        // At the seat point: a standing rider is held 1/8 ft up, a seated one 3/8 ft down.
        {"standing", 0, 0, 0, 0, 0, 0, 0, 0, 300, 0, 0.125f, 200, 50},
        {"seated", 1, 0, 0, 0, 0, 0, 0, 0, 300, 0, -0.375f, 200, 50},
        // Below the seat, a seated rider is drawn back by the depth: 600 x 0.5 + 100 x |error|.
        {"seated and low", 1, 0, 0.3f, 0, 0, 0, 0, -0.3f, 330, 0, -0.075f, 200, 50},
        {"leaning forward", 0, 0.2f, 0, 0, 0, 0, 0, 0.2f, 320, 0, 0.125f, 200, 50},
        // Far off the seat both joints are stiff and damped.
        {"thrown ahead", 0, 0, 0, 1, 0, 0, 0, 1, 2500, 2500, 0.125f, 200, 50},
        {"sunk low", 0, 0, 0.6f, 0, 0, 0, 0, -0.3f, 330, 0, 0.725f, 2500, 2500},
        // Dab-when-stopped: the slower, the more the rider sits (1 - 10/30).
        {"slow with dab", 0, 0, 0, 0, 10, 0, RIDER_OPT_DAB_STOPPED, 0, 300, 0, 0.125f - 1.0f / 3, 200, 50},
        {"fast with dab", 0, 0, 0, 0, 31, 0, RIDER_OPT_DAB_STOPPED, 0, 300, 0, 0.125f, 200, 50},
        // Run into from behind: the limit rises to 75 ft/s (1 - 31/75).
        {"run into with dab", 0, 0, 0, 0, 31, -600, RIDER_OPT_DAB_STOPPED, 0, 300, 0,
         0.125f - 0.5f * (1 - 31.0f / 75), 200, 50},
    };
    contact_observer = contact_record;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        leaning(0);
        rider_set_sit(r, c.sit);
        rider_set_lean(r, c.lean);
        rider_set_throttle(r, 0);
        r->options = c.options;
        r->bump_timer = c.bump;
        dBodyID torso = r->body[RIDER_BODY_TORSO];
        const dReal *tp = dBodyGetPosition(torso);
        dBodySetPosition(torso, tp[0], tp[1] - c.below, tp[2] - c.ahead);  // the frame is upright
        for (dBodyID b : r->body)
            dBodySetLinearVel(b, 0, 0, -c.speed);
        bike_step(r, 1);
        std::vector<SeenContact> seat;
        for (const SeenContact &j : seen_contacts)
            if (j.first == torso && j.second == r->body[RIDER_BODY_FRAME])
                seat.push_back(j);
        ASSERT_EQ(seat.size(), 2u);
        const float want_error[2] = {c.fore_error, c.vert_error}, want_k[2] = {c.fore_k, c.vert_k},
                    want_c[2] = {c.fore_c, c.vert_c};
        const int axis[2] = {2, 1};
        for (int i = 0; i < 2; i++) {
            SCOPED_TRACE(i == 0 ? "fore-aft" : "vertical");
            const dContact &ct = seat[i].contact;
            double sign = ct.geom.normal[axis[i]];
            EXPECT_NEAR(std::fabs(sign), 1, 1e-6);
            EXPECT_NEAR(sign * ct.geom.depth, want_error[i], 1e-4);
            double k = ct.surface.soft_erp / (ct.surface.soft_cfm * H), d = (1 - ct.surface.soft_erp) / ct.surface.soft_cfm;
            EXPECT_NEAR(k, want_k[i], 1e-2 * want_k[i]);
            EXPECT_NEAR(d, want_c[i], 1e-2 * want_c[i] + 1e-3);
        }
    }
    contact_observer = nullptr;
}

// Landing damping: full while the front wheel is off the ground or hardly turning,
// then falling by (factor - 1) / falloff per second of rolling, never below 1; the
// roll damping uses the value before the fall.
TEST_F(BikeStep, LandingDampingFallsOffAfterTheLanding)
{
    const struct {
        float before, falloff;
        bool rolling;
        float after, torque;
    } cases[] = {
        {2, 0.25f, true, 2 - 1.0f / 128 / 0.25f, 1.5f * 0.5f * 60 * 2},
        {1.5f, 0.5f, true, 1.5f - 1.0f / 128 / 0.5f, 1.5f * 0.5f * 60 * 1.5f},
        {1.001f, 0.25f, true, 1, 1.5f * 0.5f * 60 * 1.001f},
        {2, 0, true, 1, 1.5f * 0.5f * 60 * 2},
        {1, 0.25f, false, 2, 0},  // in the air: ready for the next landing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        leaning(0);
        riding(20, 0.5f);
        if (!c.rolling)
            r->front_wheel.depth = 0;
        rider_set_steer(r, 0);
        r->direct_steering = 1;
        r->land_damping_factor = 2;
        r->land_damping_falloff = c.falloff;
        r->landing_factor = c.before;
        bike_step(r, 1);
        EXPECT_NEAR(r->landing_factor, c.after, 1e-6);
        if (c.rolling) {
            EXPECT_NEAR(steer_torque(), c.torque, 0.01 * c.torque);
        }
    }
}

// The assist torque through the steering, 1.5 x (leveling + roll damping + the
// steering torque), from the lean, the roll rate and the speed.
TEST_F(BikeStep, AssistTorqueFromLeanRollRateAndSpeed)
{
    const float limit = (float)M_PI / 4;  // roll_limit_angle
    const struct {
        const char *what;
        float lean, roll_rate, speed, steer, direct, slow_speed, slow_factor;
        float torque;
    } cases[] = {
        {"leveling and roll damping", 0.3f, 0.5f, 20, 0, 1, 0, 1, 1.5f * (0.3f * 20 + 0.5f * 60)},
        // Falling further beyond the roll limit: the roll damping grows by
        // (|lean| - limit) x 10 + 1.
        {"falling past the limit", 1.0f, 0.5f, 20, 0, 1, 0, 1,
         1.5f * (1.0f * 20 + 0.5f * 60 * ((1.0f - limit) * 10 + 1))},
        {"rising past the limit", 1.0f, -0.5f, 20, 0, 1, 0, 1, 1.5f * (1.0f * 20 - 0.5f * 60)},
        {"falling within the limit", -0.5f, -0.2f, 20, 0, 1, 0, 1, 1.5f * (-0.5f * 20 - 0.2f * 60)},
        // Below the slow damping speed both grow: at a quarter of it by 3 + 0.25 x (1 - 3).
        {"slow damping", 0.3f, 0.2f, 10, 0, 1, 40, 3, 1.5f * 2.5f * (0.3f * 20 + 0.2f * 60)},
        // Lean-following from 2 pi of lean at 35 ft/s: Q = -steer x 2 pi x 2.5, then the
        // dead band of 1/8 rad/s and gain 4.
        {"lean-following right", 0, 0, 35, 0.02f, 0, 0, 1, 1.5f * 75 * 4 * (0.02f * 2 * (float)M_PI * 2.5f - 0.125f)},
        {"lean-following left", 0, 0, 35, -0.02f, 0, 0, 1,
         -1.5f * 75 * 4 * (0.02f * 2 * (float)M_PI * 2.5f - 0.125f)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        leaning(c.lean);
        ASSERT_NEAR(bike_lean_angle(r->body[RIDER_BODY_FRAME]), c.lean, 1e-5);
        riding(c.speed, c.roll_rate);
        rider_set_steer(r, c.steer);
        r->direct_steering = c.direct;
        r->slow_damping_speed = c.slow_speed;
        r->slow_damping_factor = c.slow_factor;
        r->landing_factor = r->land_damping_factor = 1;
        r->bump_timer = 0;
        bike_step(r, 1);
        EXPECT_NEAR(steer_torque(), c.torque, 0.01 * std::fabs(c.torque));
    }
}

// Arcade steering: a motor rolls the frame to the steering's lean (at most 1/16 rad
// of error counts), and a drag 20 ft behind the bike keeps it running straight.
TEST_F(BikeStep, ArcadeSteeringRollsToTheSteeringsLean)
{
    const float gain = (1.5f - 0.5f * 0.5f) * 16;  // roll_damping 60
    const struct {
        float steer, lean, velocity;
    } cases[] = {
        {1, 0, -gain / 16},  // steering right: roll right, at the most
        {-1, 0, gain / 16},
        {0, 0.02f, -gain * 0.02f},  // leaning a little left with the bars straight
        {0, -0.02f, gain * 0.02f},
        {-0.5f, (float)M_PI / 8, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.steer);
        SCOPED_TRACE(c.lean);
        leaning(c.lean);
        r->options = RIDER_OPT_ARCADE;
        rider_set_steer(r, c.steer);
        bike_step(r, 1);
        dJointID m = frame_motor();
        ASSERT_NE(m, nullptr);
        EXPECT_NEAR(dJointGetAMotorParam(m, dParamVel), c.velocity, 1e-4);
        EXPECT_EQ(dJointGetAMotorParam(m, dParamFMax), 1000);
        dVector3 axis, z;
        dJointGetAMotorAxis(m, 0, axis);
        dBodyVectorToWorld(r->body[RIDER_BODY_FRAME], 0, 0, 1, z);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(axis[k], z[k], 1e-5);
    }

    // The drag: -0.25 x the velocity of the point 20 ft behind, applied there.
    leaning(0);
    r->options = RIDER_OPT_ARCADE;
    rider_set_steer(r, 0);
    for (dBodyID b : r->body)
        dBodySetLinearVel(b, 0, 0, -20);
    dBodySetAngularVel(r->body[RIDER_BODY_FRAME], 0, 0.5, 0);  // turning left at 0.5 rad/s
    bike_step(r, 1);
    const dReal *f = dBodyGetForce(r->body[RIDER_BODY_FRAME]);
    // The point moves at (0.5 x 20, 0, -20).
    EXPECT_NEAR(f[0], -0.25 * 10, 1e-3);
    EXPECT_NEAR(f[2], 0.25 * 20, 1e-3);
}

// Backing up: the rider walks the bike backwards along the frame's z axis, and the
// steering turns it about the world's y axis.
TEST_F(BikeStep, BackingUpWalksTheBikeBackwards)
{
    race_tick = 5056;  // 64 into the sway's period: s is nearly 1
    float s = bike_back_up_sway(race_tick, 0);
    ASSERT_GT(s, 0.99f);
    const float headings[] = {0, 1.0f};
    for (float heading : headings) {
        SCOPED_TRACE(heading);
        pose(0, 1, 0, heading);
        r->back_up = 1;
        rider_set_steer(r, 0.5f);
        bike_step(r, 1);
        dVector3 f;
        frame_force_local(f);
        EXPECT_NEAR(f[2], 2000, 1);  // full pull, towards the bike's back
        EXPECT_NEAR(f[0], 0, 1);
        dJointID m = frame_motor();
        ASSERT_NE(m, nullptr);
        EXPECT_NEAR(dJointGetAMotorParam(m, dParamVel), -0.5 * s * M_PI / 4, 1e-5);
        dVector3 axis;
        dJointGetAMotorAxis(m, 0, axis);
        EXPECT_NEAR(axis[1], 1, 1e-6);
        EXPECT_EQ(r->sit, 0);  // the rider's own control back
    }
}

// The upright push: leaning at rest, the frame is pushed sideways 4 ft up (400 lbf,
// faded in below pi/16 of lean) and lifted by an eighth of that; beyond 45 degrees
// only lifted.
TEST_F(BikeStep, UprightPushRaisesTheLeaningBike)
{
    const struct {
        float lean;
        float side, lift;  // along the frame's x, along the world's y
    } cases[] = {
        {0.4f, 400, 50},
        {-0.4f, -400, 50},
        {0.1f, 400 * 0.4f, 50 * 0.4f},  // M = 0.1 / 0.25, no steering against the fall
        {0.9f, 0, 400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lean);
        leaning(c.lean);
        r->front_wheel.depth = r->rear_wheel.depth = 0.1f;
        r->options = 0;
        rider_set_sit(r, 1);
        rider_set_steer(r, 0);
        bike_step(r, 1);
        const dReal *f = dBodyGetForce(r->body[RIDER_BODY_FRAME]);
        dVector3 x;
        dBodyVectorToWorld(r->body[RIDER_BODY_FRAME], 1, 0, 0, x);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(f[k], c.side * x[k] + (k == 1 ? c.lift : 0), 0.01) << k;
    }
}

// The foot the dab assist puts down in a step (8 h out, 4 h back): for a seated
// rider up to 15 ft/s, and up to max_dab_speed (30) only leaning hard, which limit a
// rider run into from behind has raised to 75 ft/s.
TEST_F(BikeStep, DabAssistPutsAFootDownInTheStep)
{
    const struct {
        const char *what;
        float speed, lean, sit, bump;
        bool foot;
    } cases[] = {
        {"stopped", 2, 0, 1, 0, true},
        {"stopped standing", 2, 0, 0, 0, false},
        {"riding upright", 20, 0, 1, 0, false},
        {"riding leaning hard", 20, 0.7f, 1, 0, true},
        {"too fast", 31, 0.7f, 1, 0, false},
        {"too fast, run into", 31, 0.7f, 1, -600, true},
        {"too fast for the raised limit", 76, 0.7f, 1, -600, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        leaning(c.lean);
        for (dBodyID b : r->body)
            dBodySetLinearVel(b, 0, 0, -c.speed);
        r->front_wheel.depth = r->rear_wheel.depth = 0.1f;
        r->options = 0;
        r->foot_down = 0;
        r->bump_timer = c.bump;
        rider_set_sit(r, c.sit);
        rider_set_steer(r, 0);
        bike_step(r, 1);
        EXPECT_EQ(r->crash_timer, 0);
        EXPECT_NEAR(r->foot_down, c.foot ? 8 * H - 4 * H : 0, 1e-7);
    }
}

// The ring the impact test reads four steps later holds the torso's velocity.
TEST_F(BikeStep, TorsoVelocityRingHoldsTheTorsosVelocity)
{
    for (dBodyID b : r->body)
        dBodySetLinearVel(b, 0, 0, -5);
    dBodySetLinearVel(r->body[RIDER_BODY_TORSO], 3, -2, 1);
    for (int t = 0; t < 4; t++) {
        race_tick = 6000 + t;
        bike_step(r, 1);
        const dReal *v = dBodyGetLinearVel(r->body[RIDER_BODY_TORSO]);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(r->torso_vel_ring[t][k], (float)v[k]) << t;
    }
    EXPECT_EQ(r->crash_timer, 0);
}

}  // namespace
