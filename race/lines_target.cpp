// Where to steer along the stored lines, and the circle through three points.
#include <cmath>

#include "race/lines.h"
#include "terrain/track_objects.h"

// Gives a point to steer at, a few samples ahead of the rider, and the centre of a circle through
// three points on the ground plane. A rider with a robot personality follows its own path; any
// other rider follows the fastest stored line of the current segment, running over into the next
// one near its end. When there is no usable line or path, the target falls back to the next gate's
// checkpoint, or to the rider's own position if the gate has none.
void ai_circle_center(float out[3], const float p1[3], const float p2[3], const float p3[3])
{
    float mx = (p1[0] + p2[0]) * 0.5f, mz = (p1[2] + p2[2]) * 0.5f;
    // (ux, uz) is perpendicular to p1-p2, so the centre lies at the midpoint plus t times it.
    // Equal distance to p2 and p3 then fixes t. For x/z points (0,0), (2,0), (2,2), t is -0.5 and
    // the centre (1,1).
    float ux = p2[2] - p1[2], uz = -(p2[0] - p1[0]);
    float hx = (p3[0] - p2[0]) * 0.5f, hz = (p3[2] - p2[2]) * 0.5f;
    float uh = ux * hx + uz * hz;
    float t;
    // Written as a negated comparison so that a NaN also takes this branch.
    if (!(fabsf(uh) > 1e-6f))
        t = 1000000.0f;  // nearly collinear: a centre far to the side
    else
        t = (hx * (p2[0] + hx) + hz * (p2[2] + hz) - (hx * mx + hz * mz)) / uh;
    out[0] = mx + t * ux;
    out[1] = p1[1];
    out[2] = mz + t * uz;
}

namespace {

void gate_point(const Rider *rider, float out[3])
{
    int c = lines_gate_checkpoint(rider->gates_passed);
    if (c >= 0) {
        out[0] = checkpoints[c].point[0];
        out[1] = checkpoints[c].point[1];
        out[2] = checkpoints[c].point[2];
        return;
    }
    const dReal *p = dBodyGetPosition(rider->body[RIDER_BODY_FRAME]);
    out[0] = (float)p[0];
    out[1] = (float)p[1];
    out[2] = (float)p[2];
}

void sample_point(const PathSample &s, float out[3])
{
    out[0] = s.x;
    out[1] = s.y;
    out[2] = s.z;
}

// The used slot with the smallest time A (ties keep the lowest), or NULL.
const LineSlot *fastest(int segment)
{
    // An index of -1 passes through lines_slots as NULL, so a segment outside the table simply has
    // no line.
    const LineSlot *slots = lines_slots(lines_table_index(segment));
    const LineSlot *best = NULL;
    if (!slots)
        return NULL;
    for (int i = 0; i < LINE_SLOTS; i++)
        if (slots[i].count > 0 && slots[i].samples && (!best || slots[i].time_a < best->time_a))
            best = &slots[i];
    return best;
}

}  // namespace

void lines_target_point(const Rider *rider, float out[3], int depth)
{
    if (rider->robot_personality != 0) {
        const GrowArray *path = &rider->robot_path;
        if (path->count <= 0 || rider->robot_path_index >= path->count) {
            gate_point(rider, out);
            return;
        }
        // A negative index is read as the first sample, while one past the end has already gone to
        // the gate.
        int i = rider->robot_path_index < 0 ? 0 : rider->robot_path_index;
        sample_point(((const PathSample *)path->items)[i], out);
        return;
    }
    // Each pass tries one segment further on. Beyond a depth of 1 the gate is used, which also
    // bounds the loop.
    for (;; depth++) {
        int s = lines_segment_of_gate(rider->gates_passed) + depth;
        const LineSlot *line = fastest(s);
        if (!line || line->count < 2 || depth > 1) {
            gate_point(rider, out);
            return;
        }
        const dReal *x = dBodyGetPosition(rider->body[RIDER_BODY_FRAME]);
        int closest = 0;
        float best = 0;
        for (int k = 0; k < line->count; k++) {
            const PathSample &p = line->samples[k];
            float dx = p.x - (float)x[0], dy = p.y - (float)x[1], dz = p.z - (float)x[2];
            float d = dx * dx + dy * dy + dz * dz;
            if (k == 0 || d < best) {
                best = d;
                closest = k;
            }
        }
        // The last sample being closest means nothing on this line is left to aim at.
        if (closest == line->count - 1)
            continue;  // at the end of this segment's line: look one segment ahead
        int ahead = closest + 4;
        if (ahead < line->count) {
            sample_point(line->samples[ahead], out);
            return;
        }
        const LineSlot *next = fastest(s + 1);
        if (!next) {
            sample_point(line->samples[closest], out);
            return;
        }
        // Carries the overshoot into the next line: with 10 samples and the closest at 8, ahead is
        // 12 and k is 2. A shorter next line is clamped to its last sample.
        int k = ahead - line->count;
        if (k > next->count - 1)
            k = next->count - 1;
        sample_point(next->samples[k], out);
        return;
    }
}
