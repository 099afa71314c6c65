// Robots racing on Rabbit Hill: whole race steps (robots, contacts, thrown dirt, the
// world step, bike dynamics, gates and line scoring) from the gate drop on, for 1, 8
// and 40 robots. Beside each, in one run: the time spent inside the world step the
// race step calls (dWorldStep is wrapped at link time and timed), and the bare ODE
// world step of the same riders' bodies and joints with no contacts. Prints ticks per
// second, both ratios and a digest of every body's state.
//
//     bench_race_robot_race_bench [data folder] [robots]   (default: the build's data; 1, 8 and 40)
//
// The measured steps run in a function of their own, so a profile can take them alone:
//     valgrind --tool=callgrind --toggle-collect='measured_race_steps*' bench_race_robot_race_bench data 8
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

// The world step as the race calls it, timed while world_timing is set; the bare
// steps below call the library's own.
extern "C" int __real_dWorldStep(dWorldID w, dReal stepsize);
static bool world_timing;
static double world_seconds;

extern "C" int __wrap_dWorldStep(dWorldID w, dReal stepsize)
{
    if (!world_timing)
        return __real_dWorldStep(w, stepsize);
    double t0 = bench_now();
    int ok = __real_dWorldStep(w, stepsize);
    world_seconds += bench_now() - t0;
    return ok;
}

// What one clock read costs, the least of a few runs of back-to-back reads. The
// wrapper's two reads per step lie wholly inside the race step's time and about one
// read's worth inside the world step's; both are taken off, so neither side is
// charged for the timing itself.
static double clock_read_seconds(void)
{
    double least = 1;
    for (int round = 0; round < 5; round++) {
        const int reads = 1 << 16;
        double t0 = bench_now(), sink = 0;
        for (int i = 0; i < reads; i++)
            sink += bench_now();
        double each = (bench_now() - t0) / reads;
        if (sink > 0 && each < least)
            least = each;
    }
    return least;
}

// The race steps that are measured; never inlined, so a profiler can find them.
__attribute__((noinline)) void measured_race_steps(int steps)
{
    for (int i = 0; i < steps; i++)
        race_step();
}

static void count_contact(const dContact *, dBodyID, dBodyID second)
{
    if (second)
        body_contacts++;
    else
        ground_contacts++;
}

namespace {

struct Measured {
    double race, world, bare;  // seconds of the measured steps
    int gates;
    uint64_t digest;
};

// Bits of every body's state: a change that must not alter the simulation leaves
// this digest as it was.
uint64_t state_digest(int riders)
{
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
    return digest;
}

// One race from a freshly loaded track (the thrown dirt of an earlier race has dug
// its ground): to the gate drop, then 20 s of racing measured, then the bare world
// of the same bodies for as many steps. 0 when the track did not load.
int measure(BenchWorld &w, int riders, Measured *m)
{
    for (int i = 0; i < RACE_SLOTS; i++)
        race_free_slot(i);
    track_free();
    track_dir = nullptr;
    std::vector<int> grid(RACE_SLOTS, SESSION_KIND_REPLAY);
    for (int i = 0; i < riders; i++)
        grid[i] = SESSION_KIND_ROBOT;
    race_tick = 0;
    session_start(grid.data(), 0, 0, 0, 3, 1);
    if (!track_dir)
        return 0;
    while (race_tick < race_start_tick + 128)
        race_step();
    const int steps = 20 * 128;
    ground_contacts = body_contacts = 0;
    contact_observer = count_contact;
    world_seconds = 0;
    world_timing = true;
    double t0 = bench_now();
    measured_race_steps(steps);
    m->race = bench_now() - t0;
    world_timing = false;
    m->world = world_seconds;
    double read = clock_read_seconds();
    m->race -= 2 * steps * read;
    m->world -= steps * read;
    contact_observer = nullptr;
    m->gates = 0;
    for (int i = 0; i < riders; i++)
        m->gates += rider_slots[i] ? rider_slots[i]->gates_passed : 0;
    m->digest = state_digest(riders);

    // The bare library on the same bodies and joints, from where the riders are now.
    t0 = bench_now();
    for (int i = 0; i < steps; i++) {
        __real_dWorldStep(w.world, SIM_STEP);
        dJointGroupEmpty(w.group);
    }
    m->bare = bench_now() - t0;
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *data = argc > 1 ? argv[1] : QL_DATA_DIR;
    std::vector<int> counts = {1, 8, 40};
    if (argc > 2) {
        int n = atoi(argv[2]);
        counts = {n < 1 ? 1 : n > RACE_SLOTS ? RACE_SLOTS : n};
    }
    char home[] = "/tmp/robot-race-bench-XXXXXX";
    if (bench_home(data, home) < 0)
        return 1;
    tex_set_backend(&tex_backend_record);
    model_set_backend(&model_backend_record);
    ai_install_hooks();
    rider_hooks.target_point = lines_target_point;
    learn_lines = 0;
    BenchWorld w = bench_world_open();

    const int steps = 20 * 128;
    std::vector<Measured> runs;
    for (int riders : counts) {
        Measured m;
        if (!measure(w, riders, &m)) {
            std::fprintf(stderr, "no sample track under %s\n", data);
            return 1;
        }
        runs.push_back(m);
        std::printf("%d robots: gates passed in the measured 20 s: %d; contact joints per step: %.1f with the "
                    "ground, %.1f between two bodies\n",
                    riders, m.gates, ground_contacts / (double)steps, body_contacts / (double)steps);
        std::printf("%d robots: state digest of all bodies after the measured steps: %016llx\n", riders,
                    (unsigned long long)m.digest);
    }
    std::printf("%7s %16s %16s %7s %12s\n", "robots", "race ticks/s", "bare ODE ticks/s", "ratio", "real time x");
    for (size_t k = 0; k < runs.size(); k++)
        std::printf("%7d %16.1f %16.1f %7.2f %12.1f\n", counts[k], steps / runs[k].race, steps / runs[k].bare,
                    runs[k].race / runs[k].bare, steps / runs[k].race / 128.0);
    std::printf("clock read: %.1f ns, taken off the race step (two per step) and the world step (one)\n",
                clock_read_seconds() * 1e9);
    std::printf("%7s %16s %16s %7s\n", "robots", "race ticks/s", "world step tk/s", "ratio");
    for (size_t k = 0; k < runs.size(); k++)
        std::printf("%7d %16.1f %16.1f %7.2f   race step / its world step (dWorldStep)\n", counts[k],
                    steps / runs[k].race, steps / runs[k].world, runs[k].race / runs[k].world);

    bench_world_close(w);
    return 0;
}
