// A full grid: forty robots over three laps of a sample track through the ride
// tool's race mode, the same race twice side by side. Every robot passes every gate
// of every lap and finishes, none is lapped more than once, no robot's best lap is
// slower than 1.5 times the race's fastest lap, and both runs print the same
// passages and order. QL_GRID_TRACK and QL_GRID_LEVEL pick the track and level;
// tools/grid-check runs every one and the summary line gives each race's figures.
// Every track races cleanly at every level; the normal build's suite runs Rabbit Hill
// at level 1 (tests/CMakeLists.txt), tools/grid-check the rest. Without QL_GRID_TRACK
// the test skips.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "terrain/track_objects.h"
#include "tests/support/files.h"
#include "tests/support/game_process.h"
#include "tests/support/paths.h"

namespace {

const int ROBOTS = 40, LAPS = 3;

std::vector<std::vector<std::string>> rows(const std::string &out, const std::string &kind)
{
    return test_csv_rows(out, kind);
}

std::string env_or(const char *name, const char *fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? v : fallback;
}

struct Robot {
    int laps = 0, finished = 0;
    std::vector<int> gates, times;  // in the order passed
};

TEST(RideGrid, FortyRobotsFinishTheirRaceTheSameTwice)
{
    if (env_or("QL_GRID_TRACK", "").empty())
        GTEST_SKIP() << "the full-grid race runs through tools/grid-check";
    std::string track = env_or("QL_GRID_TRACK", "rabbithill"), level = env_or("QL_GRID_LEVEL", "1");
    ASSERT_EQ(gates_load((test_data_dir() + "/" + track + "/timing_gates").c_str()), 1);
    const int first = firstlap_count, lap = normallap_count;
    gates_free();
    ASSERT_GT(first, 0);
    ASSERT_GT(lap, 0);

    // Both runs at once, each in a folder of its own.
    RunningProcess runs[2];
    std::string dirs[2];
    for (int k = 0; k < 2; k++) {
        dirs[k] = test_temp_dir(k == 0 ? "ride-grid-a" : "ride-grid-b");
        runs[k] = start_process({test_build_dir() + "/tools/ride/ride", "--race", "--terrain", "track:" + track,
                                 "--riders", std::to_string(ROBOTS), "--human-slot", "-1", "--laps",
                                 std::to_string(LAPS), "--level", level, "--time", "1500", "--data",
                                 test_data_dir(), "/dev/null"},
                                {"XDG_DATA_HOME=" + dirs[k]}, dirs[k]);
        ASSERT_GE(runs[k].pid, 0);
    }
    std::string out[2];
    for (int k = 0; k < 2; k++) {
        int status = wait_process(runs[k], 1200);
        out[k] = test_read_file(runs[k].out_path);
        ASSERT_EQ(status, 0) << test_read_file(runs[k].err_path);
    }
    EXPECT_EQ(out[0], out[1]) << "the same race run twice differs";

    auto race = rows(out[0], "race");
    ASSERT_EQ(race.size(), 1u);
    int drop = std::stoi(race[0][3]);
    auto results = rows(out[0], "results");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0][1], "written");

    std::map<int, Robot> robots;
    for (const auto &g : rows(out[0], "gate")) {
        Robot &r = robots[std::stoi(g[2])];
        r.gates.push_back(std::stoi(g[3]));
        r.times.push_back(std::stoi(g[5]));
    }
    auto order = rows(out[0], "order");
    ASSERT_EQ((int)order.size(), ROBOTS);
    for (const auto &o : order) {
        Robot &r = robots[std::stoi(o[2])];
        r.laps = std::stoi(o[6]);
        r.finished = std::stoi(o[8]);
    }

    // Lap n ends at gate first - 1 + (n - 1) * lap; lap 1 starts at the drop and never
    // counts as a best lap.
    auto lap_end = [&](int n) { return first - 1 + (n - 1) * lap; };
    int winner_laps = 0, lapped = 0, lapped_twice = 0, unfinished = 0;
    double fastest = 1e9, slowest_best = 0;
    std::map<int, double> best;
    for (auto &[slot, r] : robots)
        winner_laps = r.laps > winner_laps ? r.laps : winner_laps;
    for (auto &[slot, r] : robots) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        EXPECT_EQ(r.finished, 1);
        EXPECT_GE(r.laps, winner_laps - 1) << "lapped more than once";
        lapped += r.laps == winner_laps - 1;
        lapped_twice += r.laps < winner_laps - 1;
        // Gate after gate, none skipped, each with a time.
        for (size_t k = 0; k < r.gates.size(); k++) {
            EXPECT_EQ(r.gates[k], (int)k);
            EXPECT_GE(r.times[k], 0);
        }
        unfinished += r.finished != 1;
        double b = 1e9;
        for (int n = 2; n <= r.laps && lap_end(n) < (int)r.times.size(); n++)
            b = std::min(b, (r.times[lap_end(n)] - r.times[lap_end(n - 1)]) / 128.0);
        EXPECT_LT(b, 1e9) << "no lap after the first";
        best[slot] = b;
        fastest = std::min(fastest, b);
    }
    for (auto &[slot, b] : best) {
        EXPECT_LE(b, 1.5 * fastest) << "slot " << slot << ": best lap " << b << " s, fastest " << fastest << " s";
        if (b < 1e9)
            slowest_best = std::max(slowest_best, b);
    }
    double winner = order.empty() ? 0 : (std::stoi(order[0][7]) - drop) / 128.0;
    // How long the start takes: the last robot through the first gate, after the drop.
    double start = 0;
    for (auto &[slot, r] : robots)
        start = std::max(start, r.times.empty() ? 1e9 : (r.times[0] - drop) / 128.0);
    std::printf("grid %s level %s: fastest lap %.2f s, slowest best lap %.2f s (%.2f x), winner %.2f s, "
                "lapped once %d, twice or more %d, unfinished %d, last through the first gate %.1f s\n",
                track.c_str(), level.c_str(), fastest, slowest_best, fastest > 0 ? slowest_best / fastest : 0.0,
                winner, lapped, lapped_twice, unfinished, start);
}

} // namespace
