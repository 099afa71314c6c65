// The game joins the test race server with --connect: it walks the connection states
// from its fixed step, races (its states reach the server) beside a remote rider that
// stands on the next grid spot, its own rider standing on its spot untouched, and
// leaves the server when it is told to end.
#include "tests/support/game_process.h"
#include "tests/support/paths.h"
#include "tests/support/race_server.h"
#include "tests/support/track_hash.h"

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "race/race.h"
#include "race/session.h"
#include "sim/packed_state.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_load.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The oval's terrain scale, and a standing rider's state on grid spot 1 (the frame a
// little above the ground, level, facing along the spot's heading).
struct OvalGrid {
    BikeStateScale scale{};
    uint8_t spot1[39] = {};
};

OvalGrid oval_grid(void)
{
    OvalGrid o;
    int loaded = with_sample_track("oval", "glnet-grid", [&] {
        o.scale = BikeStateScale{terrain->extent, terrain->min_height, 1.0f, 1.0f};
        float x = 0, z = 0, heading = 0;
        session_grid_position(1, &x, &z, &heading);
        BikeStateValues v{};
        v.frame_pos[0] = x;
        v.frame_pos[1] = terrain_height_at(terrain, x, z) + 2.0f;
        v.frame_pos[2] = z;
        v.frame_quat[0] = v.torso_quat[0] = std::cos(heading / 2);
        v.frame_quat[2] = v.torso_quat[2] = std::sin(heading / 2);
        v.torso_offset[1] = 2.5f;
        bikestate_encode(o.spot1, &v, &o.scale);
    });
    if (loaded != 1)
        ADD_FAILURE() << "the sample oval does not load";
    return o;
}

} // namespace

TEST(GameOnline, JoinsTheServerRacesAndLeaves)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    RaceServerConfig c;
    c.track_dir = "oval";
    sample_track_hash("oval", c.track_hash);
    c.client_slot = 2;
    c.grid_position = 0;
    c.remotes = {{5, "tx250(2009)||||\n31\nOra Vance"}};
    OvalGrid oval = oval_grid();
    c.remote_state = [oval](int, int32_t, uint8_t out[39]) { std::memcpy(out, oval.spot1, 39); };
    RaceServer *server = race_server_open(c, 0);
    ASSERT_NE(server, nullptr);
    race_server_start_thread(server, 90);

    GameFolders g = game_folders("glnet");
    std::vector<std::string> env = g.env_with_build_data();
    std::string address = "quellix:127.0.0.1:" + std::to_string(race_server_port(server));
    RunningProcess p = start_process({test_build_dir() + "/quellix", "--nosound", "--connect", address}, env, g.root);
    ASSERT_GT(p.pid, 0);
    EXPECT_TRUE(wait_for_text(g.log, "Contacting server", 60)) << test_read_file(g.log);
    bool racing = false;
    for (int i = 0; i < 600 && !racing; i++) {
        racing = race_server_log(server).racing;
        if (!racing)
            usleep(100000);
    }
    EXPECT_TRUE(racing) << test_read_file(g.log);
    EXPECT_TRUE(wait_for_text(g.log, "3 laps", 10)) << test_read_file(g.log);

    // Two seconds of racing beside the remote rider: the own rider, given no input,
    // stays on its grid spot (its states as the server has them).
    sleep(2);
    RaceServerLog seen = race_server_log(server);
    ASSERT_GE(seen.client_states.size(), 32u);
    BikeStateValues first{}, v{}, before{};
    bikestate_decode(&first, seen.client_states[0].data(), 5, &oval.scale);
    before = first;
    double top_speed = 0, farthest = 0, drop = 0;
    for (size_t i = 1; i < seen.client_states.size(); i++) {
        bikestate_decode(&v, seen.client_states[i].data(), 5, &oval.scale);
        double ticks = seen.client_ticks[i] - seen.client_ticks[i - 1];
        double d = std::hypot(v.frame_pos[0] - before.frame_pos[0], v.frame_pos[2] - before.frame_pos[2]);
        if (ticks > 0)
            top_speed = std::fmax(top_speed, d / (ticks / 128.0));
        farthest = std::fmax(farthest, std::hypot(v.frame_pos[0] - first.frame_pos[0], v.frame_pos[2] - first.frame_pos[2]));
        drop = std::fmax(drop, std::fabs(v.frame_pos[1] - first.frame_pos[1]));
        before = v;
    }
    EXPECT_LT(top_speed, 5.0) << "ft/s over " << seen.client_states.size() << " states";
    EXPECT_LT(farthest, 1.0) << "ft from where it stood";
    EXPECT_LT(drop, 1.0) << "ft up or down";

    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);
    usleep(300000);
    RaceServerLog log = race_server_log(server);
    EXPECT_GE(log.leaves, 1);
    EXPECT_NE(log.client_info.find("tx250"), std::string::npos) << log.client_info;
    race_server_close(server);
}
