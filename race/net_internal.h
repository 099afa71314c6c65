// Inside the network client: sending, the lag queue, and the few places where the
// client reaches into the race (net_race.cpp).
#pragma once
#include <cstdint>

// Sends to the server: the system's result.
int net_send(const void *data, int length);
// Sends; a failure with an error name shows "sendto error (...)", a success shows
// note (when not NULL).
void net_send_noted(const void *data, int length, const char *note);
// Empties the simulated-lag queue.
void net_lag_clear(void);

// The race side.
// The rider of a slot (NULL when empty or out of range) and who drives it.
struct Rider;
Rider *net_slot_rider(int slot);
int net_slot_control(int slot);
// The server's start message: the session over the network grid.
void net_start_session(void);
// Packs the own rider's state; 0 when there is none.
int net_pack_own(uint8_t out[39]);
// The own rider's passed-gate count and its time at gate i.
int net_own_gates_passed(void);
int32_t net_own_gate_time(int i);
// A remote rider's gate time from a gates message; then the order once.
void net_set_gate(Rider *rider, int32_t gate, int32_t tick);
void net_update_order(void);
// Every locally driven rider loses arcade physics.
void net_forbid_arcade(void);
// The race clock the client reads and sets.
int32_t net_race_tick(void);
void net_set_race_tick(int32_t tick);
int32_t net_race_laps_setting(void);
int32_t net_race_length_setting(void);
// The loaded track's hash.
const uint8_t *net_loaded_track_hash(void);
