/*
 * Turns real elapsed time into fixed simulation steps. Once a frame, frame_pace measures the time
 * since the last call, waits or substitutes a fixed step as the settings ask, and adds the result
 * to frame_clock; frame_run_steps then moves sim_clock on in whole steps until it has caught up.
 * The part of a step by which sim_clock overshoots stays in the pacer and is taken off the next
 * frame's work.
 */
#include "frontend/frame_clock.h"

void frame_pacer_init(FramePacer *pacer, double start)
{
    *pacer = FramePacer{};
    pacer->last_time = start;
    // The extremes start crossed, so a first dt between 0 and 1 replaces both.
    pacer->frame_dt_min = 1.0;
    pacer->frame_dt_max = 0.0;
}

namespace {

double clamp01(double v)
{
    if (!(v >= 0.0))
        return 0.0;
    return v > 1.0 ? 1.0 : v;
}

} // namespace

double frame_online_scale(double dt, int net_server_tick, int race_tick, int race_start_tick)
{
    // The lag in seconds beyond one tick: negative slows the frame, down to half speed at -1, and
    // positive speeds it up.
    double x = ((double)net_server_tick - race_tick - 1) * SIM_STEP;
    if (x < 0)
        return dt * (0.5 + 0.5 * clamp01(x + 1));
    if (race_tick < race_start_tick)
        return dt * (1 + 3 * clamp01(x));
    return dt * (1 + 0.125 * clamp01(8 * x));
}

double frame_pace(FramePacer *p, const PaceSettings *s, const LoopIO *io, double *now_out)
{
    double now = io->now(io->ctx);
    double elapsed = now - p->last_time;
    int n = 0;
    // Bucket 0 is under one step, bucket 3 is 4 to 8 steps, bucket 7 is 64 or more.
    while (n < 7 && !(elapsed < SIM_STEP * (double)(1 << n)))
        n++;
    p->frame_histogram[n]++;

    double dt;
    if (!s->online && s->lock_fps > 0) {
        double frame = 1.0 / s->lock_fps;
        if (elapsed < frame)
            io->sleep(io->ctx, frame - elapsed);
        now = io->now(io->ctx);
        dt = frame;
    } else if (!s->online && s->warp) {
        dt = 100 * SIM_STEP;
    } else {
        while (elapsed < SIM_STEP) {
            io->sleep(io->ctx, SIM_STEP - elapsed);
            now = io->now(io->ctx);
            elapsed = now - p->last_time;
        }
        dt = elapsed < FRAME_DT_CAP ? elapsed : FRAME_DT_CAP;
    }
    if (dt < p->frame_dt_min)
        p->frame_dt_min = dt;
    if (dt > p->frame_dt_max)
        p->frame_dt_max = dt;
    // Stretched after the extremes are taken, so they record the unscaled time.
    if (s->online)
        dt = frame_online_scale(dt, s->net_server_tick, s->race_tick, s->race_start_tick);
    p->last_time = now;
    p->frame_clock += dt;
    *now_out = now;
    return dt;
}

int frame_run_steps(FramePacer *p, double now, void (*step)(void *ctx, double time, int last), void *ctx)
{
    int count = 0;
    while (p->sim_clock < p->frame_clock) {
        p->sim_clock += SIM_STEP;
        double time = now - (p->frame_clock - p->sim_clock);
        step(ctx, time, !(time < now));
        count++;
    }
    return count;
}

int frame_step_event(const LoopIO *io, double step_time, double now, int *code, int *pressed)
{
    if (step_time < now)
        return io->next_event_until(io->ctx, step_time, code, pressed);
    return io->next_event_untimed(io->ctx, code, pressed);
}
