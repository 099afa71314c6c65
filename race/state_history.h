// The rider-state history: a ring of the last 128 packed states per rider slot with
// their race ticks. The network client fills it; remote riders are shown and recorded
// from it, late, interpolated between the received states.
#pragma once
#include <cstdint>

#include "sim/packed_state.h"

enum { HIST_SLOTS = 40, HIST_LENGTH = 128, HIST_DELAY = 127 };

struct StateHistory {
    PackedRiderState states[HIST_SLOTS][HIST_LENGTH];
    int32_t ticks[HIST_SLOTS][HIST_LENGTH]; // race tick of each entry, -1 = empty
    int32_t head[HIST_SLOTS];               // index of the newest entry
};

extern StateHistory state_history;

// Every slot: head 0, every tick -1.
void hist_reset(void);
// Stores a state for the slot when its tick differs from the tick at head. A slot
// outside 0..39 or a negative tick is ignored. 1 when stored.
int hist_store(int slot, int32_t tick, const PackedRiderState *state);
// The slot's state at tick t: an entry, or one interpolated between two; 1 then. When
// the ring has nothing for t, live (the slot's rider packed now), or 39 zero bytes when
// live is NULL (an empty slot); 0 then.
int hist_state_at(int slot, int32_t t, PackedRiderState *out, const PackedRiderState *live);
// A state between older state a (f = 0) and newer state b (f = 1).
void hist_interp_packed(PackedRiderState *out, const PackedRiderState *a, const PackedRiderState *b, float f);
