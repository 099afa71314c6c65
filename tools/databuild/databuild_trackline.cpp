// The sample tracks' racing lines and their sampling.
#include "tools/databuild/databuild_trackline.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "terrain/terrain.h"

namespace {

const double PI = 3.14159265358979323846;

// Rabbit Hill: a clockwise lap of about 2980 ft (a little over half a mile). The start
// chute holds twelve gates and four rows behind them; it runs 225 ft from the gate row
// into a wide bermed left-hander and joins the lap on its main straight just past the
// finish line. The lap, on 32 ft of dirt so a full field rides side by side: the main
// straight with a double, a bermed 180 degree right-hander (68 ft), a tabletop on the
// back straight, a 40 ft left hairpin (open enough that the field, still bunched there on
// the first lap, does not stack up in it), sweepers of 60 ft and 120 ft, a long 60 ft
// 180, the bottom straight with a rhythm section and whoops, two 80 ft right-handers with
// a roller between them on the run back to the finish.
const TrackSegment RABBITHILL_LAP[] = {
    {TRACK_STRAIGHT, 400, 0, 0}, {TRACK_ARC, 0, 68, -180},  {TRACK_STRAIGHT, 250, 0, 0},
    {TRACK_ARC, 0, 40, 180},     {TRACK_STRAIGHT, 150, 0, 0}, {TRACK_ARC, 0, 60, -90},
    {TRACK_STRAIGHT, 80, 0, 0},  {TRACK_ARC, 0, 120, 90},   {TRACK_STRAIGHT, 60, 0, 0},
    {TRACK_ARC, 0, 60, -180},    {TRACK_STRAIGHT, 540, 0, 0}, {TRACK_ARC, 0, 80, -90},
    {TRACK_STRAIGHT, 436, 0, 0}, {TRACK_ARC, 0, 80, -90},
};

const TrackSegment RABBITHILL_START[] = {
    {TRACK_STRAIGHT, 265, 0, 0},
    {TRACK_ARC, 0, 50, 90},
};

const TrackProfileKey RABBITHILL_KEYS[] = {
    // double on the main straight: take-off lip, a short dip, the landing's long far face
    // (a bike leaving the lip at 35 to 44 ft/s comes down on it)
    {220, 0}, {242, 6}, {246, 4.5f}, {250, 6}, {300, 0},
    // tabletop on the back straight: 25 ft face, 45 ft table, 45 ft landing
    {662.3f, 0}, {687.3f, 6.5f}, {732.3f, 6.5f}, {777.3f, 0},
    // roller on the west straight
    {2560, 0}, {2600, 3.5f}, {2650, 0},
};

const TrackFeature RABBITHILL_FEATURES[] = {
    {TRACK_FEATURE_START, "start straight", TRACK_PATH_START, 40, 265, 0, 0, 0},
    // The first turn's berm ends before the turn reaches the lap's main straight.
    {TRACK_FEATURE_BERM, "first turn", TRACK_PATH_START, 265, 300, 3, 0, 0},
    {TRACK_FEATURE_DOUBLE, "double", TRACK_PATH_LAP, 220, 300, 6, 0, 44},
    {TRACK_FEATURE_BERM, "big right", TRACK_PATH_LAP, 400, 613.6f, 4, 0, 0},
    {TRACK_FEATURE_TABLETOP, "tabletop", TRACK_PATH_LAP, 662.3f, 777.3f, 6.5f, 0, 42},
    {TRACK_FEATURE_BERM, "hairpin", TRACK_PATH_LAP, 863.6f, 989.3f, 3.5f, 0, 0},
    {TRACK_FEATURE_BERM, "sweeper 60", TRACK_PATH_LAP, 1139.3f, 1233.5f, 3, 0, 0},
    {TRACK_FEATURE_BERM, "sweeper 120", TRACK_PATH_LAP, 1313.5f, 1502, 2.5f, 0, 0},
    {TRACK_FEATURE_BERM, "far turn", TRACK_PATH_LAP, 1562, 1750.5f, 3.5f, 0, 0},
    {TRACK_FEATURE_RHYTHM, "rhythm section", TRACK_PATH_LAP, 1800, 1960, 1.5f, 5, 33},
    {TRACK_FEATURE_WHOOPS, "whoops", TRACK_PATH_LAP, 2040, 2210, 0.7f, 17, 34},
    {TRACK_FEATURE_BERM, "corner 7", TRACK_PATH_LAP, 2290.5f, 2416.2f, 3, 0, 0},
    {TRACK_FEATURE_ROLLER, "roller", TRACK_PATH_LAP, 2560, 2650, 3.5f, 0, 50},
    {TRACK_FEATURE_BERM, "last turn", TRACK_PATH_LAP, 2852.2f, 2977.9f, 3, 0, 0},
};

// Practice Oval: two 280 ft straights and two bermless 80 ft 180 degree turns, flat, a
// lap of about 1060 ft on 40 ft of dirt, so a full field spreads out beyond the reach of
// the robots' avoidance; a start chute of twelve gates and four rows from the north runs
// 191 ft from the gate row and turns in to the top straight past the finish line.
const TrackSegment OVAL_LAP[] = {
    {TRACK_STRAIGHT, 280, 0, 0},
    {TRACK_ARC, 0, 80, -180},
    {TRACK_STRAIGHT, 280, 0, 0},
    {TRACK_ARC, 0, 80, -180},
};

const TrackSegment OVAL_START[] = {
    {TRACK_STRAIGHT, 231, 0, 0},
    {TRACK_ARC, 0, 40, 90},
};

const TrackFeature OVAL_FEATURES[] = {
    {TRACK_FEATURE_START, "start straight", TRACK_PATH_START, 40, 231, 0, 0, 0},
};

double segment_length(const TrackSegment *g)
{
    return g->kind == TRACK_STRAIGHT ? g->length : g->radius * std::fabs(g->turn) * PI / 180;
}

double smooth(double u)
{
    return u <= 0 ? 0 : (u >= 1 ? 1 : u * u * (3 - 2 * u));
}

const TrackPathDesign *path_of(const TrackDesign *d, int path)
{
    return path == TRACK_PATH_START ? &d->start : &d->lap;
}

double path_design_length(const TrackPathDesign *p)
{
    double total = 0;
    for (int k = 0; k < p->segment_count; k++)
        total += segment_length(&p->segments[k]);
    return total;
}

// s within [0, length]; the last segment takes any rest.
TrackLinePoint walk(const TrackPathDesign *pd, double s)
{
    double x = pd->x, z = pd->z, a = pd->heading;
    for (int k = 0; k < pd->segment_count; k++) {
        const TrackSegment *g = &pd->segments[k];
        double len = segment_length(g);
        int last = s < len || k == pd->segment_count - 1;
        double step = s < len ? s : len;
        double curv = g->kind == TRACK_ARC ? (g->turn > 0 ? 1 : -1) / (double)g->radius : 0;
        double a1 = a + curv * step;
        if (curv == 0) {
            x += std::sin(a) * step;
            z += std::cos(a) * step;
        } else {
            x += (std::cos(a) - std::cos(a1)) / curv;
            z += (std::sin(a1) - std::sin(a)) / curv;
        }
        a = a1;
        if (last) {
            TrackLinePoint p = {(float)x, (float)z, (float)a, (float)curv};
            return p;
        }
        s -= len;
    }
    TrackLinePoint p = {(float)x, (float)z, (float)a, 0};
    return p;
}

double wrap(double s, double lap)
{
    s = std::fmod(s, lap);
    return s < 0 ? s + lap : s;
}

}  // namespace

const TrackDesign track_design_rabbithill = {
    "rabbithill",
    "Rabbit Hill",
    "A half-mile motocross lap: a hairpin, sweepers, berms, a tabletop, a double, rhythm and whoops.",
    9,
    1.0f,
    {250, 360, (float)(PI / 2), RABBITHILL_LAP, (int)(sizeof RABBITHILL_LAP / sizeof RABBITHILL_LAP[0])},
    {290, 45, 0, RABBITHILL_START, (int)(sizeof RABBITHILL_START / sizeof RABBITHILL_START[0])},
    90,
    30,
    32,
    68,
    RABBITHILL_KEYS,
    (int)(sizeof RABBITHILL_KEYS / sizeof RABBITHILL_KEYS[0]),
    RABBITHILL_FEATURES,
    (int)(sizeof RABBITHILL_FEATURES / sizeof RABBITHILL_FEATURES[0]),
    20,
    4,
    860, 170, 170, 26,
    {0.48f, 0.8f, 0.36f},
    {1.0f, 0.96f, 0.88f},
    {0.42f, 0.45f, 0.5f},
    16,
    66,
};

const TrackDesign track_design_oval = {
    "oval",
    "Practice Oval",
    "A small flat oval for quick tests and practice.",
    7,
    2.0f,
    {116, 316, (float)(PI / 2), OVAL_LAP, (int)(sizeof OVAL_LAP / sizeof OVAL_LAP[0])},
    {216, 45, 0, OVAL_START, (int)(sizeof OVAL_START / sizeof OVAL_START[0])},
    140,
    90,
    40,
    68,
    NULL,
    0,
    OVAL_FEATURES,
    (int)(sizeof OVAL_FEATURES / sizeof OVAL_FEATURES[0]),
    10,
    0,
    0, 0, 0, 0,
    {0.48f, 0.8f, 0.36f},
    {1.0f, 0.96f, 0.88f},
    {0.42f, 0.45f, 0.5f},
    4,
    50,
};

double trackline_length(const TrackDesign *d)
{
    return path_design_length(&d->lap);
}

double trackline_path_length(const TrackDesign *d, int path)
{
    return path_design_length(path_of(d, path));
}

TrackLinePoint trackline_at(const TrackDesign *d, double s)
{
    return walk(&d->lap, wrap(s, trackline_length(d)));
}

TrackLinePoint trackline_path_at(const TrackDesign *d, int path, double s)
{
    if (path != TRACK_PATH_START)
        return trackline_at(d, s);
    double len = trackline_path_length(d, path);
    if (s > len)
        return trackline_at(d, d->join_s + (s - len));
    return walk(&d->start, s < 0 ? 0 : s);
}

double trackline_gate_s(const TrackDesign *d)
{
    const TrackFeature *start = trackline_feature(d, TRACK_FEATURE_START);
    return start ? start->s0 : 0;
}

float trackline_width(const TrackDesign *d, double s)
{
    (void)s;
    return d->width;
}

float trackline_path_width(const TrackDesign *d, int path, double s)
{
    if (path != TRACK_PATH_START || d->start_width <= d->width)
        return d->width;
    // The chute keeps its width from behind the rows to the first turn (the start's last
    // segment) and narrows to the lap's width through it.
    const TrackPathDesign *st = &d->start;
    double len = path_design_length(st);
    double turn = len - (st->segment_count > 0 ? segment_length(&st->segments[st->segment_count - 1]) : 0);
    double u = len > turn ? 1 - smooth((s - turn) / (len - turn)) : (s < len ? 1 : 0);
    return (float)(d->width + (d->start_width - d->width) * u);
}

const TrackFeature *trackline_feature(const TrackDesign *d, int kind)
{
    for (int k = 0; k < d->feature_count; k++)
        if (d->features[k].kind == kind)
            return &d->features[k];
    return NULL;
}

float trackline_profile(const TrackDesign *d, double s, float lateral)
{
    return trackline_path_profile(d, TRACK_PATH_LAP, s, lateral);
}

float trackline_path_profile(const TrackDesign *d, int path, double s, float lateral)
{
    if (path == TRACK_PATH_START) {
        double len = trackline_path_length(d, path);
        if (s > len)
            return trackline_path_profile(d, TRACK_PATH_LAP, d->join_s + (s - len), lateral);
    } else {
        path = TRACK_PATH_LAP;
        s = wrap(s, trackline_length(d));
    }
    double h = 0;
    if (path == TRACK_PATH_LAP)
        for (int k = 0; k + 1 < d->key_count; k++) {
            const TrackProfileKey &p = d->keys[k], &q = d->keys[k + 1];
            if (s >= p.s && s < q.s && q.s > p.s) {
                double u = (s - p.s) / (q.s - p.s);
                h += p.h + (q.h - p.h) * (1 - std::cos(PI * u)) / 2;
                break;
            }
        }
    for (int k = 0; k < d->feature_count; k++) {
        const TrackFeature *f = &d->features[k];
        if (f->path != path || s < f->s0 || s >= f->s1)
            continue;
        double u = (s - f->s0) / (f->s1 - f->s0);
        if ((f->kind == TRACK_FEATURE_RHYTHM || f->kind == TRACK_FEATURE_WHOOPS) && f->count > 0) {
            h += f->height * (1 - std::cos(2 * PI * u * f->count)) / 2;
        } else if (f->kind == TRACK_FEATURE_BERM) {
            double ease = smooth((s - f->s0) / 20) * smooth((f->s1 - s) / 20);
            TrackLinePoint p = trackline_path_at(d, path, s);
            double outside = p.curvature < 0 ? -lateral : lateral;
            double w = trackline_path_width(d, path, s);
            double o = (outside + w / 2) / w;
            o = o <= 0 ? 0 : (o >= 1 ? 1 : o);
            h += f->height * ease * o * o;
        }
    }
    return (float)h;
}

namespace {

// Grip of the line: flat ground, and the extra a berm gives, in ft/s^2 of sideways pull.
const double FLAT_GRIP = 26, BERM_GRIP = 12;
const double ACCELERATION = 11, BRAKING = 18;

int on_berm(const TrackDesign *d, int path, double s)
{
    for (int k = 0; k < d->feature_count; k++) {
        const TrackFeature *f = &d->features[k];
        if (f->kind == TRACK_FEATURE_BERM && f->path == path && s >= f->s0 && s < f->s1)
            return 1;
    }
    return 0;
}

double feature_limit(const TrackDesign *d, int path, double s)
{
    double v = d->top_speed;
    for (int k = 0; k < d->feature_count; k++) {
        const TrackFeature *f = &d->features[k];
        if (f->speed > 0 && f->path == path && s >= f->s0 - 10 && s < f->s1 && f->speed < v)
            v = f->speed;
    }
    return v;
}

}  // namespace

int trackline_racing_line(const TrackDesign *d, int lap, float step, std::vector<TrackRacePoint> *out)
{
    out->clear();
    if (lap != TRACK_LAP_FIRST && lap != TRACK_LAP_NORMAL)
        return 0;
    double h = step >= 1 ? step : 1;
    double lap_len = trackline_length(d);
    // The distances to visit: (path, s) pairs.
    struct Stop {
        int path;
        double s;
    };
    std::vector<Stop> stops;
    if (lap == TRACK_LAP_FIRST) {
        double start_len = trackline_path_length(d, TRACK_PATH_START);
        for (double s = trackline_gate_s(d); s < start_len; s += h)
            stops.push_back({TRACK_PATH_START, s});
        double rest = wrap(d->finish_s - d->join_s, lap_len);
        for (double u = 0; u <= rest; u += h)
            stops.push_back({TRACK_PATH_LAP, wrap(d->join_s + u, lap_len)});
    } else {
        int n = (int)std::ceil(lap_len / h);
        for (int k = 0; k < n; k++)
            stops.push_back({TRACK_PATH_LAP, wrap(d->finish_s + lap_len * k / n, lap_len)});
    }
    size_t n = stops.size();
    std::vector<double> v(n), ds(n, lap == TRACK_LAP_NORMAL ? lap_len / (double)n : h);
    for (size_t k = 0; k < n; k++) {
        TrackLinePoint p = trackline_path_at(d, stops[k].path, stops[k].s);
        double grip = FLAT_GRIP + (on_berm(d, stops[k].path, stops[k].s) ? BERM_GRIP : 0);
        double limit = feature_limit(d, stops[k].path, stops[k].s);
        double curv = std::fabs(p.curvature);
        double corner = curv > 0 ? std::sqrt(grip / curv) : limit;
        v[k] = corner < limit ? corner : limit;
        TrackRacePoint r = {p.x, p.z, p.heading, 0, stops[k].path, (float)stops[k].s};
        out->push_back(r);
    }
    // Braking backwards and acceleration forwards; a closed lap goes round twice so the
    // limits carry over the finish line.
    int rounds = lap == TRACK_LAP_NORMAL ? 2 : 1;
    for (int r = 0; r < rounds; r++)
        for (size_t i = n; i-- > 0;) {
            size_t next = i + 1 < n ? i + 1 : (lap == TRACK_LAP_NORMAL ? 0 : n);
            if (next == n)
                continue;
            double cap = std::sqrt(v[next] * v[next] + 2 * BRAKING * ds[i]);
            v[i] = v[i] < cap ? v[i] : cap;
        }
    if (lap == TRACK_LAP_FIRST)
        v[0] = 0;
    for (int r = 0; r < rounds; r++)
        for (size_t i = 0; i < n; i++) {
            size_t prev = i > 0 ? i - 1 : (lap == TRACK_LAP_NORMAL ? n - 1 : n);
            if (prev == n)
                continue;
            double cap = std::sqrt(v[prev] * v[prev] + 2 * ACCELERATION * ds[prev]);
            v[i] = v[i] < cap ? v[i] : cap;
        }
    for (size_t k = 0; k < n; k++)
        (*out)[k].speed = (float)v[k];
    return 1;
}

int trackline_read_heights(const TrackDesign *d, const char *folder, TerrainField *t)
{
    terrain_reset(t);
    if (!terrain_create(t, d->depth, d->spacing) || !terrain_load_heights(t, folder)) {
        fprintf(stderr, "databuild: can't read the heights of %s\n", d->folder);
        terrain_free(t);
        return 0;
    }
    return 1;
}
