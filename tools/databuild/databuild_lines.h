// The riding lines of a sample track, for every level, recorded through the game's
// own race progress and saved with its lines writer.
#pragma once

struct TrackDesign;

// Needs the folder's terrain and timing gates. 1, or 0 after a message on stderr.
int databuild_track_lines(const TrackDesign *d, const char *folder);
