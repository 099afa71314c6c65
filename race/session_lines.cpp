// Pruning of crowded first-lap segments at session start: of two lines that cross
// many others, the faster and the proven one goes, plus one victim of the lines'
// own eviction rule.
#include "race/session.h"

#include "sim/rider.h"

namespace {

bool polylines_cross(const SessionLine &a, const SessionLine &b)
{
    for (int j = 0; j + 1 < a.count; j++) {
        const float A[3] = {a.samples[j].x, a.samples[j].y, a.samples[j].z};
        const float B[3] = {a.samples[j + 1].x, a.samples[j + 1].y, a.samples[j + 1].z};
        for (int i = 0; i + 1 < b.count; i++) {
            const float P[3] = {b.samples[i].x, b.samples[i].y, b.samples[i].z};
            const float Q[3] = {b.samples[i + 1].x, b.samples[i + 1].y, b.samples[i + 1].z};
            if (lines_straddles(A, B, P, Q) && lines_straddles(P, Q, A, B))
                return true;
        }
    }
    return false;
}

// True when line a is the better choice for removal than line b at equal crossings.
bool removes_before(const SessionLine &a, const SessionLine &b)
{
    if ((a.runs > 0) != (b.runs > 0))
        return a.runs > 0;
    if (a.runs > 0)
        return (double)a.sum_b / a.runs < (double)b.sum_b / b.runs;
    return a.time_b < b.time_b;
}

} // namespace

int session_crossings(const SessionLine *lines, int slots, int a)
{
    if (lines[a].count < 2 || !lines[a].samples)
        return 0;
    int n = 0;
    for (int b = 0; b < slots; b++)
        if (b != a && lines[b].count >= 2 && lines[b].samples && polylines_cross(lines[a], lines[b]))
            n++;
    return n;
}

int session_prune_pick(const SessionLine *lines, int slots)
{
    int chosen = -1, most = 0;
    for (int a = 0; a < slots; a++) {
        int c = session_crossings(lines, slots, a);
        if (c == 0)
            continue;
        if (c > most || (c == most && removes_before(lines[a], lines[chosen]))) {
            chosen = a;
            most = c;
        }
    }
    return chosen;
}

int session_prune_segment(SessionLine *lines, int slots, int (*victim)(void *ctx), void (*empty)(void *ctx, int i),
                          void *ctx)
{
    int used = 0, removed = 0;
    for (int i = 0; i < slots; i++)
        used += lines[i].count > 0;
    auto drop = [&](int i) {
        if (i < 0 || i >= slots || lines[i].count <= 0)
            return;
        if (empty)
            empty(ctx, i);
        lines[i].count = 0;
        lines[i].samples = nullptr;
        removed++;
    };
    while (used > SESSION_PRUNE_KEEP) {
        drop(session_prune_pick(lines, slots));
        drop(victim ? victim(ctx) : -1);
        used -= 2;
    }
    return removed;
}
