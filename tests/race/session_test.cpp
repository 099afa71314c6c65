// Session start on the sample tracks: the grid table (slots, controls, the viewed
// slot), grid positions, the gate drop, no reload of the same track, the time
// trial's start, the roster shuffle and aliases, and the pruning of crowded line
// segments; and a recorded session played back tick for tick.
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/img.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/race_internal.h"
#include "race/replay.h"
#include "race/session.h"
#include "sim/bike.h"
#include "sim/engsnd.h"
#include "sim/rider.h"
#include "sim/rider_contacts.h"
#include "sim/rider_settings.h"
#include "terrain/dirt.h"
#include "terrain/object_grid.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_load.h"
#include "terrain/track_objects.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"
#include "tests/support/session_world.h"

namespace {

// Each test gets a freshly opened world over the sample tracks and its own temporary home. A test
// picks a track by setting session_world_track and then calls session_start, which loads it, fills
// the global slot tables and sets the clock that the checks read.
class Session : public ::testing::Test {
protected:
    SessionWorld sw;
    std::string home;

    void SetUp() override
    {
        std::string data = test_data_dir();
        // A sample track may hold its height field plain or gzipped, so the test is skipped when
        // neither form exists. The skip returns from SetUp before sw.open.
        if (!std::filesystem::exists(data + "/rabbithill/terrain.hf") &&
            !std::filesystem::exists(data + "/rabbithill/terrain.hf.gz"))
            GTEST_SKIP() << "no sample tracks in " << data;
        home = test_temp_dir("session");
        sw.open(data, home);
        // sw.open takes the bare folder. From here on home ends in a slash, so tests can append
        // names such as "demos/default.qldemo" directly.
        home += "/Quellix/";
        rider_contacts_install_hooks();
        session_hooks.track_option_dir = session_world_choice;
        session_hooks.track_dirs = session_world_tracks;
        session_world_track = "rabbithill";
    }
    void TearDown() override
    {
        // gtest runs TearDown even when SetUp has skipped, and in that case no world was opened.
        if (sw.world)
            sw.close();
    }

    // Builds a full table of RACE_SLOTS kinds, because session_start takes a bare pointer without
    // a length. Slots not listed get SESSION_KIND_REPLAY, which is 0. The list must not be longer
    // than RACE_SLOTS, since the copy has no bounds check.
    static std::vector<int> grid_of(std::initializer_list<int> first)
    {
        std::vector<int> g(RACE_SLOTS, SESSION_KIND_REPLAY);
        int i = 0;
        for (int k : first)
            g[i++] = k;
        return g;
    }
};

TEST_F(Session, GridTableGivesSlotsControlsAndTheViewedSlot)
{
    struct Slot {
        bool rider;
        int control;
        const char *number;  // NULL: not checked
    };
    // One grid and what the start must make of it. viewed_before is put into viewed_slot first, so
    // a start that left the old value alone would show up where the two differ, as with 7 before
    // and 1 after.
    struct Case {
        const char *what;
        std::vector<int> grid;
        int viewed_before, viewed;
        std::vector<Slot> slots;  // the first slots
    } cases[] = {
        {"robot, human, a second human, numbered robot, 125 robot",
         grid_of({2, 1, 1, 1012, 3}), 7, 1,
         {{true, SLOT_ROBOT, nullptr},
          {true, SLOT_HUMAN, nullptr},
          {false, SLOT_REPLAYED, nullptr},
          {true, SLOT_ROBOT, "12"},
          {true, SLOT_ROBOT, nullptr},
          {false, SLOT_REPLAYED, nullptr}}},
        {"all kinds 0 and no replay: a robot in slot 0, the camera falls back to the leader",
         grid_of({}), 9, 0,
         {{true, SLOT_ROBOT, nullptr}, {false, SLOT_REPLAYED, nullptr}}},
        {"first non-zero kind is viewed when there is no human", grid_of({0, 0, 2, 2}), 5, 2,
         {{false, SLOT_REPLAYED, nullptr}, {false, SLOT_REPLAYED, nullptr}, {true, SLOT_ROBOT, nullptr},
          {true, SLOT_ROBOT, nullptr}}},
        {"a remote kind offline stays empty", grid_of({1, 5}), 0, 0,
         {{true, SLOT_HUMAN, nullptr}, {false, SLOT_REPLAYED, nullptr}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        viewed_slot = c.viewed_before;
        // The second argument asks for playback and the third for recording, both off here. The
        // fifth is the number of laps, which comes back as race_finish_laps below.
        session_start(c.grid.data(), 0, 0, 0, 3, 0);
        ASSERT_EQ(track_dir != nullptr, true);
        // With all kinds 0, session_resolve_kinds alone would keep the old view, slot 9. That slot
        // has no rider once the robot is put in slot 0, so the finished start must show 0.
        EXPECT_EQ(viewed_slot, c.viewed);
        for (size_t i = 0; i < c.slots.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rider_slots[i] != nullptr, c.slots[i].rider);
            EXPECT_EQ(slot_control[i], c.slots[i].control);
            // The rider is tested again because a failed EXPECT does not stop the test, and an
            // empty slot would crash on the number. Kind 1012 means a robot numbered 1012 - 1000 =
            // 12.
            if (c.slots[i].number && rider_slots[i]) {
                EXPECT_STREQ(rider_slots[i]->number, c.slots[i].number);
            }
        }
        // Counts over the whole table, so a stray rider beyond the listed slots is caught as well.
        // The first case has riders in slots 0, 1, 3 and 4, giving a running order of 4.
        int riders = 0;
        for (Rider *r : rider_slots)
            riders += r != nullptr;
        EXPECT_EQ(running_order_count, riders);
        EXPECT_EQ(results_final, 0);
        EXPECT_EQ(race_tick, 0);
        EXPECT_EQ(race_finish_laps, 3);
        EXPECT_EQ(race_halfway_lap, 2);
    }
}

TEST_F(Session, TheHumanStartsWhereTheFalseStartRuleLooks)
{
    std::vector<int> grid = grid_of({2, 1});
    session_start(grid.data(), 0, 0, 0, 3, 0);
    ASSERT_NE(rider_slots[1], nullptr);
    const dReal *p = dBodyGetPosition(rider_slots[1]->body[RIDER_BODY_FRAME]);
    // start_position must be the human's frame body and not the robot's in slot 0. The cast is
    // needed because dReal may be double while the stored position is float. The height at index 1
    // is not compared.
    EXPECT_FLOAT_EQ(start_position[0], (float)p[0]);
    EXPECT_FLOAT_EQ(start_position[2], (float)p[2]);
    EXPECT_EQ(false_start_ticks, 0);
    // The rider stands at its grid place, facing along the gate.
    float x, z, heading;
    session_grid_position(1, &x, &z, &heading);
    // ODE stores a rotation as three rows of four, so elements 2 and 10 are the x and z parts of
    // the third column.
    const dReal *r = dBodyGetRotation(rider_slots[1]->body[RIDER_BODY_FRAME]);
    // Frame z axis is backwards: front = -z column, turned by the heading.
    EXPECT_NEAR(std::atan2(-r[2], -r[10]), std::remainder(heading + M_PI, 2 * M_PI), 1e-3);
    EXPECT_LT(std::hypot(p[0] - x, p[2] - z), 6.0);
}

TEST(SessionGrid, TwelveGatesHoldFortyRidersInFourRows)
{
    // The gate count is a global shared with the other tests, so it is put back at the end.
    int saved = start_gate_count;
    start_gate_count = 12;
    for (int g = 0; g < 12; g++) {
        start_gates[g][0] = 100.0f + 4.0f * g;
        start_gates[g][2] = 50.0f;
        start_gate_angle[g] = 0.0f;
    }
    int per_row[4] = {};
    std::set<std::pair<int, int>> places;
    for (int g = 0; g < RACE_SLOTS; g++) {
        float x, z, heading;
        session_grid_position(g, &x, &z, &heading);
        // Inverts the row formula: rows are 10 apart and start 0.0625 of a row behind the gate.
        // Slot 13 stands at gate 13 % 12 = 1 in row 1, so x is 104 and z is 60.625, and (60.625 -
        // 50) / 10 - 0.0625 gives 1 again.
        int row = (int)std::lround((z - 50.0f) / 10.0f - 0.0625f);
        ASSERT_GE(row, 0);
        ASSERT_LE(row, 3);
        per_row[row]++;
        EXPECT_FLOAT_EQ(x, 100.0f + 4.0f * (g % 12));
        EXPECT_FLOAT_EQ(z, 50.0f + (row + 0.0625f) * 10.0f);
        EXPECT_EQ(heading, 0.0f);
        // Places become whole sixteenths so they can be compared exactly as set keys: 50.625 * 16
        // is 810. Forty distinct keys then prove that no two riders share a place.
        places.insert({(int)std::lround(x * 16), (int)std::lround(z * 16)});
    }
    EXPECT_EQ(per_row[0], 12);
    EXPECT_EQ(per_row[1], 12);
    EXPECT_EQ(per_row[2], 12);
    EXPECT_EQ(per_row[3], 4);
    EXPECT_EQ(places.size(), 40u);

    // A gate turned by a quarter turn lines its rows up along +x.
    start_gate_count = 1;
    // Gate 0 still stands at (100, 50) from the loop above. With one gate, slot 2 falls in row 2,
    // 20.625 from the gate, and the turn moves that offset from z to x. The cosine of a float pi /
    // 2 is not exactly zero, hence the tolerance.
    start_gate_angle[0] = (float)(M_PI / 2);
    float x, z, heading;
    session_grid_position(2, &x, &z, &heading);
    EXPECT_NEAR(x, 100.0f + 2.0625f * 10.0f, 1e-4);
    EXPECT_NEAR(z, 50.0f, 1e-4);
    start_gate_count = saved;
}

TEST_F(Session, GateDropFallsThirteenToFifteenSecondsAhead)
{
    std::vector<int> grid = grid_of({2});
    std::set<int> seen;
    for (int seed = 0; seed < 8; seed++) {
        // Must be set on every pass, because session_start puts race_tick back to 0 and all eight
        // starts would otherwise use the same seed.
        race_tick = seed * 1000 + 17;  // the shuffle seeds from the previous race's tick
        session_start(grid.data(), 0, 0, 0, 3, 0);
        // The clock runs at 128 ticks a second, so 13 seconds are 1664 ticks and 15 seconds are
        // 1920, the upper bound being excluded.
        EXPECT_GE(race_start_tick, 1664);
        EXPECT_LT(race_start_tick, 1920);
        seen.insert(race_start_tick);
    }
    // Eight seeds may collide by chance, so only more than four different drop ticks are required.
    EXPECT_GT(seen.size(), 4u);
    EXPECT_EQ(session_gate_drop_tick(0.0), 1664);
    // The argument is a fraction from 0 up to but not including 1, spread over 256 ticks. The
    // largest 31-bit fraction gives 255.99..., which is cut to 255, so the last possible tick is
    // 1664 + 255 = 1919.
    EXPECT_EQ(session_gate_drop_tick(2147483647.0 / 2147483648.0), 1919);
}

TEST_F(Session, TheSameTrackIsNotReloaded)
{
    std::vector<int> grid = grid_of({2, 2});
    session_start(grid.data(), 0, 0, 0, 3, 0);
    ASSERT_STREQ(track_dir, "rabbithill");
    int32_t generation = texture_generation;
    // The address of the height array is kept, not its contents: the same pointer after the second
    // start shows that the terrain was not built again.
    const float *heights = terrain->heights;
    session_start(grid.data(), 0, 0, 0, 3, 0);
    EXPECT_EQ(texture_generation, generation);
    EXPECT_EQ(terrain->heights, heights);
    EXPECT_NE(rider_slots[1], nullptr);

    session_world_track = "oval";
    session_start(grid.data(), 0, 0, 0, 3, 0);
    EXPECT_STREQ(track_dir, "oval");
    // Exactly one step: the change of track reloads the textures once, and the repeated start
    // before it added nothing.
    EXPECT_EQ(texture_generation, generation + 1);
}

TEST_F(Session, AMissingTrackLeavesNoRiders)
{
    // A good start comes first, so the empty slots and the null track_dir below prove that the
    // failed start clears the earlier session.
    std::vector<int> grid = grid_of({2, 2});
    session_start(grid.data(), 0, 0, 0, 3, 0);
    session_world_track = "no-such-track";
    session_start(grid.data(), 0, 0, 0, 3, 0);
    for (Rider *r : rider_slots)
        EXPECT_EQ(r, nullptr);
    EXPECT_EQ(track_dir, nullptr);
}

TEST_F(Session, TimeTrialStartsTwoGatesBeforeTheFinish)
{
    // A null grid selects the time trial, with the human alone in slot 0.
    session_start(nullptr, 0, 0, 0, 1000, 0);
    EXPECT_EQ(time_trial_mode, 1);
    EXPECT_EQ(race_tick, RACE_TIME_TRIAL_TICK);
    ASSERT_NE(rider_slots[0], nullptr);
    EXPECT_EQ(slot_control[0], SLOT_HUMAN);
    for (int i = 1; i < RACE_SLOTS; i++)
        EXPECT_EQ(rider_slots[i], nullptr);
    // gates_passed is a count, so it is also the index in lap_gates of the next gate to cross.
    // With 10 gates in the first lap it starts at 8, leaving gates 8 and 9; a very short first lap
    // is held at 0.
    int e = firstlap_count - 2 > 0 ? firstlap_count - 2 : 0;
    EXPECT_EQ(rider_slots[0]->gates_passed, e);
    // An entry of lap_gates can carry more than the checkpoint, so the remainder by LAP_NO_SEGMENT
    // is taken to get the checkpoint's index.
    int c = lap_gates[e] % LAP_NO_SEGMENT;
    const dReal *p = dBodyGetPosition(rider_slots[0]->body[RIDER_BODY_FRAME]);
    EXPECT_LT(std::hypot(p[0] - checkpoints[c].point[0], p[2] - checkpoints[c].point[2]), 6.0);
    EXPECT_EQ(tt_best_lap_ticks, 0);
    EXPECT_EQ(tt_last_lap_ticks, 0);
}

TEST(SessionRoster, ShuffleIsAPermutationFixedBySeed)
{
    session_shuffle_roster(1234);
    // A copy is needed because session_perm is a global that the next shuffle overwrites. As many
    // distinct values as there are rows, with smallest 0 and largest rows - 1, can only be each
    // row exactly once.
    std::vector<int> first(session_perm, session_perm + SESSION_ROSTER_ROWS);
    std::set<int> rows(first.begin(), first.end());
    EXPECT_EQ(rows.size(), (size_t)SESSION_ROSTER_ROWS);
    EXPECT_EQ(*rows.begin(), 0);
    EXPECT_EQ(*rows.rbegin(), SESSION_ROSTER_ROWS - 1);
    session_shuffle_roster(1234);
    EXPECT_EQ(std::vector<int>(session_perm, session_perm + SESSION_ROSTER_ROWS), first);
    session_shuffle_roster(1235);
    EXPECT_NE(std::vector<int>(session_perm, session_perm + SESSION_ROSTER_ROWS), first);
}

TEST(SessionRoster, BikeAliases)
{
    // The whole name must match, including its case: a name that already carries a year, an
    // unlisted bike and an upper-case name come back unchanged.
    const struct {
        const char *in, *out;
    } cases[] = {{"tx250", "tx250(2008)"}, {"vx250f", "vx250f(2008)"}, {"sz250", "sz250(2008)"},
                 {"bz250f", "bz250f(2008)"}, {"tx250(2009)", "tx250(2009)"}, {"sz125", "sz125"},
                 {"TX250", "TX250"}};
    for (const auto &c : cases)
        EXPECT_STREQ(session_bike_alias(c.in), c.out) << c.in;
}

TEST(SessionKinds, ViewedSlotAndTheOneHuman)
{
    const struct {
        std::vector<int> in;
        int replay, before, viewed;
        std::vector<int> out;
    } cases[] = {
        {{0, 0, 0}, 0, 6, 6, {2, 0, 0}},      // no kind at all: a robot, the camera stays
        {{0, 0, 0}, 2, 6, 0, {0, 0, 0}},      // replay riders: view the first
        {{0, 2, 1, 1}, 0, 0, 2, {0, 2, 1, 0}}, // the first human wins, later ones become 0
        {{0, 0, 2}, 3, 0, 2, {0, 0, 2}},
    };
    for (const auto &c : cases) {
        int kinds[RACE_SLOTS] = {};
        for (size_t i = 0; i < c.in.size(); i++)
            kinds[i] = c.in[i];
        // The kinds are rewritten in place while the viewed slot is returned, so both are checked.
        // A non-zero kind outweighs replay riders: in the last case slot 2 is viewed although
        // there are three of them.
        EXPECT_EQ(session_resolve_kinds(kinds, c.replay, c.before), c.viewed);
        for (size_t i = 0; i < c.out.size(); i++)
            EXPECT_EQ(kinds[i], c.out[i]) << i;
    }
}

// Lines: a polyline of two samples from (x0, z0) to (x1, z1).
struct TestLine {
    PathSample s[2];
};

// Victim callback for session_prune_segment; ctx is the array of 45 lines itself. A count of 0
// marks a removed line, so this picks the lowest line still in use, or -1 when none is left.
int first_used_victim(void *ctx)
{
    SessionLine *lines = (SessionLine *)ctx;
    for (int i = 0; i < 45; i++)
        if (lines[i].count > 0)
            return i;
    return -1;
}

TEST(SessionPrune, CrowdedSegmentsLoseCrossingLines)
{
    // 45 parallel lines, none crossing: only the victim goes, 44 remain.
    std::vector<TestLine> store(45);
    // Each SessionLine only points at its samples in store, so store must outlive the lines and
    // must not be resized.
    SessionLine lines[45];
    for (int i = 0; i < 45; i++) {
        store[i].s[0] = PathSample{(float)i, 0, 0, 10, 0};
        store[i].s[1] = PathSample{(float)i, 0, 100, 10, 0};
        lines[i] = SessionLine{store[i].s, 2, 0, 0, 1000 + i};
    }
    EXPECT_EQ(session_prune_pick(lines, 45), -1);
    // The return value is the number of lines removed. Nothing crosses, so session_prune_pick
    // offers no line and the single removal comes from the callback.
    EXPECT_EQ(session_prune_segment(lines, 45, first_used_victim, nullptr, lines), 1);
    int used = 0;
    for (const SessionLine &l : lines)
        used += l.count > 0;
    EXPECT_EQ(used, 44);

    // One diagonal line crosses all the others: it goes first, with a victim.
    for (int i = 0; i < 45; i++)
        lines[i] = SessionLine{store[i].s, 2, 0, 0, 1000 + i};
    // Changing the samples after the lines are set up is enough, since lines[20] points at them.
    // The diagonal runs from x -1 to 50 and stays between z 1 and 99, so it cuts all 44 verticals
    // well inside their ends.
    store[20].s[0] = PathSample{-1, 0, 1, 10, 0};
    store[20].s[1] = PathSample{50, 0, 99, 10, 0};
    EXPECT_EQ(session_crossings(lines, 45, 20), 44);
    EXPECT_EQ(session_prune_pick(lines, 45), 20);
    EXPECT_EQ(session_prune_segment(lines, 45, first_used_victim, nullptr, lines), 2);
    EXPECT_EQ(lines[20].count, 0);
    EXPECT_EQ(lines[0].count, 0);

    // Equal crossings: the proven line goes before the untried one, then the faster.
    SessionLine a{store[0].s, 2, 0, 0, 500}, b{store[1].s, 2, 3, 300, 900}, c{store[2].s, 2, 3, 150, 900};
    TestLine x;
    x.s[0] = PathSample{-5, 0, 50, 0, 0};
    x.s[1] = PathSample{5, 0, 50, 0, 0};  // crosses the three verticals at x 0, 1, 2
    SessionLine trio[4] = {a, b, c, SessionLine{x.s, 2, 0, 0, 0}};
    // a, b, c each cross only x; x crosses three and goes first.
    EXPECT_EQ(session_prune_pick(trio, 4), 3);
    // Emptying the crossing line leaves three parallel ones. The pick must ignore a line with
    // count 0, or it would still see crossings here.
    trio[3].count = 0;
    EXPECT_EQ(session_prune_pick(trio, 4), -1);
}

TEST(SessionPrune, StraddlingCountsThePointOnTheLine)
{
    const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    const float on[3] = {5, 0, 0}, above[3] = {5, 0, 1}, below[3] = {5, 0, -1};
    // Asks whether the last two points lie on opposite sides of the line through the first two.
    EXPECT_TRUE(lines_straddles(a, b, above, below));
    EXPECT_FALSE(lines_straddles(a, b, above, above));
    // A point on the line counts as the non-negative side.
    EXPECT_EQ(lines_straddles(a, b, on, below), lines_straddles(a, b, above, below));
    // Putting a touching point on one fixed side makes a path that goes above, on, below count as
    // one crossing: above to on is false and on to below is true.
    EXPECT_FALSE(lines_straddles(a, b, on, above));
}

TEST_F(Session, RecordedSessionPlaysBackTheSamePositions)
{
    std::vector<int> grid = grid_of({2, 2});
    session_start(grid.data(), 0, 1, 0, 3, 0);
    ASSERT_NE(demo_rec_file, nullptr);
    const int ticks = 256;
    // recorded[t] holds the positions at race_tick t: the entry before the first step is tick 0,
    // so 256 steps give 257 entries. Within an entry the order is slot, then body, then axis.
    std::vector<std::vector<float>> recorded;
    auto positions = [&]() {
        std::vector<float> v;
        for (int s = 0; s < 2; s++)
            for (int b = 0; b < RIDER_BODY_COUNT; b++) {
                const dReal *p = dBodyGetPosition(rider_slots[s]->body[b]);
                v.insert(v.end(), {(float)p[0], (float)p[1], (float)p[2]});
            }
        return v;
    };
    recorded.push_back(positions());
    for (int t = 0; t < ticks; t++) {
        race_step();
        recorded.push_back(positions());
    }
    std::vector<int> replay_grid = grid_of({});
    // Nothing stops the recording explicitly, so this start must finish that file before playing
    // it. The grid is all replay kinds, which leaves slots 0 and 1 free for the two recorded
    // riders.
    session_start(replay_grid.data(), 1, 0, 0, 3, 0);
    ASSERT_EQ(demo_play_riders, 2);
    ASSERT_NE(rider_slots[0], nullptr);
    ASSERT_NE(rider_slots[1], nullptr);
    EXPECT_EQ(slot_control[0], SLOT_REPLAYED);
    EXPECT_EQ(slot_control[1], SLOT_REPLAYED);
    // A position quantum: 24 bits over the field's extent.
    double quantum = terrain->extent / 16777215.0;
    for (int t = 0; t <= ticks; t++) {
        // Playback begins with tick 0 already posed, so positions are compared before each step.
        // If the clock and t drifted apart, every later comparison would use the wrong entry,
        // hence the ASSERT.
        ASSERT_EQ(race_tick, t);
        std::vector<float> got = positions();
        // The frame bodies are packed directly; the others follow from the joints.
        for (int s = 0; s < 2; s++)
            for (int axis = 0; axis < 3; axis++) {
                // Index of one axis of body 0 in slot s, following the order in which positions()
                // fills its vector.
                size_t k = (size_t)s * RIDER_BODY_COUNT * 3 + axis;
                EXPECT_NEAR(got[k], recorded[t][k], 2 * quantum + 1e-4) << "tick " << t << " slot " << s;
            }
        for (size_t k = 0; k < got.size(); k++)
            EXPECT_NEAR(got[k], recorded[t][k], 0.05) << "tick " << t << " value " << k;
        race_step();
    }
}

} // namespace

namespace {

// The own rider crosses gates first .. last at the given ticks.
void cross(Rider *r, int first, int last, int32_t tick, int32_t per_gate)
{
    // Writes the crossing times straight into the rider's timing, so lap lengths are exact and do
    // not depend on how the rider is really moving.
    for (int i = first; i <= last; i++)
        timing_set_gate_time(r, i, tick + per_gate * (i - first));
    r->gates_passed = last + 1;
}

TEST_F(Session, TimeTrialLapSwapKeepsTheFastLapAndBuildsTheGhost)
{
    session_start(nullptr, 0, 0, 0, 1000, 0);
    Rider *own = rider_slots[0];
    ASSERT_NE(own, nullptr);
    // The test stamps gate first - 2, which would be a negative index on a shorter first lap.
    ASSERT_GE(firstlap_count, 2);
    int first = firstlap_count, normal = normallap_count;
    std::string fast = home + "rabbithill/fastlap.qldemo", last = home + "rabbithill/lastlap.qldemo";

    // The first crossing of the finish line: no lap measured yet, the recording starts.
    cross(own, first - 2, first - 1, race_tick, 100);
    race_time_trial_swap(0, -1);
    EXPECT_EQ(tt_last_lap_ticks, 0);
    EXPECT_EQ(tt_best_lap_ticks, 0);
    ASSERT_NE(demo_rec_file, nullptr);
    EXPECT_EQ(rider_slots[1], nullptr);  // no fast lap to race against yet
    int32_t lap_start = race_tick;
    for (int i = 0; i < 64; i++)
        race_step();

    // A whole lap of 3000 ticks: it becomes the fastest and the ghost rides it.
    cross(own, first - 1, first - 1, lap_start, 0);
    // Times are counted back from the end. With 5 gates a lap the first is at lap_start + 2600 and
    // the last at lap_start + 3000. Only 64 ticks have really run, so the 3000 must come from the
    // stamped times and not from the clock.
    cross(own, first, first + normal - 1, lap_start + 3000 - 100 * (normal - 1), 100);
    race_time_trial_swap(1, -1);
    EXPECT_EQ(tt_last_lap_ticks, 3000);
    EXPECT_EQ(tt_best_lap_ticks, 3000);
    EXPECT_TRUE(std::filesystem::exists(fast));
    EXPECT_TRUE(std::filesystem::exists(last));
    ASSERT_NE(demo_play_file, nullptr);
    EXPECT_EQ(demo_play_riders, 1);
    ASSERT_NE(rider_slots[1], nullptr);
    EXPECT_EQ(slot_control[1], SLOT_REPLAYED);
    EXPECT_EQ(rider_slots[1]->gates_passed, first - 1);
    // cross left the count at first + normal; the swap has to bring it back to the start of a lap.
    // With first 6 and normal 5 that is from 11 down to 5 or 6.
    EXPECT_GE(own->gates_passed, first - 1);
    EXPECT_LE(own->gates_passed, first);
    for (int i = 0; i < 16; i++)
        race_step();

    // A restart drops the ghost and the recording.
    session_time_trial_restart();
    EXPECT_EQ(rider_slots[1], nullptr);
    EXPECT_EQ(demo_rec_file, nullptr);
    EXPECT_EQ(demo_play_file, nullptr);
    // The count is back where the time trial's start puts it. The test still reads through own, so
    // the restart has to keep the same rider object in slot 0.
    EXPECT_EQ(own->gates_passed, first - 2);
}

} // namespace

namespace {

TEST_F(Session, PlaybackSeeksByWholeFrames)
{
    std::vector<int> grid(RACE_SLOTS, SESSION_KIND_REPLAY);
    grid[0] = SESSION_KIND_ROBOT;
    session_start(grid.data(), 0, 1, 0, 3, 0);
    std::vector<std::array<double, 3>> recorded;
    auto frame_pos = [] {
        const dReal *p = dBodyGetPosition(rider_slots[0]->body[RIDER_BODY_FRAME]);
        return std::array<double, 3>{p[0], p[1], p[2]};
    };
    recorded.push_back(frame_pos());
    for (int t = 0; t < 300; t++) {
        race_step();
        recorded.push_back(frame_pos());
    }
    // A seek returns 0 and does nothing useful unless a playback is running.
    EXPECT_EQ(race_seek_playback(-1.0f, 0), 0);  // recording, not playing

    std::vector<int> replay(RACE_SLOTS, SESSION_KIND_REPLAY);
    session_start(replay.data(), 1, 0, 0, 3, 0);
    ASSERT_EQ(slot_control[0], SLOT_REPLAYED);
    for (int t = 0; t < 200; t++)
        race_step();
    ASSERT_EQ(race_tick, 200);
    // Two steps of the 24-bit position packing, plus a little for float rounding.
    double q = 2 * terrain->extent / 16777215.0 + 1e-4;
    // Back one second: frames 70 and 71 are read and the clock stands at 72.
    ASSERT_EQ(race_seek_playback(-1.0f, 0), 1);
    EXPECT_EQ(race_tick, 72);
    std::array<double, 3> p = frame_pos();
    for (int a = 0; a < 3; a++)
        EXPECT_NEAR(p[a], recorded[71][a], q);
    // Forward by running the race: the poses follow the file tick by tick.
    ASSERT_EQ(race_seek_playback(1.0f, 1), 1);
    EXPECT_EQ(race_tick, 72 + 128);
    // A seek before the start stops at frame 0.
    ASSERT_EQ(race_seek_playback(-100.0f, 0), 1);
    EXPECT_EQ(race_tick, 2);
    p = frame_pos();
    for (int a = 0; a < 3; a++)
        EXPECT_NEAR(p[a], recorded[1][a], q);
}

} // namespace

namespace {

// A replay names its riders' skins; only plain data names are taken, anything else
// gives the default skin, and the replayed rider still rides.
TEST_F(Session, ReplaySkinsOutsideTheDataAreRefused)
{
    // A real picture outside the data folders, named by its path.
    std::string outside = test_temp_dir("session-skin") + "/outside.png";
    // The picture really exists and can be read, so a refusal must come from its name and not from
    // a failed load.
    const uint8_t pixels[4 * 4 * 3] = {};
    ASSERT_EQ(img_write_png_rgb(outside.c_str(), pixels, 4, 4), 1);
    // Each rider has a line with the bike and four skins separated by bars, then a line with the
    // number. The first rider mixes an absolute path, a rooted name and a parent path with a plain
    // name; the second leaves three skins empty.
    std::string header = "QL05 2 0 3 1792\nrabbithill\n"
                         "sz125|" + outside + "|@/abs.png|../evil.png|@rider_head-alt1.png\n7\n"
                         "sz125|@rider_body-alt1.png|||\n8\n";
    std::string body = header + std::string(2 * 39 * 4, '\0');
    ASSERT_TRUE(test_write_file(home + "demos/default.qldemo", body));
    std::vector<int> grid(RACE_SLOTS, SESSION_KIND_REPLAY);
    session_start(grid.data(), 1, 0, 0, 3, 0);
    ASSERT_NE(rider_slots[0], nullptr);
    ASSERT_NE(rider_slots[1], nullptr);
    for (int s = 0; s < 2; s++)
        for (const char *skin : {rider_get_body_skin(rider_slots[s]), rider_get_bike_skin(rider_slots[s]),
                                 rider_get_wheels_skin(rider_slots[s])}) {
            // A getter may return null, which std::string cannot be built from, so null is treated
            // as an empty name.
            std::string name = skin ? skin : "";
            EXPECT_EQ(name.find(".."), std::string::npos) << name;
            EXPECT_EQ(name.find("abs"), std::string::npos) << name;
            EXPECT_EQ(name.find("evil"), std::string::npos) << name;
            EXPECT_EQ(name.find("outside"), std::string::npos) << name;
        }
    // The number follows the refused skins in the header, so reading "7" shows that refusing a
    // name does not throw off the parsing after it.
    EXPECT_STREQ(rider_slots[0]->number, "7");
}

} // namespace
