// The game's audio device under the virtual X server: the system mixer by default,
// the readback driver with --record-audio, both closed on the shutdown road.
#include "tests/support/game_process.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct GameRun {
    std::string log;
    int status;
};

// Starts the game with args, lets it draw, ends it with SIGTERM.
GameRun run_game(const std::string &tag, const std::vector<std::string> &args, const std::string &options)
{
    GameFolders g = game_folders(tag.c_str());
    const std::string &log = g.log;
    std::vector<std::string> argv = {test_build_dir() + "/quellix"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = g.env();
    env.push_back("KOBL_OPTIONS=" + options);
    RunningProcess p = start_process(argv, env, g.root);
    GameRun r{"", -1};
    if (p.pid <= 0)
        return r;
    wait_for_text(log, "GL_VERSION: ", 60);
    usleep(500000);
    kill(p.pid, SIGTERM);
    r.status = wait_process(p, 60);
    r.log = test_read_file(log);
    return r;
}

size_t at(const std::string &text, const char *line)
{
    return text.find(line);
}

} // namespace

TEST(GameAudio, OpensAndClosesEachDriver)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (run under xvfb-run)";
    // The mixing thread (the system mixer switched off), closed before the window.
    GameRun thread = run_game("audio-thread", {}, "[dsnd:off]");
    EXPECT_EQ(thread.status, 0) << thread.log;
    EXPECT_NE(at(thread.log, "Audio opened!\n"), std::string::npos) << thread.log;
    EXPECT_NE(at(thread.log, "Audio thread begin\n"), std::string::npos);
    size_t closing = at(thread.log, "Closing audio\n");
    ASSERT_NE(closing, std::string::npos) << thread.log;
    EXPECT_LT(at(thread.log, "Finished deallocating bikes"), closing);
    EXPECT_LT(closing, at(thread.log, "Shutdown complete"));

    // Recording: the readback driver, and the file made.
    std::string file = test_temp_dir("audio-file") + "/mix.raw";
    GameRun rec = run_game("audio-record", {"--record-audio", file}, "");
    EXPECT_EQ(rec.status, 0) << rec.log;
    EXPECT_NE(at(rec.log, "Opening readback audio...\n"), std::string::npos) << rec.log;
    EXPECT_EQ(at(rec.log, "Opening waveOut audio"), std::string::npos);
    EXPECT_TRUE(fs::exists(file));
    // No race runs in the title view, so nothing is mixed into the file yet.
    EXPECT_EQ(fs::file_size(file), 0u);

    // The default: the system mixer (it logs nothing), and no mixing thread.
    GameRun normal = run_game("audio-default", {}, "");
    EXPECT_EQ(normal.status, 0) << normal.log;
    EXPECT_EQ(at(normal.log, "Opening waveOut audio"), std::string::npos) << normal.log;
    EXPECT_NE(at(normal.log, "Shutdown complete"), std::string::npos);
}
