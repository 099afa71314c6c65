// What the race reads of the network client: whether the game is online, the own
// slot, whether the own rider races, and each slot's last received state tick.
#pragma once
#include <cstdint>

int race_online(void);             // net_socket != -1
int race_own_slot(void);           // net_client_slot, 40 = none
int race_own_racing(void);         // net_race_position != 40
int32_t race_last_state_tick(int slot);
// Online: the slot's last state is 1 s old or more.
int race_slot_silent(int slot);
// Session start online: the server's countdown tick, track folder and the own
// rider's grid index (net_race_position, or net_client_slot when that is 40).
int32_t race_net_countdown_tick(void);
const char *race_net_track_dir(void);
int race_net_grid_index(void);
