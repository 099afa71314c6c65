// The game binary as a subprocess: missing data, command-line errors, no tracks,
// track discovery in the log, and the log's first lines. None needs a display.
#include "tests/support/game_process.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string game() { return test_build_dir() + "/quellix"; }

// A temporary home, data folder and log for one run.
struct GameDirs {
    std::string root, home, data, log;
    explicit GameDirs(const char *tag)
    {
        root = test_temp_dir(tag);
        home = root + "/home";
        data = root + "/data";
        log = root + "/log.txt";
        fs::create_directories(home);
        fs::create_directories(data);
    }
    void copy_game_data() const
    {
        fs::copy_file(test_data_dir() + "/zzzz.saf", data + "/zzzz.saf");
    }
    void add_track(const std::string &folder, const char *desc) const
    {
        test_write_file(data + "/" + folder + "/terrain.hf", "6 1 0 1 :\n");
        if (desc)
            test_write_file(data + "/" + folder + "/desc", desc);
    }
    std::vector<std::string> env(bool with_log = true) const
    {
        // No display: X11 only, so the window cannot open (and no other video driver is probed).
        std::vector<std::string> e = {"XDG_DATA_HOME=" + home, "QL_HOME=" + data, "DISPLAY", "WAYLAND_DISPLAY",
                                      "SDL_VIDEODRIVER=x11"};
        e.push_back(with_log ? "KOBL_LOGFILE=" + log : "KOBL_LOGFILE");
        return e;
    }
};

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The text of a log line after its "[h:mm:ss.hh] " stamp.
std::string unstamped(const std::string &line)
{
    size_t close = line.find("] ");
    if (line.empty() || line[0] != '[' || close == std::string::npos)
        return "(no stamp) " + line;
    return line.substr(close + 2);
}

} // namespace

TEST(Game, MissingGameDataEndsWithStatusZero)
{
    GameDirs d("nodata");
    ProcessResult r = run_process({game()}, d.env(false), 60);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Can't find game data"), std::string::npos) << r.err;
    // The log is named by the start-up check: lastlog.txt in the home folder.
    std::string log_path = d.home + "/Quellix/lastlog.txt";
    ASSERT_TRUE(fs::exists(log_path));
    std::vector<std::string> lines = lines_of(test_read_file(log_path));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(unstamped(lines[0]), "Logfile \"" + log_path + "\" opened");
    EXPECT_EQ(unstamped(lines[1]), "KOBL 0.31");
}

TEST(Game, LogFileFromTheEnvironmentWins)
{
    GameDirs d("logenv");
    ProcessResult r = run_process({game()}, d.env(true), 60);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = lines_of(test_read_file(d.log));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(unstamped(lines[0]), "Logfile \"" + d.log + "\" opened");
    EXPECT_EQ(unstamped(lines[1]), "KOBL 0.31");
    EXPECT_FALSE(fs::exists(d.home + "/Quellix/lastlog.txt"));
}

TEST(Game, CommandLineErrorsEndWithStatusOne)
{
    GameDirs d("badopt");
    d.copy_game_data();
    d.add_track("alpha", "alpha\n");
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {{"--bogus"}, "bad option '--bogus'\n"},
        {{"--nosound=1"}, "bad option '--nosound=1'\n"},
        {{"--texture-detail", "fine"}, "Bad arg for --texture-detail\n"},
        {{"--lock-fps"}, "Bad arg for --lock-fps\n"},
        {{"a.qldemo", "b.qldemo"}, "Too many files!\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {game()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProcessResult r = run_process(argv, d.env(), 60);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, c.message);
    }
}

TEST(Game, NoTracksEndsBeforeAnyWindow)
{
    GameDirs d("notracks");
    d.copy_game_data();
    test_write_file(d.data + "/terrain.hf", "6 1 0 1 :\n"); // not in a folder: no track
    ProcessResult r = run_process({game(), "--debug"}, d.env(), 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "No tracks found\n");
    std::string log = test_read_file(d.log);
    EXPECT_NE(log.find("KOBL 0.31"), std::string::npos);
    EXPECT_EQ(log.find("window"), std::string::npos) << log;
    EXPECT_EQ(log.find("GL_"), std::string::npos) << log;
}

// With no display at all SDL would fall back to its offscreen driver and the game
// would run unseen until killed: it says so and ends instead.
TEST(Game, NoDisplayEndsWithStatusOneAndSaysSo)
{
    GameDirs d("nodisplay");
    d.copy_game_data();
    d.add_track("alpha", "alpha\n");
    std::vector<std::string> env = {"XDG_DATA_HOME=" + d.home, "QL_HOME=" + d.data, "KOBL_LOGFILE=" + d.log,
                                    "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    ProcessResult r = run_process({game(), "--nosound"}, env, 30);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("No display found"), std::string::npos) << r.err;
    std::string log = test_read_file(d.log);
    EXPECT_NE(log.find("No display found"), std::string::npos) << log;
    EXPECT_EQ(log.find("GL_VERSION"), std::string::npos) << log;
}

TEST(Game, DebugLogsTracksSortedByDisplayName)
{
    GameDirs d("tracks");
    d.copy_game_data();
    d.add_track("zz_alpha", "alpha\r\nthe first track\n");
    d.add_track("beta", "Beta\n");
    d.add_track("blank", "\nnot a name\n");
    d.add_track("Nodesc", nullptr);
    test_write_file(d.data + "/demos/Fast lap.qldemo", "QL05 0 0 0 0\n");
    // No display: the window cannot open, so the run ends with status 1 after discovery.
    ProcessResult r = run_process({game(), "--debug", "--nosound", "--track", "beta"}, d.env(), 60);
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<std::string> tracks;
    std::string choice;
    bool demo = false;
    for (const std::string &line : lines_of(test_read_file(d.log))) {
        std::string text = unstamped(line);
        if (text.find(" -> ") != std::string::npos && text.find("demos/") == std::string::npos)
            tracks.push_back(text);
        if (text == "demos/Fast lap.qldemo -> Fast lap")
            demo = true;
        if (text.rfind("Track choice: ", 0) == 0)
            choice = text;
    }
    EXPECT_EQ(tracks, (std::vector<std::string>{"blank -> ", "zz_alpha -> alpha", "beta -> Beta", "Nodesc -> Nodesc"}));
    EXPECT_TRUE(demo);
    EXPECT_EQ(choice, "Track choice: Beta");
}

// The built series loads at start-up over the tracks it names.
TEST(Game, DebugLogsTheSeriesOverTheDiscoveredTracks)
{
    GameDirs d("series");
    d.copy_game_data();
    d.add_track("rabbithill", "Rabbit Hill\n");
    d.add_track("oval", "Practice Oval\n");
    fs::copy_file(test_data_dir() + "/dirtcup.series", d.data + "/dirtcup.series");
    ProcessResult r = run_process({game(), "--debug", "--nosound"}, d.env(), 60);
    EXPECT_EQ(r.status, 1) << r.err; // no display: the window cannot open
    std::string log = test_read_file(d.log);
    EXPECT_NE(log.find("] series dirtcup.series (Quellix Dirt Cup)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("]   event rabbithill (Rabbit Hill Moto 1)\n"), std::string::npos) << log;
}

TEST(Game, TrackChoiceFollowsTheTrackOption)
{
    GameDirs d("choice");
    d.copy_game_data();
    d.add_track("rabbithill", "Rabbit Hill\n");
    d.add_track("oval", "Practice Oval\n");
    d.add_track("bowl", "Bowl\n");
    struct Case {
        std::vector<std::string> args;
        const char *choice;
    };
    const Case cases[] = {
        {{}, "Track choice: Rabbit Hill"},                      // the default folder
        {{"--track=oval"}, "Track choice: Practice Oval"},
        {{"--track", "nowhere"}, "Track choice: Bowl"},         // no match: the first of the list
        {{"--connect=quellix:host", "--track=oval"}, "Track choice: Rabbit Hill"}, // joining: no track
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {game(), "--debug", "--nosound"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProcessResult r = run_process(argv, d.env(), 60);
        EXPECT_EQ(r.status, 1) << c.choice; // no display: the window cannot open
        std::string log = test_read_file(d.log);
        EXPECT_NE(log.find(c.choice), std::string::npos) << c.choice << "\n" << log;
    }
}

TEST(Game, OpenHomeEndsWithStatusZero)
{
    GameDirs d("openhome");
    d.copy_game_data();
    std::vector<std::string> env = d.env();
    env.push_back("PATH=" + d.root); // no file browser to start
    ProcessResult r = run_process({game(), "--open-home", "--bogus"}, env, 60);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("bad option"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(d.home + "/Quellix"));
}

TEST(Game, WithoutDebugNoTrackLines)
{
    GameDirs d("quiet");
    d.copy_game_data();
    d.add_track("alpha", "alpha\n");
    ProcessResult r = run_process({game(), "--nosound"}, d.env(), 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test_read_file(d.log).find("alpha -> alpha"), std::string::npos);
}

// Started as the build leaves it, with no QL_HOME: the program's folder holds the
// game data and the sample tracks, so the data check passes and both tracks are found.
TEST(Game, TheBuiltGameFindsItsDataWithoutQlHome)
{
    GameDirs d("builtdata");
    std::vector<std::string> env = {"XDG_DATA_HOME=" + d.home, "QL_HOME", "KOBL_LOGFILE=" + d.log, "DISPLAY",
                                    "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11"};
    ProcessResult r = run_process({game(), "--debug", "--nosound"}, env, 60);
    EXPECT_EQ(r.status, 1) << r.err; // no display: the window cannot open
    EXPECT_EQ(r.err.find("Can't find game data"), std::string::npos) << r.err;
    std::string log = test_read_file(d.log);
    EXPECT_NE(log.find("] rabbithill -> Rabbit Hill\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] oval -> Practice Oval\n"), std::string::npos) << log;
}
