// The sample tracks' riding lines proven by robot races: the builder's last step, once
// the data folder holds everything a race needs.
#pragma once
#include <cstddef>

struct DbContext;

// Races robots on a track of data_dir at one level (the lines as the data folder holds
// them, a home folder of its own), until the best chains prove every lap segment or
// the races run out, and writes the level's lines into out_folder. The environment's
// data and home folders are restored afterwards. 1, or 0 with a message in err;
// *proven tells whether the lap was proven, *races how many races it took.
int databuild_prove_track_lines(const char *data_dir, const char *track, int level, const char *out_folder,
                                int *proven, int *races, char *err, size_t err_size);

// Every sample track at every level, each in a process of its own, side by side (a
// race's state is global). 1, or 0 after a message on stderr.
int db_step_prove_lines(DbContext *ctx);
