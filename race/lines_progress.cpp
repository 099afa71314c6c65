// Gate passing and lap progress of every rider, together with what the line
// memory learns from it: path samples of the riders who are not robots, the stall
// state, offers of finished stretches, the scores of the lines robots followed,
// and the finish at lap-end gates.
#include <cmath>
#include <cstdint>

#include "race/ai.h"
#include "race/lines.h"
#include "race/race.h"
#include "sim/drivetrain.h"
#include "sim/rider_settings.h"
#include "terrain/track_objects.h"

namespace {

const int SAMPLE_TICKS = 32;

float frame_speed(const Rider *rider)
{
    const dReal *v = dBodyGetLinearVel(rider->body[RIDER_BODY_FRAME]);
    return (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void sample(Rider *rider)
{
    int parity = lines_segment_of_gate(rider->gates_passed) & 1;
    GrowArray *buffer = &rider->path_samples[parity];
    if (buffer->count >= LINE_MAX_SAMPLES) {
        // Longer than any line may be: the stretch is not learnt.
        rider->cancelled_recordings |= 1 << parity;
        return;
    }
    dBodyID frame = rider->body[RIDER_BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame);
    PathSample s;
    s.x = (float)p[0];
    s.y = (float)p[1];
    s.z = (float)p[2];
    s.speed = frame_speed(rider);
    if (!(rider->front_wheel.depth > 0) && !(rider->rear_wheel.depth > 0))
        s.speed = -s.speed;
    s.lean = bike_lean_angle(frame);
    kobl_array_append(buffer, &s);  // a buffer that cannot grow drops the sample
}

void empty_buffer(Rider *rider, int parity)
{
    rider->path_samples[parity].count = 0;
    rider->cancelled_recordings &= ~(1 << parity);
}

void charge_failure(int segment, int line_id)
{
    if (LineSlot *l = lines_find_id(lines_table_index(segment), line_id))
        l->failures++;
}

void clear_followed(Rider *rider)
{
    for (int &id : rider->segment_line_ids)
        id = 0;
}

int followed(const Rider *rider, int segment)
{
    return rider->segment_line_ids[((segment % 4) + 4) % 4];
}

void stall_bookkeeping(Rider *rider)
{
    if (rider->ground_state == 0 && race_tick * SIM_STEP > race_start_tick * SIM_STEP + 2.0 &&
        frame_speed(rider) < 5.0f)
        rider->ground_state = 1;
    if (rider->ground_state != 1)
        return;
    rider->ground_state = 2;
    if (rider->robot_personality == 0)
        return;
    int g = rider->gates_passed;
    int seg = lines_segment_of_gate(g);
    charge_failure(seg, followed(rider, seg));
    int last = rider_gate_time_at(rider, g - 1);
    if (g >= 1 && last >= 0 && (race_tick - last) * SIM_STEP < 1.0) {
        int prev = lines_segment_of_gate(g - 1);
        charge_failure(prev, followed(rider, prev));
    }
    clear_followed(rider);
}

// Inside the gate's circle on its far side (x/z plane).
bool inside(const Rider *rider, int gate)
{
    int c = lines_gate_checkpoint(gate);
    if (c < 0)
        return false;
    const Checkpoint &cp = checkpoints[c];
    const dReal *p = dBodyGetPosition(rider->body[RIDER_BODY_FRONT_WHEEL]);
    float dx = (float)p[0] - cp.point[0], dz = (float)p[2] - cp.point[2];
    return dx * dx + dz * dz <= cp.radius * cp.radius && dx * cp.direction[0] + dz * cp.direction[2] >= 0;
}

// The splitting gate before gate j (walking back over gates that do not split).
int splitting_before(int j)
{
    for (int k = j - 1; k >= 0; k--)
        if (lines_gate_splits(k))
            return k;
    return -1;
}

bool all_timed(const Rider *rider, int from, int to)
{
    for (int k = from < 0 ? 0 : from; k <= to; k++)
        if (rider_gate_time_at(rider, k) == -1)
            return false;
    return true;
}

struct Stretch {
    int i0, i1, i2;
    int time_a, time_b;
};

Stretch stretch_at(const Rider *rider, int j)
{
    Stretch st;
    st.i2 = j;
    st.i1 = splitting_before(j);
    st.i0 = st.i1 >= 0 ? splitting_before(st.i1) : -1;
    int t0 = st.i0 >= 0 ? rider_gate_time_at(rider, st.i0) : 0;
    int t1 = st.i1 >= 0 ? rider_gate_time_at(rider, st.i1) : 0;
    int t2 = rider_gate_time_at(rider, st.i2);
    st.time_a = t1 - t0;
    st.time_b = t2 - t0;
    return st;
}

void offer(Rider *rider, int j, int seg)
{
    Stretch st = stretch_at(rider, j);
    if (st.i1 < 0 || !all_timed(rider, st.i0, st.i2))
        return;
    int s = seg - 1, parity = s & 1;
    lines_offer(lines_table_index(s), &rider->path_samples[parity], (rider->cancelled_recordings >> parity) & 1,
                st.time_a, st.time_b);
}

void fail(Rider *rider, int segment)
{
    charge_failure(segment, followed(rider, segment));
    clear_followed(rider);
}

void score(Rider *rider, int j, int seg)
{
    int s = seg - 1;
    Stretch st = stretch_at(rider, j);
    if (st.i1 < 0)
        return;
    const GrowArray *path = &rider->robot_path;
    int n = path->count;
    if (n <= 0) {
        fail(rider, seg);
        return;
    }
    int p = (int)ai_path_progress(rider);
    int a = p - 1 < 0 ? 0 : p - 1 >= n ? n - 1 : p - 1, b = p < 0 ? 0 : p >= n ? n - 1 : p;
    const PathSample &P0 = ((const PathSample *)path->items)[a], &P1 = ((const PathSample *)path->items)[b];
    const dReal *x = dBodyGetPosition(rider->body[RIDER_BODY_FRAME]);
    float d[3] = {(float)x[0] - P0.x, (float)x[1] - P0.y, (float)x[2] - P0.z};
    float l[3] = {P1.x - P0.x, P1.y - P0.y, P1.z - P0.z};
    float ll = l[0] * l[0] + l[1] * l[1] + l[2] * l[2];
    float along = ll > 0 ? (d[0] * l[0] + d[1] * l[1] + d[2] * l[2]) / ll : 0;
    float off[3] = {d[0] - l[0] * along, d[1] - l[1] * along, d[2] - l[2] * along};
    if (off[0] * off[0] + off[1] * off[1] + off[2] * off[2] > 16.0f) {
        fail(rider, seg);  // more than 4 ft off the line
        return;
    }
    float v = frame_speed(rider) * 0.9375f;
    if (v > fabsf(P0.speed) && v > fabsf(P1.speed)) {
        fail(rider, seg);  // faster than the line: it was not what carried the rider
        return;
    }
    for (int k = st.i0 + 1; k <= st.i1; k++)
        if (rider_gate_time_at(rider, k) == -1) {
            fail(rider, lines_segment_of_gate(k));
            return;
        }
    if (!all_timed(rider, st.i0, st.i2))
        return;
    LineSlot *line = lines_find_id(lines_table_index(s), followed(rider, s));
    if (!line)
        return;
    line->runs++;
    if (st.time_a < line->best_a)
        line->best_a = st.time_a;
    if (st.time_b < line->best_b)
        line->best_b = st.time_b;
    line->sum_a += st.time_a;
    line->sum_b += st.time_b;
}

// The robot that finishes rides out its path ever slower.
void slow_remaining_path(Rider *rider)
{
    GrowArray *path = &rider->robot_path;
    int n = path->count;
    int p = (int)ai_path_progress(rider);
    if (p < 0)
        p = 0;
    PathSample *s = (PathSample *)path->items;
    for (int i = p; i < n; i++)
        s[i].speed *= 0.75f * (float)(n - i) / (float)(n - p) + 0.25f;
}

// The live form of the finish rule at a lap-end gate.
bool finishes(const Rider *rider)
{
    if (running_order_count > 0) {
        int ls = running_order[0].slot;
        const Rider *leader = ls >= 0 && ls < RACE_SLOTS ? rider_slots[ls] : NULL;
        int64_t final_gate =
            race_finish_laps <= 0 ? 0 : firstlap_count - 1 + (int64_t)(race_finish_laps - 1) * normallap_count;
        if (leader && leader->gates_passed > final_gate)
            return true;
    }
    return timing_laps_done(rider) >= race_finish_laps;
}

}  // namespace

void race_update_progress(Rider *rider)
{
    if (checkpoint_count <= 0 || !lap_gates || rider->finished)
        return;
    bool robot = rider->robot_personality != 0;
    if (race_tick % SAMPLE_TICKS == 0 && !robot && learn_lines)
        sample(rider);
    stall_bookkeeping(rider);

    // Gate test: two and three back (a gate missed and come back to), this one and
    // the two after it.
    int g = rider->gates_passed;
    const int candidates[5] = {g - 3, g - 2, g, g + 1, g + 2};
    bool missed = false;
    int taken = -1;
    for (int j : candidates) {
        if (j < 0)
            continue;
        // Entries at or past g are stale after a rewind: never passed.
        bool passed = j < g && rider_gate_time_at(rider, j) != -1;
        if (!passed)
            missed = true;
        if (!inside(rider, j)) {
            // No gate after an unpassed finish line can be taken.
            if (lines_is_lap_end(j) && !passed)
                return;
            continue;
        }
        if (j < g && !missed)
            continue;
        taken = j;
        break;
    }
    if (taken < 0)
        return;
    int j = taken;
    if (rider->ground_state != 0)
        rider->cancelled_recordings |= 1 << (lines_segment_of_gate(g) & 1);
    rider->gates_passed = j;
    timing_set_gate_time(rider, j, race_tick);

    if (lines_gate_splits(j)) {
        int seg = lines_segment_of_gate(j);
        if (!robot) {
            if (j == g) {
                if (seg > 0 && learn_lines)
                    offer(rider, j, seg);
                empty_buffer(rider, lines_segment_of_gate(j + 1) & 1);
            } else {
                empty_buffer(rider, 0);
                empty_buffer(rider, 1);
            }
        } else {
            if (seg > 0)
                score(rider, j, seg);
            empty_buffer(rider, 0);
            empty_buffer(rider, 1);
        }
    }

    rider->gates_passed = j + 1;
    if (lines_is_lap_end(j) && !rider->finished && finishes(rider)) {
        rider->finished = 1;
        if (robot)
            slow_remaining_path(rider);
    }
    race_update_order();
    rider->ground_state = 0;
}
