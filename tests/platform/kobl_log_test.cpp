// The log: how the first call names the file, the line prefix, the last error.
#include "platform/kobl_log.h"

#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Checks the log by reading back the files it writes: which file is chosen, how lines are
// prefixed, what the last error holds and whether lines from several threads stay whole. The first
// kobl_log call in a process settles the file, so the naming tests run their calls in a forked
// child through in_child and inspect the folder afterwards from the parent. The LogToFile tests
// stay in this process instead and restart the log on a new path each time. The skip_ helpers walk
// a position along a line and together form the checker for the thread test.
bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Resumes one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Digits from at up to the first other character; at least one. Moves at past them.
bool skip_digits(const std::string &text, size_t *at)
{
    size_t start = *at;
    while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9')
        ++*at;
    return *at > start;
}

// On failure the position may already have moved past some digits, so a caller has to give up, as
// the && chain below does. A further digit after the n is left for the next check to refuse.
bool skip_exact_digits(const std::string &text, size_t *at, size_t n)
{
    for (size_t i = 0; i < n; i++, ++*at)
        if (*at >= text.size() || text[*at] < '0' || text[*at] > '9')
            return false;
    return true;
}

// Needs *at to be no greater than text.size(), since compare throws beyond that. The position
// moves only on a match.
bool skip_text(const std::string &text, size_t *at, const std::string &what)
{
    if (text.compare(*at, what.size(), what) != 0)
        return false;
    *at += what.size();
    return true;
}

// A whole line "[h:mm:ss.hh] thread T line N <body>" with T in 0..3.
bool is_whole_thread_line(const std::string &line, const std::string &body)
{
    // Hours take any number of digits, the other fields exactly two. &++at steps over the thread
    // digit, which the at < line.size() test has just shown to exist. The final comparison with
    // the size refuses anything glued on after the body.
    size_t at = 0;
    return skip_text(line, &at, "[") && skip_digits(line, &at) && skip_text(line, &at, ":") &&
           skip_exact_digits(line, &at, 2) && skip_text(line, &at, ":") && skip_exact_digits(line, &at, 2) &&
           skip_text(line, &at, ".") && skip_exact_digits(line, &at, 2) && skip_text(line, &at, "] thread ") &&
           at < line.size() && line[at] >= '0' && line[at] <= '3' && skip_text(line, &++at, " line ") &&
           skip_digits(line, &at) && skip_text(line, &at, " " + body) && at == line.size();
}

// Runs body in a fresh child, whose log state is untouched by earlier tests.
int in_child(const std::function<void()> &body)
{
    // Text still buffered would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        // Leaves without returning into the test runner, and without flushing stdio. What the
        // parent finds in a log file was therefore written out by the log itself.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, so a crash fails the callers' comparison with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One starting situation and the file it has to lead to. old_content needs a non-empty
// expect_file, because the old file is written under that name.
struct NamingCase {
    const char *label;
    const char *env;          // KOBL_LOGFILE, relative to the folder ("" = unset); may begin with > or >>
    bool naming_first;        // the first call is "KOBL_LOGFILE=<folder>/named.txt"
    const char *old_content;  // already in the file the log ends up in
    const char *expect_file;  // the file that holds the log, "" = none at all
    bool keeps_old;
};

// The environment beats the naming message, and with neither there is no file. A name with one '>'
// or none starts the file afresh; '>>' keeps what was there.
const NamingCase naming_cases[] = {
    {"naming message, no environment", "", true, nullptr, "named.txt", false},
    {"plain first message, no environment", "", false, nullptr, "", false},
    {"environment wins over naming", "env.txt", true, nullptr, "env.txt", false},
    {"environment, plain first message", "env.txt", false, nullptr, "env.txt", false},
    {"environment '>' truncates", ">env.txt", true, "old line\n", "env.txt", false},
    {"environment '>>' appends", ">>env.txt", true, "old line\n", "env.txt", true},
    {"unprefixed environment truncates", "env.txt", false, "old line\n", "env.txt", false},
};
} // namespace

TEST(KoblLog, NamingMatrix)
{
    for (const NamingCase &c : naming_cases) {
        SCOPED_TRACE(c.label);
        // The checks for absent files count on a folder without leftovers, so each case asks for
        // its own.
        std::string dir = test_temp_dir("log");
        ASSERT_FALSE(dir.empty());
        std::string env = c.env;
        std::string prefix;
        // Moves the leading '>' signs aside so the folder can go between them and the name:
        // ">>env.txt" becomes ">>" + folder + "/env.txt".
        while (!env.empty() && env[0] == '>') {
            prefix += '>';
            env.erase(0, 1);
        }
        if (c.old_content)
            test_write_file(dir + "/" + c.expect_file, c.old_content);

        // Both the log state and the environment changes end with the child, so no case affects
        // the next.
        int rc = in_child([&] {
            if (env.empty())
                unsetenv("KOBL_LOGFILE");
            else
                setenv("KOBL_LOGFILE", (prefix + dir + "/" + env).c_str(), 1);
            if (c.naming_first)
                kobl_log("KOBL_LOGFILE=%s", (dir + "/named.txt").c_str());
            else
                kobl_log("first %d\n", 1);
            kobl_log("second %s\n", "line");
            // A later naming message is an ordinary line, never a new name.
            kobl_log("KOBL_LOGFILE=%s", (dir + "/late.txt").c_str());
        });
        ASSERT_EQ(rc, 0);
        EXPECT_FALSE(exists(dir + "/late.txt"));

        // With nothing to name a file, neither the plain first line nor the late naming message
        // may create one.
        if (!c.expect_file[0]) {
            EXPECT_FALSE(exists(dir + "/named.txt"));
            EXPECT_FALSE(exists(dir + "/env.txt"));
            continue;
        }
        // The losing candidate must not be created, not even empty.
        std::string other = std::string(c.expect_file) == "env.txt" ? "named.txt" : "env.txt";
        EXPECT_FALSE(exists(dir + "/" + other));
        std::string log = test_read_file(dir + "/" + c.expect_file);
        std::string path = dir + "/" + c.expect_file;
        EXPECT_EQ(count_of(log, "Logfile \"" + path + "\" opened\n"), 1) << log;
        EXPECT_EQ(count_of(log, "] KOBL 0.31\n"), 1) << log;
        EXPECT_EQ(count_of(log, "] second line\n"), 1) << log;
        // A plain first message is logged as well as triggering the opening; it must not be lost.
        EXPECT_EQ(count_of(log, "] first 1\n"), c.naming_first ? 0 : 1) << log;
        // The naming message itself is not logged; only the late one shows.
        EXPECT_EQ(count_of(log, "KOBL_LOGFILE="), 1) << log;
        EXPECT_EQ(count_of(log, "old line\n"), c.keeps_old ? 1 : 0) << log;
        if (c.keeps_old) {
            // rfind with position 0 matches only at the very start, so the old text has to come
            // before the new lines.
            EXPECT_EQ(log.rfind("old line\n", 0), 0u) << log;
        }
    }
}

TEST(KoblLog, NamingMessageTakesAppendPrefix)
{
    std::string dir = test_temp_dir("log");
    test_write_file(dir + "/lastlog.txt", "kept\n");
    ASSERT_EQ(in_child([&] {
                  unsetenv("KOBL_LOGFILE");
                  // Here the append sign comes in the message instead of the environment.
                  kobl_log("KOBL_LOGFILE=>>%s/lastlog.txt", dir.c_str());
                  kobl_log("after\n");
              }),
              0);
    std::string log = test_read_file(dir + "/lastlog.txt");
    EXPECT_EQ(log.rfind("kept\n", 0), 0u) << log;
    EXPECT_NE(log.find("] after\n"), std::string::npos) << log;
}

TEST(KoblLog, EmptyEnvironmentCountsAsUnset)
{
    std::string dir = test_temp_dir("log");
    ASSERT_EQ(in_child([&] {
                  // Set but empty is a different state from unset, and the naming message must
                  // still win.
                  setenv("KOBL_LOGFILE", "", 1);
                  kobl_log("KOBL_LOGFILE=%s/lastlog.txt", dir.c_str());
              }),
              0);
    EXPECT_TRUE(exists(dir + "/lastlog.txt"));
}

TEST(KoblLog, HomePathWithPercentSigns)
{
    // The folder name holds printf conversions. If the log ever used the path as a format string,
    // the name would come out changed or the child would crash on %n.
    std::string dir = test_temp_dir("log") + "/100%s%n%d home";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::string name = dir + "/lastlog.txt";
    ASSERT_EQ(in_child([&] {
                  unsetenv("KOBL_LOGFILE");
                  kobl_log("KOBL_LOGFILE=%s", name.c_str());
                  kobl_log("%s\n", "ready");
              }),
              0);
    std::string log = test_read_file(name);
    EXPECT_NE(log.find("Logfile \"" + name + "\" opened\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] ready\n"), std::string::npos) << log;

    // The same path through the environment.
    std::string env_name = dir + "/env%x.txt";
    ASSERT_EQ(in_child([&] {
                  setenv("KOBL_LOGFILE", env_name.c_str(), 1);
                  // The environment is set, so this message only triggers the opening; the path
                  // with %x must appear unchanged in the log.
                  kobl_log("KOBL_LOGFILE=%s", name.c_str());
              }),
              0);
    EXPECT_NE(test_read_file(env_name).find("Logfile \"" + env_name + "\" opened\n"), std::string::npos);
}

namespace {
// Globals, because fixed_clock has no parameter through which a test could pass the time.
int clock_seconds, clock_microseconds;
int fixed_clock(int *seconds, int *microseconds)
{
    *seconds = clock_seconds;
    *microseconds = clock_microseconds;
    return 1;
}

// Gives each test an open log in this process.
struct LogToFile : ::testing::Test {
    std::string path;
    void SetUp() override
    {
        path = test_temp_dir("log") + "/log.txt";
        test_log_restart(path);
    }
    void TearDown() override
    {
        // The clock hook outlasts a test, so without this later lines would carry the fixed time.
        kobl_log_set_clock(nullptr);
        kobl_log_reset_for_test();
    }
};
} // namespace

TEST_F(LogToFile, PrefixFromClock)
{
    kobl_log_set_clock(fixed_clock);
    // 3725 s is 1 h, 2 min and 5 s, and 500000 microseconds are 50 hundredths. Hundredths are cut,
    // not rounded: 999000 gives .99 and 5000 gives .00.
    struct {
        int seconds, microseconds;
        const char *prefix;
    } cases[] = {
        {3725, 500000, "[1:02:05.50] "},
        {0, 0, "[0:00:00.00] "},
        {59, 999000, "[0:00:59.99] "},
        {3599, 10000, "[0:59:59.01] "},
        {100 * 3600 + 61, 5000, "[100:01:01.00] "},  // hours are not wrapped at a day
    };
    for (const auto &c : cases) {
        clock_seconds = c.seconds;
        clock_microseconds = c.microseconds;
        kobl_log("tick\n");
    }
    std::string log = test_read_file(path);
    for (const auto &c : cases)
        EXPECT_NE(log.find(std::string(c.prefix) + "tick\n"), std::string::npos) << c.prefix << "\n" << log;
}

TEST_F(LogToFile, ErrorIsLoggedAndKept)
{
    // Before any error there is a placeholder text, not null.
    EXPECT_STREQ(kobl_last_error(), "Unknown");
    kobl_error("Can't create window!\n");
    EXPECT_STREQ(kobl_last_error(), "Can't create window!\n");
    kobl_error("100% broken");
    EXPECT_STREQ(kobl_last_error(), "100% broken");
    std::string log = test_read_file(path);
    // The log adds its own line end to the message's, hence two; the kept text has just the one it
    // came with.
    EXPECT_NE(log.find("] Error: Can't create window!\n\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] Error: 100% broken\n"), std::string::npos) << log;
}

TEST_F(LogToFile, LongLineWrittenWhole)
{
    // Any fixed-size cut of the line would break the match, which spans the prefix's end, all 5000
    // characters and the line end.
    std::string text(5000, 'x');
    kobl_log("%s\n", text.c_str());
    EXPECT_NE(test_read_file(path).find("] " + text + "\n"), std::string::npos);
}

TEST_F(LogToFile, ClosedLogIgnoresLines)
{
    kobl_log_close();
    // A line after closing must not reopen the file.
    kobl_log("after close\n");
    EXPECT_EQ(test_read_file(path).find("after close"), std::string::npos);
}

TEST(KoblLog, ThreadLineCheckRefusesBrokenLines)
{
    const std::string body = "xyz";
    // The thread test below is only as good as its checker, so the checker is tried on whole and
    // broken lines first.
    struct {
        const char *line;
        bool whole;
    } cases[] = {
        {"[0:00:01.25] thread 3 line 17 xyz", true},
        {"[123:59:59.99] thread 0 line 0 xyz", true},
        {"[0:00:01.25] thread 4 line 17 xyz", false},      // thread out of range
        {"[0:0:01.25] thread 1 line 17 xyz", false},       // minutes need two digits
        {"[:00:01.25] thread 1 line 17 xyz", false},       // no hours
        {"[0:00:01.25] thread 1 line  xyz", false},        // no line number
        {"[0:00:01.25] thread 1 line 17 xy", false},       // cut short
        {"[0:00:01.25] thread 1 line 17 xyz[0:00", false}, // another line glued on
        {"thread 1 line 17 xyz", false},                   // no prefix
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_whole_thread_line(c.line, body), c.whole) << c.line;
}

TEST_F(LogToFile, LinesFromSeveralThreadsStayWhole)
{
    std::vector<std::thread> threads;
    // t is captured by value, since the loop changes it while the threads are running.
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < 300; i++)
                kobl_log("thread %d line %d %s\n", t, i, "0123456789abcdefghijklmnopqrstuvwxyz");
        });
    for (std::thread &th : threads)
        th.join();
    std::istringstream lines(test_read_file(path));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        // Passes over the lines the log writes when it opens.
        if (line.find("thread ") == std::string::npos)
            continue;
        count++;
        EXPECT_TRUE(is_whole_thread_line(line, "0123456789abcdefghijklmnopqrstuvwxyz")) << line;
    }
    // 4 threads times 300 lines. The count catches lost lines, the check above catches mixed ones.
    EXPECT_EQ(count, 1200);
}
