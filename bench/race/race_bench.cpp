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

#ifndef QL_DATA_DIR
#define QL_DATA_DIR "build/data"
#endif

namespace {

const char *track_choice(void) { return "rabbithill"; }
const char *const known[] = {"oval", "rabbithill"};
const char *const *known_tracks(int *count)
{
    *count = 2;
    return known;
}

double now(void)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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
    if (!mkdtemp(home)) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("QL_HOME", data, 1);
    setenv("XDG_DATA_HOME", home, 1);
    fs_reset_for_test();
    tex_set_backend(&tex_backend_record);
    model_set_backend(&model_backend_record);
    objgrid_merge_create();
    objgrid_install_track_hooks();
    roost_install_track_hooks();
    lines_install_gate_hooks();
    rider_contacts_install_hooks();
    dInitODE2(0);
    dWorldID world = dWorldCreate();
    dWorldSetGravity(world, 0, -32, 0);
    bike_set_world(world);
    dJointGroupID group = dJointGroupCreate(0);
    bike_set_contact_group(group);
    session_hooks.track_option_dir = track_choice;
    session_hooks.track_dirs = known_tracks;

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
            double t0 = now();
            for (int i = 0; i < steps; i++)
                race_step();
            race = std::min(race, (now() - t0) / steps);

            start(riders);
            for (int i = 0; i < 64; i++)
                race_step();
            t0 = now();
            for (int i = 0; i < steps; i++) {
                dWorldStep(world, SIM_STEP);
                dJointGroupEmpty(group);
            }
            bare = std::min(bare, (now() - t0) / steps);
        }
        std::printf("%7d %14.4f %14.4f %7.2f\n", riders, race * 1e3, bare * 1e3, bare > 0 ? race / bare : 0.0);
    }

    for (int i = 0; i < RACE_SLOTS; i++)
        race_free_slot(i);
    track_free();
    bike_set_contact_group(nullptr);
    dJointGroupDestroy(group);
    bike_set_world(nullptr);
    dWorldDestroy(world);
    dCloseODE();
    return 0;
}
