// SIGINT and SIGTERM end the game through its normal shutdown.
#pragma once

// Installs the handlers. Each signal sets the layer's flag and, when given,
// *quit_flag = 1 (the frame loop's quit flag). A second signal ends the process.
void kobl_signals_install(int *quit_flag);
// The signal that arrived (SIGINT or SIGTERM), or 0.
int kobl_quit_signal(void);
