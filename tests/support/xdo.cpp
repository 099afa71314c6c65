/*
 * Runs xdotool as a child process and repeats a window search until it prints an id.
 */
#include "tests/support/xdo.h"

#include <unistd.h>

#include "tests/support/game_process.h"

namespace {
ProcessResult xdo(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, {}, 30);
}
} // namespace

std::string xdo_out(const std::vector<std::string> &args) { return xdo(args).out; }
int xdo_run(const std::vector<std::string> &args) { return xdo(args).status; }

namespace {
std::string first_window(const std::vector<std::string> &search)
{
    // 100 tries with 0.1 s pauses make about 10 s, plus the time the searches take.
    for (int i = 0; i < 100; i++) {
        std::string ids = xdo_out(search);
        if (!ids.empty())
            return ids.substr(0, ids.find('\n'));
        usleep(100000);
    }
    return "";
}
} // namespace

std::string xdo_window_id(void) { return first_window({"search", "--name", "^Quellix$"}); }

std::string xdo_window_of(pid_t pid)
{
    // Without --all xdotool would accept a window that matches either the pid or the name.
    return first_window({"search", "--all", "--pid", std::to_string(pid), "--name", "^Quellix$"});
}
