// Runs a program as a subprocess with its own environment and collects its
// status and output; or starts it and lets the test signal it.
#pragma once
#include "tests/support/files.h"
#include <string>
#include <sys/types.h>
#include <vector>

struct ProcessResult {
    int status;         // exit status, or 128 + signal, or -1 when it could not run or timed out
    std::string out;    // standard output
    std::string err;    // standard error
};

// env: "NAME=value" entries replacing the test's environment; "NAME" alone removes it.
ProcessResult run_process(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                          double timeout_seconds);

struct RunningProcess {
    pid_t pid;
    std::string out_path, err_path;
};
// Starts the program with output into files in dir; pid -1 on failure.
RunningProcess start_process(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                             const std::string &dir);
// Waits up to timeout; the status as above (the process is killed on timeout).
int wait_process(RunningProcess &p, double timeout_seconds);
// Ends a started process when the scope ends, however the test leaves it (a failed
// assertion returns early): SIGTERM, then SIGKILL after 10 s. Nothing when the test
// already waited for it.
struct ProcessEnder {
    RunningProcess *process;
    ~ProcessEnder();
};


// Waits until the file holds the text; false after the timeout.
bool wait_for_text(const std::string &path, const std::string &text, double seconds);

// A temporary home folder, a data folder holding the built game data and one small track
// ("rabbithill"), and a log file, for a run of the game.
struct GameFolders {
    std::string root, home, data, log;
    // XDG_DATA_HOME, QL_HOME and KOBL_LOGFILE for those folders.
    std::vector<std::string> env() const;
    // The same with QL_HOME at the build's whole game data instead.
    std::vector<std::string> env_with_build_data() const;
};
GameFolders game_folders(const char *tag);
