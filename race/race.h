// The running race: its clock and settings, the 40 rider slots and who drives each,
// the running and final order with cut-track penalties, the finish rule, the
// gate-time bookkeeping of every rider, "@results.txt", and race_step, which
// advances all of it by one fixed step of SIM_STEP seconds.
//
// Times are race ticks of 1/128 s (the race clock: terrain/race_clock.h).
// RACE_NOT_YET (1000000) stands for a lap or a time that has not come yet.
// Gate progress: a rider's gates_passed is the index of its next gate; indices
// below firstlap_count are first-lap gates, later ones repeat the lap list.
// Game thread only.
#pragma once
#include <cstdint>

#include <ode/ode.h>

#include "terrain/race_clock.h"

struct Rider;

enum {
    RACE_SLOTS = 40,
    RACE_TIME_TRIAL_TICK = 38400,    // 300 s: a time trial starts long past the drop
    RACE_FALSE_START_TICKS = 1920,   // 15 s
    RACE_DEFAULT_SECTION_TICKS = 7680, // 60 s: a section nobody rode cleanly
};

// Who drives a slot.
enum { SLOT_HUMAN = 0, SLOT_REPLAYED = 1, SLOT_ROBOT = 2 };

// The rest of the race's state (the clock and length settings: race_clock.h).
extern int32_t results_final;      // 1 once the final order exists
extern int32_t time_trial_mode;
extern int32_t tt_best_lap_ticks, tt_last_lap_ticks;  // 0 = none
extern int32_t false_start_ticks;  // the own rider's penalty online
extern float start_position[3];    // frame position of the local rider on the grid
extern float start_gate_drop[RACE_SLOTS];  // per start gate: 1 raised .. 0 down

// Rider slots: NULL = empty. slot_control: SLOT_HUMAN, SLOT_REPLAYED (bodies
// disabled, pose from a replay or the network; empty slots too) or SLOT_ROBOT.
extern Rider *rider_slots[RACE_SLOTS];
extern int32_t slot_control[RACE_SLOTS];
// The rider the camera follows.
extern int32_t viewed_slot;

struct RunningOrderEntry {
    int32_t slot;
    int32_t gates;      // gates passed (penalised in the final order)
    int32_t last_tick;  // tick of gate gates - 1, 0 when none (plus penalty in the final order)
};
extern RunningOrderEntry running_order[RACE_SLOTS];
extern RunningOrderEntry final_order[RACE_SLOTS];
extern int32_t running_order_count;  // entries of both

// One fixed step of the whole race.
void race_step(void);

// Rebuilds the running order, moves the halfway and finishing laps of a timed race,
// and at the end of the race builds the final order with its penalties, writes
// "@results.txt" (not while only a replay is watched), sets results_final and
// records the series event. Nothing once results_final is 1.
void race_update_order(void);
// More gates first, then the earlier last-gate tick, then the lower slot.
int race_cmp_order(const void *a, const void *b);
// Rider pointers by frame speed: sorting ascending puts the fastest first.
int race_cmp_speed(const void *a, const void *b);
// Expected ticks from gate index start (-1: the race start at tick 0) to gate end,
// over the running order; RACE_DEFAULT_SECTION_TICKS when nobody rode it cleanly.
int32_t race_section_avg_ticks(int32_t start, int32_t end);
// Cut-track penalty of one rider in ticks (the missed-gate sections only).
int32_t race_cut_penalty(const Rider *rider);

// What the finish test reads: the lap gates, race_finish_laps and the leader.
struct RiderFinishView;
void race_finish_view(RiderFinishView *view);

// Timing accessors. Indices outside a rider's list read as missed.
int32_t timing_gates_passed(const Rider *rider);
// Appends -1 entries up to index i and stores tick there; an index below 0 or past
// the race's reach is refused. 1 when stored.
int timing_set_gate_time(Rider *rider, int32_t i, int32_t tick);
void timing_set_gates_passed(Rider *rider, int32_t n);
int32_t timing_laps_done(const Rider *rider);
int32_t timing_gate_in_lap(const Rider *rider);
// Seconds of lap n (n < 0: the last completed lap); 0 when unknown.
float timing_lap_time(const Rider *rider, int32_t n);
// The lap-end gate of lap n >= 1, and laps done for a gates-passed count.
int32_t timing_lap_end_gate(int32_t lap);
int32_t timing_laps_for_gates(int32_t gates);
// The best of laps 2 .. laps done (ties keep the earlier); 0 when fewer than 2 laps.
int32_t timing_best_lap(const Rider *rider);

// The false-start rule for the own rider online, before bike_step each step.
void race_false_start_step(Rider *rider);
// The start-gate animation of one step.
void race_start_gates_step(void);

// "@results.txt" from the final order; 1 when written.
int race_write_results(void);
// Records the series event from the final order (results final) or the running order.
void race_record_series_event(void);

// Replays of the race: the header from the race clock and the recorded slots, one
// frame of the recorded slots' live states, one frame read onto the replayed slots.
void race_demo_record_begin(void);
void race_demo_record_frame(void);
void race_demo_play_frame(void);

// 1 while a replay is only being watched: one is playing offline and every rider
// of the race is replayed (no local human, no robot). Such a race is the replay's
// copy and writes no "@results.txt".
int race_playback_only(void);

// Rewind (seconds < 0) or skip during pure playback (a replay playing, none
// recording, every rider replayed); accurate runs the race forward instead of
// seeking. 1 when the replay moved.
int race_seek_playback(float seconds, int accurate);

// Clears every race global and slot (slots empty with control SLOT_REPLAYED).
void race_state_reset(void);
