// The sample tracks' riding lines, ridden and proven: the builder's last step, once the
// data folder holds everything a race needs.
#pragma once
#include <cstddef>

struct DbContext;
struct TrackDesign;

// On the design's track in data_dir at one level (with a home folder of its own, the
// level's lines file of data_dir removed first): records the lines by riding them (databuild_record_lines), then races robots on them
// until the best chains prove every lap segment or the races run out, and writes the
// level's lines into out_folder. The environment's data and home folders are restored
// afterwards. 1, or 0 with a message in err; *proven tells whether the lap was proven,
// *races how many robot races it took.
int databuild_prove_track_lines(const char *data_dir, const TrackDesign *d, int level, const char *out_folder,
                                int *proven, int *races, char *err, size_t err_size);

// Every sample track at every level, each in a process of its own, side by side (a
// race's state is global). 1, or 0 after a message on stderr.
int db_step_prove_lines(DbContext *ctx);
