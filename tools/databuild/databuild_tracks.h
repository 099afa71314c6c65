// The sample tracks' ground as loose track folders under the data folder.
#pragma once

// Writes "rabbithill" and "oval" into data_dir; 1, or 0 after a message on stderr.
int databuild_tracks(const char *data_dir);

struct DbContext;
// The builder's step: the tracks into the output folder.
int db_step_tracks(DbContext *ctx);
