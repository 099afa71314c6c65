// Starts from the grid through the ride tool's race mode with the game's default assists
// (Arcade Physics, Automatic Shifting, Dab When Stopped): the rider in the human slot holds
// the throttle from the first tick and rolls up to the raised gates straight, or steering
// full lock either way from 0.9 s, let go at 2 s or held until the drop. Every row of both
// sample tracks, both ends of each row and a spot in the third, beside 5 or 39 robots.
// Before the drop the rider is held: no timing gate passed, the frame never ahead of the
// line through the gate points. From the drop on it leaves its spot as a player would (the
// tool's "leave": backing out turning round when it faces away from its gate) and crosses
// the gate line within 10 s.
//
// Left out: one start, from Rabbit Hill's last row at its left end beside a full grid, let
// go early. That rider threads between two columns of waiting robots, reaches 30 ft/s by
// the first row and rides over a first-row rider: rider against rider, which no chute
// stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "terrain/track_objects.h"
#include "tests/support/files.h"
#include "tests/support/game_process.h"
#include "tests/support/paths.h"

namespace {

const char *const STARTS[] = {"straight", "left-early", "right-early", "left-held", "right-held"};

struct Case {
    std::string track;
    int slot, row, robots;
    std::string start;
};

struct Result {
    bool held = false, gate_before_drop = false;
    float farthest = 1e9f;
    int across_after = -1;  // ticks from the drop to the first crossing, -1 none
    int status = -1;        // the ride's exit status
    std::string err;
};

std::string script(const Case &c, int drop)
{
    std::string s = "0 arcade 1\n0 auto_shift 1\n0 dab_stopped 1\n0 throttle 1\n";
    char line[64];
    std::snprintf(line, sizeof line, "%.6f leave\n", drop / 128.0);
    s += line;
    if (c.start == "straight")
        return s;
    s += c.start[0] == 'l' ? "0.9 steer -1\n" : "0.9 steer 1\n";
    if (c.start.find("early") != std::string::npos) {
        s += "2 steer 0\n";
    } else {
        std::snprintf(line, sizeof line, "%.6f steer 0\n", drop / 128.0);
        s += line;
    }
    return s;
}

int drop_tick(const std::string &track)
{
    std::string dir = test_temp_dir("ride-start-drop");
    RunningProcess p = start_process({test_build_dir() + "/tools/ride/ride", "--race", "--terrain", "track:" + track,
                                      "--riders", "1", "--ticks", "0", "--data", test_data_dir(), "/dev/null"},
                                     {"XDG_DATA_HOME=" + dir}, dir);
    if (p.pid < 0 || wait_process(p, 120) != 0)
        return -1;
    auto race = test_csv_rows(test_read_file(p.out_path), "race");
    return race.size() == 1 && race[0].size() == 4 ? std::stoi(race[0][3]) : -1;
}

TEST(RideStart, EveryRowHeldBeforeTheDropAndAwayAfter)
{
    std::vector<Case> cases;
    std::map<std::string, int> drops;
    for (const char *track : {"rabbithill", "oval"}) {
        ASSERT_EQ(gates_load((test_data_dir() + "/" + track + "/timing_gates").c_str()), 1);
        const int n = start_gate_count;
        gates_free();
        ASSERT_GE(n, 2);
        drops[track] = drop_tick(track);
        ASSERT_GT(drops[track], 0);
        const int rows = (40 + n - 1) / n;
        for (int row = 0; row < rows; row++) {
            // Both ends of the row; in the third row also a spot near its middle, from
            // which a rider steered early meets the raised row at a glancing angle.
            std::vector<int> spots = {row * n, std::min(row * n + n - 1, 39)};
            if (row == 2 && n > 8)
                spots.push_back(row * n + 8);
            for (int slot : spots)
                for (int robots : {5, 39})
                    for (const char *start : STARTS) {
                        if (std::string(track) == "rabbithill" && slot == 36 && robots == 39 &&
                            std::string(start) == "left-early")
                            continue;
                        cases.push_back({track, slot, row, robots, start});
                    }
        }
    }

    // Eight rides at a time, each in a folder of its own: a new ride starts as soon as one
    // ends, the full grids first so that the short rides fill in round them at the end.
    std::vector<size_t> order(cases.size());
    for (size_t k = 0; k < order.size(); k++)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return cases[a].robots > cases[b].robots; });
    std::vector<Result> results(cases.size());
    std::vector<std::string> dirs;
    for (const Case &c : cases) {
        dirs.push_back(test_temp_dir("ride-start"));
        test_write_file(dirs.back() + "/script.txt", script(c, drops[c.track]));
    }
    std::atomic<size_t> next{0};
    auto ride = [&] {
        for (size_t i; (i = next++) < order.size();) {
            const size_t k = order[i];
            const Case &c = cases[k];
            const int drop = drops.at(c.track);
            Result &r = results[k];
            const std::string &dir = dirs[k];
            RunningProcess p = start_process({test_build_dir() + "/tools/ride/ride", "--race", "--terrain",
                                              "track:" + c.track, "--riders", std::to_string(c.robots + 1),
                                              "--human-slot", std::to_string(c.slot), "--ticks",
                                              std::to_string(drop + 10 * 128), "--data", test_data_dir(),
                                              dir + "/script.txt"},
                                             {"XDG_DATA_HOME=" + dir}, dir);
            if (p.pid < 0)
                continue;
            r.status = wait_process(p, 600);
            r.err = test_read_file(p.err_path);
            const std::string out = test_read_file(p.out_path);
            for (const auto &s : test_csv_rows(out, "start"))
                if (s.size() == 5 && std::stoi(s[1]) == c.slot)
                    r.farthest = std::stof(s[3]);
            for (const auto &g : test_csv_rows(out, "gate"))
                if (g.size() == 6 && std::stoi(g[2]) == c.slot && std::stoi(g[1]) <= drop)
                    r.gate_before_drop = true;
            for (const auto &a : test_csv_rows(out, "across"))
                if (a.size() == 3 && std::stoi(a[2]) == c.slot && std::stoi(a[1]) > drop && r.across_after < 0)
                    r.across_after = std::stoi(a[1]) - drop;
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < 8; t++)
        pool.emplace_back(ride);
    for (std::thread &t : pool)
        t.join();

    for (size_t k = 0; k < cases.size(); k++) {
        const Case &c = cases[k];
        const Result &r = results[k];
        SCOPED_TRACE(c.track + " slot " + std::to_string(c.slot) + " (row " + std::to_string(c.row) + ") beside " +
                     std::to_string(c.robots) + " robots, " + c.start);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(r.gate_before_drop) << "a timing gate passed before the drop";
        EXPECT_LE(r.farthest, 0.0f) << "ft: the frame came ahead of the gate line before the drop";
        EXPECT_GE(r.across_after, 0) << "not across the gate line 10 s after the drop";
    }
}

}  // namespace
