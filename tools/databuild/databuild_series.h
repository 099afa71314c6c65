// The game's points series, written with the game's own series writer.
#pragma once

// File name of the sample series in the data folder.
extern const char DB_SERIES_FILE[];

// Writes the sample series (motos on "rabbithill" and "oval") into data_dir; 1, or 0
// after a message on stderr.
int databuild_series(const char *data_dir);

struct DbContext;
int db_step_series(DbContext *ctx);
