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

namespace {

// Six checkpoints on a circle of radius 100, ridden counter-clockwise; every lap
// entry splits lines: first lap gates 0..5 (segments 0..5), then laps of 0..5.
void ring_track(void)
{
    gates_free();
    checkpoint_count = 6;
    checkpoints = (Checkpoint *)calloc(6, sizeof(Checkpoint));
    for (int i = 0; i < 6; i++) {
        double a = i * M_PI / 3;
        checkpoints[i].point[0] = (float)(100 * cos(a));
        checkpoints[i].point[2] = (float)(100 * sin(a));
        checkpoints[i].direction[0] = (float)-sin(a);
        checkpoints[i].direction[2] = (float)cos(a);
        checkpoints[i].radius = 20;
    }
    lap_gates = (int *)malloc(sizeof(int) * 12);
    for (int i = 0; i < 12; i++)
        lap_gates[i] = i % 6;
    firstlap_count = normallap_count = 6;
    firstlap_segments = normallap_segments = 6;
    lines_alloc(12);
}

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

}  // namespace
