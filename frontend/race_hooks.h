// The front end's entries of the session and track-loading hooks.
#pragma once

// The replay named on the command line while the start-up session opens it.
extern const char *main_playback_path;

void race_hooks_install(void);
