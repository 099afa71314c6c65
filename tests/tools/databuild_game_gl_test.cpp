// The game itself on each sample track: it starts a race on the built data, loads the
// terrain, scenery, flaggers, lighting, map, bikes, wheels and riders, and says nothing
// about a file it could not load. A screen dump of the running race is written for a
// person to look at.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/game_process.h"
#include "tests/support/paths.h"
#include "tests/support/xwd.h"

namespace {

TEST(GameData, SampleTracksLoadWithoutWarnings)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    for (const char *track : {"rabbithill", "oval"}) {
        SCOPED_TRACE(track);
        GameFolders g = game_folders((std::string("gamedata-") + track).c_str());
        test_write_file(g.home + "/Quellix/config", "video_mode=Windowed\nxres=640\nyres=480\n");
        std::vector<std::string> env = g.env_with_build_data();
        RunningProcess p = start_process({test_build_dir() + "/quellix", "--track", track, "--nosound"}, env, g.root);
        ASSERT_GT(p.pid, 0);
        ASSERT_TRUE(wait_for_text(g.log, "texture memory used", 60)) << test_read_file(g.log);
        sleep(2);
        std::string shot = test_build_dir() + "/test-output/game-" + track + ".png";
        EXPECT_TRUE(xwd_capture_png(shot));
        ASSERT_EQ(kill(p.pid, SIGTERM), 0);
        EXPECT_EQ(wait_process(p, 60), 0) << test_read_file(p.err_path);
        std::string log = test_read_file(g.log);
        for (const char *bad : {"Can't load", "Warning", "missing", "not found", "Can't open", "rror reading"})
            EXPECT_EQ(log.find(bad), std::string::npos) << bad << " in the log:\n" << log;
    }
}

}  // namespace
