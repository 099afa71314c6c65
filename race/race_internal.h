// Pieces of the race step shared between its files.
#pragma once
#include <cstdint>

struct Rider;

// The time-trial lap swap at the end of a step; the laps done of slots 0 and 1
// before it (-1 for an empty slot).
void race_time_trial_swap(int32_t laps_own_before, int32_t laps_ghost_before);
// Frees the slot's engine-sound stream and rider; the slot becomes empty, control 1.
void race_free_slot(int slot);
// Builds a time-trial ghost in the slot from replay rider r.
void race_build_ghost(int slot, int r);
