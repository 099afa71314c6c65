// Offering a recorded stretch of a rider's path to the line table.
#include <cmath>

#include "assets/tex.h"
#include "platform/kobl_log.h"
#include "race/lines.h"
#include "terrain/race_clock.h"

namespace {

// Decides whether a recorded stretch earns a place among the lines of its table segment.
// lines_offer turns away cancelled or empty recordings, then copies of a stored line, and then
// looks for a free slot; only a full segment makes the stretch compete with the line
// lines_pick_victim names. The result code tells the caller which of these happened.
bool same_line(const LineSlot *slot, const PathSample *p, int count)
{
    if (slot->count != count || !slot->samples)
        return false;
    for (int i = 0; i < count; i++) {
        const PathSample &a = slot->samples[i], &b = p[i];
        float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        // The squared limit is 1/16 ft, the same figure as the speed tolerance. Speeds keep their
        // sign, so a sample in the air differs from one on the ground at the same pace.
        if (!(fabsf(a.speed - b.speed) <= 0.0625f) || !(dx * dx + dy * dy + dz * dz <= 0.00390625f))
            return false;
    }
    return true;
}

double seconds(int ticks)
{
    return ticks * SIM_STEP;
}

}  // namespace

int lines_offer(int ts, const GrowArray *buffer, int cancelled, int time_a, int time_b)
{
    LineSlot *slots = lines_slots(ts);
    const PathSample *p = (const PathSample *)buffer->items;
    int count = buffer->count;
    if (!slots || count <= 0 || !p || cancelled) {
        if (verbosity >= 1)
            kobl_log("auto pilot: %d canceled\n", ts);
        return LINES_OFFER_CANCELED;
    }
    for (int i = 0; i < LINE_SLOTS; i++)
        if (same_line(&slots[i], p, count)) {
            if (verbosity >= 1)
                kobl_log("auto pilot: %d rejected (duplicate)\n", ts);
            return LINES_OFFER_DUPLICATE;
        }
    int target = -1;
    for (int i = 0; i < LINE_SLOTS && target < 0; i++)
        if (slots[i].count <= 0)
            target = i;
    // In a full segment the victim goes only if its expected ticks reach 5/4 of the new time_b:
    // for 2000, a victim at 2499 stays and one at 2500 is replaced. The product is formed in 64
    // bits so it cannot overflow.
    if (target < 0)
        target = lines_pick_victim(slots);
    // A free slot always takes the line.
    if (target < 0 || (slots[target].count > 0 &&
                       lines_slot_expected_ticks(&slots[target]) < (int)((int64_t)time_b * 5 / 4))) {
        if (verbosity >= 1)
            kobl_log("auto pilot: %d rejected (too slow)\n", ts);
        return LINES_OFFER_TOO_SLOW;
    }
    LineSlot *old = &slots[target];
    // Logged before the store, which overwrites the old line's figures.
    if (verbosity >= 1)
        kobl_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", ts,
                 seconds(old->time_a), seconds(old->time_b), old->runs, old->failures,
                 old->runs ? seconds(old->sum_a / old->runs) : 0.0, old->runs ? seconds(old->sum_b / old->runs) : 0.0,
                 seconds(time_a), seconds(time_b));
    lines_slot_store(old, p, count, time_a, time_b);
    return LINES_OFFER_STORED;
}
