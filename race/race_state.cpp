// The race's globals and their reset.
#include "race/race.h"

#include <cstring>

// Holds the race state that the step, order, seek and time-trial code share, and puts it back to
// its values before a race.
int32_t results_final = 0;
int32_t time_trial_mode = 0;
int32_t tt_best_lap_ticks = 0, tt_last_lap_ticks = 0;
int32_t false_start_ticks = 0;
float start_position[3];
float start_gate_drop[RACE_SLOTS];

Rider *rider_slots[RACE_SLOTS];
int32_t slot_control[RACE_SLOTS] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
int32_t viewed_slot = 0;

RunningOrderEntry running_order[RACE_SLOTS];
RunningOrderEntry final_order[RACE_SLOTS];
int32_t running_order_count = 0;

void race_state_reset(void)
{
    race_tick = 0;
    race_settle_ticks = RACE_SETTLE_TICKS;
    race_start_tick = 0;
    race_length_ticks = 0;
    race_laps = 0;
    race_halfway_lap = RACE_NOT_YET;
    race_finish_laps = RACE_NOT_YET;
    results_final = 0;
    time_trial_mode = 0;
    tt_best_lap_ticks = tt_last_lap_ticks = 0;
    false_start_ticks = 0;
    std::memset(start_position, 0, sizeof start_position);
    // A gate at 1 is up. race_start_gates_step lowers it to 0 and skips gates already there.
    for (float &v : start_gate_drop)
        v = 1.0f;
    for (int i = 0; i < RACE_SLOTS; i++) {
        // Only the pointer is dropped; a rider still in the slot is not freed here, as
        // race_free_slot does.
        rider_slots[i] = nullptr;
        slot_control[i] = SLOT_REPLAYED;
    }
    viewed_slot = 0;
    running_order_count = 0;
}
