// SIGINT and SIGTERM end the game through its normal shutdown.
#pragma once

// Signals within this many milliseconds of the first count as that one request.
constexpr int KOBL_SIGNAL_REPEAT_MS = 1000;

// Installs the handlers (and forgets any earlier signal). The first signal sets the
// layer's flag and, when given, *quit_flag = 1 (the frame loop's quit flag); repeats
// of it are ignored, and a signal that comes later still ends the process.
void kobl_signals_install(int *quit_flag);
// The signal that arrived (SIGINT or SIGTERM), or 0.
int kobl_quit_signal(void);
