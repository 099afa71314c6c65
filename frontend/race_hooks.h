// The front end's entries of the session and track-loading hooks.
#pragma once

void race_hooks_install(void);
