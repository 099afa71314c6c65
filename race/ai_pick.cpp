// Line picking: a robot near the end of its path chooses the line of its next
// segment by the chains ahead, the best lap, how recently others took each line
// and how well each line joins its path, then appends it with a smooth join.
#include <cmath>
#include <cstring>

#include "assets/tex.h"
#include "platform/kobl_log.h"
#include "race/ai.h"
#include "race/lines.h"
#include "race/race.h"
#include "sim/rider_settings.h"

namespace {

// Scores every slot of a robot's next segment, picks one and copies its samples onto the end of
// the robot's path. A score is a cost weight, scaled down for a line taken within the last three
// seconds, plus a measure of how well the line continues the path. The last_picked stamps sit in
// the shared slots, so one robot's choice affects the robots that pick after it. ai_update calls
// in once ten or fewer samples remain ahead, and the samples just before the seam are then bent
// into a curve.
const int LOOKAHEAD = 8;

PathSample *path_at(Rider *rider, int i)
{
    return &((PathSample *)rider->robot_path.items)[i];
}

// Lead over the second rider in ticks; 0 unless this robot leads.
int lead_ticks(const Rider *rider)
{
    if (running_order_count < 2 || running_order[0].slot != rider->slot)
        return 0;
    int second_slot = running_order[1].slot;
    if (second_slot < 0 || second_slot >= RACE_SLOTS || !rider_slots[second_slot])
        return 0;
    const Rider *second = rider_slots[second_slot];
    // Both riders are timed at the last gate the second one passed: 1280 ticks there against the
    // leader's 1152 gives a lead of 128. A time below 1 counts as no time and gives 0.
    int g = second->gates_passed - 1;
    int theirs = rider_gate_time_at(second, g), mine = rider_gate_time_at(rider, g);
    return theirs >= 1 && mine >= 1 && theirs > mine ? theirs - mine : 0;
}

// In double: the centre of a nearly straight path lies millions of feet away.
double xz_distance(float ax, float az, float bx, float bz)
{
    double dx = (double)ax - bx, dz = (double)az - bz;
    return sqrt(dx * dx + dz * dz);
}

float match(const Rider *rider, const LineSlot *slot)
{
    const PathSample *path = (const PathSample *)rider->robot_path.items;
    int n = rider->robot_path.count;
    if (slot->count <= 0 || !slot->samples)
        return 0;
    const PathSample &f = slot->samples[0];
    // A circle needs three samples; with fewer, only the distance from the bike to the line's
    // first sample counts: 10 up to 4 ft, 1.25 at 52 ft, 0 from 100 ft.
    if (n < 3) {
        const dReal *x = dBodyGetPosition(rider->body[RIDER_BODY_FRAME]);
        float dx = f.x - (float)x[0], dy = f.y - (float)x[1], dz = f.z - (float)x[2];
        float d = sqrtf(dx * dx + dy * dy + dz * dz);
        float c = rider_clamp((100 - d) / 96, 0, 1);
        return 10 * c * c * c;
    }
    if (slot->count < 2)
        return 0;
    const PathSample &a = path[n - 3], &b = path[n - 2], &e = path[n - 1];
    float p1[3] = {a.x, a.y, a.z}, p2[3] = {b.x, b.y, b.z}, p3[3] = {e.x, e.y, e.z}, z[3];
    // The circle through the last three samples stands for the path's present bend: a line fits
    // when its first two samples lie about as far from the centre as the path's end does.
    ai_circle_center(z, p1, p2, p3);
    double r = xz_distance(e.x, e.z, z[0], z[2]);
    float v = fabsf(e.speed);
    double d0 = xz_distance(f.x, f.z, z[0], z[2]), d1 = xz_distance(slot->samples[1].x, slot->samples[1].z, z[0], z[2]);
    float am = rider_clamp((15 + fabsf(f.speed) - v) / 5, 0, 1);
    // Being 3.25 ft off the circle gives (5 - 3.25) / 3.5 = 0.5, which the cube below cuts to
    // 0.125.
    float c1 = rider_clamp((float)((5 - fabs(r - d0)) / 3.5), 0, 1);
    float c2 = rider_clamp((float)((3 - fabs(d1 - d0)) / 2), 0, 1);
    float c = c1 * c2;
    return am * c * c * c;
}

// Samples strictly between b and c become a cubic Hermite curve from b to c.
void join(Rider *rider, int b, int c)
{
    int count = rider->robot_path.count;
    if (b < 0 || c <= b + 1 || c >= count)
        return;
    PathSample *sb = path_at(rider, b), *sc = path_at(rider, c);
    // A negative or NaN speed at either end leaves the samples as they are.
    if (!(sb->speed >= 0) || !(sc->speed >= 0))
        return;
    // u runs from 0 to 1 over n steps, so the tangents are per-sample differences times n.
    float n = (float)(c - b), S[3], T0[3], E[3] = {sc->x, sc->y, sc->z}, T1[3] = {0, 0, 0};
    if (b == 0) {
        const dReal *x = dBodyGetPosition(rider->body[RIDER_BODY_FRAME]);
        const dReal *m = dBodyGetRotation(rider->body[RIDER_BODY_FRAME]);
        const float f[3] = {(float)-m[2], (float)-m[6], (float)-m[10]};
        for (int k = 0; k < 3; k++) {
            S[k] = (float)x[k];
            T0[k] = f[k] * n * 7.5f;
        }
    } else {
        const PathSample *pb = path_at(rider, b - 1);
        S[0] = sb->x, S[1] = sb->y, S[2] = sb->z;
        T0[0] = (sb->x - pb->x) * n, T0[1] = (sb->y - pb->y) * n, T0[2] = (sb->z - pb->z) * n;
    }
    if (c + 1 < count) {
        const PathSample *pn = path_at(rider, c + 1);
        T1[0] = (pn->x - sc->x) * n, T1[1] = (pn->y - sc->y) * n, T1[2] = (pn->z - sc->z) * n;
    }
    float speed_b = sb->speed, speed_c = sc->speed, lean_b = sb->lean, lean_c = sc->lean;
    for (int i = b + 1; i < c; i++) {
        float u = (float)(i - b) / n, u2 = u * u, u3 = u2 * u;
        PathSample *p = path_at(rider, i);
        float out[3];
        for (int k = 0; k < 3; k++)
            out[k] = S[k] + T0[k] * u + (3 * (E[k] - S[k]) - 2 * T0[k] - T1[k]) * u2 +
                     (2 * (S[k] - E[k]) + T0[k] + T1[k]) * u3;
        p->x = out[0], p->y = out[1], p->z = out[2];
        // The blend cannot be negative here, so fminf keeps a sample's own negative speed, which
        // first_jump looks for.
        p->speed = fminf(speed_b + (speed_c - speed_b) * u, p->speed);
        p->lean = lean_b + (lean_c - lean_b) * u;
    }
}

}  // namespace

void ai_pick_line(Rider *rider)
{
    int s = rider->robot_segment;
    int ts = lines_table_index(s);
    LineSlot *slots = lines_slots(ts);
    if (!slots)
        return;
    const RobotPersonality &pers = robot_personalities[rider->robot_personality];
    // A robot that does not lead has a lead of 0, so it gets cost_close whenever lead_seconds is
    // not negative.
    int type = lead_ticks(rider) * SIM_STEP <= pers.lead_seconds ? pers.cost_close : pers.cost_far;

    static uint8_t backptr[(LOOKAHEAD - 1) * LINE_SLOTS * LINE_SLOTS];
    static int M[LINE_SLOTS][LINE_SLOTS];
    lines_cost_matrix(backptr, M, s, LOOKAHEAD, type);
    float rowmin[LINE_SLOTS], weight[LINE_SLOTS], score[LINE_SLOTS], m[LINE_SLOTS];
    float best = 0;
    // Each row's cheapest entry is set against the cheapest of all rows: 1000 against 1100 gives a
    // weight of about 0.91.
    for (int x = 0; x < LINE_SLOTS; x++) {
        int r = M[x][0];
        for (int y = 1; y < LINE_SLOTS; y++)
            if (M[x][y] < r)
                r = M[x][y];
        rowmin[x] = (float)r;
        if (x == 0 || rowmin[x] < best)
            best = rowmin[x];
    }
    for (int x = 0; x < LINE_SLOTS; x++)
        weight[x] = rowmin[x] > 0 ? best / rowmin[x] : 1.0f;
    if (type >= 0 && type < LINE_COST_TYPES && line_best_ids[type]) {
        // The best lap's line counts more as the race goes on: from 40 s to 60 s.
        float b = rider_clamp((float)((race_tick * SIM_STEP - 40) * 0.05), 0, 1);
        int id = line_best_ids[type][ts];
        // At 50 s b is 0.5, so a weight of 0.8 becomes 0.9.
        for (int x = 0; x < LINE_SLOTS; x++)
            if (id != 0 && slots[x].count > 0 && slots[x].line_id == id)
                weight[x] += (1 - weight[x]) * b;
    }
    if (ts == 0)
        for (int x = 0; x < LINE_SLOTS; x++)
            weight[x] = weight[x] * 0.2f + 0.8f;
    int chosen = -1;
    for (int x = 0; x < LINE_SLOTS; x++) {
        m[x] = match(rider, &slots[x]);
        float recent = rider_clamp((float)((race_tick - slots[x].last_picked) * SIM_STEP / 3), 0, 1);
        score[x] = weight[x] * recent + m[x];
        if (score[x] > 0 && (chosen < 0 || score[x] > score[chosen]))
            chosen = x;
    }
    if (chosen < 0)
        chosen = 0;
    LineSlot *line = &slots[chosen];
    if (verbosity >= 1)
        kobl_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", chosen, weight[chosen], m[chosen],
                 (race_tick - line->last_picked) * SIM_STEP);
    line->last_picked = race_tick;
    if (line->count <= 0 || !line->samples)
        return;
    const PathSample &end = line->samples[line->count - 1];
    // Lines that end within 3 ft of the chosen line's end are stamped as well, so they too score
    // lower for the next three seconds.
    for (int x = 0; x < LINE_SLOTS; x++) {
        LineSlot *o = &slots[x];
        if (o->count <= 0 || !o->samples)
            continue;
        const PathSample &e = o->samples[o->count - 1];
        float dx = e.x - end.x, dy = e.y - end.y, dz = e.z - end.z;
        if (dx * dx + dy * dy + dz * dz < 9.0f)
            o->last_picked = race_tick;
    }
    // The second modulo keeps the index in 0..3 even for a negative s: -1 gives 3.
    rider->segment_line_ids[((s % 4) + 4) % 4] = line->line_id;
    rider->robot_segment = s + 1;

    GrowArray *path = &rider->robot_path;
    // Thirty samples are kept behind the index: at 45 the first 15 are dropped and the index
    // becomes 30, still on the same sample.
    if (rider->robot_path_index > 30) {
        int drop = rider->robot_path_index - 30;
        memmove(path->items, path_at(rider, drop), sizeof(PathSample) * (size_t)(path->count - drop));
        path->count -= drop;
        rider->robot_path_index = 30;
    }
    // Filler for an empty path: with the index at 0, join turns samples 1 to 4 into a curve from
    // the bike to the line's start.
    if (path->count == 0)
        for (int k = 0; k < 5; k++)
            kobl_array_append(path, &line->samples[0]);
    int c = path->count;
    // With 40 samples and the index at 32, b is 35 and join rewrites 36 to 39; samples up to the
    // index are left alone.
    int b = c - 5 > rider->robot_path_index ? c - 5 : rider->robot_path_index;
    for (int k = 0; k < line->count; k++)
        kobl_array_append(path, &line->samples[k]);
    join(rider, b, c);
    if (s == 0) {
        // Waiting at the gate never counts as being stuck.
        const PathSample *p0 = path_at(rider, 0);
        for (int i = 1; i < path->count; i++) {
            const PathSample *p = path_at(rider, i);
            float dx = p->x - p0->x, dy = p->y - p0->y, dz = p->z - p0->z;
            if (dx * dx + dy * dy + dz * dz > 100.0f) {
                rider->robot_path_index = i;
                break;
            }
        }
        // ai_update measures its recovery times from this tick, so they stay at or below zero
        // until race_tick passes 3840, unless advance_path sets the tick sooner.
        rider->robot_reach_tick = 3840;
    }
}
