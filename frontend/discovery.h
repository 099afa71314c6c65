// Track and replay discovery over the data names of the file index.
#pragma once

struct TrackList {
    char **dirs;    // track folders
    char **names;   // display names, parallel to dirs
    int count;
};

// Reads the first line of a track folder's "desc" into out (at most size - 1
// characters); 0 when the file cannot be opened.
typedef int (*DescReader)(void *ctx, const char *folder, char *out, int size);

// Every name ending in "/terrain.hf" or "/terrain.hf.gz" is a track (each folder
// once); sorted by display name without regard to case. names ends with NULL.
void tracks_discover(const char *const *names, DescReader read_desc, void *ctx, TrackList *out);
void tracks_free(TrackList *list);
// Index of the track whose folder is dir, or -1.
int tracks_find_dir(const TrackList *list, const char *dir);
// Index of the track whose display name is name, or -1.
int tracks_find_name(const TrackList *list, const char *name);

// The display-name order: lower-case bytes, a prefix first.
int tracks_name_compare(const char *a, const char *b);

struct ReplayList {
    char **paths;   // data names "demos/....qldemo"
    char **names;   // base names
    int count;
};
void replays_discover(const char *const *names, ReplayList *out);
void replays_free(ReplayList *list);

// The first line of a text: up to end, CR, LF or NUL; at most size - 1 characters.
void desc_first_line(const char *text, int length, char *out, int size);
