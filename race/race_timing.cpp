// Gate progress of a rider: gate times, laps and lap times.
#include "race/race.h"

#include "sim/rider.h"
#include "sim/rider_settings.h"
#include "terrain/track_objects.h"

namespace {
// No rider passes this many gates; a larger index (from a peer) is refused.
constexpr int32_t RACE_MAX_GATES = 1 << 16;
}

// Gate indices start at 0: with firstlap_count 10 and normallap_count 12, lap 1 ends at gate 9 and
// lap 3 at gate 33.
int32_t timing_lap_end_gate(int32_t lap)
{
    if (lap < 1)
        return 0;
    int64_t g = (int64_t)firstlap_count - 1 + (int64_t)(lap - 1) * normallap_count;
    if (g > INT32_MAX)
        return INT32_MAX;
    return g < 0 ? 0 : (int32_t)g;
}

// Takes a count, not an index: with 10 and 12 again, 33 gates make 2 laps and 34 make 3.
int32_t timing_laps_for_gates(int32_t gates)
{
    if (gates < firstlap_count)
        return 0;
    if (normallap_count <= 0)
        return 1;
    return (gates - firstlap_count) / normallap_count + 1;
}

int32_t timing_gates_passed(const Rider *rider) { return rider->gates_passed; }

// Fills skipped gates with -1, the mark for a missed gate: with 3 times stored, setting gate 5
// leaves 3 and 4 at -1. gates_passed is not changed.
int timing_set_gate_time(Rider *rider, int32_t i, int32_t tick)
{
    if (i < 0 || i >= RACE_MAX_GATES)
        return 0;
    GrowArray *a = &rider->gate_times;
    while (a->count <= i) {
        int32_t missed = -1;
        if (!kobl_array_append(a, &missed))
            return 0;
    }
    ((int32_t *)a->items)[i] = tick;
    return 1;
}

// Going back drops the later gate times and lets the rider finish again. Going forward adds no
// times.
void timing_set_gates_passed(Rider *rider, int32_t n)
{
    if (n < 0)
        n = 0;
    if (n < rider->gates_passed)
        rider->finished = 0;
    if (rider->gate_times.count > n)
        rider->gate_times.count = n;
    rider->gates_passed = n;
    rider->ground_state = 0;
}

int32_t timing_laps_done(const Rider *rider)
{
    if (checkpoint_count <= 0)
        return 0;
    return timing_laps_for_gates(rider->gates_passed);
}

// After the first lap this runs from 1, at the finish line, to normallap_count.
int32_t timing_gate_in_lap(const Rider *rider)
{
    if (checkpoint_count <= 0)
        return 0;
    int32_t g = rider->gates_passed;
    if (g < firstlap_count)
        return g;
    if (normallap_count <= 0)
        return 0;
    return (g - firstlap_count) % normallap_count + 1;
}

// Ticks of lap n, or 0 when a needed gate time is missing.
static int32_t lap_ticks(const Rider *rider, int32_t n)
{
    int32_t end = rider_gate_time_at(rider, timing_lap_end_gate(n));
    int32_t start = n == 1 ? race_start_tick : rider_gate_time_at(rider, timing_lap_end_gate(n - 1));
    if (end == -1 || start == -1)
        return 0;
    return end - start;
}

// A negative n means the last completed lap. 0 stands for a lap not done or lacking a gate time.
float timing_lap_time(const Rider *rider, int32_t n)
{
    if (checkpoint_count <= 0)
        return 0.0f;
    int32_t done = timing_laps_done(rider);
    if (n < 0)
        n = done;
    if (n < 1 || n > done)
        return 0.0f;
    return (float)lap_ticks(rider, n) * (float)SIM_STEP;
}

// Lap 1 never counts, and equal times keep the earlier lap. With two or more laps done but no
// usable time the result is still a lap number, so callers must allow for a time of 0.
int32_t timing_best_lap(const Rider *rider)
{
    int32_t done = timing_laps_done(rider);
    if (done < 2)
        return 0;
    int32_t b = 2;
    for (int32_t m = 3; m <= done; m++) {
        float tb = timing_lap_time(rider, b), tm = timing_lap_time(rider, m);
        if (tb == 0.0f)
            b = m;
        else if (tm == 0.0f)
            continue;
        else if (tm < tb)
            b = m;
    }
    return b;
}
