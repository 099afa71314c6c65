// The front end's entries of the session and track-loading hooks, and every other
// hook start-up installs for racing.
#pragma once

// The object grid's, the riding lines' and the robots' hooks, thrown dirt, rider
// contacts, the rider hooks the drawing and the lines answer, and the session and
// track-loading entries of the front end.
void race_hooks_install(void);
