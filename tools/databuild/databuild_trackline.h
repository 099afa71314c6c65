// The designed racing line of each sample track, kept as data: a closed lap of
// straights and arcs, a start straight from the gate that joins the lap after the
// first turn (so later laps never run through the gate row), the track width, and a
// height profile of jumps, rhythm bumps, whoops and berms along both. The builder
// shapes the ground from it; the start gate, checkpoints, statues and the robots'
// riding lines are placed along the same line.
//
// Distances s run along a path from its start point (0) to its length; on the lap s
// is taken modulo the lap length. A heading a points along (sin a, cos a) in (x, z).
#pragma once

#include <vector>

struct TerrainField;

enum TrackSegmentKind { TRACK_STRAIGHT, TRACK_ARC };

struct TrackSegment {
    int kind;
    float length;  // straight: feet
    float radius;  // arc: feet
    float turn;    // arc: degrees of heading change (negative: a right-hander)
};

// The two paths of a track.
enum TrackPath {
    TRACK_PATH_LAP = 0,    // the closed lap
    TRACK_PATH_START = 1,  // from behind the gate to the join point on the lap
};

// A polyline start: a point, a heading, then segments.
struct TrackPathDesign {
    float x, z, heading;
    const TrackSegment *segments;
    int segment_count;
};

// Height keys of the jumps on the lap: (s, height above the line's base);
// consecutive keys are joined by a cosine ease, and heights between features are 0.
struct TrackProfileKey {
    float s, h;
};

enum TrackFeatureKind {
    TRACK_FEATURE_START,     // the start straight; the gate stands at s0 facing along the line
    TRACK_FEATURE_BERM,      // outside of a turn raised by height, eased in and out over 20 ft
    TRACK_FEATURE_TABLETOP,  // shaped by the profile keys between s0 and s1
    TRACK_FEATURE_DOUBLE,    // shaped by the profile keys between s0 and s1
    TRACK_FEATURE_ROLLER,    // shaped by the profile keys between s0 and s1
    TRACK_FEATURE_RHYTHM,    // count bumps of height between s0 and s1
    TRACK_FEATURE_WHOOPS,    // count whoops of height between s0 and s1
};

struct TrackFeature {
    int kind;
    const char *name;
    int path;      // TRACK_PATH_LAP or TRACK_PATH_START
    float s0, s1;
    float height;
    int count;
    float speed;   // the racing line's top speed over the feature in ft/s (0: no limit)
};

struct TrackDesign {
    const char *folder;        // track folder name, e.g. "rabbithill"
    const char *display_name;  // first line of "desc"
    const char *description;   // second line of "desc"
    int depth;                 // terrain n
    float spacing;             // feet between vertices
    TrackPathDesign lap;       // the closed lap
    TrackPathDesign start;     // the start straight; it ends on the lap at join_s, heading along it
    float join_s;              // lap distance where the start straight joins
    float finish_s;            // lap distance of the finish line (a little before join_s)
    float width;               // dirt surface width in feet
    float start_width;         // width of the start chute (twelve places of 5 ft and the row's ends)
    const TrackProfileKey *keys;
    int key_count;
    const TrackFeature *features;
    int feature_count;
    float ground_height;       // mean height of the surrounding ground
    float roll_amplitude;      // gently rolling ground: 0 flat
    float hill_x, hill_z, hill_radius, hill_height;  // one hill beside the track (height 0: none)
    float sun_vector[3];       // the lighting the shading is computed with (unit length)
    float sun_color[3];
    float ambient[3];
    int checkpoint_count;      // checkpoints of the lap, evenly spaced, the last on the finish line
    float top_speed;           // the racing line's speed on the straights, ft/s
};

extern const TrackDesign track_design_rabbithill;
extern const TrackDesign track_design_oval;

// A point of a path.
struct TrackLinePoint {
    float x, z;
    float heading;    // radians
    float curvature;  // heading change per foot (negative: turning right)
};

// Lap length in feet.
double trackline_length(const TrackDesign *d);
// The lap's centre line at distance s (taken modulo the lap).
TrackLinePoint trackline_at(const TrackDesign *d, double s);
// Length of a path (TRACK_PATH_LAP or TRACK_PATH_START).
double trackline_path_length(const TrackDesign *d, int path);
// A path's centre line at distance s: modulo the lap on the lap, clamped to the start
// straight's ends (beyond its end it runs on along the lap).
TrackLinePoint trackline_path_at(const TrackDesign *d, int path, double s);
// Height of the riding surface above the line's base at distance s of a path and signed
// lateral offset (positive to the rider's right, toward (-cos a, sin a)): the profile
// keys (lap only), the bumps and the berms.
float trackline_profile(const TrackDesign *d, double s, float lateral);
float trackline_path_profile(const TrackDesign *d, int path, double s, float lateral);
// Width of the dirt surface: the lap's width everywhere on the lap; on the start
// straight start_width up to the first turn, eased back to width through it.
float trackline_width(const TrackDesign *d, double s);
float trackline_path_width(const TrackDesign *d, int path, double s);
// The first feature of a kind, or NULL.
const TrackFeature *trackline_feature(const TrackDesign *d, int kind);
// Where the gate row stands: distance along the start straight.
double trackline_gate_s(const TrackDesign *d);

// The designed racing line: points every step feet (at least 1) with the speed the
// line is ridden at, from the curvature (berms allow more), the features' limits,
// acceleration and braking.
enum TrackLap {
    TRACK_LAP_FIRST = 0,   // from the gate row along the start straight, through the join, to the finish line
    TRACK_LAP_NORMAL = 1,  // from the finish line round the lap to the finish line (a closed loop)
};

struct TrackRacePoint {
    float x, z;
    float heading;  // radians, along the line
    float speed;    // ft/s
    int path;       // TRACK_PATH_LAP or TRACK_PATH_START
    float s;        // distance along that path
};

// Fills out (emptied first); the first lap starts at speed 0. 1, or 0 for a bad lap kind.
int trackline_racing_line(const TrackDesign *d, int lap, float step, std::vector<TrackRacePoint> *out);

// The track's heights, as the builder wrote them into folder, read into a field of
// the design's depth and spacing. 1; or 0 with a message and t freed.
int trackline_read_heights(const TrackDesign *d, const char *folder, TerrainField *t);
