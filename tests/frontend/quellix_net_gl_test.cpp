// The game joins the test race server with --connect: it walks the connection states
// from its fixed step, races (its states reach the server), and leaves the server when
// it is told to end.
#include "tests/support/game_process.h"
#include "tests/support/paths.h"
#include "tests/support/race_server.h"
#include "tests/support/track_hash.h"

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/tex.h"
#include "terrain/track.h"
#include "terrain/track_load.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

TEST(GameOnline, JoinsTheServerRacesAndLeaves)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    RaceServerConfig c;
    c.track_dir = "oval";
    sample_track_hash("oval", c.track_hash);
    c.client_slot = 2;
    c.grid_position = 0;
    c.remotes = {{5, "tx250(2009)||||\n31\nOra Vance"}};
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

    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);
    usleep(300000);
    RaceServerLog log = race_server_log(server);
    EXPECT_GE(log.leaves, 1);
    EXPECT_NE(log.client_info.find("tx250"), std::string::npos) << log.client_info;
    race_server_close(server);
}
