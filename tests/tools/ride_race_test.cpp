// The ride tool's race mode on the sample track: a grid of riders, a session with
// its gate drop, a scripted rider in the human slot riding waypoints over the first
// checkpoints, and the running order at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/game_process.h"
#include "tests/support/paths.h"

namespace {

std::vector<std::vector<std::string>> rows(const std::string &out, const std::string &kind)
{
    return test_csv_rows(out, kind);
}

// Off the gate in slot 10, up the start straight, right onto the lap.
const char *script = "0 auto_shift 1\n"
                     "0 dab_stopped 1\n"
                     "15 throttle 0.7\n"
                     "17 throttle 0.35\n"
                     "15 aim 290 300\n15 aim 295 325\n15 aim 310 345\n15 aim 335 358\n15 aim 370 362\n"
                     "15 aim 420 361\n15 aim 466 360\n15 aim 520 360\n15 aim 600 360\n15 aim 652 360\n";

TEST(RideRace, RidersCrossTheFirstCheckpointsInOrder)
{
    std::string dir = test_temp_dir("ride-race");
    ASSERT_TRUE(test_write_file(dir + "/race.txt", script));
    ProcessResult r = run_process({test_build_dir() + "/tools/ride/ride", "--race", "--terrain", "track:rabbithill",
                                   "--riders", "3", "--human-slot", "10", "--ticks", "10000", "--data",
                                   test_data_dir(), dir + "/race.txt"},
                                  {"XDG_DATA_HOME=" + dir}, 300);
    ASSERT_EQ(r.status, 0) << r.err;

    auto race = rows(r.out, "race");
    ASSERT_EQ(race.size(), 1u) << r.out;
    EXPECT_EQ(race[0][1], "rabbithill");
    int drop = std::stoi(race[0][3]);
    EXPECT_GE(drop, 1664);
    EXPECT_LT(drop, 1920);

    // The scripted rider's first gate is the start straight's checkpoint, with a time
    // after the drop (its waypoint steering is too gentle for the first turn at this
    // pace, so it may leave the lap there); every robot takes the start straight's
    // checkpoint, then the lap's first, in order.
    std::map<std::string, std::vector<std::vector<std::string>>> by_slot;
    for (auto &g : rows(r.out, "gate"))
        by_slot[g[2]].push_back(g);
    const auto &mine = by_slot["10"];
    ASSERT_GE(mine.size(), 1u) << r.out;
    EXPECT_EQ(mine[0][3], "0");
    EXPECT_EQ(mine[0][4], "16");
    EXPECT_GT(std::stoi(mine[0][5]), drop);
    for (const char *robot : {"0", "1"}) {
        SCOPED_TRACE(robot);
        const auto &gates = by_slot[robot];
        ASSERT_GE(gates.size(), 2u) << r.out;
        EXPECT_EQ(gates[0][3], "0");
        EXPECT_EQ(gates[0][4], "16");
        EXPECT_EQ(gates[1][3], "1");
        EXPECT_EQ(gates[1][4], "0");
        int t0 = std::stoi(gates[0][5]), t1 = std::stoi(gates[1][5]);
        EXPECT_GT(t0, drop);
        EXPECT_GT(t1, t0);
    }

    // The order lists the whole grid, by gates passed; the robots race on the
    // track's riding lines too.
    auto order = rows(r.out, "order");
    ASSERT_EQ(order.size(), 3u) << r.out;
    int robot_gates = 0;
    for (size_t i = 0; i < order.size(); i++) {
        if (i > 0) {
            EXPECT_GE(std::stoi(order[i - 1][5]), std::stoi(order[i][5])) << r.out;
        }
        if (order[i][2] != "10")
            robot_gates += std::stoi(order[i][5]);
    }
    EXPECT_GT(robot_gates, 0) << r.out;
    auto results = rows(r.out, "results");
    ASSERT_EQ(results.size(), 1u);
}

// Robots alone over one lap of the oval: the race ends and writes its results.
TEST(RideRace, ARobotRaceEndsWithItsResultsFile)
{
    std::string dir = test_temp_dir("ride-race-oval");
    ProcessResult r = run_process({test_build_dir() + "/tools/ride/ride", "--race", "--terrain", "track:oval",
                                   "--riders", "2", "--human-slot", "-1", "--laps", "1", "--ticks", "12000", "--data",
                                   test_data_dir(), "/dev/null"},
                                  {"XDG_DATA_HOME=" + dir}, 300);
    ASSERT_EQ(r.status, 0) << r.err;
    auto results = rows(r.out, "results");
    ASSERT_EQ(results.size(), 1u) << r.out;
    EXPECT_EQ(results[0][1], "written") << r.out;
    auto order = rows(r.out, "order");
    ASSERT_EQ(order.size(), 2u);
    std::string text = test_read_file(dir + "/Quellix/results.txt");
    EXPECT_EQ(text.rfind("Time=0.00|Laps=1|Track=oval|Date=", 0), 0u) << text;
    // A row per finished rider, the winner first.
    for (const auto &o : order)
        if (o[8] == "1") {
            EXPECT_NE(text.find(" " + o[3] + " | "), std::string::npos) << text;
        }
    EXPECT_LT(text.find(" " + order[0][3] + " | "), text.find(" " + order[1][3] + " | ")) << text;
}

// The sanitizer build runs the same code paths over one lap, to stay fast.
#ifdef QL_SANITIZE_BUILD
const char *const RABBITHILL_LAPS = "1";
#else
const char *const RABBITHILL_LAPS = "3";
#endif

// Four robots over the laps of Rabbit Hill through the tool's race mode: every robot
// passes every gate of every lap, the race writes its results with four finishers,
// and the same race run again prints the same passages and order.
TEST(RideRace, FourRobotsRaceRabbitHillTheSameTwice)
{
    std::string outputs[2];
    for (int run = 0; run < 2; run++) {
        std::string dir = test_temp_dir(run == 0 ? "ride-race-rh-a" : "ride-race-rh-b");
        ProcessResult r = run_process({test_build_dir() + "/tools/ride/ride", "--race", "--terrain",
                                       "track:rabbithill", "--riders", "4", "--human-slot", "-1", "--laps",
                                       RABBITHILL_LAPS, "--level", "1", "--time", "900", "--data", test_data_dir(),
                                       "/dev/null"},
                                      {"XDG_DATA_HOME=" + dir}, 600);
        ASSERT_EQ(r.status, 0) << r.err;
        outputs[run] = r.out;
        auto results = rows(r.out, "results");
        ASSERT_EQ(results.size(), 1u) << r.out;
        EXPECT_EQ(results[0][1], "written") << r.out;
        auto order = rows(r.out, "order");
        ASSERT_EQ(order.size(), 4u) << r.out;
        std::map<std::string, std::vector<int>> gates;
        for (auto &g : rows(r.out, "gate"))
            gates[g[2]].push_back(std::stoi(g[3]));
        for (const auto &o : order) {
            SCOPED_TRACE("slot " + o[2]);
            EXPECT_EQ(o[8], "1");
            EXPECT_EQ(o[6], RABBITHILL_LAPS);
            // Gate after gate, none skipped.
            const std::vector<int> &mine = gates[o[2]];
            ASSERT_EQ((int)mine.size(), std::stoi(o[5]));
            for (size_t k = 0; k < mine.size(); k++)
                EXPECT_EQ(mine[k], (int)k);
        }
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(RideRace, BadAimLinesAreRefused)
{
    std::string dir = test_temp_dir("ride-race-bad");
    ASSERT_TRUE(test_write_file(dir + "/bad.txt", "0 throttle 1\n3 aim 10\n"));
    ProcessResult r = run_process({test_build_dir() + "/tools/ride/ride", "--race", "--ticks", "10", "--data",
                                   test_data_dir(), dir + "/bad.txt"},
                                  {"XDG_DATA_HOME=" + dir}, 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 2: aim needs <seconds> aim <x> <z>"), std::string::npos) << r.err;
}

} // namespace
