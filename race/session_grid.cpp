// The starting grid: the roster shuffle, the bike aliases, grid positions, the gate
// drop, the slot-kind rules and the settling of a bike onto the ground.
#include "race/session.h"

#include "assets/rng.h"
#include "race/race.h"
#include "sim/bike.h"
#include "sim/rider_contacts.h"
#include "sim/rider.h"
#include "terrain/terrain.h"
#include "terrain/track_objects.h"

#include <cmath>
#include <cstring>

// Prepares the starting grid: it shuffles the roster, turns a grid index into a place, decides the
// viewed slot and the one human, and lifts a bike until it stands clear of the ground.
// session_perm is shared state, refilled by each shuffle and reordered later as robots are placed.
// Placing reads the loaded terrain and start gates, so the track must be in first.
int32_t session_perm[SESSION_ROSTER_ROWS];

void session_shuffle_roster(uint32_t seed)
{
    for (int i = 0; i < SESSION_ROSTER_ROWS; i++)
        session_perm[i] = i;
    rng_seed(seed);
    // j stays below i, so an entry is never swapped with itself and no row ends at its own index.
    for (int i = SESSION_ROSTER_ROWS - 1; i >= 1; i--) {
        int j = (int)((rng_next() >> 16) % (uint32_t)i);
        int32_t t = session_perm[i];
        session_perm[i] = session_perm[j];
        session_perm[j] = t;
    }
}

const char *session_bike_alias(const char *name)
{
    static const char *const aliases[][2] = {
        {"tx250", "tx250(2008)"},
        {"vx250f", "vx250f(2008)"},
        {"sz250", "sz250(2008)"},
        {"bz250f", "bz250f(2008)"},
    };
    if (!name)
        return name;
    for (const auto &a : aliases)
        if (std::strcmp(name, a[0]) == 0)
            return a[1];
    return name;
}

void session_grid_position(int g, float *x, float *z, float *heading)
{
    // Indexes past the last gate form further rows: with 20 gates, g = 23 is gate 3 in row 1,
    // 10.625 units along that gate's angle.
    int n = start_gate_count < TRACK_MAX_START_GATES ? start_gate_count : TRACK_MAX_START_GATES;
    if (n > 0) {
        int gate = g % n, row = g / n;
        float a = start_gate_angle[gate];
        *x = start_gates[gate][0] + std::sin(a) * (row + 0.0625f) * 10.0f;
        *z = start_gates[gate][2] + std::cos(a) * (row + 0.0625f) * 10.0f;
        *heading = a;
        return;
    }
    float extent = terrain ? terrain->extent : 0.0f;
    *x = 5.0f * g + extent / 2;
    *z = extent / 2;
    *heading = 0.0f;
}

int32_t session_gate_drop_tick(double u) { return (int32_t)((13.0 + 2.0 * u) * 128.0); }

int session_resolve_kinds(int kinds[40], int replay_riders, int previous_viewed)
{
    int i = 0;
    while (i < RACE_SLOTS && kinds[i] == SESSION_KIND_REPLAY)
        i++;
    int viewed = previous_viewed;
    // With kinds 0, 2, 1, 1, the rest 0 and no replay, slot 1 is picked here; then the human in
    // slot 2 takes the view and slot 3 becomes kind 0. A grid of kind 0 alone gets one robot and
    // keeps the previous view.
    if (replay_riders <= 0) {
        if (i == RACE_SLOTS)
            kinds[0] = SESSION_KIND_ROBOT;
        else
            viewed = i;
    } else {
        viewed = i == RACE_SLOTS ? 0 : i;
    }
    bool human = false;
    for (int s = 0; s < RACE_SLOTS; s++) {
        if (kinds[s] != SESSION_KIND_HUMAN)
            continue;
        if (human) {
            kinds[s] = SESSION_KIND_REPLAY;
        } else {
            human = true;
            viewed = s;
        }
    }
    return viewed;
}

// The stored height at the grid vertex under (x, z), indices clamped to the field.
static float stored_height(float x, float z)
{
    if (!terrain || !terrain->heights || terrain->side <= 0 || !(terrain->spacing > 0.0f))
        return 0.0f;
    int side = terrain->side;
    auto index = [&](float c) {
        float v = c / terrain->spacing;
        if (!(v >= 0.0f))
            return 0;
        return v >= (float)(side - 1) ? side - 1 : (int)v;
    };
    return terrain->heights[(size_t)index(z) * side + index(x)];
}

int session_settle_rider(Rider *rider, float x, float z, float heading)
{
    float height = stored_height(x, z);
    for (int tries = 0; tries < SESSION_MAX_SETTLE; tries++) {
        // Each try rebuilds the pose from a reset bike, 0.25 higher than the last; if none is
        // clear, the bike stays at the last height tried.
        bike_reset(rider);
        bike_rotate(rider, 0, 1, 0, heading);
        bike_translate(rider, x, height, z);
        height += 0.25f;
        int touching = bike_collide_terrain(rider);
        if (dJointGroupID group = bike_get_contact_group())
            dJointGroupEmpty(group);
        if (!touching)
            return 1;
    }
    return 0;
}

// A point on the line counts with the non-negative side. This tests one direction only, so a
// crossing needs a second call with the segments exchanged.
int lines_straddles(const float a[3], const float b[3], const float p[3], const float q[3])
{
    // Q is measured from B: the same line, as the stored lines were always tested.
    bool sp = (a[2] - b[2]) * (p[0] - a[0]) + (b[0] - a[0]) * (p[2] - a[2]) >= 0.0f;
    bool sq = (a[2] - b[2]) * (q[0] - b[0]) + (b[0] - a[0]) * (q[2] - b[2]) >= 0.0f;
    return sp != sq;
}
