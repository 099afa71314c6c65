// Gate passing with a rider moved through the checkpoints of a ring track: gate
// times, skipped and missed gates, the stall that cancels a stretch, the offers that
// follow, and the finish at the lap-end gate.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "race/ai.h"
#include "race/lines.h"
#include "race/race.h"
#include "sim/bike.h"
#include "sim/rider_settings.h"
#include "terrain/track_objects.h"
#include "tests/support/paths.h"
#include "tests/support/ring_track.h"

namespace {

class Progress : public ::testing::Test {
protected:
    dWorldID world = nullptr;
    BikeModelLoader real_loader = bike_model_loader;
    Rider *rider = nullptr;
    void SetUp() override
    {
        std::string root = test_temp_dir("progress");
        std::filesystem::create_directories(root + "/data");
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        fs_reset_for_test();
        msg_reset();
        tex_set_backend(&tex_backend_record);
        dInitODE2(0);
        world = dWorldCreate();
        bike_set_world(world);
        bike_model_loader = BikeModelLoader{};
        race_state_reset();
        ring_track();
        race_tick = 0;
        race_start_tick = 0;
        race_laps = race_finish_laps = 2;
        learn_lines = 1;
        rider = bike_create("tx250(2009)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(rider, nullptr);
        bike_reset(rider);
        rider_slots[0] = rider;
        slot_control[0] = SLOT_HUMAN;
        rider->front_wheel.depth = rider->rear_wheel.depth = 0.1f;
        race_update_order();
    }
    void TearDown() override
    {
        rider_slots[0] = nullptr;
        bike_free(rider);
        gates_free();
        lines_free();
        race_state_reset();
        bike_model_loader = real_loader;
        bike_set_world(nullptr);
        dWorldDestroy(world);
        dCloseODE();
    }
    void put_front_wheel(float x, float z, float speed)
    {
        const dReal *p = dBodyGetPosition(rider->body[RIDER_BODY_FRONT_WHEEL]);
        bike_translate(rider, x - (float)p[0], 0, z - (float)p[2]);
        dBodySetLinearVel(rider->body[RIDER_BODY_FRAME], speed, 0, 0);
    }
    // Rides between the checkpoints before the gate for the given ticks (outside every
    // gate), then through the gate's checkpoint.
    void ride_to(int gate, int ticks, float speed = 30)
    {
        int c = gate % 6;
        double a = (c - 0.5) * M_PI / 3;
        for (int t = 0; t < ticks; t++, race_tick++) {
            put_front_wheel((float)(100 * cos(a)), (float)(100 * sin(a)), speed);
            race_update_progress(rider);
        }
        const Checkpoint &cp = checkpoints[c];
        put_front_wheel(cp.point[0] + cp.direction[0], cp.point[2] + cp.direction[2], speed);
        race_update_progress(rider);
        race_tick++;
    }
    // A robot at gate's checkpoint at speed, its path a line through the bike from
    // 10 ft behind to far ahead (forward is the frame's -z), at path_speed, with the
    // path index at the first sample ahead.
    void robot_at_gate(int gate, float speed, float path_speed)
    {
        const Checkpoint &cp = checkpoints[gate % 6];
        put_front_wheel(cp.point[0] + cp.direction[0], cp.point[2] + cp.direction[2], speed);
        const dReal *x = dBodyGetPosition(rider->body[RIDER_BODY_FRAME]);
        rider->robot_path.count = 0;
        for (int i = 0; i < 10; i++) {
            PathSample s = {(float)x[0], (float)x[1], (float)x[2] + 10 - 5.0f * i, path_speed, 0};
            kobl_array_append(&rider->robot_path, &s);
        }
        rider->robot_path_index = 3;  // samples 0, 1 behind, 2 at the bike, 3 ahead
    }
    // A robot back before gate 0 at tick 0, following nothing, with one line of
    // 40 ft/s in table segments 1 and 2.
    void robot_restart()
    {
        rider->robot_personality = 1;
        std::vector<PathSample> line(5, PathSample{0, 0, 0, 40, 0});
        lines_clear_all();
        for (int s = 1; s <= 2; s++)
            lines_slot_store(&lines_slots(s)[0], line.data(), 5, 100, 200);
        timing_set_gates_passed(rider, 0);
        rider->robot_path.count = 0;
        for (int &id : rider->segment_line_ids)
            id = 0;
        race_tick = 0;
    }
    int used(int table_index)
    {
        int n = 0;
        for (int i = 0; i < LINE_SLOTS; i++)
            n += lines_slots(table_index)[i].count > 0;
        return n;
    }
};

TEST_F(Progress, GateTimesOffersAndTheFinish)
{
    int times[7];
    for (int g = 0; g < 6; g++) {
        ride_to(g, 200);
        times[g] = race_tick - 1;
        EXPECT_EQ(rider->gates_passed, g + 1);
        EXPECT_EQ(rider_gate_time_at(rider, g), times[g]);
    }
    // Each gate from the third on offered the stretch two back: A is its own time, B
    // with the next stretch.
    for (int s = 1; s <= 4; s++) {
        SCOPED_TRACE(s);
        ASSERT_EQ(used(s), 1);
        const LineSlot &l = lines_slots(s)[0];
        EXPECT_EQ(l.time_a, times[s] - times[s - 1]);
        EXPECT_EQ(l.time_b, times[s + 1] - times[s - 1]);
        EXPECT_GT(l.count, 4);
    }
    // The first stretch, from the session start to gate 0, was offered at gate 1.
    ASSERT_EQ(used(0), 1);
    EXPECT_EQ(lines_slots(0)[0].time_a, times[0]);
    EXPECT_EQ(rider->finished, 0);
    // Lap 2 ends at gate 11: the race's last lap.
    for (int g = 6; g < 12; g++)
        ride_to(g, 200);
    EXPECT_EQ(rider->gates_passed, 12);
    EXPECT_EQ(rider->finished, 1);
    // The lap stretches were offered into the lap's table segments.
    EXPECT_EQ(used(6 + 1), 1);
    // A finished rider makes no more progress.
    ride_to(12, 10);
    EXPECT_EQ(rider->gates_passed, 12);
}

TEST_F(Progress, SkippedAndMissedGates)
{
    ride_to(0, 100);
    ride_to(1, 100);
    // Gate 2 skipped: gate 3 is taken, gate 2 reads -1 and its stretches are not offered.
    ride_to(3, 100);
    EXPECT_EQ(rider->gates_passed, 4);
    EXPECT_EQ(rider_gate_time_at(rider, 2), -1);
    EXPECT_GT(rider_gate_time_at(rider, 3), 0);
    ride_to(4, 100);
    ride_to(5, 100);
    EXPECT_EQ(used(2), 0);
    EXPECT_EQ(used(3), 0);
    // Two back with gate 2 still missed: g = 6, the candidates are 3 and 4 (passed)
    // so a rider back at gate 3 is not rewound...
    const Checkpoint &c3 = checkpoints[3];
    put_front_wheel(c3.point[0], c3.point[2], 30);
    race_update_progress(rider);
    EXPECT_EQ(rider->gates_passed, 6);
    // ...but from g = 4 a rider coming back to the missed gate 2 takes it again.
    timing_set_gates_passed(rider, 4);
    const Checkpoint &c2 = checkpoints[2];
    put_front_wheel(c2.point[0] + c2.direction[0], c2.point[2] + c2.direction[2], 30);
    race_tick += 5;
    race_update_progress(rider);
    EXPECT_EQ(rider->gates_passed, 3);
    EXPECT_EQ(rider_gate_time_at(rider, 2), race_tick);
}

TEST_F(Progress, RewindKeepsLaterStaleTimes)
{
    ride_to(0, 50);
    ride_to(1, 50);
    ride_to(3, 50);  // gate 2 missed
    ride_to(4, 50);
    int t3 = rider_gate_time_at(rider, 3);
    // g = 5: the missed gate 2 is three back.
    const Checkpoint &c2 = checkpoints[2];
    put_front_wheel(c2.point[0] + c2.direction[0], c2.point[2] + c2.direction[2], 30);
    race_tick += 3;
    race_update_progress(rider);
    EXPECT_EQ(rider->gates_passed, 3);
    EXPECT_EQ(rider_gate_time_at(rider, 2), race_tick);
    EXPECT_EQ(rider_gate_time_at(rider, 3), t3);  // stale, until overwritten
}

TEST_F(Progress, StoppingCancelsTheStretch)
{
    ride_to(0, 100);
    ride_to(1, 100);
    // A stop below 5 ft/s in segment 2 (after the start plus 2 s).
    ride_to(2, 100, 2.0f);
    ride_to(3, 100);
    ride_to(4, 100);
    EXPECT_EQ(used(1), 1);  // offered at gate 2
    EXPECT_EQ(used(2), 0);  // the stretch with the stop: cancelled at gate 3
    EXPECT_EQ(used(3), 1);
}

// A robot at gate 2 with a path through the bike: the line it followed in segment 1
// scores a run; 10 ft off its path the line of the segment just ended fails instead.
TEST_F(Progress, RobotRunsScoreTheirLines)
{
    rider->robot_personality = 1;
    std::vector<PathSample> line(5, PathSample{0, 0, 0, 40, 0});
    for (int s = 1; s <= 4; s++)
        lines_slot_store(&lines_slots(s)[0], line.data(), 5, 100, 200);
    auto at_gate = [&](int gate, float side) {
        const Checkpoint &cp = checkpoints[gate % 6];
        put_front_wheel(cp.point[0] + cp.direction[0], cp.point[2] + cp.direction[2], 30);
        const dReal *x = dBodyGetPosition(rider->body[RIDER_BODY_FRAME]);
        rider->robot_path.count = 0;
        // Forward is the frame's -z: one sample behind, one ahead.
        PathSample behind = {(float)x[0] + side, (float)x[1], (float)x[2] + 5, 40, 0};
        PathSample ahead = {(float)x[0] + side, (float)x[1], (float)x[2] - 5, 40, 0};
        kobl_array_append(&rider->robot_path, &behind);
        kobl_array_append(&rider->robot_path, &ahead);
        rider->robot_path_index = 2;
        race_update_progress(rider);
        race_tick++;
    };
    ride_to(0, 100);
    ride_to(1, 100);
    race_tick += 100;
    for (int s = 0; s < 4; s++)
        rider->segment_line_ids[s] = lines_slots(s)[0].line_id;
    at_gate(2, 0);
    EXPECT_EQ(rider->gates_passed, 3);
    const LineSlot &scored = lines_slots(1)[0];
    EXPECT_EQ(scored.runs, 1);
    EXPECT_EQ(scored.failures, 0);
    EXPECT_EQ(scored.sum_a, scored.best_a);
    EXPECT_EQ(scored.best_a, rider_gate_time_at(rider, 1) - rider_gate_time_at(rider, 0));
    EXPECT_EQ(scored.best_b, rider_gate_time_at(rider, 2) - rider_gate_time_at(rider, 0));
    EXPECT_EQ(rider->path_samples[0].count + rider->path_samples[1].count, 0);

    race_tick += 100;
    rider->segment_line_ids[3] = lines_slots(3)[0].line_id;
    at_gate(3, 10);
    EXPECT_EQ(lines_slots(3)[0].failures, 1);  // the line of the segment gate 3 ends
    EXPECT_EQ(lines_slots(2)[0].runs, 0);
    for (int id : rider->segment_line_ids)
        EXPECT_EQ(id, 0);
}

TEST_F(Progress, NolearnRecordsNothing)
{
    learn_lines = 0;
    for (int g = 0; g < 5; g++)
        ride_to(g, 100);
    EXPECT_EQ(rider->gates_passed, 5);
    for (int s = 0; s < 12; s++)
        EXPECT_EQ(used(s), 0);
    EXPECT_EQ(rider->path_samples[0].count + rider->path_samples[1].count, 0);
}

// A robot scores the line it followed only when the line carried it: at a gate,
// 15/16 of its speed must not exceed the line's recorded speed at both ends of the
// stretch it is on; else the line fails.
TEST_F(Progress, RobotRunFasterThanItsLineFails)
{
    const struct {
        float speed;
        bool run;
    } cases[] = {{30, true}, {42, true}, {42.8f, false}, {60, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.speed);
        robot_restart();
        ride_to(0, 100);
        ride_to(1, 100);
        race_tick += 100;
        for (int s = 1; s <= 2; s++)
            rider->segment_line_ids[s] = lines_slots(s)[0].line_id;
        robot_at_gate(2, c.speed, 40);
        race_update_progress(rider);
        EXPECT_EQ(rider->gates_passed, 3);
        EXPECT_EQ(lines_slots(1)[0].runs, c.run ? 1 : 0);
        EXPECT_EQ(lines_slots(1)[0].failures, 0);
        // A failure is charged to the line of the segment the gate ends.
        EXPECT_EQ(lines_slots(2)[0].failures, c.run ? 0 : 1);
    }
}

// A robot that stalls (below 5 ft/s from 2 s after the start) fails the line of the
// segment it is in, and the line of the segment before when it passed the gate
// between them less than 1 s ago; it then follows no line.
TEST_F(Progress, RobotStallFailsTheLinesItFollowed)
{
    const struct {
        int ticks_since_gate;
        int previous_failures;
    } cases[] = {{64, 1}, {127, 1}, {128, 0}, {256, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ticks_since_gate);
        robot_restart();
        ride_to(0, 300);
        ride_to(1, 100);  // now in segment 2
        int passed = rider_gate_time_at(rider, 1);
        for (int s = 0; s < 4; s++)
            rider->segment_line_ids[s] = lines_slots(s)[0].line_id;
        // Stopped between the gates.
        race_tick = passed + c.ticks_since_gate;
        double a = 1.5 * M_PI / 3;
        put_front_wheel((float)(100 * cos(a)), (float)(100 * sin(a)), 2);
        race_update_progress(rider);
        EXPECT_EQ(rider->ground_state, 2);
        EXPECT_EQ(lines_slots(2)[0].failures, 1);
        EXPECT_EQ(lines_slots(1)[0].failures, c.previous_failures);
        for (int id : rider->segment_line_ids)
            EXPECT_EQ(id, 0);
    }
}

// A robot that finishes rides out the rest of its path ever slower: from the sample
// it is at (full speed) to a quarter of the speed plus three quarters of a step's
// share at the last sample.
TEST_F(Progress, FinishedRobotSlowsItsRemainingPath)
{
    rider->robot_personality = 1;
    race_laps = race_finish_laps = 1;
    race_update_order();
    for (int g = 0; g < 5; g++)
        ride_to(g, 100);
    robot_at_gate(5, 30, 40);
    race_update_progress(rider);
    ASSERT_EQ(rider->finished, 1);
    const PathSample *p = (const PathSample *)rider->robot_path.items;
    // The bike is at sample 2 (progress 2), so samples 2..9 slow.
    const int n = 10, from = 2;
    for (int i = 0; i < n; i++) {
        float factor = i < from ? 1 : 0.75f * (float)(n - i) / (float)(n - from) + 0.25f;
        EXPECT_NEAR(p[i].speed, 40 * factor, 1e-4) << i;
    }
}

}  // namespace
