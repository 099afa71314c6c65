// Forty robots racing on Rabbit Hill: whole race steps (robots, contacts, thrown
// dirt, the world step, bike dynamics, gates and line scoring) from the gate drop
// on, beside the bare ODE world step of the same riders' bodies and joints, in one
// run. Prints ticks per second of wall clock for both and the ratio.
//
//     bench_race_robot_race_bench [data folder] [riders]   (default: the build's data, 40)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/tex.h"
#include "race/ai.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/race_internal.h"
#include "race/session.h"
#include "sim/bike.h"
#include "sim/contacts.h"
#include "sim/rider_contacts.h"
#include "sim/rider_crash.h"
#include "terrain/dirt.h"
#include "terrain/object_grid.h"
#include "terrain/track.h"
#include "terrain/track_load.h"

#include "bench/bench_world.h"

// Contact joints of the measured steps, counted as they are made (a call and an
// add each, next to nothing beside a step): those with the ground and those between
// two bodies (seats, tethers, rider against rider). They are what the race's world
// step solves beyond the bare bodies and joints.
static long ground_contacts, body_contacts;

static void count_contact(const dContact *, dBodyID, dBodyID second)
{
    if (second)
        body_contacts++;
    else
        ground_contacts++;
}

int main(int argc, char **argv)
{
    const char *data = argc > 1 ? argv[1] : QL_DATA_DIR;
    int riders = argc > 2 ? atoi(argv[2]) : 40;
    riders = riders < 1 ? 1 : riders > RACE_SLOTS ? RACE_SLOTS : riders;
    char home[] = "/tmp/robot-race-bench-XXXXXX";
    if (bench_home(data, home) < 0)
        return 1;
    tex_set_backend(&tex_backend_record);
    model_set_backend(&model_backend_record);
    ai_install_hooks();
    rider_hooks.target_point = lines_target_point;
    learn_lines = 0;
    BenchWorld w = bench_world_open();
    dWorldID world = w.world;
    dJointGroupID group = w.group;

    std::vector<int> grid(RACE_SLOTS, SESSION_KIND_REPLAY);
    for (int i = 0; i < riders; i++)
        grid[i] = SESSION_KIND_ROBOT;
    race_tick = 0;
    session_start(grid.data(), 0, 0, 0, 3, 1);
    if (!track_dir) {
        std::fprintf(stderr, "no sample track under %s\n", data);
        return 1;
    }
    // To the gate drop, then 20 s of racing measured.
    while (race_tick < race_start_tick + 128)
        race_step();
    const int steps = 20 * 128;
    contact_observer = count_contact;
    double t0 = bench_now();
    for (int i = 0; i < steps; i++)
        race_step();
    double race = bench_now() - t0;
    contact_observer = nullptr;
    int gates = 0;
    for (int i = 0; i < riders; i++)
        gates += rider_slots[i] ? rider_slots[i]->gates_passed : 0;
    // Bits of every body's state after the measured steps: a change that must not
    // alter the simulation leaves this digest as it was.
    uint64_t digest = 1469598103934665603ull;
    auto mix = [&](const dReal *v, int n) {
        for (int k = 0; k < n; k++) {
            uint64_t bits;
            std::memcpy(&bits, &v[k], sizeof bits);
            for (int byte = 0; byte < 8; byte++) {
                digest ^= (bits >> (8 * byte)) & 0xff;
                digest *= 1099511628211ull;
            }
        }
    };
    for (int i = 0; i < riders; i++) {
        if (!rider_slots[i])
            continue;
        for (dBodyID b : rider_slots[i]->body)
            if (b) {
                mix(dBodyGetPosition(b), 3);
                mix(dBodyGetQuaternion(b), 4);
                mix(dBodyGetLinearVel(b), 3);
                mix(dBodyGetAngularVel(b), 3);
            }
    }

    // The bare library on the same bodies and joints, from where the riders are now.
    t0 = bench_now();
    for (int i = 0; i < steps; i++) {
        dWorldStep(world, SIM_STEP);
        dJointGroupEmpty(group);
    }
    double bare = bench_now() - t0;
    std::printf("%7s %16s %16s %7s %12s\n", "robots", "race ticks/s", "bare ODE ticks/s", "ratio", "real time x");
    std::printf("%7d %16.1f %16.1f %7.2f %12.1f\n", riders, steps / race, steps / bare, race / bare,
                steps / race / 128.0);
    std::printf("gates passed by all robots in the measured 20 s: %d\n", gates);
    std::printf("contact joints per step: %.1f with the ground, %.1f between two bodies\n",
                ground_contacts / (double)steps, body_contacts / (double)steps);
    std::printf("state digest of all bodies after the measured steps: %016llx\n", (unsigned long long)digest);

    bench_world_close(w);
    return 0;
}
