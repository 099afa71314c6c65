// The line table: its life with the track, the segment mapping of gate indices,
// the ranking of lines and the choice of the line to evict.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "assets/mem.h"
#include "race/lines.h"
#include "terrain/track_objects.h"

// Keeps a block of LINE_SLOTS stored lines for each learnable track segment and maps a gate index,
// which grows over the whole race, to the right block. lines_segment_of_gate turns the gate into a
// race-wide segment, lines_table_index folds later laps onto the segments of one lap, and
// lines_slots returns the block. lines_alloc has to run first; until then the table lookups give
// -1 or NULL. When a line must make room, lines_pick_victim names the slot, and lines_slot_store
// replaces its contents under a new id.
LineSlot *line_table = NULL;
int line_table_segments = 0;
// One allocation cut into LINE_COST_TYPES rows of line_table_segments ids. Entry 0 points at its
// start and is the only one that may be passed to free.
int *line_best_ids[LINE_COST_TYPES] = {NULL, NULL, NULL};
int line_serial = 0;
int32_t lines_level = -1;
int learn_lines = 1;

// The slot's samples must be NULL or an owned heap block, so raw memory has to be zeroed before
// the first call, as lines_alloc does.
void lines_slot_clear(LineSlot *slot)
{
    free(slot->samples);
    memset(slot, 0, sizeof *slot);
    slot->time_a = slot->time_b = LINE_NO_TIME;
    slot->best_a = slot->best_b = LINE_NO_TIME;
}

void lines_free(void)
{
    if (line_table)
        for (int i = 0; i < line_table_segments * LINE_SLOTS; i++)
            free(line_table[i].samples);
    free(line_table);
    free(line_best_ids[0]);
    line_table = NULL;
    for (int t = 0; t < LINE_COST_TYPES; t++)
        line_best_ids[t] = NULL;
    line_table_segments = 0;
}

void lines_alloc(int segments)
{
    // Dropping the old table first means that a count of zero or less leaves no table at all.
    lines_free();
    if (segments <= 0)
        return;
    line_table = (LineSlot *)mem_alloc(sizeof(LineSlot) * (size_t)segments * LINE_SLOTS);
    memset(line_table, 0, sizeof(LineSlot) * (size_t)segments * LINE_SLOTS);
    line_table_segments = segments;
    for (int i = 0; i < segments * LINE_SLOTS; i++)
        lines_slot_clear(&line_table[i]);
    int *ids = (int *)mem_alloc(sizeof(int) * (size_t)segments * LINE_COST_TYPES);
    memset(ids, 0, sizeof(int) * (size_t)segments * LINE_COST_TYPES);
    for (int t = 0; t < LINE_COST_TYPES; t++)
        line_best_ids[t] = ids + t * segments;
}

void lines_install_gate_hooks(void)
{
    gate_hooks.lines_alloc = lines_alloc;
    gate_hooks.lines_free = lines_free;
}

void lines_clear_all(void)
{
    if (!line_table)
        return;
    for (int i = 0; i < line_table_segments * LINE_SLOTS; i++)
        lines_slot_clear(&line_table[i]);
    for (int t = 0; t < LINE_COST_TYPES; t++)
        memset(line_best_ids[t], 0, sizeof(int) * (size_t)line_table_segments);
}

void lines_reset_last_picked(void)
{
    if (line_table)
        for (int i = 0; i < line_table_segments * LINE_SLOTS; i++)
            line_table[i].last_picked = -1000000;
}

LineSlot *lines_slots(int table_index)
{
    // The -1 from lines_table_index ends here as NULL, so a caller can chain the two calls and
    // test once.
    if (!line_table || table_index < 0 || table_index >= line_table_segments)
        return NULL;
    return &line_table[table_index * LINE_SLOTS];
}

int lines_lap_entry(int gate)
{
    if (!lap_gates || firstlap_count <= 0 || normallap_count <= 0 || gate < 0)
        return -1;
    if (gate < firstlap_count)
        return lap_gates[gate];
    // Gates past the first lap wrap within the normal lap's entries: with 5 first-lap and 4
    // normal-lap gates, gate 11 reads entry 5 + 6 % 4 = 7.
    return lap_gates[firstlap_count + (gate - firstlap_count) % normallap_count];
}

int lines_gate_splits(int gate)
{
    int e = lines_lap_entry(gate);
    // An entry below LAP_NO_SEGMENT ends a segment; one at or above it carries a checkpoint
    // without splitting.
    return e >= 0 && e < LAP_NO_SEGMENT;
}

int lines_gate_checkpoint(int gate)
{
    int e = lines_lap_entry(gate);
    if (e < 0)
        return -1;
    // The remainder removes the no-split offset, so both sorts of entry yield their checkpoint
    // index.
    e %= LAP_NO_SEGMENT;
    return e < checkpoint_count ? e : -1;
}

int lines_is_lap_end(int gate)
{
    if (normallap_count <= 0)
        return 0;
    // With 5 first-lap and 4 normal-lap gates, gates 4, 8 and 12 give 0, 4 and 8 and so end a lap.
    int r = gate + 1 - firstlap_count;
    return r >= 0 && r % normallap_count == 0;
}

// Counts the splitting gates before this one. Whole normal laps are added by multiplication, so
// only the current lap's entries are scanned, however long the race is.
int lines_segment_of_gate(int gate)
{
    if (gate <= 0 || !lap_gates || firstlap_count <= 0 || normallap_count <= 0)
        return 0;
    int s = 0, from = 0, to = gate;
    if (gate >= firstlap_count) {
        int r = gate - firstlap_count;
        // 64-bit: the lap count of a long race times the lap's segments.
        int64_t base = firstlap_segments + (int64_t)(r / normallap_count) * normallap_segments;
        // The cap at half the int range leaves room for the increments below and for callers that
        // add a few segments.
        s = base > INT32_MAX / 2 ? INT32_MAX / 2 : (int)base;
        from = firstlap_count;
        to = firstlap_count + r % normallap_count;
    }
    for (int k = from; k < to; k++)
        if (lap_gates[k] < LAP_NO_SEGMENT)
            s++;
    return s;
}

int lines_table_index(int segment)
{
    if (!line_table || segment < 0)
        return -1;
    if (segment < firstlap_segments)
        return segment;
    // A lap without splitting gates has no lap segments to learn.
    if (normallap_segments <= 0)
        return -1;
    // With 3 first-lap and 2 normal-lap segments, segment 8 shares index 3 + 5 % 2 = 4 with
    // segments 4 and 6.
    int t = firstlap_segments + (segment - firstlap_segments) % normallap_segments;
    return t < line_table_segments ? t : -1;
}

// Lower is better. With runs, it is the mean of sum_b plus 640 ticks weighted by the failure
// share: 3 runs totalling 3000 and 1 failure give 1000 + 160 = 1160. Without runs, time_b is
// raised by a quarter, and a failure adds the full 640.
int lines_slot_expected_ticks(const LineSlot *slot)
{
    int64_t r = slot->runs, f = slot->failures, e;
    if (r >= 1)
        e = slot->sum_b / r + (f * 640) / (r + f);
    else
        e = (int64_t)slot->time_b * 5 / 4 + (f >= 1 ? 640 : 0);
    if (e > INT32_MAX)
        e = INT32_MAX;
    if (e < INT32_MIN)
        e = INT32_MIN;
    return (int)e;
}

int lines_pick_victim(const LineSlot *slots)
{
    int e[LINE_SLOTS];
    int proven = 0;
    for (int i = 0; i < LINE_SLOTS; i++) {
        const LineSlot *a = &slots[i];
        e[i] = lines_slot_expected_ticks(a);
        if (a->count <= 0 || !a->samples)
            continue;
        if (a->failures < a->runs)
            proven++;
        bool crowded = false;
        for (int j = 0; j < LINE_SLOTS && !crowded; j++) {
            const LineSlot *b = &slots[j];
            if (j == i || b->count <= 0 || !b->samples)
                continue;
            float dx = b->samples[0].x - a->samples[0].x, dy = b->samples[0].y - a->samples[0].y,
                  dz = b->samples[0].z - a->samples[0].z;
            // Compares squared distances, so lines starting less than 2 units apart crowd each
            // other. A crowded line keeps its full estimate; otherwise 1200 becomes 900.
            crowded = dx * dx + dy * dy + dz * dz < 4.0f;
        }
        // A line with a start of its own survives longer.
        if (!crowded)
            e[i] = (int)((int64_t)e[i] * 3 / 4);
    }
    int victim = -1;
    for (int i = 0; i < LINE_SLOTS; i++) {
        const LineSlot *a = &slots[i];
        if (a->count <= 0)
            continue;
        // While too few lines have more runs than failures, those that do are passed over. If no
        // other used slot exists, the result is -1.
        if (proven < LINE_MIN_PROVEN && a->failures < a->runs)
            continue;
        if (victim < 0 || e[i] > e[victim])
            victim = i;
    }
    return victim;
}

void lines_slot_store(LineSlot *slot, const PathSample *samples, int count, int time_a, int time_b)
{
    // Copying before the free lets samples point into the slot's own old array. The minimum of one
    // element avoids a zero-sized request.
    PathSample *copy = (PathSample *)mem_alloc(sizeof(PathSample) * (size_t)(count > 0 ? count : 1));
    if (count > 0)
        memcpy(copy, samples, sizeof(PathSample) * (size_t)count);
    free(slot->samples);
    slot->samples = copy;
    slot->count = count;
    slot->time_a = time_a;
    slot->time_b = time_b;
    slot->runs = 0;
    slot->best_a = slot->best_b = LINE_NO_TIME;
    slot->sum_a = slot->sum_b = 0;
    slot->failures = 0;
    // Incrementing first makes 1 the first id, which keeps 0 free to mean no line. Clearing the
    // table does not restart the serial.
    slot->line_id = ++line_serial;
}

LineSlot *lines_find_id(int table_index, int line_id)
{
    LineSlot *slots = lines_slots(table_index);
    if (!slots || line_id == 0)
        return NULL;
    for (int i = 0; i < LINE_SLOTS; i++)
        if (slots[i].count > 0 && slots[i].line_id == line_id)
            return &slots[i];
    return NULL;
}
