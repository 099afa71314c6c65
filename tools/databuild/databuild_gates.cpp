#include "tools/databuild/databuild_gates.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "terrain/track_objects.h"
#include "tools/databuild/databuild_sky.h"
#include "tools/databuild/databuild_trackline.h"

namespace {

const double PI = 3.14159265358979323846;

// Start gates side by side across the start straight at the gate row, facing along it
// (a bike's front is its -z, so the gate's angle is the line's heading turned half round),
// START_GATE_SPACING apart: a robot slows for a rider whose 4 ft wide box crosses its own,
// so riders in neighbouring places ride clear of each other.
// A gate is as wide as the spacing, so a raised row stands edge to edge.
const double START_GATE_SPACING = 5;

int start_gate_count_of(const TrackDesign *d)
{
    double s = trackline_gate_s(d);
    int count = (int)((trackline_path_width(d, TRACK_PATH_START, s) - 8) / START_GATE_SPACING);
    return count < 1 ? 1 : count > TRACK_MAX_START_GATES ? TRACK_MAX_START_GATES : count;
}

void place_start_gates(const TrackDesign *d)
{
    double s = trackline_gate_s(d);
    TrackLinePoint p = trackline_path_at(d, TRACK_PATH_START, s);
    int count = start_gate_count_of(d);
    double angle = p.heading + PI;
    angle -= 2 * PI * std::floor((angle + PI) / (2 * PI));
    // Inside the range the game keeps as read, after the file's six decimals.
    angle = angle < -3.141592 ? 3.141592 : angle > 3.141592 ? 3.141592 : angle;
    for (int g = 0; g < count; g++) {
        double lateral = (g - (count - 1) / 2.0) * START_GATE_SPACING;  // to the rider's right
        start_gates[g][0] = (float)(p.x - std::cos(p.heading) * lateral);
        start_gates[g][1] = 0;
        start_gates[g][2] = (float)(p.z + std::sin(p.heading) * lateral);
        start_gate_angle[g] = (float)angle;
        start_gate_statue[g] = -1;
    }
    start_gate_count = count;
}

// A lap checkpoint widens up to WIDE_RADIUS where its far half keeps WIDE_CLEARANCE off
// the dirt of every other stretch of the track (any place more than WIDE_OWN_STRETCH
// along the track from it): a robot coming back from a fall, knocked wide of its line in
// a pack, or cutting the inside of a hairpin, still rides through it, and no rider on
// another stretch's dirt, nor one running a few feet wide of it, is ever inside.
const double WIDE_RADIUS = 60, WIDE_CLEARANCE = 6, WIDE_OWN_STRETCH = 80;

// r, or less so that the checkpoint's far half keeps WIDE_CLEARANCE off the dirt of the
// path at u.
double clear_of(const TrackDesign *d, const Checkpoint *c, int path, double u, double r)
{
    TrackLinePoint q = trackline_path_at(d, path, u);
    double half = trackline_path_width(d, path, u) * 0.5;
    double dx = q.x - c->point[0], dz = q.z - c->point[2];
    if (dx * c->direction[0] + dz * c->direction[2] < -half)
        return r;  // its dirt stays behind the checkpoint's line
    return std::fmin(r, std::hypot(dx, dz) - half - WIDE_CLEARANCE);
}

// How far the checkpoint at lap distance s may reach.
double clear_radius(const TrackDesign *d, const Checkpoint *c, double s)
{
    const double lap = trackline_length(d), start_len = trackline_path_length(d, TRACK_PATH_START);
    double r = WIDE_RADIUS;
    for (int path : {TRACK_PATH_LAP, TRACK_PATH_START}) {
        double len = path == TRACK_PATH_LAP ? lap : start_len;
        for (double u = 0; u < len; u += 1.0) {
            // Along the lap from the checkpoint, either way; the start straight ends at the
            // join and leads only forward onto the lap.
            double along;
            if (path == TRACK_PATH_LAP) {
                along = std::fabs(std::remainder(u - s, lap));
            } else {
                along = std::fmod(s - (d->join_s - (start_len - u)), lap);
                along += along < 0 ? lap : 0;
            }
            if (along > WIDE_OWN_STRETCH)
                r = clear_of(d, c, path, u, r);
        }
    }
    return r;
}

// The start straight's checkpoint reaches at least this much farther past the straight's
// dirt than a lap checkpoint (6 ft), and then as far as the open ground around it allows,
// up to START_WIDE_RADIUS: in the rush from the gate robots are knocked far wide of the
// straight, and ride back to it from there.
const double START_SPREAD = 10, START_WIDE_RADIUS = 90;

// How far the start straight's checkpoint may reach: its far half keeps WIDE_CLEARANCE off
// the lap's dirt, except where the straight leads onto it (WIDE_OWN_STRETCH past the join).
// The straight is all its own stretch.
double start_clear_radius(const TrackDesign *d, const Checkpoint *c)
{
    const double lap = trackline_length(d);
    double r = START_WIDE_RADIUS;
    for (double u = 0; u < lap; u += 1.0)
        if (std::fmod(u - d->join_s + 2 * lap, lap) > WIDE_OWN_STRETCH)
            r = clear_of(d, c, TRACK_PATH_LAP, u, r);
    return r;
}

void place_checkpoints(const TrackDesign *d, const TerrainField *t)
{
    std::vector<DbCheckpoint> cps;
    std::vector<int> first, normal;
    databuild_checkpoints(d, &cps, &first, &normal);
    int n = (int)cps.size();
    checkpoints = (Checkpoint *)calloc((size_t)n, sizeof(Checkpoint));
    lap_gates = (int *)calloc(first.size() + normal.size(), sizeof(int));
    for (int k = 0; k < n; k++) {
        TrackLinePoint p = trackline_path_at(d, cps[(size_t)k].path, cps[(size_t)k].s);
        Checkpoint *c = &checkpoints[k];
        c->point[0] = p.x;
        c->point[1] = terrain_height_at(t, p.x, p.z);
        c->point[2] = p.z;
        c->direction[0] = std::sin(p.heading);
        c->direction[2] = std::cos(p.heading);
        c->radius = trackline_path_width(d, cps[(size_t)k].path, cps[(size_t)k].s) * 0.5f + 6;
    }
    // The first lap checkpoint past the join as wide as the start's: the field leaves the
    // first turn from the whole chute and is still spread across it there.
    if (first.size() > 1 && checkpoints[first[1]].radius < checkpoints[first[0]].radius)
        checkpoints[first[1]].radius = checkpoints[first[0]].radius;
    std::vector<float> plain((size_t)n);
    for (int k = 0; k < n; k++) {
        Checkpoint *c = &checkpoints[k];
        plain[(size_t)k] = c->radius;
        if (cps[(size_t)k].path == TRACK_PATH_LAP)
            c->radius = (float)std::fmax(c->radius, clear_radius(d, c, cps[(size_t)k].s));
        else
            c->radius = (float)std::fmax(c->radius + START_SPREAD, start_clear_radius(d, c));
    }
    // No rider inside two checkpoints at once: a widened one gives way to its neighbour.
    for (int k = 0; k < n; k++)
        for (int q = 0; q < n; q++) {
            Checkpoint *a = &checkpoints[k], *b = &checkpoints[q];
            float dist = std::hypot(a->point[0] - b->point[0], a->point[2] - b->point[2]);
            if (q != k && a->radius > plain[(size_t)k] && a->radius + b->radius >= dist - 0.5f)
                a->radius = std::fmax(plain[(size_t)k], dist - 0.5f - b->radius);
        }
    for (size_t k = 0; k < first.size(); k++)
        lap_gates[k] = first[k];
    for (size_t k = 0; k < normal.size(); k++)
        lap_gates[first.size() + k] = normal[k];
    checkpoint_count = n;
    firstlap_count = firstlap_segments = (int)first.size();
    normallap_count = normallap_segments = (int)normal.size();
}

// Riding lines meet at a checkpoint: the arc through a line's last three samples must
// carry on through the next line's first two. Samples lie up to 17 ft apart, so the
// line keeps one curvature from this far before a checkpoint to this far after it.
const double STEADY_BEFORE = 55, STEADY_AFTER = 45;
// A bike in the air over a jump, bumps or whoops is far above the line: no checkpoint
// this near one.
const double CLEAR_BEFORE = 40, CLEAR_AFTER = 30;

// Steady: one curvature around s, and clear of jumps, bumps and whoops.
bool steady_at(const TrackDesign *d, int path, double s)
{
    if (path == TRACK_PATH_START && (s - STEADY_BEFORE < 0 || s + STEADY_AFTER > trackline_path_length(d, path)))
        return false;
    double lap = trackline_length(d);
    for (int k = 0; k < d->feature_count; k++) {
        const TrackFeature &f = d->features[k];
        if (f.path != path || f.kind == TRACK_FEATURE_START || f.kind == TRACK_FEATURE_BERM)
            continue;
        for (double u = s - CLEAR_BEFORE; u <= s + CLEAR_AFTER; u += 1.0) {
            double w = path == TRACK_PATH_LAP ? std::fmod(std::fmod(u, lap) + lap, lap) : u;
            if (w >= f.s0 && w <= f.s1)
                return false;
        }
    }
    float c = trackline_path_at(d, path, s).curvature;
    for (double u = s - STEADY_BEFORE; u <= s + STEADY_AFTER; u += 1.0)
        if (std::fabs(trackline_path_at(d, path, u).curvature - c) > 1e-6f)
            return false;
    return true;
}

// The start checkpoint stands no farther than this past the gate row.
const double START_AFTER = 125;

// Checkpoints along the lap stay this far apart (and from the finish line).
const double MIN_GAP = 80;

}  // namespace

void databuild_chute_boards(const TrackDesign *d, std::vector<DbChuteBoard> *boards)
{
    boards->clear();
    TrackLinePoint p = trackline_path_at(d, TRACK_PATH_START, trackline_gate_s(d));
    int count = start_gate_count_of(d);
    int rows = (TRACK_MAX_START_GATES + count - 1) / count;
    // The row's outer edges; the grid's rows lie (row + 0.0625) x 10 ft behind the gate points.
    double edge = count * START_GATE_SPACING / 2;
    double back = (rows - 1 + 0.0625) * 10 + DB_CHUTE_PAST_LAST_ROW;
    int per_side = (int)std::ceil((back + DB_CHUTE_AHEAD) / DB_CHUTE_BOARD_LENGTH);
    double fx = std::sin(p.heading), fz = std::cos(p.heading);  // forward
    double rx = -fz, rz = fx;                                    // to the rider's right
    double angle = p.heading - 2 * PI * std::floor((p.heading + PI) / (2 * PI));
    for (int side : {-1, 1})
        for (int k = 0; k < per_side; k++) {
            double along = DB_CHUTE_AHEAD - DB_CHUTE_BOARD_LENGTH * (k + 0.5);
            double lateral = side * (edge + DB_CHUTE_BOARD_THICK / 2);
            boards->push_back({(float)(p.x + fx * along + rx * lateral), (float)(p.z + fz * along + rz * lateral),
                               (float)angle});
        }
    // The back: boards across the chute behind the last row, from one side's outer face
    // to the other's.
    double across = edge + DB_CHUTE_BOARD_THICK;
    int count_back = (int)std::ceil(2 * across / DB_CHUTE_BOARD_LENGTH);
    double along = DB_CHUTE_AHEAD - DB_CHUTE_BOARD_LENGTH * per_side - DB_CHUTE_BOARD_THICK / 2;
    double turned = angle + PI / 2;
    turned -= 2 * PI * std::floor((turned + PI) / (2 * PI));
    for (int k = 0; k < count_back; k++) {
        double lateral = -across + 2 * across * (k + 0.5) / count_back;
        boards->push_back({(float)(p.x + fx * along + rx * lateral), (float)(p.z + fz * along + rz * lateral),
                           (float)turned});
    }
}

void databuild_checkpoints(const TrackDesign *d, std::vector<DbCheckpoint> *cps, std::vector<int> *first,
                           std::vector<int> *normal)
{
    cps->clear();
    first->clear();
    normal->clear();
    double lap = trackline_length(d);
    int n = d->checkpoint_count < 1 ? 1 : d->checkpoint_count > TRACK_MAX_CHECKPOINTS - 1
                                               ? TRACK_MAX_CHECKPOINTS - 1 : d->checkpoint_count;
    // The lap's checkpoints, the last on the finish line; the others at the steady places
    // nearest to their evenly spaced ones, in order and at least MIN_GAP apart, so the
    // lines on both sides join (the even place where the lap has no steady place left).
    std::vector<double> spots;  // distances after the finish line
    for (double a = MIN_GAP; a <= lap - MIN_GAP; a += 1.0)
        if (steady_at(d, TRACK_PATH_LAP, d->finish_s + a))
            spots.push_back(a);
    std::vector<double> after_finish;
    double prev = 0;
    for (int k = 0; k < n; k++) {
        double even = lap * (k + 1) / n, at = even;
        if (k + 1 < n) {
            double best = -1, last = lap - MIN_GAP * (n - 1 - k);
            for (double a : spots)
                if (a >= prev + MIN_GAP && a <= last && (best < 0 || std::fabs(a - even) < std::fabs(best - even)))
                    best = a;
            at = best >= 0 ? best : std::fmax(even, prev + MIN_GAP);
        }
        prev = at;
        after_finish.push_back(at);
        cps->push_back({TRACK_PATH_LAP, (float)std::fmod(d->finish_s + at, lap)});
        normal->push_back(k);
    }
    // One on the start straight before it turns in to the first turn, near the gate row
    // where the chute is full width: a robot knocked off its line in the rush from the
    // gate still rides through it. Then every lap checkpoint past the join.
    const TrackPathDesign &st = d->start;
    double arc0 = 0;
    for (int k = 0; k + 1 < st.segment_count; k++)
        arc0 += st.segments[k].kind == TRACK_STRAIGHT ? st.segments[k].length
                                                       : st.segments[k].radius * std::fabs(st.segments[k].turn) * PI / 180;
    double start_at = std::fmin(arc0 - STEADY_AFTER - 5, trackline_gate_s(d) + START_AFTER);
    while (start_at > STEADY_BEFORE && !steady_at(d, TRACK_PATH_START, start_at))
        start_at -= 1.0;
    cps->push_back({TRACK_PATH_START, (float)start_at});
    first->push_back(n);
    double join = std::fmod(d->join_s - d->finish_s + lap, lap);
    for (int k = 0; k < n; k++)
        if (after_finish[k] > join + 10)
            first->push_back(k);
}

int databuild_track_objects(const TrackDesign *d, const char *folder)
{
    std::unique_ptr<TerrainField> field(new TerrainField());
    TerrainField *t = field.get();
    if (!trackline_read_heights(d, folder, t))
        return 0;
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
    float sun[3];
    db_sky_sun(sun);
    Flare flare = db_sun_flare(sun);
    kobl_array_append(&flares, &flare);
    ok = ok && light_save_to(folder);
    light_free();
    light_reset_defaults();
    if (!ok)
        fprintf(stderr, "databuild: can't write the gates and lighting of %s\n", d->folder);
    return ok;
}
