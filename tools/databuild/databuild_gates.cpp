#include "tools/databuild/databuild_gates.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "terrain/track_objects.h"
#include "tools/databuild/databuild_trackline.h"

namespace {

const double PI = 3.14159265358979323846;

// Start gates side by side across the line at the start, facing along it (a bike's
// front is its -z, so the gate's angle is the line's heading turned half round).
void place_start_gates(const TrackDesign *d)
{
    const TrackFeature *start = trackline_feature(d, TRACK_FEATURE_START);
    double s = start ? start->s0 : 0;
    TrackLinePoint p = trackline_at(d, s);
    int count = (int)((trackline_width(d, s) - 8) / 3);
    count = count < 1 ? 1 : count > TRACK_MAX_START_GATES ? TRACK_MAX_START_GATES : count;
    double angle = p.heading + PI;
    angle -= 2 * PI * std::floor((angle + PI) / (2 * PI));
    for (int g = 0; g < count; g++) {
        double lateral = (g - (count - 1) / 2.0) * 3;  // to the rider's right
        start_gates[g][0] = (float)(p.x - std::cos(p.heading) * lateral);
        start_gates[g][1] = 0;
        start_gates[g][2] = (float)(p.z + std::sin(p.heading) * lateral);
        start_gate_angle[g] = (float)angle;
        start_gate_statue[g] = -1;
    }
    start_gate_count = count;
}

void place_checkpoints(const TrackDesign *d, const TerrainField *t)
{
    const TrackFeature *start = trackline_feature(d, TRACK_FEATURE_START);
    double line = (start ? start->s0 : 0) + 4;  // the start line decal
    double lap = trackline_length(d);
    int n = d->checkpoint_count < 1 ? 1 : d->checkpoint_count > TRACK_MAX_CHECKPOINTS ? TRACK_MAX_CHECKPOINTS
                                                                                        : d->checkpoint_count;
    checkpoints = (Checkpoint *)calloc((size_t)n, sizeof(Checkpoint));
    lap_gates = (int *)calloc((size_t)(2 * n), sizeof(int));
    for (int k = 0; k < n; k++) {
        double s = line + lap * (k + 1) / n;
        TrackLinePoint p = trackline_at(d, s);
        Checkpoint *c = &checkpoints[k];
        c->point[0] = p.x;
        c->point[1] = terrain_height_at(t, p.x, p.z);
        c->point[2] = p.z;
        c->direction[0] = std::sin(p.heading);
        c->direction[2] = std::cos(p.heading);
        c->radius = trackline_width(d, s) * 0.5f + 6;
        lap_gates[k] = k;
        lap_gates[n + k] = k;
    }
    checkpoint_count = n;
    firstlap_count = normallap_count = n;
    firstlap_segments = normallap_segments = n;
}

}  // namespace

int databuild_track_objects(const TrackDesign *d, const char *folder)
{
    std::unique_ptr<TerrainField> field(new TerrainField());
    TerrainField *t = field.get();
    terrain_reset(t);
    if (!terrain_create(t, d->depth, d->spacing) || !terrain_load_heights(t, folder)) {
        fprintf(stderr, "databuild: can't read the heights of %s\n", d->folder);
        terrain_free(t);
        return 0;
    }
    gates_free();
    place_start_gates(d);
    place_checkpoints(d, t);
    terrain_free(t);
    int ok = gates_save_to(folder);
    gates_free();

    light_load(NULL);  // the defaults, no sky names, no flares, no fog
    for (int c = 0; c < 3; c++) {
        sun_vector[c] = d->sun_vector[c];
        sun_color[c] = d->sun_color[c];
        ambient[c] = d->ambient[c];
    }
    ok = ok && light_save_to(folder);
    light_free();
    light_reset_defaults();
    if (!ok)
        fprintf(stderr, "databuild: can't write the gates and lighting of %s\n", d->folder);
    return ok;
}
