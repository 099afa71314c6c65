// Restarts the game's log into a file of the test's own.
#pragma once
#include <string>

// Forgets KOBL_LOGFILE and the log's first call, then names path as the log file.
void test_log_restart(const std::string &path);
