// A ring track made in memory for the gate and lap tests: six checkpoints of radius
// 20 on a circle of radius 100, ridden counter-clockwise; every lap entry splits
// lines: first lap gates 0..5 (segments 0..5), then laps of 0..5. Header only; calls
// the race library, which every test that includes this links.
#pragma once
#include <cmath>
#include <cstdlib>

#include "race/lines.h"
#include "terrain/track_objects.h"

inline void ring_track(void)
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
    lap_gates = (int *)malloc(sizeof(int) * 12);
    for (int i = 0; i < 12; i++)
        lap_gates[i] = i % 6;
    firstlap_count = normallap_count = 6;
    firstlap_segments = normallap_segments = 6;
    lines_alloc(12);
}
