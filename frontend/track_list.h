// The tracks found at start-up: every track folder of the file index with its
// display name (the first line of its "desc", else the folder), sorted by display
// name. They are the "Track" choice's values and the names track loading shows.
#pragma once

// Parallel arrays, sorted by display name.
extern char **track_dirs;
extern char **track_names;
extern int track_count;

// Discovers the tracks among the data names (ending with NULL), fills the arrays
// and the "Track" choice's values; returns the count.
int track_list_build(const char *const *names);
void track_list_free(void);
// The index of the folder in the list, or -1.
int track_list_index(const char *dir);
// The display name of a listed folder, or NULL (installed as track loading's hook).
const char *track_list_display_name(const char *dir);
