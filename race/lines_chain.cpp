// Best chains of lines: the cost of a line by cost type, which line may follow
// which, the cost matrix over a run of segments and the best chain of a lap.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "assets/mem.h"
#include "assets/tex.h"
#include "platform/kobl_log.h"
#include "race/lines.h"
#include "terrain/race_clock.h"
#include "terrain/track_objects.h"

namespace {

// Prices recorded lines from their robot statistics, decides which line can follow which, and
// finds the cheapest connected chain per cost type. lines_build_best_tables calls
// lines_best_sequence for each type. That fills a cost matrix for the closed lap, follows its
// back-pointers to slots, then repeats this for the first-lap segments leading into the lap's
// chosen starting slot. The chosen slots end up as line ids in line_best_ids. The matrices are
// static buffers, so calls must not overlap.
float clampf(float v, float lo, float hi)
{
    // The negated test makes a NaN come back as lo too.
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

int bit_length(uint32_t x)
{
    int n = 0;
    while (x) {
        n++;
        x >>= 1;
    }
    return n;
}

// In double: a centre far to the side (nearly straight lines) sits millions of feet
// away, where single precision would blur the distances by a foot.
double xz_distance(const float a[3], float x, float z)
{
    double dx = (double)a[0] - x, dz = (double)a[2] - z;
    return sqrt(dx * dx + dz * dz);
}

}  // namespace

int lines_slot_cost(const LineSlot *slot, int type)
{
    int r = slot->runs, f = slot->failures;
    if (type == 3) {
        if (r == 0 && f == 0)
            return 0;
        // From six tries on, more than four failures per success prices the line almost out. 1 run
        // with 5 failures costs 100000; 1 run with 4 failures is only five tries and costs 1000 *
        // (5 + 4) = 9000, as 1 + 4 * 4 = 17 has five bits.
        if (r + f >= 6 && f > 4 * r)
            return 100000;
        return 1000 * (bit_length((uint32_t)r + 4u * (uint32_t)f) + 4);
    }
    const float scale[3] = {1.0f, 1.1428572f, 4.0f};
    const int min_runs[3] = {5, 5, 1};
    // Too few runs cost a lot but far less than LINE_COST_NONE, so an unproven line can still
    // bridge a chain. Needing at least one run also keeps the divisions below from dividing by
    // zero.
    if (type < 0 || type > 2 || r < min_runs[type])
        return 1000000;
    float avg_a = (float)slot->sum_a / (float)r;
    float p = (float)f / (float)(r + f);
    // Failures add up to 640 ticks (5 s) to the mean time. With 6 runs, 2 failures and a mean of
    // 1280 the rate is 0.25: type 0 gives 160 + 1280 = 1440, type 2 saturates at 640 + 1280 =
    // 1920.
    float c = 640.0f * clampf(p * scale[type], 0.0f, 1.0f) + avg_a;
    return c < 1000000.0f ? (int)c : 1000000;
}

// Draws a circle through the last three samples of a; b must start within 2.5 ft of that ring, and
// its second sample may be at most 2 ft nearer to or farther from the centre than its first. With
// a radius of 100, b has to start 97.5 to 102.5 ft from the centre.
int lines_compatible(const LineSlot *a, const LineSlot *b)
{
    if (a->count < 3 || b->count < 2 || !a->samples || !b->samples)
        return 0;
    const PathSample *e = &a->samples[a->count - 3];
    float p1[3] = {e[0].x, e[0].y, e[0].z}, p2[3] = {e[1].x, e[1].y, e[1].z}, p3[3] = {e[2].x, e[2].y, e[2].z};
    float z[3];
    ai_circle_center(z, p1, p2, p3);
    double r = xz_distance(p3, z[0], z[2]);
    float q0[3] = {b->samples[0].x, b->samples[0].y, b->samples[0].z};
    float q1[3] = {b->samples[1].x, b->samples[1].y, b->samples[1].z};
    double d0 = xz_distance(q0, z[0], z[2]), d1 = xz_distance(q1, z[0], z[2]);
    double lo = r - 2.5 > 0 ? r - 2.5 : 0;
    // Magnitudes are compared because samples taken off the ground carry a negative speed. Line a
    // may end at most 15 faster than b starts; ending slower has no limit.
    return fabsf(e[2].speed) <= fabsf(b->samples[0].speed) + 15.0f && lo <= d0 && d0 <= r + 2.5 &&
           fabs(d1 - d0) <= 2.0;
}

// M[x][y] leaves out the cost of slot y itself, so a lap that closes on its own starting line pays
// for that line once.
void lines_cost_matrix(uint8_t *backptr, int M[LINE_SLOTS][LINE_SLOTS], int s0, int n, int type)
{
    const int none = LINE_COST_NONE;
    for (int x = 0; x < LINE_SLOTS; x++)
        for (int y = 0; y < LINE_SLOTS; y++)
            M[x][y] = none;
    const LineSlot *first = lines_slots(lines_table_index(s0));
    const LineSlot *second = lines_slots(lines_table_index(s0 + 1));
    if (!first || !second || n <= 0)
        return;
    for (int x = 0; x < LINE_SLOTS; x++) {
        int c = lines_slot_cost(&first[x], type);
        for (int y = 0; y < LINE_SLOTS; y++)
            if (lines_compatible(&first[x], &second[y]))
                M[x][y] = c;
    }
    static int next[LINE_SLOTS][LINE_SLOTS];
    for (int s = s0 + 1; s < s0 + n; s++) {
        const LineSlot *cur = lines_slots(lines_table_index(s));
        const LineSlot *after = lines_slots(lines_table_index(s + 1));
        uint8_t *bp = backptr + (size_t)(s - s0 - 1) * LINE_SLOTS * LINE_SLOTS;
        int cost[LINE_SLOTS];
        // The slots k that may come before slot y, ascending: few of all 45.
        int before[LINE_SLOTS][LINE_SLOTS], before_count[LINE_SLOTS] = {};
        for (int k = 0; k < LINE_SLOTS; k++) {
            cost[k] = lines_slot_cost(&cur[k], type);
            for (int y = 0; y < LINE_SLOTS; y++)
                if (lines_compatible(&cur[k], &after[y]))
                    before[y][before_count[y]++] = k;
        }
        for (int x = 0; x < LINE_SLOTS; x++)
            for (int y = 0; y < LINE_SLOTS; y++) {
                int64_t best = none;
                int pick = LINE_NO_SLOT;
                for (int b = 0; b < before_count[y]; b++) {
                    int k = before[y][b];
                    // Unconnected entries keep growing from segment to segment, so the sum is
                    // formed in 64 bits and capped when stored.
                    int64_t v = (int64_t)M[x][k] + cost[k];
                    if (pick == LINE_NO_SLOT || v < best) {
                        best = v;
                        pick = k;
                    }
                }
                next[x][y] = best > INT32_MAX ? INT32_MAX : (int)best;
                bp[x * LINE_SLOTS + y] = (uint8_t)pick;
            }
        // M is replaced only now because row x of the old costs is read for every y.
        memcpy(M, next, sizeof next);
    }
}

namespace {

// Walks the back-pointers from slot y of segment s0 + n back to segment s0 + 1,
// filling out[1 .. n-1]; a missing predecessor leaves the rest at LINE_NO_SLOT.
void walk_back(const uint8_t *bp, int x, int y, int n, int *out)
{
    // Layer c - 1 holds the step from segment s0 + c to the one after it, so the layers are read
    // from last to first. The caller sets out[0].
    for (int c = n - 1; c >= 1; c--) {
        int k = (int)LINE_NO_SLOT;
        if (y != LINE_NO_SLOT)
            k = bp[(size_t)(c - 1) * LINE_SLOTS * LINE_SLOTS + x * LINE_SLOTS + y];
        out[c] = k;
        y = k;
    }
}

int chosen_id(int table_index, int slot)
{
    const LineSlot *slots = lines_slots(table_index);
    if (!slots || slot < 0 || slot >= LINE_SLOTS)
        return 0;
    // Five runs are required for every type, even type 2, whose cost accepts a single run.
    return slots[slot].count > 0 && slots[slot].runs >= 5 ? slots[slot].line_id : 0;
}

}  // namespace

void lines_best_sequence(int *ids, int type)
{
    int first = firstlap_segments, lap = normallap_segments;
    if (!line_table || lap <= 0 || first < 0 || first + lap > line_table_segments) {
        if (line_table)
            memset(ids, 0, sizeof(int) * (size_t)line_table_segments);
        return;
    }
    int rows = first > lap ? first : lap;
    uint8_t *bp = (uint8_t *)mem_alloc((size_t)(rows > 0 ? rows : 1) * LINE_SLOTS * LINE_SLOTS);
    static int M[LINE_SLOTS][LINE_SLOTS];
    int *slot_of = (int *)mem_alloc(sizeof(int) * (size_t)(first + lap));

    // A chain that costs LINE_COST_NONE or more joins nothing: its segments get no line.
    for (int s = 0; s < first + lap; s++)
        slot_of[s] = LINE_NO_SLOT;
    // The lap is solved first because the first-lap chain has to end on the slot chosen here.
    lines_cost_matrix(bp, M, first, lap, type);
    int b = 0;
    // Segment first + lap maps back to segment first, so only the diagonal holds closed laps.
    for (int x = 1; x < LINE_SLOTS; x++)
        if (M[x][x] < M[b][b])
            b = x;
    int lap_cost = M[b][b];
    if (lap_cost < LINE_COST_NONE) {
        slot_of[first] = b;
        // This must happen before the second matrix overwrites bp.
        walk_back(bp, b, b, lap, slot_of + first);
    }

    int m = 0, first_cost = 0;
    if (first > 0 && lap_cost < LINE_COST_NONE) {
        lines_cost_matrix(bp, M, 0, first, type);
        for (int x = 1; x < LINE_SLOTS; x++)
            if (M[x][b] < M[m][b])
                m = x;
        first_cost = M[m][b];
        if (first_cost < LINE_COST_NONE) {
            slot_of[0] = m;
            walk_back(bp, m, b, first, slot_of);
        }
    }
    for (int s = 0; s < first + lap; s++)
        ids[s] = chosen_id(s, slot_of[s]);
    if (verbosity >= 1) {
        kobl_log("First lap: %f\n", first_cost * SIM_STEP);
        kobl_log("Normal lap: %f\n", lap_cost * SIM_STEP);
    }
    free(slot_of);
    free(bp);
}

void lines_build_best_tables(void)
{
    if (!line_table || line_table_segments <= 0)
        return;
    for (int t = 0; t < LINE_COST_TYPES; t++)
        lines_best_sequence(line_best_ids[t], t);
}
