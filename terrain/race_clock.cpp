/*
 * Gives the shared race clock its storage and its values at program start.
 */
#include "terrain/race_clock.h"

int32_t race_tick;
int32_t race_settle_ticks = RACE_SETTLE_TICKS;
int32_t race_start_tick = 0;
int32_t race_length_ticks = 0;
int32_t race_laps = 0;
int32_t race_halfway_lap = RACE_NOT_YET;
int32_t race_finish_laps = RACE_NOT_YET;
