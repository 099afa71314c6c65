// The sample tracks' racing lines and their sampling.
#include "tools/databuild/databuild_trackline.h"

#include <cmath>
#include <cstddef>

namespace {

const double PI = 3.14159265358979323846;

// Rabbit Hill: a clockwise lap of about 2950 ft (a little over half a mile): a
// 400 ft start straight into a bermed 180 degree right-hander, a tabletop on the
// back straight, a bermed left hairpin, a double, two quick right-handers, a long
// straight with a rhythm section and whoops, a roller on the run back to the start.
const TrackSegment RABBITHILL_SEGMENTS[] = {
    {TRACK_STRAIGHT, 400, 0, 0},  {TRACK_ARC, 0, 80, -180}, {TRACK_STRAIGHT, 250, 0, 0},
    {TRACK_ARC, 0, 80, 180},      {TRACK_STRAIGHT, 300, 0, 0}, {TRACK_ARC, 0, 80, -90},
    {TRACK_STRAIGHT, 110, 0, 0},  {TRACK_ARC, 0, 80, -90},  {TRACK_STRAIGHT, 450, 0, 0},
    {TRACK_ARC, 0, 80, -90},      {TRACK_STRAIGHT, 430, 0, 0}, {TRACK_ARC, 0, 80, -90},
};

const TrackProfileKey RABBITHILL_KEYS[] = {
    // tabletop: 25 ft take-off face, 45 ft table, 45 ft landing
    {720, 0}, {745, 6.5f}, {790, 6.5f}, {835, 0},
    // double: take-off lip, a 20 ft gap, landing ramp
    {1200, 0}, {1222, 6}, {1232, 0}, {1250, 0}, {1262, 6}, {1300, 0},
    // roller
    {2550, 0}, {2590, 3.5f}, {2640, 0},
};

const TrackFeature RABBITHILL_FEATURES[] = {
    {TRACK_FEATURE_START, "start straight", 60, 400, 0, 0},
    {TRACK_FEATURE_BERM, "turn 1", 400, 651.3f, 4, 0},
    {TRACK_FEATURE_TABLETOP, "tabletop", 720, 835, 6.5f, 0},
    {TRACK_FEATURE_BERM, "hairpin", 901.3f, 1152.6f, 4, 0},
    {TRACK_FEATURE_DOUBLE, "double", 1200, 1300, 6, 0},
    {TRACK_FEATURE_BERM, "turn 3", 1452.6f, 1578.3f, 3, 0},
    {TRACK_FEATURE_BERM, "turn 4", 1688.3f, 1814, 3, 0},
    {TRACK_FEATURE_RHYTHM, "rhythm section", 1850, 2010, 3, 5},
    {TRACK_FEATURE_WHOOPS, "whoops", 2060, 2230, 1.4f, 17},
    {TRACK_FEATURE_BERM, "turn 5", 2264, 2389.6f, 3, 0},
    {TRACK_FEATURE_ROLLER, "roller", 2550, 2640, 3.5f, 0},
    {TRACK_FEATURE_BERM, "last turn", 2819.6f, 2945.3f, 3, 0},
};

// Practice Oval: two 200 ft straights and two bermless 180 degree turns, flat.
const TrackSegment OVAL_SEGMENTS[] = {
    {TRACK_STRAIGHT, 200, 0, 0},
    {TRACK_ARC, 0, 60, -180},
    {TRACK_STRAIGHT, 200, 0, 0},
    {TRACK_ARC, 0, 60, -180},
};

const TrackFeature OVAL_FEATURES[] = {
    {TRACK_FEATURE_START, "start straight", 30, 200, 0, 0},
};

double segment_length(const TrackSegment *g)
{
    return g->kind == TRACK_STRAIGHT ? g->length : g->radius * std::fabs(g->turn) * PI / 180;
}

double smooth(double u)
{
    return u <= 0 ? 0 : (u >= 1 ? 1 : u * u * (3 - 2 * u));
}

}  // namespace

const TrackDesign track_design_rabbithill = {
    "rabbithill",
    "Rabbit Hill",
    "A half-mile motocross lap: berms, a tabletop, a double, rhythm and whoops.",
    9,
    1.0f,
    250, 250, (float)(PI / 2),
    RABBITHILL_SEGMENTS,
    (int)(sizeof RABBITHILL_SEGMENTS / sizeof RABBITHILL_SEGMENTS[0]),
    24,
    72,
    RABBITHILL_KEYS,
    (int)(sizeof RABBITHILL_KEYS / sizeof RABBITHILL_KEYS[0]),
    RABBITHILL_FEATURES,
    (int)(sizeof RABBITHILL_FEATURES / sizeof RABBITHILL_FEATURES[0]),
    20,
    4,
    880, 140, 170, 28,
    {0.48f, 0.8f, 0.36f},
    {1.0f, 0.96f, 0.88f},
    {0.42f, 0.45f, 0.5f},
    12,
};

const TrackDesign track_design_oval = {
    "oval",
    "Practice Oval",
    "A small flat oval for quick tests and practice.",
    7,
    2.0f,
    156, 196, (float)(PI / 2),
    OVAL_SEGMENTS,
    (int)(sizeof OVAL_SEGMENTS / sizeof OVAL_SEGMENTS[0]),
    30,
    30,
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
};

double trackline_length(const TrackDesign *d)
{
    double total = 0;
    for (int k = 0; k < d->segment_count; k++)
        total += segment_length(&d->segments[k]);
    return total;
}

TrackLinePoint trackline_at(const TrackDesign *d, double s)
{
    double lap = trackline_length(d);
    s = std::fmod(s, lap);
    if (s < 0)
        s += lap;
    double x = d->start_x, z = d->start_z, a = d->start_heading;
    for (int k = 0; k < d->segment_count; k++) {
        const TrackSegment *g = &d->segments[k];
        double len = segment_length(g);
        double step = s < len || k == d->segment_count - 1 ? (s < len ? s : len) : len;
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
        if (s < len || k == d->segment_count - 1) {
            TrackLinePoint p = {(float)x, (float)z, (float)a, (float)curv};
            return p;
        }
        s -= len;
    }
    TrackLinePoint p = {(float)x, (float)z, (float)a, 0};
    return p;
}

float trackline_width(const TrackDesign *d, double s)
{
    const TrackFeature *start = trackline_feature(d, TRACK_FEATURE_START);
    if (!start || d->start_width <= d->width)
        return d->width;
    double lap = trackline_length(d);
    s = std::fmod(s, lap);
    if (s < 0)
        s += lap;
    double in = smooth(s / 30);
    double out = 1 - smooth((s - (start->s0 + 40)) / 150);
    double u = in < out ? in : out;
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
    double lap = trackline_length(d);
    s = std::fmod(s, lap);
    if (s < 0)
        s += lap;
    double h = 0;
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
        if (s < f->s0 || s >= f->s1)
            continue;
        double u = (s - f->s0) / (f->s1 - f->s0);
        if ((f->kind == TRACK_FEATURE_RHYTHM || f->kind == TRACK_FEATURE_WHOOPS) && f->count > 0) {
            h += f->height * (1 - std::cos(2 * PI * u * f->count)) / 2;
        } else if (f->kind == TRACK_FEATURE_BERM) {
            double ease = smooth((s - f->s0) / 20) * smooth((f->s1 - s) / 20);
            TrackLinePoint p = trackline_at(d, s);
            double outside = p.curvature < 0 ? -lateral : lateral;
            double w = trackline_width(d, s);
            double o = (outside + w / 2) / w;
            o = o <= 0 ? 0 : (o >= 1 ? 1 : o);
            h += f->height * ease * o * o;
        }
    }
    return (float)h;
}
