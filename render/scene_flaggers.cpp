// The flaggers from the race state: the walker who walks out after the settle
// time, the lap board, and the flags waved at checkpoints where a rider is down.
#include <cmath>

#include "assets/tex.h"
#include "race/race.h"
#include "render/riderdraw.h"
#include "render/scene.h"
#include "sim/rider.h"
#include "terrain/terrain.h"
#include "terrain/track_objects.h"

namespace {

// Turns the race clock, the leader's progress and the fallen riders into positions and textures of
// the flagger billboards. scene_update_flaggers moves the walker, sets the lap board from the
// leader's gates, marks the checkpoints that downed riders are heading for, and finally picks each
// flagger's texture from those marks, so the marking must be finished before that last loop. The
// walker and the board change texture through set_texture, which leaves an unchanged texture alone
// so that its animation keeps running.
void set_texture(int billboard, int texture)
{
    if (billboard < 0 || billboard >= billboards.count)
        return;
    Billboard &b = ((Billboard *)billboards.items)[billboard];
    if (b.texture == texture)
        return;
    tex_anim_pause(b.texture);
    tex_anim_start(texture, race_tick);
    b.texture = texture;
}

}  // namespace

int scene_walker_frame(double t, double s0, double period, float *e)
{
    // A negative or NaN period counts as 0; the walker then jumps from start to end at s0 + 1 and
    // frame 3 is never shown.
    double p = period > 0 ? period : 0;
    // The walk starts one second after s0. With s0 = 5 and a period of 4, t = 8 gives (8 - 6) / 4
    // = 0.5, halfway.
    double v = p > 0 ? (t - (s0 + 1)) / p : (t >= s0 + 1 ? 1 : 0);
    *e = (float)(!(v >= 0) ? 0 : v > 1 ? 1 : v);
    if (t < s0 + 0.1)
        return 0;
    if (t < s0 + 0.4)
        return 1;
    if (t < s0 + 1)
        return 2;
    if (t < s0 + 1 + p)
        return 3;
    return 4;
}

int scene_board_laps(int g)
{
    if (g + 1 < firstlap_count)
        return 0;
    // A track without normal-lap gates counts its first lap only.
    if (normallap_count <= 0)
        return 1;
    // Counts one gate ahead, so the board changes before the leader reaches the last gate of a
    // lap. With 10 first-lap and 8 normal-lap gates, g = 9 gives 1 and g = 17 gives 2.
    return (g + 1 - firstlap_count) / normallap_count + 1;
}

int scene_board_frame(int laps)
{
    // The order decides ties: in a two-lap race with halfway at lap 1, one lap gives frame 2, not
    // frame 1.
    if (laps >= race_finish_laps)
        return 3;
    if (race_finish_laps == laps + 1)
        return 2;
    if (laps == race_halfway_lap)
        return 1;
    return 0;
}

void scene_update_flaggers(void)
{
    double t = race_tick * SIM_STEP;
    double s0 = std::floor(race_settle_ticks * SIM_STEP);
    if (flagger_walker.billboard >= 0 && flagger_walker.billboard < billboards.count) {
        Billboard &b = ((Billboard *)billboards.items)[flagger_walker.billboard];
        float e = 0;
        int frame = scene_walker_frame(t, s0, flagger_walker.period, &e);
        const float *from = flagger_walker.from, *to = flagger_walker.to;
        b.x = from[0] + e * (to[0] - from[0]);
        b.z = from[2] + e * (to[2] - from[2]);
        // The heights in from and to are offsets above the ground, so x and z must be updated
        // before the terrain is sampled.
        b.y = (terrain && terrain->heights ? terrain_height_at(terrain, b.x, b.z) : 0) + from[1] +
              e * (to[1] - from[1]);
        set_texture(flagger_walker.billboard, flagger_walker.textures[frame]);
    }
    if (flagger_board.billboard >= 0) {
        int g = running_order_count > 0 ? running_order[0].gates : 0;
        set_texture(flagger_board.billboard, flagger_board.textures[scene_board_frame(scene_board_laps(g))]);
    }

    // Marks are rebuilt on each call, so a flag drops once no fallen rider is left there.
    for (int c = 0; c < checkpoint_count; c++)
        checkpoints[c].flagged = 0;
    int lap_entries = firstlap_count + normallap_count;
    for (int k = 0; k < running_order_count && k < RACE_SLOTS; k++) {
        int slot = running_order[k].slot;
        if (slot < 0 || slot >= RACE_SLOTS || !rider_slots[slot] || !rider_is_down(rider_slots[slot]))
            continue;
        int i = rider_slots[slot]->gates_passed;
        if (i >= firstlap_count) {
            if (normallap_count <= 0)
                continue;
            // The number of gates passed is also the index of the next gate. Past the first lap it
            // wraps within the normal-lap part: with 10 and 8 gates, 23 becomes 10 + 13 % 8 = 15.
            i = firstlap_count + (i - firstlap_count) % normallap_count;
        }
        if (i < 0 || i >= lap_entries || !lap_gates)
            continue;
        int c = lap_gates[i];
        // Entries from LAP_NO_SEGMENT upwards are a checkpoint index with that offset added.
        if (c >= LAP_NO_SEGMENT)
            c -= LAP_NO_SEGMENT;
        if (c >= 0 && c < checkpoint_count)
            checkpoints[c].flagged = 1;
    }
    const Flagger *f = (const Flagger *)flaggers.items;
    for (int k = 0; k < flaggers.count; k++) {
        bool waving = false;
        for (int c : f[k].checkpoint)
            if (c >= 0 && c < checkpoint_count && checkpoints[c].flagged)
                waving = true;
        if (f[k].billboard >= 0 && f[k].billboard < billboards.count)
            ((Billboard *)billboards.items)[f[k].billboard].texture = waving ? f[k].texture_b : f[k].texture_a;
    }
}
