// The game's main routine: start-up, the frame loop and shutdown, and the state
// it owns from start-up to shutdown.
#pragma once
#include <cstdio>

#include "frontend/cmdline.h"
#include "frontend/controls.h"
#include "frontend/frame_clock.h"
#include "frontend/track_list.h"
#include "ui/ui_window.h"

struct KoblWindow;
struct AxisHandle;

// The process exit status: 0 after a normal shutdown, --open-home, missing game
// data or a window that never became drawable; 1 after a command-line error, with
// no track, or when the window cannot be opened.
int main_routine(int argc, char **argv, char **envp);
// The same in its three stages: start-up (1 when the frame loop is to run, else 0
// with the exit status), the frame loop, and the shutdown road (the status).
int main_start(int argc, char **argv, int *status);
int main_shutdown(void);

enum { MAIN_SLOTS = 40, MAIN_BINDING_ROWS = CONTROL_BINDING_ROWS, MAIN_WINDOW_TRIES = 162 };

extern KoblWindow *main_window;
extern CmdlineOptions main_options;
// Set by the quit screen and by SIGINT/SIGTERM; the frame loop ends on it.
extern int quit_requested;

// Replay discovery: parallel arrays (the tracks are in frontend/track_list.h).
extern char **demo_paths;
extern char **demo_names;
extern int demo_count;

// Slot kinds handed to session start: 0 next replayed rider, 1 local human,
// 2 robot, 3 and 4 robots of a class, 5 remote.
extern int race_grid[MAIN_SLOTS];

// main's copy of the control bindings (the last row all zero).
extern ControlBinding main_bindings[MAIN_BINDING_ROWS];
extern AxisHandle *cursor_axis_x, *cursor_axis_y;


// --record-audio: 8-bit unsigned stereo at 88320 Hz, one step of sample frames per fixed step.
constexpr int RECORD_AUDIO_RATE = 88320;
constexpr int samples_per_step = (int)(SIM_STEP * RECORD_AUDIO_RATE);
static_assert(samples_per_step == 690, "one step of sample frames is 690 (1380 bytes)");
extern FILE *record_audio_file;

// The permanent HUD textures and the title texture.
extern int tex_tach, tex_shifter, tex_pitboard, tex_title;

// The frame loop; returns when quit_requested is set or a buffer swap fails.
void main_frame_loop(void);
// The loop one pass at a time: begin, then passes (draw, mix, pace, the fixed
// steps, then the warp restart, terrain refresh and message expiry) until one
// gives 0, then end.
void main_loop_begin(void);
int main_loop_pass(void);
void main_loop_end(void);
// Whether the loop is paused (the Pause key).
int main_loop_paused(void);
