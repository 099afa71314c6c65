// The running and final order: tie-breaks, the end of an online race, the laps of a timed race, the late-lap
// rule, cut-track penalties with lap removal, the finish rule, the timing accessors
// and "@results.txt" against a golden file.
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "race/net.h"
#include "race/race.h"
#include "sim/rider.h"
#include "sim/rider_settings.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "tests/support/data_folders.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"

namespace {

// Riders made by hand: only the race bookkeeping is used here.
class RaceOrder : public ::testing::Test {
protected:
    std::deque<Rider> riders;
    BikeInfo info{};

    void SetUp() override
    {
        race_state_reset();
        firstlap_count = 3;
        normallap_count = 3;
        checkpoint_count = 3;
        race_laps = 3;
        race_finish_laps = 3;
        race_halfway_lap = 2;
        race_start_tick = 1000;
        info.name = "sz125";
    }
    void TearDown() override
    {
        for (Rider &r : riders)
            std::free(r.gate_times.items);
        race_state_reset();
        firstlap_count = normallap_count = checkpoint_count = 0;
        net_socket = -1;
        net_client_slot = NET_NO_SLOT;
        net_race_position = NET_NO_SLOT;
    }

    Rider *add(int slot, const std::vector<int32_t> &times, const char *number = "1")
    {
        riders.emplace_back();
        Rider *r = &riders.back();
        std::memset((void *)r, 0, sizeof *r);
        r->info = info;
        r->gate_times.elem_size = sizeof(int32_t);
        for (size_t i = 0; i < times.size(); i++)
            EXPECT_TRUE(timing_set_gate_time(r, (int32_t)i, times[i]));
        r->gates_passed = (int32_t)times.size();
        std::snprintf(r->number, sizeof r->number, "%s", number);
        rider_slots[slot] = r;
        slot_control[slot] = SLOT_ROBOT;
        return r;
    }

    std::vector<int> order_slots(const RunningOrderEntry *order)
    {
        std::vector<int> v;
        for (int i = 0; i < running_order_count; i++)
            v.push_back(order[i].slot);
        return v;
    }
};

// Clean laps of 1280 ticks per gate section: gate i at start + 1280 (i + 1) + offset.
std::vector<int32_t> clean(int gates, int32_t offset, int32_t start = 1000, int32_t section = 1280)
{
    std::vector<int32_t> t;
    for (int i = 0; i < gates; i++)
        t.push_back(start + section * (i + 1) + offset);
    return t;
}

TEST_F(RaceOrder, RunningOrderByGatesThenTickThenSlot)
{
    struct Case {
        const char *what;
        std::vector<std::vector<int32_t>> times;  // per slot 0, 1, 2
        std::vector<int> expect;
    } cases[] = {
        {"more gates first", {clean(2, 0), clean(4, 0), clean(3, 0)}, {1, 2, 0}},
        {"earlier last gate", {clean(3, 50), clean(3, 0), clean(3, 20)}, {1, 2, 0}},
        {"same gates and tick: lower slot", {clean(3, 7), clean(3, 7), clean(3, 7)}, {0, 1, 2}},
        {"nobody passed a gate", {{}, {}, {}}, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (Rider &r : riders)
            std::free(r.gate_times.items);
        riders.clear();
        for (int s = 2; s >= 0; s--)  // built in reverse, so slot order cannot come from insertion
            add(s, c.times[s]);
        results_final = 0;
        race_update_order();
        EXPECT_EQ(order_slots(running_order), c.expect);
        EXPECT_EQ(results_final, 0);
    }
}

TEST_F(RaceOrder, TimedRaceMovesHalfwayAndFinishingLaps)
{
    race_length_ticks = 20000;
    race_laps = 1;
    race_halfway_lap = race_finish_laps = RACE_NOT_YET;
    // The leader has 3 laps done (9 gates).
    add(0, clean(9, 0, 1000, 1000));
    add(1, clean(6, 0, 1000, 1000));

    race_tick = 9999;
    race_update_order();
    EXPECT_EQ(race_halfway_lap, RACE_NOT_YET);
    race_tick = 10000;
    race_update_order();
    EXPECT_EQ(race_halfway_lap, 4);  // leader's laps done + 1
    EXPECT_EQ(race_finish_laps, RACE_NOT_YET);
    race_tick = 20000;
    race_update_order();
    EXPECT_EQ(race_finish_laps, 5);  // 3 laps done + 1 lap + 1

    // Late-lap rule: a lap-end time at the gate of lap finish - laps that came in
    // before the limit raises the count, once per call.
    int32_t g = timing_lap_end_gate(5 - 1);
    EXPECT_EQ(g, 11);
    Rider *late = add(2, clean(12, 0, 0, 1500));
    ASSERT_LT(rider_gate_time_at(late, g), race_length_ticks);
    race_update_order();
    EXPECT_EQ(race_finish_laps, 6);
    // Now the gate of lap 6 - 1 = 5 (index 14) has no time below the limit.
    race_update_order();
    EXPECT_EQ(race_finish_laps, 6);
}

TEST_F(RaceOrder, LapRaceKeepsItsLaps)
{
    race_length_ticks = 0;
    add(0, clean(4, 0));
    race_tick = 100000;
    race_update_order();
    EXPECT_EQ(race_finish_laps, 3);
    EXPECT_EQ(results_final, 0);
}

TEST_F(RaceOrder, FinishRuleFollowsTheLeadersFinalGate)
{
    // Final gate of 3 laps: 2 + 2 * 3 = 8. The leader passed 9 gates.
    Rider *leader = add(0, clean(9, 0));
    Rider *behind = add(1, clean(6, 0));   // last lap-end gate 5, before the leader's finish
    Rider *first_lap = add(2, {20000});    // never completed lap 1: gate 0 counts
    race_update_order();
    EXPECT_EQ(rider_is_finished(leader), 1);
    EXPECT_EQ(rider_is_finished(behind), 0);
    EXPECT_EQ(rider_is_finished(first_lap), 1);  // gate 0 after the leader's 12520
    EXPECT_EQ(results_final, 0);

    // The rider behind completes a lap after the leader finished: the race is over.
    timing_set_gate_time(behind, 6, 20000);
    timing_set_gate_time(behind, 7, 20100);
    timing_set_gate_time(behind, 8, 20200);
    behind->gates_passed = 9;
    race_update_order();
    EXPECT_EQ(results_final, 1);
    // Lowering the count clears the flag.
    timing_set_gates_passed(behind, 3);
    EXPECT_EQ(behind->finished, 0);
    EXPECT_EQ(behind->gate_times.count, 3);
}

TEST_F(RaceOrder, CutPenaltyAndLapRemoval)
{
    // Two clean riders: every section 1280 ticks. The cutter skips gates 1 and 2.
    add(0, clean(9, 0));
    add(1, clean(9, 10));
    // From gate 0 to gate 3 the field needs 3840; expected 3968; the cutter takes
    // 3328 = 3968 - 640: 5 s of penalty.
    std::vector<int32_t> cut = clean(9, 20);
    cut[1] = cut[2] = -1;
    cut[3] = cut[0] + 3328;
    for (int i = 4; i < 9; i++)
        cut[i] = cut[i - 1] + 1280;
    Rider *cutter = add(2, cut);
    race_update_order();
    EXPECT_EQ(race_cut_penalty(cutter), 640);
    ASSERT_EQ(results_final, 1);
    const RunningOrderEntry *e = nullptr;
    for (int i = 0; i < running_order_count; i++)
        if (final_order[i].slot == 2)
            e = &final_order[i];
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->gates, 9);  // best lap (3840) is longer than the penalty: no lap removed
    EXPECT_EQ(e->last_tick, cut[8] + 640);
    EXPECT_EQ(order_slots(final_order), (std::vector<int>{0, 1, 2}));
}

TEST_F(RaceOrder, PenaltyLongerThanTheBestLapRemovesWholeLaps)
{
    race_laps = race_finish_laps = 4;
    add(0, clean(12, 0));
    // Laps of 300 ticks after a first lap that skipped gates 0 and 1.
    std::vector<int32_t> t = {-1, -1, 2300, 2400, 2500, 2600, 2700, 2800, 2900, 3000, 3100, 3200};
    Rider *cutter = add(1, t);
    race_update_order();
    ASSERT_EQ(results_final, 1);
    // From tick 0 to gate 2 the leader needs 1000 + 3840.
    int32_t penalty = race_cut_penalty(cutter);
    EXPECT_EQ(penalty, (1000 + 3840 + 128) - 2300);
    const RunningOrderEntry *e = &final_order[running_order_count - 1];
    ASSERT_EQ(e->slot, 1);
    // Best lap is 300 ticks: laps come off while they are below the remaining penalty,
    // never below the first-lap gates.
    EXPECT_EQ(e->gates, 3);
    EXPECT_EQ(e->last_tick, 3200 + penalty - 3 * 300);
}

TEST_F(RaceOrder, LapRemovalStopsAtTheFirstLapGates)
{
    std::string root = test_temp_dir("results-cut");
    test_use_data_folders(root + "/data", root + "/home");
    track_dir = "rabbithill";
    race_laps = race_finish_laps = 2;
    add(0, {1300, 2600, 3900, 5200, 6500, 7800}, "7");
    // Skips gates 0 and 1: 3900 + 128 - 2000 = 2028 ticks of penalty; eight gates, a
    // best lap of 900. One lap comes off; a second would leave 2 gates, fewer than the
    // first lap's 3.
    Rider *cutter = add(1, {-1, -1, 2000, 2300, 2600, 2900, 3200, 3500}, "42");
    race_update_order();
    ASSERT_EQ(results_final, 1);
    EXPECT_EQ(race_cut_penalty(cutter), 2028);
    ASSERT_EQ(final_order[1].slot, 1);
    EXPECT_EQ(final_order[1].gates, 5);
    EXPECT_EQ(final_order[1].last_tick, 3500 + 2028 - 900);
    std::string results = test_read_file(root + "/home/Quellix/results.txt");
    EXPECT_NE(results.find("  42 |        sz125 |    1 |"), std::string::npos) << results;
    track_dir = nullptr;
}

TEST_F(RaceOrder, TimingAccessors)
{
    Rider *r = add(0, {});
    EXPECT_EQ(timing_laps_done(r), 0);
    EXPECT_FALSE(timing_set_gate_time(r, -1, 5));
    EXPECT_FALSE(timing_set_gate_time(r, 1 << 30, 5));  // no huge growth from a peer
    EXPECT_TRUE(timing_set_gate_time(r, 4, 2000));
    EXPECT_EQ(r->gate_times.count, 5);
    EXPECT_EQ(rider_gate_time_at(r, 2), -1);
    EXPECT_EQ(rider_gate_time_at(r, 99), -1);
    timing_set_gate_time(r, 2, 1500);
    r->gates_passed = 5;
    EXPECT_EQ(timing_laps_done(r), 1);
    EXPECT_EQ(timing_gate_in_lap(r), 3);
    EXPECT_FLOAT_EQ(timing_lap_time(r, 1), 500 / 128.0f);
    EXPECT_EQ(timing_lap_time(r, 2), 0.0f);  // not done
    EXPECT_EQ(timing_best_lap(r), 0);
    checkpoint_count = 0;
    EXPECT_EQ(timing_laps_done(r), 0);
    EXPECT_EQ(timing_lap_time(r, 1), 0.0f);
}

TEST_F(RaceOrder, ResultsFileMatchesGolden)
{
    std::string root = test_temp_dir("results");
    test_use_data_folders(root + "/data", root + "/home");
    track_dir = "rabbithill";
    race_start_tick = 1792;
    // Leader: laps of 3 gates; gate 4 missed by the second rider.
    add(0, {2000, 2500, 3000, 4000, 4500, 5000, 6000, 6500, 7000}, "7");
    add(1, {2100, 2600, 3100, 4100, -1, 5000, 6100, 6600, 7100}, "42");  // 228 ticks of penalty
    add(2, {7200}, "99");  // lap 1 unfinished, gate 0 after the leader's finish
    race_update_order();
    ASSERT_EQ(results_final, 1);
    std::string got = test_read_file(root + "/home/Quellix/results.txt");
    got = std::regex_replace(got, std::regex("Date=[0-9]+"), "Date=X");
    std::string golden = test_read_file(test_source_dir() + "/tests/race/golden/results.txt");
    EXPECT_EQ(got, golden);
    track_dir = nullptr;
}

// Online the race ends without waiting for a remote rider silent for 1 s, nor for
// the own rider while it is not racing; offline everyone must finish.
TEST_F(RaceOrder, OnlineSilentAndIdleRidersHoldUpNothing)
{
    const struct {
        const char *what;
        bool online, own_racing;
        int own_gates, remote_gates, heard_ticks_ago;
        bool over;
    } cases[] = {
        {"remote silent for 1 s", true, true, 9, 4, 128, true},
        {"remote heard just now", true, true, 9, 4, 127, false},
        {"offline", false, true, 9, 4, 128, false},
        {"own rider not racing", true, false, 4, 9, 0, true},
        {"own rider racing", true, true, 4, 9, 0, false},
    };
    race_tick = 20000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        results_final = 0;
        net_socket = c.online ? 9 : -1;
        net_client_slot = 0;
        net_race_position = c.own_racing ? 0 : NET_NO_SLOT;
        add(0, clean(c.own_gates, 0));
        slot_control[0] = SLOT_HUMAN;
        add(1, clean(c.remote_gates, 5));
        slot_control[1] = SLOT_REPLAYED;
        net_rider_info.last_tick[1] = race_tick - c.heard_ticks_ago;
        race_update_order();
        EXPECT_EQ(results_final, c.over ? 1 : 0);
    }
}

// The expected time of a section leaves out the own rider online while it is not
// racing.
TEST_F(RaceOrder, OnlineIdleRiderLeftOutOfTheSectionAverage)
{
    add(0, clean(4, 0, 1000, 2000));
    slot_control[0] = SLOT_HUMAN;
    add(1, clean(4, 0));
    add(2, clean(4, 7));
    race_update_order();
    const struct {
        bool online, own_racing;
        int32_t average;
    } cases[] = {{true, false, 3 * 1280}, {true, true, (2 * 3 * 1280 + 3 * 2000) / 3}, {false, false, (2 * 3 * 1280 + 3 * 2000) / 3}};
    for (const auto &c : cases) {
        net_socket = c.online ? 9 : -1;
        net_client_slot = 0;
        net_race_position = c.own_racing ? 0 : NET_NO_SLOT;
        EXPECT_EQ(race_section_avg_ticks(0, 3), c.average) << c.online << c.own_racing;
    }
}

} // namespace
