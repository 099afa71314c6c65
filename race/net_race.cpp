// Where the network client meets the race: rider slots, the session over the network
// grid, gate times, the clock and the loaded track's hash.
#include "race/net.h"
#include "race/net_internal.h"

#include "race/race.h"
#include "race/session.h"
#include "sim/packed_state.h"
#include "sim/rider_settings.h"
#include "terrain/race_clock.h"
#include "terrain/track_load.h"

Rider *net_slot_rider(int slot)
{
    return slot >= 0 && slot < NET_SLOTS ? rider_slots[slot] : nullptr;
}

int net_slot_control(int slot)
{
    return slot >= 0 && slot < NET_SLOTS ? slot_control[slot] : 1;
}

namespace {

// The network grid's riders as session start builds them.
int net_session_rider(int slot, SessionRiderDesc *out)
{
    if (slot < 0 || slot >= NET_SLOTS || !net_rider_info.kind[slot])
        return 0;
    out->bike = net_rider_info.bike[slot];
    out->number = net_rider_info.number[slot];
    out->body_skin = net_rider_info.body[slot];
    out->head_skin = net_rider_info.head[slot];
    out->bike_skin = net_rider_info.bike_skin[slot];
    out->wheel_skin = net_rider_info.wheel_skin[slot];
    out->personality = nullptr;
    return 1;
}

} // namespace

void net_start_session(void)
{
    session_hooks.net_rider = net_session_rider;
    int grid[NET_SLOTS];
    for (int s = 0; s < NET_SLOTS; s++)
        grid[s] = (net_rider_info.kind[s] == 1 || net_rider_info.kind[s] == 5) ? net_rider_info.kind[s] : 0;
    int record = net_hooks.record_demo ? net_hooks.record_demo() : 0;
    session_start(grid, 0, record, net_race_length_ticks, net_race_laps, 0);
}

int net_pack_own(uint8_t out[39])
{
    Rider *r = net_slot_rider(net_client_slot);
    if (!r)
        return 0;
    bikestate_pack(r, out);
    return 1;
}

int net_own_gates_passed(void)
{
    Rider *r = net_slot_rider(net_client_slot);
    return r ? r->gates_passed : 0;
}

int32_t net_own_gate_time(int i)
{
    Rider *r = net_slot_rider(net_client_slot);
    return r ? rider_gate_time_at(r, i) : -1;
}

void net_set_gate(Rider *rider, int32_t gate, int32_t tick)
{
    // An index from the network: the timing refuses one below 0 or past the race's
    // reach, and then the count stays as it was.
    if (!timing_set_gate_time(rider, gate, tick))
        return;
    timing_set_gates_passed(rider, gate + 1);
}

void net_update_order(void)
{
    race_update_order();
}

void net_forbid_arcade(void)
{
    for (int s = 0; s < NET_SLOTS; s++)
        if (rider_slots[s] && slot_control[s] == 0)
            rider_set_arcade(rider_slots[s], 0);
}

int32_t net_race_tick(void)
{
    return race_tick;
}

void net_set_race_tick(int32_t tick)
{
    race_tick = tick;
}

int32_t net_race_laps_setting(void)
{
    return race_laps;
}

int32_t net_race_length_setting(void)
{
    return race_length_ticks;
}

const uint8_t *net_loaded_track_hash(void)
{
    return track_hash;
}
