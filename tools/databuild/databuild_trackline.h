// The designed racing line of each sample track, kept as data: a closed centre line
// of straights and arcs, the track width, and a height profile of jumps, rhythm
// bumps, whoops and berms along it. The builder shapes the ground from it; the
// start gate, checkpoints, statues and the robots' riding lines are placed along
// the same line.
//
// Distances s run along the centre line from its start point (0) to the lap
// length; a heading a points along (sin a, cos a) in (x, z).
#pragma once

enum TrackSegmentKind { TRACK_STRAIGHT, TRACK_ARC };

struct TrackSegment {
    int kind;
    float length;  // straight: feet
    float radius;  // arc: feet
    float turn;    // arc: degrees of heading change (negative: a right-hander)
};

// Height keys of the jumps: (s, height above the line's base); consecutive keys are
// joined by a cosine ease, and heights between features are 0.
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
    float s0, s1;
    float height;
    int count;
};

struct TrackDesign {
    const char *folder;        // track folder name, e.g. "rabbithill"
    const char *display_name;  // first line of "desc"
    const char *description;   // second line of "desc"
    int depth;                 // terrain n
    float spacing;             // feet between vertices
    float start_x, start_z, start_heading;  // start of the centre line (heading in radians)
    const TrackSegment *segments;
    int segment_count;
    float width;               // dirt surface width in feet
    float start_width;         // width at the start gate (the start straight widens for 20+ places)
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
    int checkpoint_count;      // suggested checkpoints, evenly spaced along the lap
};

extern const TrackDesign track_design_rabbithill;
extern const TrackDesign track_design_oval;

// A point of the centre line.
struct TrackLinePoint {
    float x, z;
    float heading;    // radians
    float curvature;  // heading change per foot (negative: turning right)
};

// Lap length in feet.
double trackline_length(const TrackDesign *d);
// The centre line at distance s (taken modulo the lap).
TrackLinePoint trackline_at(const TrackDesign *d, double s);
// Height of the riding surface above the line's base at distance s and signed
// lateral offset (positive to the rider's right, toward (-cos a, sin a)): the
// profile keys, the bumps and the berms.
float trackline_profile(const TrackDesign *d, double s, float lateral);
// Width of the dirt surface at distance s: start_width around the gate, eased back
// to width along the start straight.
float trackline_width(const TrackDesign *d, double s);
// The first feature of a kind, or NULL.
const TrackFeature *trackline_feature(const TrackDesign *d, int kind);
