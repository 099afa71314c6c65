// The network client's state as the race reads it. Offline until the client exists.
#include "race/race_net_view.h"

#include "race/race.h"

int race_online(void) { return 0; }
int race_own_slot(void) { return RACE_SLOTS; }
int race_own_racing(void) { return 0; }
int32_t race_last_state_tick(int) { return 0; }

int race_slot_silent(int slot) { return (double)(race_tick - race_last_state_tick(slot)) * SIM_STEP >= 1.0; }
int32_t race_net_countdown_tick(void) { return 0; }
const char *race_net_track_dir(void) { return nullptr; }
int race_net_grid_index(void) { return race_own_slot(); }
