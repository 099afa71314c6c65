/*
 * Spawns programs with their output sent to files and an adjusted environment, waits for them
 * under a time limit, and prepares folders for runs of the game. The one-shot runner chains start,
 * wait and reading the output; a test that needs the program alive calls the steps itself and
 * holds a ProcessEnder. The pid ties them together: it is positive while the child is uncollected
 * and -1 otherwise, so a second wait or a late destructor does nothing.
 */
#include "tests/support/game_process.h"
#include "tests/support/paths.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char **environ;

namespace {

// Each change first removes the entries of its name, then adds itself if it has a "=". The
// comparison includes the "=", so changing HOME leaves HOMEDIR alone.
std::vector<std::string> merged_env(const std::vector<std::string> &changes)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        env.push_back(*e);
    for (const std::string &c : changes) {
        std::string name = c.substr(0, c.find('='));
        for (size_t i = 0; i < env.size();) {
            if (env[i].compare(0, name.size() + 1, name + "=") == 0)
                env.erase(env.begin() + (long)i);
            else
                i++;
        }
        if (c.find('=') != std::string::npos)
            env.push_back(c);
    }
    return env;
}

// The pointers borrow the strings of v, which must stay alive and unchanged while they are in use.
std::vector<char *> c_strings(std::vector<std::string> &v)
{
    std::vector<char *> out;
    for (std::string &s : v)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Unaffected by changes to the system's date, so timeouts keep their length.
double monotonic()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

} // namespace

RunningProcess start_process(const std::vector<std::string> &argv_in, const std::vector<std::string> &env_in,
                             const std::string &dir)
{
    RunningProcess p{-1, dir + "/stdout.txt", dir + "/stderr.txt"};
    std::vector<std::string> args = argv_in;
    std::vector<std::string> env = merged_env(env_in);
    std::vector<char *> argv = c_strings(args);
    std::vector<char *> envp = c_strings(env);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard input is at its end from the start, so the program cannot block waiting for typing.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, p.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, p.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    // posix_spawn does not search PATH, so argv[0] must be a path to the program.
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0)
        p.pid = pid;
    posix_spawn_file_actions_destroy(&fa);
    return p;
}

// Polls every 10 ms without blocking, so the time limit can be checked between tries. A child
// ended by SIGTERM, signal 15, gives 143.
int wait_process(RunningProcess &p, double timeout_seconds)
{
    if (p.pid < 0)
        return -1;
    double end = monotonic() + timeout_seconds;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(p.pid, &st, WNOHANG);
        if (r == p.pid) {
            // Once collected, the number may be given to another process; forgetting it keeps a
            // later kill from hitting that one.
            p.pid = -1;
            if (WIFEXITED(st))
                return WEXITSTATUS(st);
            if (WIFSIGNALED(st))
                return 128 + WTERMSIG(st);
            return -1;
        }
        if (monotonic() > end) {
            kill(p.pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie.
            waitpid(p.pid, &st, 0);
            p.pid = -1;
            return -1;
        }
        usleep(10000);
    }
}

ProcessEnder::~ProcessEnder()
{
    if (!process || process->pid <= 0)
        return;
    kill(process->pid, SIGTERM);
    wait_process(*process, 10);
}

ProcessResult run_process(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                          double timeout_seconds)
{
    char pattern[] = "/tmp/ql-run-XXXXXX";
    ProcessResult res{-1, "", ""};
    if (!mkdtemp(pattern))
        return res;
    std::string dir = pattern;
    RunningProcess p = start_process(argv, env, dir);
    res.status = wait_process(p, timeout_seconds);
    // Read after a timeout too, so the test sees what the program wrote before it was killed.
    res.out = test_read_file(p.out_path);
    res.err = test_read_file(p.err_path);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return res;
}

bool wait_for_text(const std::string &path, const std::string &text, double seconds)
{
    // Twenty tries a second: 1.5 seconds gives 30 tries, and 0 gives none. A file that does not
    // exist yet reads as empty and is tried again.
    for (int i = 0; i < seconds * 20; i++) {
        if (test_read_file(path).find(text) != std::string::npos)
            return true;
        usleep(50000);
    }
    return false;
}

std::vector<std::string> GameFolders::env() const
{
    return {"XDG_DATA_HOME=" + home, "QL_HOME=" + data, "KOBL_LOGFILE=" + log};
}

std::vector<std::string> GameFolders::env_with_build_data() const
{
    return {"XDG_DATA_HOME=" + home, "QL_HOME=" + test_data_dir(), "KOBL_LOGFILE=" + log};
}

GameFolders game_folders(const char *tag)
{
    GameFolders g;
    g.root = test_temp_dir(tag);
    g.home = g.root + "/home";
    g.data = g.root + "/data";
    g.log = g.root + "/log.txt";
    std::filesystem::create_directories(g.home + "/Quellix");
    std::filesystem::create_directories(g.data);
    std::filesystem::copy_file(test_data_dir() + "/zzzz.saf", g.data + "/zzzz.saf");
    test_write_file(g.data + "/rabbithill/desc", "Rabbit Hill\n");
    test_write_file(g.data + "/rabbithill/terrain.hf", "6 1 0 1 :\n");
    return g;
}
