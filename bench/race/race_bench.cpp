// A whole race step (contacts, thrown dirt, the world step, bike dynamics, gates,
// clods, start gates, replay frame) for 1, 8 and 40 riders on the sample track,
// beside the bare ODE world step of the same riders, in one run; prints the ratio.
//
//     bench_race_race_bench [data folder]   (default: the build's data)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/tex.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/race_internal.h"
#include "race/session.h"
#include "sim/bike.h"
#include "sim/rider_contacts.h"
#include "terrain/dirt.h"
#include "terrain/object_grid.h"
#include "terrain/track.h"
#include "terrain/track_load.h"

#include "bench/bench_world.h"

namespace {

void start(int riders)
{
    std::vector<int> grid(RACE_SLOTS, SESSION_KIND_REPLAY);
    for (int i = 0; i < riders; i++)
        grid[i] = SESSION_KIND_ROBOT;
    session_start(grid.data(), 0, 0, 0, 3, 0);
}

} // namespace

int main(int argc, char **argv)
{
    const char *data = argc > 1 ? argv[1] : QL_DATA_DIR;
    char home[] = "/tmp/race-bench-XXXXXX";
    if (bench_home(data, home) < 0)
        return 1;
    tex_set_backend(&tex_backend_record);
    model_set_backend(&model_backend_record);
    BenchWorld w = bench_world_open();
    dWorldID world = w.world;
    dJointGroupID group = w.group;

    const int steps = 512;
    std::printf("%7s %14s %14s %7s\n", "riders", "race step ms", "bare ODE ms", "ratio");
    // The fastest of three runs of each, so a busy machine shows less.
    for (int riders : {1, 8, 40}) {
        double race = 1e9, bare = 1e9;
        for (int run = 0; run < 3; run++) {
            start(riders);
            if (!track_dir) {
                std::fprintf(stderr, "no sample track under %s\n", data);
                return 1;
            }
            for (int i = 0; i < 64; i++)  // past the first settling
                race_step();
            double t0 = bench_now();
            for (int i = 0; i < steps; i++)
                race_step();
            race = std::min(race, (bench_now() - t0) / steps);

            start(riders);
            for (int i = 0; i < 64; i++)
                race_step();
            t0 = bench_now();
            for (int i = 0; i < steps; i++) {
                dWorldStep(world, SIM_STEP);
                dJointGroupEmpty(group);
            }
            bare = std::min(bare, (bench_now() - t0) / steps);
        }
        std::printf("%7d %14.4f %14.4f %7.2f\n", riders, race * 1e3, bare * 1e3, bare > 0 ? race / bare : 0.0);
    }

    bench_world_close(w);
    return 0;
}
