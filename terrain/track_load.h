// Loading and freeing the whole track of track_dir, and the track hash.
#pragma once
#include <cstdint>

struct TerrainField;

extern const char *track_display_name;
extern uint8_t track_hash[20];
extern int map_texture;
// 1 "Software", 2 "Hardware/Copy", 3 "Hardware/Direct"; the front end sets it from its option.
extern int track_render_method;

// What loading needs from higher modules and from the object grid and the thrown
// dirt; each module installs its own entries, and a NULL entry is skipped.
struct TrackHooks {
    const char *(*display_name)(const char *dir);  // the track list's name for a folder, or NULL
    void (*loading_frame)(const char *status);     // draws one loading frame when a frame can begin
    void (*editor_init)(TerrainField *t);          // installed while the editor is enabled
    void (*editor_free)(void);
    void (*clods_attach)(int first_billboard);     // the clod pool takes its sprites
    void (*objgrid_create)(void);                  // the 64 cells, empty
    void (*objgrid_insert)(int statue);
    void (*objgrid_free)(void);
};
extern TrackHooks track_hooks;

// 1 when the track loaded; on 0 track_dir and track_display_name are NULL.
int track_load(void);
// Safe with nothing loaded; leaves track_dir.
void track_free(void);
