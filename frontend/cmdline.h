// The command line: the argument cursor, the option matcher and the parser that
// fills the run's option record. The parser never exits: it reports to main.
#pragma once
#include <cstdio>

struct CmdlineCursor {
    int remaining;       // arguments not yet taken
    char **current;      // the current argument
    int options_ended;   // "--" has been seen
};

// Starts after the program name (no arguments when argc is 0).
void cmdline_cursor_init(CmdlineCursor *cursor, int argc, char **argv);

// 1 when the current argument is the option and was consumed. value NULL means a
// flag; for a value option *value is the value, or NULL when it is missing.
int cmdline_take_option(CmdlineCursor *cursor, const char *name, const char **value);

// Everything the command line sets for the run only. Until the modules that own
// these settings exist, main reads them here; each field names its owner's global.
// --width, --height, --draw-fps, --draw-time and --draw-ping write the plain
// settings of the option records (xres, yres, draw_fps, ...), which the config saves.
struct CmdlineOptions {
    int fugly;                 // plain look
    int nosound;               // open no audio device
    int no_vertex_arrays;      // no_vertex_arrays
    int learn_lines;           // learn_lines (1 unless --nolearn)
    int nommx;                 // clear cpu_has_mmx
    int verbosity;             // verbosity: 1 --debug, 2 --super-debug
    int practice_mode;         // practice_mode
    int warp;                  // 100 steps per offline frame
    int model_texture_skip;    // model_texture_skip
    int ground_texture_skip;   // ground_texture_skip
    int roost_frequency;       // roost_frequency
    float erode_factor;        // erode_factor
    float ground_lod_tolerance; // ground_lod_tolerance
    float max_detail_distance; // validated, no effect
    float lod_scale;           // lod_scale
    float lod_bias;            // lod_bias
    float lock_fps;            // frame rate lock, 0 = off
    float fake_lag;            // fake_lag, seconds
    int fake_loss;             // fake_loss, percent
    const char *record_audio;  // raw mix file, NULL = none
    int record_video;          // P6 frames on standard output
    int rotate_lineup;         // rotate_lineup
    int editor_enabled;        // editor_enabled
    int hidden_pause;          // no "Paused" text
    int hidden_hud;            // neither HUD nor overlay
    int depth;                 // window colour bits
    int draw_render_stats;     // draw_render_stats
    int accurate_skip;         // accurate_skip
    const char *track_dir;     // track_dir, NULL = none
    const char *net_server_address; // "quellix:" removed
    const char *net_password;
    float chase_center[3];     // chase-camera anchor in the frame body
    int glfinish;              // wait for the GPU before each swap
    int print_orientation;     // print_orientation
    const char *file_arg;      // the replay to play, NULL = none
};

// The settings' values before the config and the command line.
void cmdline_defaults(CmdlineOptions *opts);

// The render settings derived from the option records, before parsing.
struct RenderDetailValues {
    double ground_geometric_detail;  // "Ground Geometric Detail"
    double ground_texture_levels;    // "Ground Texture Levels"
    int ground_texture_resolution;   // "Ground Texture Resolution" index
    double model_geometric_detail;   // "Model Geometric Detail"
    double model_texture_detail;     // "Model Texture Detail"
    double roost_density;            // "Roost Density"
};
struct RenderDetailSettings {
    float ground_lod_tolerance;
    int ground_texture_skip;
    int ground_texture_size;
    float lod_scale;
    float lod_bias;
    int model_texture_skip;
    int roost_frequency;
};
void render_detail_derive(const RenderDetailValues *in, RenderDetailSettings *out);

enum {
    CMDLINE_OK = 0,
    CMDLINE_ERROR = 1,      // the message is written; exit status 1
    CMDLINE_OPEN_HOME = 2,  // open the home folder and exit with status 0
};

// Parses argv over opts (which holds the current values) and the plain settings;
// messages go to err.
int cmdline_parse(CmdlineOptions *opts, int argc, char **argv, FILE *err);
