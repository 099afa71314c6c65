// One fixed step of the whole race, in its order: remote riders, contacts, thrown
// dirt, the world step, per-rider control and progress, clods, the start gates, the
// clock, the replays and the time-trial lap swap.
#include "race/race.h"

#include "assets/msg.h"
#include "assets/sort.h"
#include "race/ai.h"
#include "race/lines.h"
#include "race/race_net_view.h"
#include "race/race_internal.h"
#include "race/replay.h"
#include "race/state_history.h"
#include "sim/bike.h"
#include "sim/bike_step.h"
#include "sim/rider_contacts.h"
#include "sim/packed_state.h"
#include "sim/rider.h"
#include "sim/rider_settings.h"
#include "terrain/dirt.h"
#include "terrain/object_grid.h"
#include "terrain/track_objects.h"

#include <cmath>

namespace {

// Remote riders online: 127 ticks late from the history while the own rider does
// not race, else dead-reckoned from the last state heard.
void place_remote_riders(void)
{
    for (int i = 0; i < RACE_SLOTS; i++) {
        Rider *r = rider_slots[i];
        if (!r || slot_control[i] != SLOT_REPLAYED)
            continue;
        if (!race_own_racing()) {
            // With nothing in the history for that tick the state is the rider's live
            // one: it stays as it is (packed and unpacked again it would creep).
            PackedRiderState state;
            if (hist_state_at(i, race_tick - HIST_DELAY, &state, nullptr))
                bikestate_unpack(r, state.bytes, DEMO_VERSION, 1);
        } else {
            int32_t last = race_last_state_tick(i);
            if (race_tick > last) {
                int64_t n = (int64_t)race_tick - last;
                bikestate_extrapolate(r, (int)(n < 64 ? n : 64));
            }
        }
    }
}

void contact_passes(void)
{
    Rider *list[RACE_SLOTS];
    int n = 0;
    if (!race_online()) {
        for (int i = 0; i < RACE_SLOTS; i++) {
            Rider *r = rider_slots[i];
            if (!r || slot_control[i] == SLOT_REPLAYED)
                continue;
            objgrid_collide_rider(r);
            if (!ai_finished(r))
                list[n++] = r;  // a finished robot is out of the riders' way
        }
        sort_heap(list, n, (int)sizeof(Rider *), race_cmp_speed);
        float reach[RACE_SLOTS];
        for (int a = 0; a < n; a++)
            reach[a] = rider_contact_reach(list[a]);
        for (int a = 0; a < n; a++)
            for (int b = a + 1; b < n; b++)
                rider_collide_rider_reached(list[a], list[b], 0, reach[a], reach[b]);
        return;
    }
    for (int i = 0; i < RACE_SLOTS; i++)
        if (rider_slots[i] && slot_control[i] == SLOT_REPLAYED && !race_slot_silent(i))
            list[n++] = rider_slots[i];
    int own = race_own_slot();
    if (own < 0 || own >= RACE_SLOTS || !rider_slots[own])
        return;
    objgrid_collide_rider(rider_slots[own]);
    if (!race_own_racing())
        return;
    sort_heap(list, n, (int)sizeof(Rider *), race_cmp_speed);
    for (int k = 0; k < n; k++)
        rider_collide_rider(rider_slots[own], list[k], 1);
}

// The first emitter rotates from tick to tick, so no rider always draws first from
// the clod pool.
void throw_dirt(void)
{
    int occupied[RACE_SLOTS];
    int n = 0;
    for (int i = 0; i < RACE_SLOTS; i++)
        if (rider_slots[i])
            occupied[n++] = i;
    for (int k = 0; k < n; k++) {
        int slot = occupied[(int)(((int64_t)(uint32_t)race_tick + k) % n)];
        roost_emit_rider(rider_slots[slot], slot_control[slot] != SLOT_REPLAYED);
    }
}

void world_step(void)
{
    bool online = race_online();
    if (online)
        for (int i = 0; i < RACE_SLOTS; i++)
            if (rider_slots[i] && slot_control[i] == SLOT_REPLAYED)
                bike_save_velocities(rider_slots[i]);
    if (dWorldID world = bike_get_world())
        dWorldStep(world, SIM_STEP);
    if (dJointGroupID group = bike_get_contact_group())
        dJointGroupEmpty(group);
    if (online)
        for (int i = 0; i < RACE_SLOTS; i++)
            if (rider_slots[i] && slot_control[i] == SLOT_REPLAYED)
                bike_restore_velocities(rider_slots[i]);
}

void per_rider(void)
{
    bool online = race_online();
    for (int i = 0; i < RACE_SLOTS; i++) {
        Rider *r = rider_slots[i];
        if (!r)
            continue;
        int control = slot_control[i];
        if (control == SLOT_ROBOT) {
            ai_update(r);
        }
        if (online && control == SLOT_REPLAYED)
            bike_disable(r);
        if (online && control == SLOT_HUMAN)
            race_false_start_step(r);
        bike_step(r, control != SLOT_REPLAYED);
        if (!online || control == SLOT_HUMAN) {
            race_update_progress(r);
        }
    }
}

} // namespace

void race_false_start_step(Rider *r)
{
    if (false_start_ticks < 1 && race_tick <= race_start_tick) {
        const dReal *p = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
        float dx = (float)p[0] - start_position[0], dy = (float)p[1] - start_position[1],
              dz = (float)p[2] - start_position[2];
        if (dx * dx + dy * dy + dz * dz >= 9.0f) {
            false_start_ticks = RACE_FALSE_START_TICKS + (race_start_tick - race_tick);
            msg_print("15 second false start penalty");
        }
    }
    if (false_start_ticks >= 1) {
        false_start_ticks--;
        rider_set_front_brake(r, 1.0f);
        rider_set_rear_brake(r, 1.0f);
        rider_set_back_up(r, 0.0f);
        rider_set_clutch(r, 0.0f);
        rider_set_throttle(r, 0.0f);
        rider_set_sit(r, 1.0f);
    }
}

// A gate falls whatever of a bike still ridden rests against it: it swings down and away
// from the grid, its face sliding down a waiting tyre's front into the ground, so it hurts
// nobody; held for a touch, it would stay up for as long as a bike steered into the row
// leans on it. Only a rider thrown off the bike and lying on or against the gate (any
// part but a tyre of a rider whose crash_timer runs) holds it for the step. A gate swings
// until it is down, however long it was held, so none stays up in the chute for the rest
// of the race.
void race_start_gates_step(void)
{
    const float per_unit = 0.5890486f;  // 3 pi / 16 rad
    for (int g = 0; g < start_gate_count && g < TRACK_MAX_START_GATES; g++) {
        int s = start_gate_statue[g];
        float v = start_gate_drop[g];
        if (s < 0 || s >= statues.count || !(v > 0.0f))
            continue;
        Statue *st = &((Statue *)statues.items)[s];
        bool held = st->last_contact_tick == race_tick && (st->last_contact_parts & RIDER_CONTACT_OFF_BIKE) != 0;
        if (race_tick > race_start_tick && !held) {
            v -= 8.0f * (float)SIM_STEP;
            if (v < 0.0f)
                v = 0.0f;
            start_gate_drop[g] = v;
        }
        float base[9];
        statue_orientation(base, st->x, st->z, st->angle);
        float a = v * per_unit, c = std::cos(a), sn = std::sin(a);
        const float R[9] = {1, 0, 0, 0, c, sn, 0, -sn, c};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                st->orientation[i * 3 + j] =
                    base[i * 3 + 0] * R[0 * 3 + j] + base[i * 3 + 1] * R[1 * 3 + j] + base[i * 3 + 2] * R[2 * 3 + j];
    }
}

void race_step(void)
{
    if (race_online())
        place_remote_riders();
    int laps_own = -1, laps_ghost = -1;
    if (time_trial_mode) {
        laps_own = rider_slots[0] ? timing_laps_done(rider_slots[0]) : -1;
        laps_ghost = rider_slots[1] ? timing_laps_done(rider_slots[1]) : -1;
    }
    contact_passes();
    throw_dirt();
    world_step();
    per_rider();
    roost_update();
    race_start_gates_step();
    race_tick += 1;
    race_demo_record_frame();
    race_demo_play_frame();
    if (time_trial_mode)
        race_time_trial_swap(laps_own, laps_ghost);
}
