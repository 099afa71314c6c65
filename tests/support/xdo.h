// xdotool for the tests that drive the game's window on the X server: keys, the
// pointer, focus and geometry. Each call waits up to 30 s for xdotool.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

// xdotool with the arguments: its standard output, or its exit status (0 when it worked).
std::string xdo_out(const std::vector<std::string> &args);
int xdo_run(const std::vector<std::string> &args);

// The id of the first window named "Quellix", waiting up to 10 s for it; "" when none came.
std::string xdo_window_id(void);
// The same for the window named "Quellix" of one process (by its _NET_WM_PID), so a test
// never drives another game's window on the same display.
std::string xdo_window_of(pid_t pid);
