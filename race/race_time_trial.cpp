// The time-trial lap swap: at each finish-line crossing of the own rider the last
// lap may become the fastest, the recording restarts and the ghost is rebuilt from
// the fastest lap's replay.
#include "race/race.h"

#include "assets/fs.h"
#include "assets/stream.h"
#include "race/lines.h"
#include "race/race_internal.h"
#include "race/replay.h"
#include "race/session.h"
#include "sim/bike.h"
#include "sim/engsnd.h"
#include "sim/rider.h"
#include "sim/rider_settings.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

namespace {

// The measured lap: from the lap-end gate of lap 1 to that of lap 2; 0 when any gate
// between them is missing.
int32_t measured_lap_ticks(const Rider *r)
{
    int32_t from = firstlap_count - 1, to = firstlap_count + normallap_count - 1;
    if (from < 0 || to <= from)
        return 0;
    for (int32_t i = from; i <= to; i++)
        if (rider_gate_time_at(r, i) == -1)
            return 0;
    int64_t d = (int64_t)rider_gate_time_at(r, to) - rider_gate_time_at(r, from);
    return d > 0 && d < INT32_MAX ? (int32_t)d : 0;
}

void keep_best(int32_t ticks)
{
    if (ticks > 0 && (tt_best_lap_ticks == 0 || ticks < tt_best_lap_ticks))
        tt_best_lap_ticks = ticks;
}

// Skins from the replay file: plain data names only, else the default.
const char *or_null(const char *s) { return s && s[0] == '@' && fs_name_is_safe(s + 1) ? s : nullptr; }

const char *const *known_tracks(int *count)
{
    *count = 0;
    return session_hooks.track_dirs ? session_hooks.track_dirs(count) : nullptr;
}

} // namespace

void race_free_slot(int slot)
{
    engsnd_free(&engine_sounds[slot]);
    if (rider_slots[slot])
        bike_free(rider_slots[slot]);
    rider_slots[slot] = nullptr;
    slot_control[slot] = SLOT_REPLAYED;
}

void race_build_ghost(int slot, int r)
{
    const DemoRiderInfo &d = demo_rider_info[r];
    const char *bike = session_bike_alias(d.bike && d.bike[0] ? d.bike : "sz125");
    Rider *rider = bike_create(bike, slot, d.number, or_null(d.body), or_null(d.head), or_null(d.bike_skin),
                               or_null(d.wheel_skin));
    slot_control[slot] = SLOT_REPLAYED;
    rider_slots[slot] = rider;
    if (!rider)
        return;
    engsnd_create(&engine_sounds[slot], rider, or_null(d.bike_skin));
    bike_disable(rider);
    timing_set_gates_passed(rider, firstlap_count - 1 > 0 ? firstlap_count - 1 : 0);
}

void race_time_trial_swap(int32_t laps_own_before, int32_t laps_ghost_before)
{
    Rider *ghost = rider_slots[1];
    if (ghost && timing_laps_done(ghost) != laps_ghost_before)
        keep_best(measured_lap_ticks(ghost));

    Rider *own = rider_slots[0];
    if (!own || timing_laps_done(own) == laps_own_before)
        return;

    int32_t own_gates = own->gates_passed;
    int32_t ghost_gates = ghost ? ghost->gates_passed : -1;
    demo_play_close();
    demo_record_end();
    demo_play_riders = 0;
    for (int i = 1; i < RACE_SLOTS; i++)
        race_free_slot(i);

    int32_t ticks = 0;
    if (checkpoint_count > 0) {
        ticks = measured_lap_ticks(own);
        keep_best(ticks);
        tt_last_lap_ticks = ticks;
    }

    char fast[DEMO_SAVE_NAME_MAX + 64], last[DEMO_SAVE_NAME_MAX + 64];
    if (demo_file_name(fast, (int)sizeof fast, 1, nullptr, 1, track_dir) &&
        demo_file_name(last, (int)sizeof last, 0, nullptr, 1, track_dir)) {
        Stream *probe = fs_fopen(fast, "rb");
        bool exists = probe != nullptr;
        if (probe)
            fs_fclose(probe);
        // Through a temporary file: a failed copy keeps the fastest lap.
        if (!exists || (ghost_gates < own_gates && own_gates >= 0 && ticks > 0))
            demo_copy_replace(last, fast);

        int count = 0;
        const char *const *dirs = known_tracks(&count);
        DemoClock clock{};
        if (demo_play_open(fast, dirs, count, &clock)) {
            race_length_ticks = clock.length_ticks;
            race_laps = clock.laps;
            race_start_tick = clock.start_tick;
        }
        race_demo_record_begin();
    }

    int ghosts = demo_play_riders < RACE_SLOTS - 1 ? demo_play_riders : RACE_SLOTS - 1;
    for (int r = 0; r < ghosts; r++)
        race_build_ghost(r + 1, r);

    timing_set_gates_passed(own, firstlap_count - 1 > 0 ? firstlap_count - 1 : 0);
    // The rider is on the finish line and passes it again.
    race_update_progress(own);
    race_update_order();
}
