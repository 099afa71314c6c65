// Frame pacing and the fixed steps of one frame, over an injected clock and
// event source (the platform layer in the game, a script in tests).
#pragma once
#include "terrain/race_clock.h"

// The longest frame step; longer frames are cut (16 steps offline).
constexpr double FRAME_DT_CAP = 0.125;

struct LoopIO {
    void *ctx;
    double (*now)(void *ctx);
    void (*sleep)(void *ctx, double seconds);
    // The oldest queued event when it is stamped at or before time; 1 or 0.
    int (*next_event_until)(void *ctx, double time, int *code, int *pressed);
    // The oldest queued event whatever its stamp; 1 or 0.
    int (*next_event_untimed)(void *ctx, int *code, int *pressed);
};

struct FramePacer {
    double frame_clock;  // paced time
    double sim_clock;    // simulated time
    double last_time;    // wall clock at the end of the previous pacing
    int frame_histogram[8];
    double frame_dt_min;
    double frame_dt_max;
};

struct PaceSettings {
    float lock_fps;       // 0 = off
    int warp;
    int online;           // net_socket != -1
    int net_server_tick;
    int race_tick;
    int race_start_tick;
};

// Zeroed clocks; last_time = start (the present time when the loop begins).
void frame_pacer_init(FramePacer *pacer, double start);

// Measures and paces one frame; returns dt and stores the measured time in *now.
// Advances frame_clock by dt.
double frame_pace(FramePacer *pacer, const PaceSettings *settings, const LoopIO *io, double *now);

// The online stretch of a frame step from the lag behind the server.
double frame_online_scale(double dt, int net_server_tick, int race_tick, int race_start_tick);

// Runs the fixed steps that catch sim_clock up with frame_clock, calling
// step(ctx, time, last) with each step's wall-clock time; returns the count.
int frame_run_steps(FramePacer *pacer, double now, void (*step)(void *ctx, double time, int last), void *ctx);

// The next event of a step: stamped no later than the step's time, or in the
// last step of a frame (time not earlier than now) any queued event.
int frame_step_event(const LoopIO *io, double step_time, double now, int *code, int *pressed);
