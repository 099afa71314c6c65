// Robot riders: the roster, the start procedure at the gate, line picking, the
// controllers' cases (speed, launch, turn radius, avoidance) and a robot with no
// line to follow.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/rng.h"
#include "assets/tex.h"
#include "race/ai.h"
#include "race/lines.h"
#include "race/race.h"
#include "sim/bike.h"
#include "sim/rider_settings.h"
#include "terrain/track_objects.h"
#include "tests/support/paths.h"

namespace {

class Robots : public ::testing::Test {
protected:
    dWorldID world = nullptr;
    BikeModelLoader real_loader = bike_model_loader;
    std::vector<Rider *> riders;
    void SetUp() override
    {
        std::string root = test_temp_dir("robots");
        std::filesystem::create_directories(root + "/data");
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        fs_reset_for_test();
        msg_reset();
        tex_set_backend(&tex_backend_record);
        tex_record_reset();
        dInitODE2(0);
        world = dWorldCreate();
        dWorldSetGravity(world, 0, -32, 0);
        bike_set_world(world);
        bike_model_loader = BikeModelLoader{};
        ai_install_hooks();
        race_state_reset();
        race_tick = 0;
        race_settle_ticks = 640;
        race_start_tick = 13 * 128;
    }
    void TearDown() override
    {
        for (Rider *r : riders)
            bike_free(r);
        for (Rider *&slot : rider_slots)
            slot = nullptr;
        lines_free();
        gates_free();
        bike_model_loader = real_loader;
        bike_set_world(nullptr);
        dWorldDestroy(world);
        dCloseODE();
    }
    Rider *robot(const char *personality, int slot, float x, float z)
    {
        Rider *r = bike_create("tx250(2009)", slot, "7", nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(r, nullptr);
        bike_reset(r);
        bike_translate(r, x, 0, z);
        rider_set_personality(r, personality);
        riders.push_back(r);
        rider_slots[slot] = r;
        slot_control[slot] = SLOT_ROBOT;
        return r;
    }
};

void add_sample(Rider *r, float x, float z, float speed)
{
    PathSample s = {x, 2, z, speed, 0};
    kobl_array_append(&r->robot_path, &s);
}

TEST_F(Robots, RosterRowsByNumber)
{
    struct {
        int row;
        const char *number, *personality, *bike, *body, *head, *bike_skin;
    } cases[] = {
        {0, "20", "zanbel", "vx125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr},
        {3, "23", "zanbel", "vx125", "@rider_body-alt1.png", nullptr, "@vx125-alt1.png"},
        {19, "39", "zanbel", "sz125", nullptr, "@rider_head-alt1.png", nullptr},
        {39, "59", "orvo", "bz250f_se(2006)", nullptr, nullptr, nullptr},
        {33, "53", "orvo", "sz250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr},
        {58, "78", "zanbel", "bz250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr},
        {60, "80", "pellik", "tx250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@tx250-alt1.png"},
        {61, "81", "pellik", "tx250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@tx250-alt2.png"},
        {79, "99", "pellik", "sz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@sz250-alt1.png"},
    };
    auto same = [](const char *a, const char *b) { return (!a && !b) || (a && b && strcmp(a, b) == 0); };
    for (const auto &c : cases) {
        const RobotRosterEntry &e = robot_roster[c.row];
        EXPECT_STREQ(e.number, c.number);
        EXPECT_STREQ(e.personality, c.personality) << c.number;
        EXPECT_STREQ(e.bike, c.bike) << c.number;
        EXPECT_TRUE(same(e.body_skin, c.body)) << c.number;
        EXPECT_TRUE(same(e.head_skin, c.head)) << c.number;
        EXPECT_TRUE(same(e.bike_skin, c.bike_skin)) << c.number;
    }
    EXPECT_EQ(ai_personality_row("pellik"), 3);
    EXPECT_EQ(ai_personality_row("empty"), 0);
    EXPECT_EQ(ai_personality_row("nobody"), 0);
    Rider *r = robot("nobody", 0, 0, 0);
    EXPECT_EQ(r->robot_personality, 1);
}

// Throttle at the gate: blips while the bikes settle, closed, held open from a
// random moment, then the launch after the drop plus the reaction.
TEST_F(Robots, StartProcedureTimeline)
{
    rng_seed(1234);
    Rider *r = robot("pellik", 0, 0, 0);
    for (int i = 0; i < 4; i++)
        add_sample(r, 0, -200.0f - 10 * i, 40);
    std::vector<float> throttle, clutch, brake;
    for (race_tick = 0; race_tick < race_start_tick + 5 * 128; race_tick++) {
        ai_update(r);
        throttle.push_back(r->throttle);
        clutch.push_back(r->clutch);
        brake.push_back(r->rear_brake);
    }
    // Blips before the settle: each 0.25..0.75 s, 2..2.5 s apart.
    int blips = 0;
    for (int t = 1; t < 640; t++)
        if (throttle[t] == 1 && throttle[t - 1] == 0) {
            blips++;
            int len = 0;
            while (t + len < 640 && throttle[t + len] == 1)
                len++;
            if (t + len < 640) {
                EXPECT_GE(len, 31);
                EXPECT_LE(len, 97);
            }
        }
    EXPECT_GE(blips, 1);
    EXPECT_LE(blips, 3);
    // Closed from the settle until 0.125..0.5 s after it, then open until the drop
    // plus 0..0.1 s, the clutch out and both brakes on all the while.
    int open_at = 640;
    while (throttle[open_at] == 0)
        open_at++;
    EXPECT_GE(open_at, 640 + 16);
    EXPECT_LE(open_at, 640 + 65);
    int launch_at = open_at;
    while (clutch[launch_at] == 0)
        launch_at++;
    for (int t = open_at; t < launch_at; t++) {
        EXPECT_EQ(throttle[t], 1);
        EXPECT_EQ(brake[t], 1);
    }
    EXPECT_GE(launch_at, race_start_tick);
    EXPECT_LE(launch_at, race_start_tick + 14);
    // The launch: brakes off, the clutch let in over 0.25 s.
    EXPECT_EQ(brake[launch_at], 0);
    EXPECT_LT(clutch[launch_at], 0.1f);
    EXPECT_EQ(clutch[launch_at + 40], 1);
    EXPECT_GT(clutch[launch_at + 16], 0.4f);
    EXPECT_LT(clutch[launch_at + 16], 0.7f);
    EXPECT_EQ(rider_opt_auto_shift(r), 1);
    // The same seed gives the same start.
    rng_seed(1234);
    Rider *twin = robot("pellik", 1, 10, 0);
    for (int i = 0; i < 4; i++)
        add_sample(twin, 10, -200.0f - 10 * i, 40);
    int twin_launch = -1;
    for (race_tick = 0; race_tick < race_start_tick + 128 && twin_launch < 0; race_tick++) {
        ai_update(twin);
        if (race_tick > race_start_tick - 10 && twin->clutch > 0)
            twin_launch = race_tick;
    }
    EXPECT_EQ(twin_launch, launch_at);
}

TEST_F(Robots, NoLineToFollowHoldsTheBrakes)
{
    const int first[] = {0, 1}, normal[] = {1, 0};
    checkpoint_count = 2;
    checkpoints = (Checkpoint *)calloc(2, sizeof(Checkpoint));
    lap_gates = (int *)malloc(sizeof first + sizeof normal);
    memcpy(lap_gates, first, sizeof first);
    memcpy(lap_gates + 2, normal, sizeof normal);
    firstlap_count = normallap_count = 2;
    firstlap_segments = normallap_segments = 2;
    lines_alloc(4);
    Rider *r = robot("orvo", 0, 0, 0);
    race_tick = race_start_tick + 10 * 128;
    ai_update(r);
    EXPECT_EQ(r->robot_path.count, 0);
    EXPECT_EQ(r->throttle, 0);
    EXPECT_EQ(r->front_brake, 1);
    EXPECT_EQ(r->rear_brake, 1);
    EXPECT_EQ(r->sit, 1);
}

TEST_F(Robots, TwoRobotsWithinThreeSecondsPickDifferentLines)
{
    const int first[] = {0, 1}, normal[] = {1, 0};
    checkpoint_count = 2;
    checkpoints = (Checkpoint *)calloc(2, sizeof(Checkpoint));
    lap_gates = (int *)malloc(sizeof first + sizeof normal);
    memcpy(lap_gates, first, sizeof first);
    memcpy(lap_gates + 2, normal, sizeof normal);
    firstlap_count = normallap_count = 2;
    firstlap_segments = normallap_segments = 2;
    lines_alloc(4);
    lines_reset_last_picked();
    // Two lines of the first segment, 6 ft apart, both about 34 ft from the grid; the
    // robots stand nearer the first.
    for (int k = 0; k < 2; k++) {
        std::vector<PathSample> v;
        for (int i = 0; i < 20; i++)
            v.push_back({-3.0f + 6 * k, 2, -30.0f - 10 * i, 40, 0});
        lines_slot_store(&lines_slots(0)[k], v.data(), (int)v.size(), 600, 1200);
    }
    Rider *a = robot("orvo", 0, -1, 0), *b = robot("orvo", 1, -1, 0);
    race_tick = 100;
    ai_update(a);
    race_tick = 100 + 2 * 128;
    ai_update(b);
    EXPECT_NE(a->segment_line_ids[0], 0);
    EXPECT_NE(b->segment_line_ids[0], 0);
    EXPECT_EQ(a->segment_line_ids[0], lines_slots(0)[0].line_id);
    EXPECT_EQ(b->segment_line_ids[0], lines_slots(0)[1].line_id);
    EXPECT_EQ(a->robot_segment, 1);
    // The path starts with the grid copies joined smoothly to the line.
    ASSERT_GE(a->robot_path.count, 25);
    const PathSample *p = (const PathSample *)a->robot_path.items;
    for (int i = 0; i < a->robot_path.count; i++)
        EXPECT_TRUE(std::isfinite(p[i].x) && std::isfinite(p[i].z) && std::isfinite(p[i].speed));
    EXPECT_GT(a->robot_path_index, 0);
    EXPECT_EQ(a->robot_reach_tick, 3840);
}

TEST_F(Robots, SpeedControls)
{
    Rider *r = robot("orvo", 0, 0, 0);
    r->rear_wheel.depth = r->front_wheel.depth = 0.1f;
    r->gear = 2;
    struct {
        float v, target, throttle, brake;
    } cases[] = {
        {20, 20.5f, 0.5f, 0}, {20, 30, 1, 0}, {20, 21, 1, 0}, {20, 20, 0, 0}, {20, 19.5f, 0, 0.5f}, {20, 19, 0, 1},
        {20, 10, 0, 1},
    };
    for (const auto &c : cases) {
        ai_set_speed_controls(r, c.v, c.target);
        EXPECT_FLOAT_EQ(r->throttle, c.throttle) << c.v << " -> " << c.target;
        EXPECT_FLOAT_EQ(r->front_brake, c.brake) << c.v << " -> " << c.target;
        EXPECT_EQ(r->clutch, 1);
    }
    // In the air with the nose more than 1 ft up: rear brake, clutch out, no throttle.
    r->rear_wheel.depth = r->front_wheel.depth = 0;
    const dReal *f = dBodyGetPosition(r->body[RIDER_BODY_FRONT_WHEEL]);
    dBodySetPosition(r->body[RIDER_BODY_FRONT_WHEEL], f[0], f[1] + 1.5, f[2]);
    ai_set_speed_controls(r, 40, 40);
    EXPECT_EQ(r->rear_brake, 1);
    EXPECT_EQ(r->clutch, 0);
    EXPECT_EQ(r->throttle, 0);
}

TEST_F(Robots, LaunchLetsTheClutchInOverAQuarterSecond)
{
    Rider *r = robot("orvo", 0, 0, 0);
    struct {
        float t, clutch, sit;
        int auto_shift;
    } cases[] = {
        {-1, 0, 1, 0}, {NAN, 0, 1, 0}, {0.1f, 0.4f, 0.6f, 0}, {0.2f, 0.8f, 0.2f, 1}, {1, 1, 0, 1},
    };
    for (const auto &c : cases) {
        ai_launch_controls(r, c.t);
        EXPECT_FLOAT_EQ(r->clutch, c.clutch) << c.t;
        EXPECT_FLOAT_EQ(r->sit, c.sit) << c.t;
        EXPECT_EQ(rider_opt_auto_shift(r), c.auto_shift) << c.t;
        EXPECT_EQ(r->throttle, 1);
        EXPECT_EQ(r->front_brake, 0);
    }
    EXPECT_EQ(r->gear, 1);  // second gear held while the clutch comes in
}

TEST_F(Robots, TurnRadius)
{
    Rider *r = robot("orvo", 0, 0, 0);
    dBodySetLinearVel(r->body[RIDER_BODY_FRAME], 0, 0, -40);
    float F[9], v;
    ai_velocity_frame(r, F, &v);
    const dReal *x = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    auto at = [&](float lateral, float ahead) {
        static float p[3];
        p[0] = (float)x[0] + lateral;
        p[1] = (float)x[1];
        p[2] = (float)x[2] - ahead;
        return p;
    };
    EXPECT_EQ(ai_turn_radius(r, at(3, -5), 0, F), 10);
    EXPECT_EQ(ai_turn_radius(r, at(-3, -5), 0, F), -10);
    // No present turn: the circle through the corrected point 3 x (10, 100).
    EXPECT_NEAR(ai_turn_radius(r, at(10, 100), 0, F), 1515, 0.5);
    EXPECT_NEAR(ai_turn_radius(r, at(-10, 100), 0, F), -1515, 0.5);
    // Straight ahead stays finite.
    float R = ai_turn_radius(r, at(0, 100), AI_MAX_RADIUS, F);
    EXPECT_TRUE(std::isfinite(R));
    EXPECT_GT(fabsf(R), 1e6f);
    // Already turning right on that radius: the target on the circle needs it.
    float held = ai_turn_radius(r, at(10, 100), 505, F);
    EXPECT_NEAR(held, 505, 30);
}

TEST_F(Robots, AvoidingTheRiderAhead)
{
    race_start_tick = 0;
    race_tick = 10 * 128;  // full caution
    Rider *r = robot("orvo", 0, 0, 0), *o = robot("orvo", 1, 0, 0);
    dBodySetLinearVel(r->body[RIDER_BODY_FRAME], 0, 0, -40);
    float F[9], v;
    ai_velocity_frame(r, F, &v);
    const dReal *x = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    auto place = [&](float ahead) {
        dBodySetPosition(o->body[RIDER_BODY_FRAME], x[0], x[1], x[2] - ahead);
        dBodySetLinearVel(o->body[RIDER_BODY_FRAME], 0, 0, -30);
    };
    for (int &id : r->segment_line_ids)
        id = 5;
    // Close behind a rider moving along our turn at 30 ft/s: three quarters of it.
    place(10);
    EXPECT_NEAR(ai_avoid_rider(r, AI_MAX_RADIUS, F, 40, 40, o), 22.5f, 0.01f);
    EXPECT_EQ(r->segment_line_ids[0], 5);
    // 25 ft behind: the gap closes to -15 ft, so match its speed and score no line.
    place(25);
    EXPECT_NEAR(ai_avoid_rider(r, AI_MAX_RADIUS, F, 40, 40, o), 30.0f, 0.01f);
    EXPECT_EQ(r->segment_line_ids[0], 0);
    // 30 ft behind: the gap stays at -20 ft, nothing changes.
    for (int &id : r->segment_line_ids)
        id = 5;
    place(30);
    EXPECT_NEAR(ai_avoid_rider(r, AI_MAX_RADIUS, F, 40, 40, o), 40.0f, 0.01f);
    EXPECT_EQ(r->segment_line_ids[0], 5);
    // Before 3 s after the drop no caution: only the plain rule at 12 ft.
    race_tick = 128;
    place(10);
    EXPECT_NEAR(ai_avoid_rider(r, AI_MAX_RADIUS, F, 40, 40, o), 30.0f, 0.01f);
}

TEST_F(Robots, BoxesCross)
{
    float F[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, a[4][3], b[4][3];
    const float c0[3] = {0, 0, 0}, c1[3] = {0, 0, -10}, c2[3] = {30, 0, 0};
    ai_box_corners(a, c0, F, -2, 4, 2, -14);
    EXPECT_FLOAT_EQ(a[1][0], -2);
    EXPECT_FLOAT_EQ(a[1][2], -14);
    ai_box_corners(b, c1, F, -2, 4, 2, -14);
    EXPECT_TRUE(ai_boxes_cross(a, b));
    ai_box_corners(b, c2, F, -2, 4, 2, -14);
    EXPECT_FALSE(ai_boxes_cross(a, b));
}

TEST_F(Robots, StandingStillOpensTheThrottleAndStaysFinite)
{
    Rider *r = robot("orvo", 0, 0, 0);
    for (int i = 0; i < 20; i++)
        add_sample(r, 0, -10.0f * i, 40);
    r->robot_path_index = 3;
    r->gates_passed = 1;
    r->rear_wheel.depth = r->front_wheel.depth = 0.1f;
    r->gear = 1;
    race_tick = race_start_tick + 20 * 128;
    r->robot_reach_tick = race_tick;
    ai_drive(r);
    EXPECT_EQ(r->throttle, 1);
    EXPECT_EQ(r->front_brake, 0);
    EXPECT_TRUE(std::isfinite(r->steer));
    EXPECT_LE(fabsf(r->steer), 1);
    // Without a sample reached for 3 s: recovery.
    race_tick += 3 * 128 + 1;
    ai_drive(r);
    EXPECT_EQ(r->robot_mode, 3);
}

TEST_F(Robots, PathProgressBetweenSamples)
{
    Rider *r = robot("orvo", 0, 0, 0);
    const dReal *x = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    for (int i = 0; i < 10; i++)
        add_sample(r, (float)x[0], (float)x[2] + 10.0f - 4.0f * i, 30);  // forward is -z
    r->robot_path_index = 8;
    // Samples 0..2 behind (z + 10, + 6, + 2), 3 ahead (z - 2): halfway from 2 to 3.
    EXPECT_NEAR(ai_path_progress(r), 3.5f, 1e-3);
    r->robot_path_index = 0;
    EXPECT_EQ(ai_path_progress(r), 0);
}

}  // namespace
