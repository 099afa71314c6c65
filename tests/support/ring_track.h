// Ring tracks made in memory for the gate and lap tests: six checkpoints of radius
// 20 on a circle of radius 100 around the origin, ridden counter-clockwise, with the
// lap lists given (entries of LAP_NO_SEGMENT + checkpoint do not split lines), and
// the line table sized for them. Header only; calls the race library, which every
// test that includes this links.
#pragma once
#include <cmath>
#include <cstdlib>

#include "race/lines.h"
#include "terrain/track_objects.h"

inline void ring_track_laps(const int *first, int nfirst, const int *normal, int nnormal)
{
    gates_free();
    checkpoint_count = 6;
    checkpoints = (Checkpoint *)calloc(6, sizeof(Checkpoint));
    for (int i = 0; i < 6; i++) {
        double a = i * M_PI / 3;
        checkpoints[i].point[0] = (float)(100 * cos(a));
        checkpoints[i].point[2] = (float)(100 * sin(a));
        checkpoints[i].direction[0] = (float)-sin(a);
        checkpoints[i].direction[2] = (float)cos(a);
        checkpoints[i].radius = 20;
    }
    lap_gates = (int *)malloc(sizeof(int) * (size_t)(nfirst + nnormal));
    firstlap_count = nfirst;
    normallap_count = nnormal;
    firstlap_segments = normallap_segments = 0;
    for (int i = 0; i < nfirst; i++) {
        lap_gates[i] = first[i];
        firstlap_segments += first[i] < LAP_NO_SEGMENT;
    }
    for (int i = 0; i < nnormal; i++) {
        lap_gates[nfirst + i] = normal[i];
        normallap_segments += normal[i] < LAP_NO_SEGMENT;
    }
    lines_alloc(firstlap_segments + normallap_segments);
}

// Every entry splits: first lap gates 0..5 (segments 0..5), then laps of 0..5.
inline void ring_track(void)
{
    const int lap[] = {0, 1, 2, 3, 4, 5};
    ring_track_laps(lap, 6, lap, 6);
}
