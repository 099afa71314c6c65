// What the race and frame benchmarks share: a wall clock, a home folder of their
// own, and the race world on the sample tracks (the object grid and its hooks, the
// roost, gate and rider contact hooks, an ODE world with a contact group, the
// session choosing Rabbit Hill). Header only; calls the race library and the ones
// below it, which every benchmark that includes this links.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "assets/fs.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/race_internal.h"
#include "race/session.h"
#include "sim/bike.h"
#include "sim/rider_contacts.h"
#include "terrain/dirt.h"
#include "terrain/object_grid.h"
#include "terrain/track_load.h"

#ifndef QL_DATA_DIR
#define QL_DATA_DIR "build/data"
#endif

// Seconds of a steady clock.
inline double bench_now(void)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The data folder as QL_HOME and a new folder made from the mkdtemp template (which
// it fills in) as XDG_DATA_HOME; 0, or -1 with the error printed.
inline int bench_home(const char *data, char *home_template)
{
    if (!mkdtemp(home_template)) {
        std::perror("mkdtemp");
        return -1;
    }
    setenv("QL_HOME", data, 1);
    setenv("XDG_DATA_HOME", home_template, 1);
    fs_reset_for_test();
    return 0;
}

inline const char *bench_track_choice(void) { return "rabbithill"; }
inline const char *const *bench_known_tracks(int *count)
{
    static const char *const known[] = {"oval", "rabbithill"};
    *count = 2;
    return known;
}

struct BenchWorld {
    dWorldID world = nullptr;
    dJointGroupID group = nullptr;
};

// The race world, after the home folder and the backends are set; the benchmark
// installs what else it needs (robots, their lines) before or after.
inline BenchWorld bench_world_open(void)
{
    objgrid_merge_create();
    objgrid_install_track_hooks();
    roost_install_track_hooks();
    lines_install_gate_hooks();
    rider_contacts_install_hooks();
    BenchWorld w;
    dInitODE2(0);
    w.world = dWorldCreate();
    dWorldSetGravity(w.world, 0, -32, 0);
    bike_set_world(w.world);
    w.group = dJointGroupCreate(0);
    bike_set_contact_group(w.group);
    session_hooks.track_option_dir = bench_track_choice;
    session_hooks.track_dirs = bench_known_tracks;
    return w;
}

// The riders, the track and the world freed.
inline void bench_world_close(BenchWorld &w)
{
    for (int i = 0; i < RACE_SLOTS; i++)
        race_free_slot(i);
    track_free();
    bike_set_contact_group(nullptr);
    dJointGroupDestroy(w.group);
    bike_set_world(nullptr);
    dWorldDestroy(w.world);
    dCloseODE();
}
