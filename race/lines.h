// Riding-line memory: per track, up to LINE_SLOTS recorded lines for every line
// segment (the stretch between two line-splitting timing gates), their robot
// statistics, the lines files, the best chains of lines, and the gate passing and
// lap progress of every rider (race_update_progress), which feeds them.
//
// Segments. A lap-list entry below LAP_NO_SEGMENT splits lines. A rider whose next
// gate is i rides segment lines_segment_of_gate(i); segment s ends at the s-th
// splitting gate. Segment numbers grow over the laps; lines_table_index maps them
// onto the table (the lap segments serve every lap).
//
// Times are race ticks (1/128 s); LINE_NO_TIME (1000000) is a time not reached.
// Lines are known by their id, unique within the run and re-issued on every load,
// so a line evicted while a robot follows it is simply not found.
#pragma once
#include <cstdint>

#include "sim/rider.h"

struct Stream;

enum {
    LINE_SLOTS = 45,
    LINE_NO_TIME = 1000000,
    LINE_NO_SLOT = 45,          // a back-pointer with no predecessor
    LINE_COST_NONE = 100000000, // a chain that does not connect
    LINE_MAX_SAMPLES = 16384,   // samples of one line (68 minutes at 4 a second)
    LINE_MIN_PROVEN = 23,       // proven lines are safe from eviction below this many
    LINE_COST_TYPES = 3,        // rows of line_best_ids; type 3 explores and has none
};

struct LineSlot {
    PathSample *samples;  // owned; NULL when empty
    int count;            // 0 = free
    int time_a;           // ticks of the recording rider for this segment
    int time_b;           // ... for this segment and the next together
    int runs;             // successful robot runs
    int best_a, best_b;   // best robot runs, LINE_NO_TIME = none
    int sum_a, sum_b;     // sums of the robot run times
    int failures;
    int last_picked;      // race tick a robot last picked it (not saved)
    int line_id;          // from line_serial (not saved)
};

// segments x LINE_SLOTS, segment-major; NULL when the track has no line segments.
extern LineSlot *line_table;
extern int line_table_segments;
// For cost types 0..2: the line id of the best chain per table segment, 0 = none.
extern int *line_best_ids[LINE_COST_TYPES];
extern int line_serial;
// Level of the running session's lines file (0 novice, 1 amateur, 2 expert), -1
// before the first session.
extern int32_t lines_level;
// 0 with --nolearn: nothing is recorded and no lines file is written.
extern int learn_lines;

// Table life, sized by the timing-gates loader through the gate hooks.
void lines_alloc(int segments);
void lines_free(void);
void lines_install_gate_hooks(void);
// Every slot emptied (samples freed, times LINE_NO_TIME, everything else 0).
void lines_clear_all(void);
void lines_slot_clear(LineSlot *slot);
// Every slot's last-picked tick to -1000000.
void lines_reset_last_picked(void);
// The LINE_SLOTS slots of a table segment, NULL outside the table.
LineSlot *lines_slots(int table_index);

// Segment mapping. Table index -1 when the track has no line table.
int lines_segment_of_gate(int gate);
int lines_table_index(int segment);
// The lap-list entry of a gate index (with the LAP_NO_SEGMENT marker), -1 without gates.
int lines_lap_entry(int gate);
// 1 when the gate's lap-list entry splits lines.
int lines_gate_splits(int gate);
// 1 when the gate ends a lap.
int lines_is_lap_end(int gate);
// The checkpoint index of a gate index, -1 without checkpoints.
int lines_gate_checkpoint(int gate);

// Ranking and eviction.
int lines_slot_expected_ticks(const LineSlot *slot);
int lines_pick_victim(const LineSlot *slots);
// Copies count samples into the slot as a new, untested line (a new id).
void lines_slot_store(LineSlot *slot, const PathSample *samples, int count, int time_a, int time_b);
// Offers a recorded stretch to table segment ts (the verbose log says why a line
// is not taken). The buffer holds PathSample; a cancelled one is never stored.
enum { LINES_OFFER_CANCELED, LINES_OFFER_DUPLICATE, LINES_OFFER_TOO_SLOW, LINES_OFFER_STORED };
int lines_offer(int ts, const GrowArray *buffer, int cancelled, int time_a, int time_b);
// The slot of a table segment holding the line id, or NULL.
LineSlot *lines_find_id(int table_index, int line_id);

// Lines files ("lines_novice", "lines_amateur", "lines_expert" by level).
const char *lines_file_name(int level);
// Reads one line into slot (NULL: read and discard). 1 when the line was read whole,
// 0 when it was refused or cut short (the slot then stays as it was).
int lines_read_line(Stream *s, LineSlot *slot);
// Reads a lines file into the (empty) table. 1 when it opened and matched the track.
int lines_load_from(const char *path);
int lines_load(int level);
// Writes the table through a temporary file: lines_save into the track's folder
// for lines_level, lines_save_to into folder ("@" + data name or a plain path).
// Nothing is written with learn_lines 0. 1 when written.
int lines_save(void);
int lines_save_to(const char *folder, int level);

// Best chains. Cost types 0..2 weigh time and failures, 3 explores little-tried lines.
int lines_slot_cost(const LineSlot *slot, int type);
// Slot b (following segment) starts on the arc slot a ends on.
int lines_compatible(const LineSlot *a, const LineSlot *b);
// Dynamic programming over segments s0 .. s0 + n - 1 (running segment numbers).
// backptr holds max(1, n - 1) x LINE_SLOTS x LINE_SLOTS bytes; M[x][y] becomes the
// cost of the cheapest chain from slot x of segment s0 to slot y of segment s0 + n.
void lines_cost_matrix(uint8_t *backptr, int M[LINE_SLOTS][LINE_SLOTS], int s0, int n, int type);
// ids: one per table segment.
void lines_best_sequence(int *ids, int type);
void lines_build_best_tables(void);

// Point to steer for along the stored lines (depth 0 from the dab assist).
void lines_target_point(const Rider *rider, float out[3], int depth);
// Centre of the circle through three points in the x/z plane; y = P1's.
void ai_circle_center(float out[3], const float p1[3], const float p2[3], const float p3[3]);

// Per rider per step: sampling, stall bookkeeping, gate passing, offers and robot
// scoring, the finish, then the running order.
void race_update_progress(Rider *rider);
