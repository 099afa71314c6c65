// A robot that has come to a stop on the oval, through session start and the race
// step: brought to a halt by its line it stays on its wheels, and knocked over onto
// its side while in recovery it stands the bike up again and rides on, instead of
// lying there with the throttle open; stopped on its line, its recovery starts from
// a sample near by.
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "race/ai.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/session.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/rider_contacts.h"
#include "sim/rider_crash.h"
#include "sim/rider_settings.h"
#include "tests/support/paths.h"
#include "tests/support/session_world.h"

namespace {

float lean_of(const Rider *r) { return bike_lean_angle(r->body[RIDER_BODY_FRAME]); }

class StuckRobot : public ::testing::Test {
protected:
    SessionWorld sw;
    Rider *robot = nullptr;

    void SetUp() override
    {
        std::string data = test_data_dir();
        if (!std::filesystem::exists(data + "/oval/lines_amateur"))
            GTEST_SKIP() << "no sample tracks in " << data;
        sw.open_for_robots(data, test_temp_dir("stuckrobot"));
        robot = sw.start_robots("oval", 1, 3, 1);
        ASSERT_NE(robot, nullptr);
        // Out of the gate and well on its way round.
        while (race_tick < race_start_tick + 10 * 128)
            race_step();
        ASSERT_GT(session_frame_speed(robot), 20.0f);
        ASSERT_EQ(robot->crash_timer, 0);
    }
    void TearDown() override
    {
        if (sw.world)
            sw.close();
    }

    // Every sample of the path ahead says stop: the robot brakes to a halt where it is.
    void stop_the_path(void)
    {
        PathSample *s = (PathSample *)robot->robot_path.items;
        for (int i = (int)ai_path_progress(robot); i < robot->robot_path.count; i++)
            s[i].speed = 0;
    }
};

// Brought to a stop by the way ahead (a crowd, a line that says so), a robot that is
// still driving normally puts a foot down: it must not topple over where it stands.
TEST_F(StuckRobot, BroughtToAStopItStaysOnItsWheels)
{
    stop_the_path();
    float worst = 0;
    int32_t stopped = -1;
    // Until the 3 s without a sample reached send it into recovery.
    while (robot->robot_mode == 0 && race_tick < race_start_tick + 30 * 128) {
        race_step();
        worst = std::fmax(worst, std::fabs(lean_of(robot)));
        if (stopped < 0 && session_frame_speed(robot) < 1.0f)
            stopped = race_tick;
    }
    ASSERT_GE(stopped, 0) << "the robot never came to a stop";
    EXPECT_GT(race_tick - stopped, 128) << "stood still for a while before recovery";
    EXPECT_LT(worst, (float)M_PI / 4) << "the robot toppled over while stopped";
    EXPECT_EQ(robot->crash_timer, 0);
    EXPECT_EQ(robot->sit, 1.0f);
}

// Knocked over onto its side at a standstill and left to its recovery, the robot
// gets the bike up again and rides on within a few seconds.
TEST_F(StuckRobot, KnockedOverInRecoveryItStandsUpAndRidesOn)
{
    stop_the_path();
    while (session_frame_speed(robot) > 1.0f && race_tick < race_start_tick + 30 * 128)
        race_step();
    ASSERT_LT(session_frame_speed(robot), 1.0f);
    // A push about the bike's length lays it on its side.
    const dReal *m = dBodyGetRotation(robot->body[RIDER_BODY_FRAME]);
    const float fwd[3] = {(float)-m[2], (float)-m[6], (float)-m[10]};
    for (int k = 0; k < 4 * 128 && std::fabs(lean_of(robot)) < 1.3f; k++) {
        dBodyAddTorque(robot->body[RIDER_BODY_FRAME], 3000 * fwd[0], 3000 * fwd[1], 3000 * fwd[2]);
        race_step();
    }
    ASSERT_GT(std::fabs(lean_of(robot)), 1.2f) << "the push did not lay the bike down";
    // The way on is open again; the robot is in recovery from here.
    PathSample *s = (PathSample *)robot->robot_path.items;
    for (int i = 0; i < robot->robot_path.count; i++)
        s[i].speed = 30;
    robot->robot_mode = 3;
    robot->robot_reach_tick = race_tick;
    // The fall may throw the rider off: the clock starts once the rider is back on.
    for (int32_t settle = race_tick + 128; race_tick < settle || robot->crash_timer > 0;)
        race_step();
    ASSERT_GT(std::fabs(lean_of(robot)), 1.2f) << "the bike got up by itself";
    const int32_t from = race_tick;
    const dReal *p = dBodyGetPosition(robot->body[RIDER_BODY_FRAME]);
    const float x0 = (float)p[0], z0 = (float)p[2];
    int32_t up = -1;
    while (race_tick < from + 8 * 128) {
        race_step();
        if (up < 0 && std::fabs(lean_of(robot)) < 0.3f)
            up = race_tick;
    }
    ASSERT_GE(up, 0) << "still down after 8 s, lean " << lean_of(robot);
    EXPECT_LT(up - from, 4 * 128) << "took " << (up - from) / 128.0 << " s to stand up";
    p = dBodyGetPosition(robot->body[RIDER_BODY_FRAME]);
    float moved = std::hypot((float)p[0] - x0, (float)p[2] - z0);
    EXPECT_GT(moved, 20.0f) << "the robot stood up but went nowhere";
    EXPECT_LT(std::fabs(lean_of(robot)), (float)M_PI / 4);
}

// Brought to a halt on its line and sent into recovery by the 3 s without a sample
// reached, the robot steers for a sample just beyond recovery's 30-ft reach, not for
// the one its driving had run on to past 60 ft: once the way is open it is back to
// driving after a few feet, instead of crawling the 30 ft and more at recovery's
// walking pace that kept robots tangled in a pack crawling for many seconds.
TEST_F(StuckRobot, StoppedOnItsLineRecoveryStartsNearBy)
{
    stop_the_path();
    while (robot->robot_mode == 0 && race_tick < race_start_tick + 30 * 128)
        race_step();
    ASSERT_EQ(robot->robot_mode, 3) << "no recovery after standing still";
    ASSERT_LT(session_frame_speed(robot), 2.0f);
    const PathSample *s = (const PathSample *)robot->robot_path.items;
    const int i = robot->robot_path_index;
    ASSERT_GT(i, 0);
    ASSERT_LT(i, robot->robot_path.count);
    const dReal *p = dBodyGetPosition(robot->body[RIDER_BODY_FRAME]);
    auto dist = [&](int k) { return std::hypot(s[k].x - (float)p[0], s[k].z - (float)p[2]); };
    EXPECT_GT(dist(i), 30.0f) << "the target is reached at once";
    EXPECT_LE(dist(i - 1), 30.0f) << "a nearer sample lies beyond the reach too";
    EXPECT_LT(dist(i), 45.0f) << "the target sample " << i << " lies " << dist(i) << " ft away";
    // The way on is open again.
    PathSample *w = (PathSample *)robot->robot_path.items;
    for (int k = 0; k < robot->robot_path.count; k++)
        w[k].speed = 30;
    const float x0 = (float)p[0], z0 = (float)p[2];
    const int32_t from = race_tick;
    while (robot->robot_mode != 0 && race_tick < from + 10 * 128)
        race_step();
    ASSERT_EQ(robot->robot_mode, 0) << "still in recovery after 10 s";
    p = dBodyGetPosition(robot->body[RIDER_BODY_FRAME]);
    float moved = std::hypot((float)p[0] - x0, (float)p[2] - z0);
    EXPECT_LT(moved, 20.0f) << "rode " << moved << " ft in recovery";
    EXPECT_LT(race_tick - from, 3 * 128) << "took " << (race_tick - from) / 128.0 << " s to drive again";
}

}  // namespace
