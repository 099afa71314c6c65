// The riding lines of a sample track, ridden: a bike from every place of the grid's first
// two rows, ridden by the ride tool's line follower along the designed racing line at the
// level's pace, its path sampled and offered by the game's own race progress.
#pragma once
#include <cstddef>

struct TrackDesign;
struct RideWorld;

// On a world ride_race_open made for the design's track; the lines stay in the track's
// table (learning is on while the bikes ride). 1, or 0 with a message in err.
int databuild_record_lines(const TrackDesign *d, int level, RideWorld *w, char *err, size_t err_size);
