// Robot riders: the roster, the start procedure at the gate, line picking (by the
// lead, on the first segment), the path advance, the controllers' cases (speed,
// launch, turn radius, avoidance, the ground's friction, jumps), recovery of a
// fallen bike, the stuck aid and a robot with no line to follow.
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
#include "sim/drivetrain.h"
#include "sim/rider_settings.h"
#include "terrain/track_objects.h"
#include "tests/support/paths.h"
#include "tests/support/sim_fixtures.h"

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

// The track of the line-picking tests: gates 0, 1 in the first lap and 1, 0 in each
// later one, two line segments each (table indices 0, 1 and then 2, 3 for every
// lap).
void two_by_two_track(void)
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
}

// A line of n samples at 30 ft/s on the circle of radius 200 around (1000, 1000),
// from angle a0 in steps of 0.05 rad: every such line may follow any other.
std::vector<PathSample> arc(float a0, int n)
{
    std::vector<PathSample> v;
    for (int i = 0; i < n; i++) {
        float a = a0 + 0.05f * i;
        v.push_back({1000 + 200 * cosf(a), 2, 1000 + 200 * sinf(a), 30, 0});
    }
    return v;
}

// Stores a line with the given robot statistics; returns its id.
int store_line(int table_index, int slot, const std::vector<PathSample> &v, int runs, int sum_a)
{
    LineSlot *l = &lines_slots(table_index)[slot];
    lines_slot_store(l, v.data(), (int)v.size(), 600, 1200);
    l->runs = runs;
    l->sum_a = sum_a;
    l->sum_b = 2 * sum_a;
    return l->line_id;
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
    two_by_two_track();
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
    two_by_two_track();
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

// Recovery at a crawl: a bike leaning a little still gets the throttle; one lying on
// its side (past 45 degrees) gets none, nor the clutch, the brakes or the bars, and
// the rider sits, so that the dab assist stands it up instead of the rear wheel
// spinning it round on the ground into the riders beside it.
TEST_F(Robots, RecoveryStandsAFallenBikeUpBeforeDriving)
{
    const struct {
        float roll;  // about the bike's length, rad
        bool down;
    } cases[] = {{0.3f, false}, {-0.7f, false}, {0.9f, true}, {-1.4f, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.roll);
        for (Rider *r : riders)
            bike_free(r);
        riders.clear();
        Rider *r = robot("orvo", 0, 0, 0);
        bike_rotate(r, 0, 0, 1, c.roll);
        ASSERT_NEAR(std::fabs(bike_lean_angle(r->body[RIDER_BODY_FRAME])), std::fabs(c.roll), 1e-3);
        for (int i = 0; i < 20; i++)
            add_sample(r, 0, -40.0f - 10.0f * i, 30);
        r->robot_path_index = 0;
        r->robot_mode = 3;
        r->rear_wheel.depth = r->front_wheel.depth = 0.1f;
        r->gear = 1;
        race_tick = race_start_tick + 20 * 128;
        r->robot_reach_tick = race_tick;
        rider_set_front_brake(r, 1);
        ai_recover(r, -1);
        EXPECT_EQ(r->sit, 1);
        if (c.down) {
            EXPECT_EQ(r->throttle, 0);
            EXPECT_EQ(r->clutch, 0);
            EXPECT_EQ(r->front_brake, 0);
            EXPECT_EQ(r->rear_brake, 0);
            EXPECT_EQ(r->steer, 0);
        } else {
            EXPECT_EQ(r->throttle, 1);  // 5 ft/s wanted, standing still
            EXPECT_EQ(r->clutch, 1);
        }
    }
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

// A leading robot picks by the second cost column once its lead is more than its
// personality's threshold: "zanbel" weighs by type 2 (one run is enough) within
// 10 s and by type 1 (five runs needed) beyond.
TEST_F(Robots, LeadChoosesTheCostColumn)
{
    two_by_two_track();
    // In every table segment: slot 0 tried once at 500 ticks, slot 1 five times at 600.
    int once[4], proven[4];
    for (int ts = 0; ts < 4; ts++) {
        once[ts] = store_line(ts, 0, arc(0.6f * ts, 10), 1, 500);
        proven[ts] = store_line(ts, 1, arc(0.6f * ts, 10), 5, 3000);
    }
    Rider *r = robot("zanbel", 0, 0, 0);
    Rider *second = robot("orvo", 1, 10, 0);
    const struct {
        int lead;          // ticks behind at the second rider's last gate
        bool robot_leads;
        bool proven_line;
    } cases[] = {{1280, true, false}, {1281, true, true}, {5000, true, true}, {5000, false, false}};
    race_tick = race_start_tick + 60 * 128;
    race_laps = race_finish_laps = 10;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lead);
        SCOPED_TRACE(c.robot_leads);
        results_final = 0;
        timing_set_gates_passed(r, 0);
        timing_set_gates_passed(second, 0);
        Rider *leader = c.robot_leads ? r : second, *behind = c.robot_leads ? second : r;
        timing_set_gate_time(leader, 0, 200);
        timing_set_gate_time(leader, 1, 400);
        leader->gates_passed = 2;
        timing_set_gate_time(behind, 0, 200 + c.lead);
        behind->gates_passed = 1;
        race_update_order();
        ASSERT_EQ(running_order[0].slot, leader->slot);
        lines_reset_last_picked();
        r->robot_path.count = 0;
        r->robot_path_index = 0;
        r->robot_segment = 2;  // a lap segment (table index 2)
        for (int &id : r->segment_line_ids)
            id = 0;
        ai_update(r);
        EXPECT_EQ(r->segment_line_ids[2], c.proven_line ? proven[2] : once[2]);
        EXPECT_EQ(r->robot_segment, 3);
    }
}

// On the race's first segment the chains' weights are squeezed into 0.8..1, so how
// well a line starts from the grid decides: a nearer line of no record beats a far
// proven one.
TEST_F(Robots, FirstSegmentIsChosenByTheStartFromTheGrid)
{
    two_by_two_track();
    Rider *r = robot("orvo", 0, 0, 0);
    const dReal *x = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    const float X[3] = {(float)x[0], (float)x[1], (float)x[2]};
    // Both end on the arc the next segment's line starts on; the proven one starts
    // 95 ft from the robot (match 10 x (5/96)^3), the other 64.6 ft (match 0.5).
    std::vector<PathSample> far_start = arc(0, 10), near_start = arc(0, 10);
    far_start[0] = PathSample{X[0], X[1], X[2] - 95, 30, 0};
    near_start[0] = PathSample{X[0], X[1], X[2] - 64.6f, 30, 0};
    int proven = store_line(0, 0, far_start, 5, 500);
    int untried = store_line(0, 1, near_start, 0, 0);
    for (int ts = 1; ts < 4; ts++)
        store_line(ts, 0, arc(0.6f * ts, 10), 5, 500);
    race_tick = 100;
    ai_update(r);
    EXPECT_EQ(r->segment_line_ids[0], untried);
    EXPECT_NE(r->segment_line_ids[0], proven);
}

// The path index moves on once the sample is within reach, except towards a sample
// more than 4 ft away whose step from the one before points back against the bike's
// heading (a hairpin's return is taken only when the bike is there).
TEST_F(Robots, PathAdvanceWaitsForAStepThatTurnsBack)
{
    Rider *r = robot("orvo", 0, 0, 0);
    const dReal *x = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    const float X = (float)x[0], Z = (float)x[2];  // forward is -z
    const struct {
        const char *what;
        float prev_ahead, ahead, side;  // of the previous and the current sample
        int mode;
        bool advance;
    } cases[] = {
        {"forward step", 10, 20, 0, 0, true},
        {"step back, far", 30, 20, 0, 0, false},
        {"step back, at the sample", 5, 3, 0, 0, true},
        {"tiny step back", 20.5f, 20, 0, 0, true},
        {"out of reach", 60, 70, 0, 0, false},
        {"out of reach in recovery", 30, 40, 0, 3, false},
        {"step back to the side", 30, 20, 10, 0, false},
    };
    race_tick = race_start_tick + 20 * 128;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        r->robot_path.count = 0;
        add_sample(r, X + c.side, Z - c.prev_ahead, 30);
        add_sample(r, X + c.side, Z - c.ahead, 30);
        for (int i = 0; i < 20; i++)
            add_sample(r, X, Z - 200 - 10 * i, 30);
        r->robot_path_index = 1;
        r->robot_mode = c.mode;
        r->robot_reach_tick = race_tick - 10;
        ai_update(r);
        EXPECT_EQ(r->robot_path_index, c.advance ? 2 : 1);
        EXPECT_EQ(r->robot_reach_tick, c.advance ? race_tick : race_tick - 10);
    }
}

// Recovery that reaches no sample for 19 s: the front wheel is pulled towards the
// target at 5 ft/s, half the bike's weight is taken off, the controls are let go.
TEST_F(Robots, StuckAidPullsTheBikeTowardsItsTarget)
{
    Rider *r = robot("orvo", 0, 0, 0);
    const dReal *x = dBodyGetPosition(r->body[RIDER_BODY_FRONT_WHEEL]);
    const float X = (float)x[0], Z = (float)x[2];
    const struct {
        float dx, dz;  // of the target from the front wheel
        int stuck_seconds;
        bool aid;
    } cases[] = {{50, 0, 20, true}, {0, -60, 30, true}, {-30, 40, 20, true}, {50, 0, 18, false}};
    race_tick = race_start_tick + 60 * 128;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dx);
        SCOPED_TRACE(c.stuck_seconds);
        for (dBodyID b : r->body) {
            dBodySetForce(b, 0, 0, 0);
            dBodySetTorque(b, 0, 0, 0);
        }
        r->robot_path.count = 0;
        add_sample(r, X, Z + 100, 30);
        add_sample(r, X + c.dx, Z + c.dz, 30);
        for (int i = 0; i < 20; i++)
            add_sample(r, X + 300, Z - 300 - 10 * i, 30);
        r->robot_path_index = 1;
        r->robot_mode = 3;
        r->robot_reach_tick = race_tick - c.stuck_seconds * 128;
        rider_set_throttle(r, 1);
        rider_set_front_brake(r, 1);
        ai_update(r);
        const dReal *frame_force = dBodyGetForce(r->body[RIDER_BODY_FRAME]);
        const dReal *wheel_force = dBodyGetForce(r->body[RIDER_BODY_FRONT_WHEEL]);
        if (!c.aid) {
            EXPECT_EQ(frame_force[1], 0);
            EXPECT_EQ(wheel_force[0], 0);
            continue;
        }
        EXPECT_NEAR(frame_force[1], 16 * r->total_mass, 1e-3);
        float d = std::sqrt(c.dx * c.dx + c.dz * c.dz);
        EXPECT_NEAR(wheel_force[0], 2000 * c.dx / d, 1);  // full pull from rest
        EXPECT_NEAR(wheel_force[2], 2000 * c.dz / d, 1);
        EXPECT_EQ(wheel_force[1], 0);
        EXPECT_EQ(r->throttle, 0);
        EXPECT_EQ(r->clutch, 0);
        EXPECT_EQ(r->front_brake, 0);
        EXPECT_EQ(r->rear_brake, 0);
        EXPECT_EQ(r->sit, 1);
        EXPECT_NEAR(r->steer, 0, 1e-6);
    }
}

// A robot at 40 ft/s on a path recorded at 20 ft/s brakes, unless a jump less than
// 3 s ahead needs the speed: then it keeps at least its own.
TEST_F(Robots, JumpAheadKeepsTheSpeed)
{
    Rider *r = robot("orvo", 0, 0, 0);
    const dReal *x = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    const float X = (float)x[0], Y = (float)x[1], Z = (float)x[2];
    const struct {
        int jump;  // first airborne sample, -1 none
        float brake;
    } cases[] = {{3, 0}, {15, 1}, {-1, 1}};
    race_tick = race_start_tick + 20 * 128;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.jump);
        r->robot_path.count = 0;
        // One sample 5 ft behind, the rest ahead every 10 ft: progress 1.5, 5 ft to sample 1.
        for (int i = 0; i < 24; i++) {
            float speed = (i == c.jump || i == c.jump + 1) ? -20.0f : 20.0f;
            PathSample s = {X, Y, Z + 5 - 10.0f * i, speed, 0};
            kobl_array_append(&r->robot_path, &s);
        }
        r->robot_path_index = 2;
        r->robot_reach_tick = race_tick;
        for (dBodyID b : r->body)
            dBodySetLinearVel(b, 0, 0, -40);
        r->front_wheel.depth = r->rear_wheel.depth = 0.1f;
        r->gear = 2;
        ai_drive(r);
        EXPECT_FLOAT_EQ(r->front_brake, c.brake);
        EXPECT_FLOAT_EQ(r->rear_brake, c.brake);
    }
}

// The lean is held within the friction angle of the tile under the path: on a tile
// of friction 0.2 a turn that wants more lean is cut to atan(0.2), and the target
// speed to what that lean holds on the turn (so the robot brakes); with friction 1
// the same turn is ridden as it is.
TEST_F(Robots, GroundFrictionLimitsTheLeanAndTheSpeed)
{
    TestField field(0);
    TerrainField *saved = terrain;
    terrain = field.t;
    const struct {
        float mu;
        bool cut;
    } cases[] = {{1.0f, false}, {0.2f, true}, {1.0f, false}, {0.0f, true}, {-1.0f, true}, {1.0f, false}};
    Rider *r = robot("orvo", 0, 200, 200);
    const dReal *x = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    const float X = (float)x[0], Y = (float)x[1], Z = (float)x[2];
    race_tick = race_start_tick + 20 * 128;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mu);
        for (int k = 0; k < 256; k++)
            field.t->curves.friction[k][0] = c.mu;
        // A right turn of radius 300 from the bike's position, at 40 ft/s: the
        // steering aims for a turn of about 100 ft, a lean of atan(1600 / 3200).
        r->robot_path.count = 0;
        for (int i = 0; i < 20; i++) {
            float a = i / 30.0f;
            PathSample s = {X + 300 - 300 * cosf(a), Y, Z - 300 * sinf(a), 40, 0};
            kobl_array_append(&r->robot_path, &s);
        }
        r->robot_path_index = 1;
        r->robot_reach_tick = race_tick;
        r->robot_throttle_cut_tick = -1000000;
        for (dBodyID b : r->body)
            dBodySetLinearVel(b, 0, 0, -40);
        r->front_wheel.depth = r->rear_wheel.depth = 0.1f;
        r->gear = 2;
        ai_drive(r);
        EXPECT_EQ(r->robot_throttle_cut_tick, c.cut ? race_tick : -1000000);
        EXPECT_FLOAT_EQ(r->front_brake, c.cut ? 1.0f : 0.0f);
    }
    terrain = saved;
}

}  // namespace
