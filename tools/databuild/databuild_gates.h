// The timing gates and the lighting of a sample track, placed along its racing line.
#pragma once

struct TrackDesign;

// Start gates across the start straight, checkpoints evenly along the lap (the last
// on the start line) with first and normal laps over all of them, and the design's
// sun and ambient light; written with the game's writers into folder (whose terrain
// must already be there). 1, or 0 after a message on stderr.
int databuild_track_objects(const TrackDesign *d, const char *folder);
