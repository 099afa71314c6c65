// Rewind and skip during pure playback: the replay stream moves by whole frames,
// gates passed after the new tick are dropped, and two frames are read so that the
// replayed riders' velocities are right.
#include "race/race.h"

#include "race/replay.h"
#include "sim/rider.h"
#include "sim/rider_settings.h"
#include "terrain/dirt.h"

#include <cmath>

int race_seek_playback(float seconds, int accurate)
{
    if (!race_playback_only() || demo_rec_file)
        return 0;
    double ticks = (double)seconds / SIM_STEP;
    if (!std::isfinite(ticks))
        return 0;
    if (accurate && ticks > 0) {
        int64_t target = (int64_t)race_tick + (int64_t)ticks;
        int32_t saved = roost_frequency;
        roost_frequency = 0;
        while (race_tick < target && demo_play_file)
            race_step();
        roost_frequency = saved;
        return 1;
    }
    double b = std::trunc((double)race_tick + ticks - 2);
    if (!(b >= 0))
        b = 0;
    if (b > INT32_MAX - 2)
        return 0;
    if (!demo_play_seek((int64_t)b))
        return 0;
    int32_t tick = (int32_t)b + 2;
    if (tick < race_tick) {
        for (int i = 0; i < RACE_SLOTS; i++) {
            Rider *r = rider_slots[i];
            if (!r)
                continue;
            while (r->gates_passed > 0) {
                int32_t t = rider_gate_time_at(r, r->gates_passed - 1);
                if (t >= 0 && t <= tick)
                    break;
                timing_set_gates_passed(r, r->gates_passed - 1);
                results_final = 0;
            }
        }
        race_update_order();
    }
    race_tick = tick;
    race_demo_play_frame();
    race_demo_play_frame();
    return 1;
}
