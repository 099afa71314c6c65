/*
 * Holds the shared folder of the current track, NULL at startup.
 */
#include "terrain/track.h"

#include <cstddef>

const char *track_dir = NULL;
