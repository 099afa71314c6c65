// What the network client needs from the front end: the player's rider description,
// the "Record Demo" and "Arcade Physics" choices, whether a screen that edits the
// description is open, and the discovered track folders; and the command line's
// server settings.
#pragma once

struct CmdlineOptions;

void net_hooks_install(void);
// Server address, password and the simulated lag and loss from the command line.
void net_apply_options(const CmdlineOptions *opts);
