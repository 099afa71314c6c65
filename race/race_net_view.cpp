// The network client's state as the race reads it.
#include "race/race_net_view.h"

#include "race/net.h"
#include "race/race.h"

int race_online(void) { return net_socket != -1; }
int race_own_slot(void) { return net_client_slot; }
int race_own_racing(void) { return net_race_position != NET_NO_SLOT; }

int32_t race_last_state_tick(int slot)
{
    return slot >= 0 && slot < NET_SLOTS ? net_rider_info.last_tick[slot] : 0;
}

// In 64 bits: a server may have sent any tick at all.
int race_slot_silent(int slot)
{
    return (double)((int64_t)race_tick - race_last_state_tick(slot)) * SIM_STEP >= 1.0;
}
int32_t race_net_countdown_tick(void) { return net_countdown_ticks; }
const char *race_net_track_dir(void) { return net_track_dir; }
int race_net_grid_index(void) { return net_race_position != NET_NO_SLOT ? net_race_position : net_client_slot; }
