// The race clock in ticks of 1/128 s and the race's length settings. The race
// owns them (session start sets them, the race step advances race_tick); they
// live here, below every reader: the terrain's tint dither and thrown dirt read
// race_tick, as do the simulation, the race, drawing, the front end and the editor.
#pragma once
#include <cstdint>

// The race tick: one fixed simulation step, in seconds.
constexpr double SIM_STEP = 1.0 / 128.0;

enum {
    RACE_NOT_YET = 1000000,  // a lap or a time that has not come yet
    RACE_SETTLE_TICKS = 640, // 5 s
};

extern int32_t race_tick;          // +1 per race step; set from the server or by a replay seek
extern int32_t race_settle_ticks;  // robots rev at random before it
extern int32_t race_start_tick;    // the gate drop; lap 1 and result times count from it
extern int32_t race_length_ticks;  // time limit of a timed race, 0 = by laps
extern int32_t race_laps;          // laps, or laps after the time limit
extern int32_t race_halfway_lap;
extern int32_t race_finish_laps;   // the lap count that ends the race
