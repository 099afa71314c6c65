// Robots race on the sample tracks through session start and the race step, on the
// riding lines the data builder made: every robot passes every gate of every lap,
// the results list every finisher, nobody needs the stuck aid for long, and a race
// run twice gives the same results. A recorded race watched back from its replay
// leaves the race's results file alone; raced against, the replay writes it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "race/ai.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/race_internal.h"
#include "race/replay.h"
#include "race/session.h"
#include "sim/bike.h"
#include "sim/engsnd.h"
#include "sim/rider.h"
#include "sim/rider_contacts.h"
#include "sim/rider_crash.h"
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

struct RaceOutcome {
    std::vector<std::vector<int>> gate_times;  // per robot
    std::vector<int> stuck_aid_ticks;
    std::vector<int> finished;
    std::string results;  // without the date
    int ticks = 0;
};

class RobotRace : public ::testing::Test {
protected:
    SessionWorld sw;
    std::string home;

    void SetUp() override
    {
        std::string data = test_data_dir();
        if (!std::filesystem::exists(data + "/rabbithill/lines_expert"))
            GTEST_SKIP() << "no sample tracks in " << data;
        home = test_temp_dir("robotrace");
        sw.open_for_robots(data, home);
        home += "/Quellix/";
    }
    void TearDown() override
    {
        if (sw.world)
            sw.close();
    }

    RaceOutcome race(const char *track, int robots, int laps, int level)
    {
        sw.start_robots(track, robots, laps, level);
        RaceOutcome out;
        out.stuck_aid_ticks.assign(robots, 0);
        const int limit = race_start_tick + (laps + 1) * 128 * 120;
        while (!results_final && race_tick < limit) {
            race_step();
            for (int i = 0; i < robots; i++) {
                const Rider *r = rider_slots[i];
                if (r && r->robot_mode > 0 && race_tick - r->robot_reach_tick > 19 * 128)
                    out.stuck_aid_ticks[i]++;
            }
        }
        out.ticks = race_tick;
        for (int i = 0; i < robots; i++) {
            const Rider *r = rider_slots[i];
            std::vector<int> t;
            for (int g = 0; r && g < r->gate_times.count; g++)
                t.push_back(((const int32_t *)r->gate_times.items)[g]);
            out.gate_times.push_back(t);
            out.finished.push_back(r ? r->finished : 0);
        }
        std::string text = test_read_file(home + "results.txt");
        size_t cut = text.find("|Date=");
        size_t eol = text.find("\r\n");
        if (cut != std::string::npos && eol != std::string::npos)
            text.erase(cut, eol - cut);
        out.results = text;
        return out;
    }
};

// Missed gates of a robot over the laps raced.
int missed(const RaceOutcome &o, size_t i, int gates)
{
    int n = 0;
    for (int g = 0; g < gates; g++)
        n += g >= (int)o.gate_times[i].size() || o.gate_times[i][g] <= 0;
    return n;
}

int finisher_rows(const std::string &results)
{
    // The rows between the header and the first blank line.
    int rows = 0;
    size_t at = results.find("Best Time\r\n");
    if (at == std::string::npos)
        return 0;
    for (at = results.find("\r\n", at) + 2; at < results.size() && results.compare(at, 2, "\r\n") != 0;
         at = results.find("\r\n", at) + 2)
        rows++;
    return rows;
}

// Every robot finished, passed each of the gates and never spent more than 19 s in the
// stuck aid; the results list them all.
void expect_clean_race(const RaceOutcome &o, size_t robots, int gates)
{
    ASSERT_EQ(o.gate_times.size(), robots);
    for (size_t i = 0; i < o.gate_times.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(o.finished[i], 1);
        EXPECT_EQ(missed(o, i, gates), 0);
        EXPECT_LE(o.stuck_aid_ticks[i], 19 * 128);
    }
    EXPECT_EQ(finisher_rows(o.results), (int)robots) << o.results;
}

// The riders freed and the race state reset, as before the first race.
void reset_race(void)
{
    for (int i = 0; i < RACE_SLOTS; i++)
        race_free_slot(i);
    race_state_reset();
}

TEST_F(RobotRace, FourRobotsRaceThreeLapsOnTheOvalTheSameEveryTime)
{
    RaceOutcome a = race("oval", 4, 3, 1);
    ASSERT_NO_FATAL_FAILURE(expect_clean_race(a, 4, firstlap_count + 2 * normallap_count));
    // Session start seeds the race from the tick the last race reached: start again
    // from the same tick and the race is the same.
    reset_race();
    RaceOutcome b = race("oval", 4, 3, 1);
    EXPECT_EQ(a.results, b.results);
    EXPECT_EQ(a.gate_times, b.gate_times);
    EXPECT_EQ(a.ticks, b.ticks);
}

// The sanitizer build runs the same code paths over one lap, to stay fast.
#ifdef QL_SANITIZE_BUILD
const int RABBITHILL_LAPS = 1;
#else
const int RABBITHILL_LAPS = 3;
#endif

TEST_F(RobotRace, FourRobotsRaceThreeLapsOnRabbitHillAtEveryPace)
{
    for (int level = 0; level < 3; level++) {
        SCOPED_TRACE("level " + std::to_string(level));
        RaceOutcome a = race("rabbithill", 4, RABBITHILL_LAPS, level);
        ASSERT_NO_FATAL_FAILURE(expect_clean_race(a, 4, firstlap_count + (RABBITHILL_LAPS - 1) * normallap_count));
        // The finishers' rows, for a person reading the log.
        std::printf("rabbithill level %d:\n%s\n", level, a.results.substr(0, a.results.find("\r\n\r\n")).c_str());
        reset_race();
    }
}

// A robots' race on the oval, recorded, then watched back from its replay. The
// race writes "@results.txt"; the replay, watched to its end or skipped through,
// shows its own final results but leaves the race's file as it was, byte for byte.
// Raced against, the replay's session is a live race again and writes the file.
class WatchedReplay : public RobotRace {
protected:
    std::string results_path() const { return home + "results.txt"; }

    // Steps until the race is over or the limit; the tick reached.
    static int32_t step_until_final(int32_t limit)
    {
        while (!results_final && race_tick < limit)
            race_step();
        return race_tick;
    }
    // The recorded race: two robots, one lap; its end tick.
    int32_t record_race()
    {
        session_world_track = "oval";
        std::vector<int> grid(RACE_SLOTS, SESSION_KIND_REPLAY);
        grid[0] = grid[1] = SESSION_KIND_ROBOT;
        session_start(grid.data(), 0, 1, 0, 1, 1);
        EXPECT_NE(demo_rec_file, nullptr);
        return step_until_final(race_start_tick + 128 * 120);
    }
    // The Playback Race screen's session over the recording.
    static void watch(const int *grid)
    {
        session_start(grid, 1, 0, 0, 10, 1);
        ASSERT_EQ(demo_play_riders, 2);
    }
};

TEST_F(WatchedReplay, WatchingToTheEndOrSkippingKeepsTheRaceResults)
{
    int32_t end = record_race();
    ASSERT_EQ(results_final, 1) << "the robots finish their lap";
    const std::string raced = test_read_file(results_path());
    ASSERT_EQ(finisher_rows(raced), 2) << raced;

    std::vector<int> only(RACE_SLOTS, SESSION_KIND_REPLAY);
    // Watched tick by tick past the replay's last frame.
    watch(only.data());
    EXPECT_TRUE(race_playback_only());
    while (race_tick < end + 256)
        race_step();
    EXPECT_EQ(results_final, 1) << "the playback's own final results";
    EXPECT_EQ(running_order_count, 2);
    EXPECT_EQ(test_read_file(results_path()), raced);

    // Skipped through: two-second skips over the lap jump past its gates.
    watch(only.data());
    int missed = 0;
    for (int32_t at = race_start_tick + 5 * 128; race_tick < end + 256;) {
        if (race_tick >= at && at < end - 256) {
            ASSERT_EQ(race_seek_playback(2.0f, 0), 1);
            at += 3 * 128;
        }
        race_step();
    }
    for (int s = 0; s < 2; s++)
        for (int32_t g = 0; g < rider_slots[s]->gates_passed; g++)
            missed += rider_gate_time_at(rider_slots[s], g) == -1;
    EXPECT_GT(missed, 0) << "the skips jumped past gates";
    EXPECT_EQ(results_final, 1);
    EXPECT_EQ(test_read_file(results_path()), raced);
}

TEST_F(WatchedReplay, RacingAgainstTheReplayWritesTheResults)
{
    int32_t end = record_race();
    ASSERT_EQ(results_final, 1);
    std::filesystem::remove(results_path());

    // The player at gate 1, the replay's two robots beside it.
    std::vector<int> against(RACE_SLOTS, SESSION_KIND_REPLAY);
    against[0] = SESSION_KIND_HUMAN;
    watch(against.data());
    ASSERT_EQ(slot_control[0], SLOT_HUMAN);
    EXPECT_FALSE(race_playback_only());
    while (race_tick < end + 128)
        race_step();
    EXPECT_EQ(results_final, 0) << "the player has not finished";
    // The player's lap, crossed after the replayed riders'.
    Rider *own = rider_slots[0];
    int32_t gates = timing_lap_end_gate(1) + 1;
    for (int32_t g = 0; g < gates; g++)
        timing_set_gate_time(own, g, end + 128 + g);
    timing_set_gates_passed(own, gates);
    race_update_order();
    ASSERT_EQ(results_final, 1);
    std::string text = test_read_file(results_path());
    EXPECT_EQ(finisher_rows(text), 3) << text;
}

}  // namespace
