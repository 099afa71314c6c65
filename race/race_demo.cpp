// The race's side of the replays: which slots are recorded, their descriptions and
// live states, and the replayed slots' poses from the file.
#include "race/race.h"

#include "race/race_net_view.h"
#include "race/replay.h"
#include "sim/engsnd.h"
#include "sim/packed_state.h"
#include "sim/rider.h"
#include "sim/rider_settings.h"
#include "terrain/track.h"

#include <cstring>

namespace {

// The recorded slots in slot order; their count.
int recorded_slots(int out[RACE_SLOTS])
{
    int n = 0;
    for (int i = 0; i < RACE_SLOTS; i++)
        if (demo_slot_recorded(slot_control[i], rider_slots[i] != nullptr, race_online(), race_own_racing()))
            out[n++] = i;
    return n;
}

// Stands in for a missing name, so the replay's rider descriptions hold no null strings.
const char *or_empty(const char *s) { return s ? s : ""; }

} // namespace

// Without a file name no recording begins. Riders are described in slot order, the same order in
// which race_demo_record_frame packs their states.
void race_demo_record_begin(void)
{
    char name[DEMO_SAVE_NAME_MAX + 64];
    if (!demo_file_name(name, (int)sizeof name, 0, nullptr, time_trial_mode, track_dir))
        return;
    int slots[RACE_SLOTS];
    int n = recorded_slots(slots);
    DemoRiderInfo riders[RACE_SLOTS];
    for (int k = 0; k < n; k++) {
        const Rider *r = rider_slots[slots[k]];
        DemoRiderInfo &d = riders[k];
        d.bike = or_empty(rider_get_bike_name(r));
        d.body = or_empty(rider_get_body_skin(r));
        d.head = or_empty(rider_get_head_skin(r));
        d.bike_skin = or_empty(rider_get_bike_skin(r));
        d.wheel_skin = or_empty(rider_get_wheels_skin(r));
        std::memset(d.number, 0, sizeof d.number);
        std::memcpy(d.number, r->number, DEMO_NUMBER_MAX);
    }
    DemoClock clock{race_length_ticks, race_laps, race_start_tick};
    demo_record_begin(name, track_dir, &clock, riders, n);
}

void race_demo_record_frame(void)
{
    if (!demo_rec_file)
        return;
    int slots[RACE_SLOTS];
    int n = recorded_slots(slots);
    PackedRiderState states[RACE_SLOTS];
    // Entries past the packed ones must be zero, since a frame may hold more riders than are
    // present now.
    std::memset(states, 0, sizeof states);
    for (int k = 0; k < n; k++)
        bikestate_pack(rider_slots[slots[k]], states[k].bytes);
    // The header fixed the count; a slot that came or went since keeps the frame size.
    int count = demo_rec_riders;
    // The count comes from the recording and is used as a length into states, so it must lie
    // within the array.
    if (count < 0 || count > RACE_SLOTS)
        return;
    // With 5 riders in the header and 4 left, the offline frame still writes 5 states, the last
    // one zero; online only the 4 present slots are passed on.
    if (race_online())
        demo_record_frame_history(slots, states, n < count ? n : count, race_tick);
    else
        demo_record_frame(states, count);
}

// Pairs riders by order alone: the first replayed slot takes the file's first rider, the next one
// the second, up to the number in the file.
void race_demo_play_frame(void)
{
    if (!demo_play_file)
        return;
    int slots[RACE_SLOTS];
    int n = 0;
    for (int i = 0; i < RACE_SLOTS && n < demo_play_riders; i++)
        if (rider_slots[i] && slot_control[i] == SLOT_REPLAYED)
            slots[n++] = i;
    PackedRiderState states[RACE_SLOTS];
    int ok[RACE_SLOTS];
    demo_play_read_frame(states, n, ok);
    for (int k = 0; k < n; k++) {
        // A rider whose state could not be read keeps its last pose, and its engine sound's
        // presence drops to 0.
        if (ok[k])
            bikestate_unpack(rider_slots[slots[k]], states[k].bytes, demo_play_version, 1);
        engine_sounds[slots[k]].presence = ok[k] ? 1.0f : 0.0f;
    }
}

int race_playback_only(void)
{
    if (!demo_play_file || race_online())
        return 0;
    // Empty slots do not count; one human or robot rider is enough to make this a real race.
    for (int i = 0; i < RACE_SLOTS; i++)
        if (rider_slots[i] && slot_control[i] != SLOT_REPLAYED)
            return 0;
    return 1;
}
