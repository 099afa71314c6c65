// Proving riding lines: robot races at one level with line learning on, every robot's
// run scoring the lines it followed, the table carried from race to race, until the
// best chains hold a proven line for every segment of the lap (or the races run out).
#include "tools/ride/ride.h"

#include <cstdio>

#include "race/lines.h"
#include "race/race.h"
#include "terrain/track_objects.h"

int ride_lines_lap_proven(void)
{
    if (!line_table || normallap_segments <= 0)
        return 0;
    // Types 0 and 1 name only lines of 5 runs or more; type 2 ranks a line with one run
    // first, so its chain may stop short of proven lines.
    for (int type = 0; type < 2; type++) {
        if (!line_best_ids[type])
            return 0;
        for (int s = firstlap_segments; s < firstlap_segments + normallap_segments; s++)
            if (line_best_ids[type][s] == 0)
                return 0;
    }
    return 1;
}

int ride_prove_races(RideWorld *w, const RideProveSpec *plan, RideProveResult *result, char *err, size_t err_size)
{
    RideProveResult none;
    RideProveResult *out = result ? result : &none;
    *out = RideProveResult{};
    int saved_learn = learn_lines;
    learn_lines = 1;
    int ok = 1;
    while (out->races < plan->races && !out->proven) {
        RideRaceSpec layout;
        layout.riders = plan->riders;
        layout.human_slot = -1;
        layout.laps = plan->laps;
        layout.level = plan->level;
        if (!ride_race_start(w, &layout)) {
            if (err && err_size)
                std::snprintf(err, err_size, "no session on '%s'", plan->track);
            ok = 0;
            break;
        }
        // Two minutes a lap at most: a race that never ends still stops.
        const int32_t limit = race_start_tick + (plan->laps + 1) * 120 * 128;
        while (!results_final && race_tick < limit)
            race_step();
        out->races++;
        lines_build_best_tables();
        out->proven = ride_lines_lap_proven();
    }
    learn_lines = saved_learn;
    return ok;
}
