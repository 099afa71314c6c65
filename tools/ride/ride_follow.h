// Riding a line: the ride tool's own controller for a rider that follows a polyline
// of points with speeds (the designed racing line, say). The speed follows the line's
// speed times a pace, no faster than a grip allows round the bends ahead; the
// steering asks the lean-following assist for the lean the line's bend needs,
// corrected by how far and how fast the bike is off the line.
//
//     RideFollower f;  f.line = points;  f.pace = 0.9f;
//     ride_follow_begin(&f, rider);
//     each tick before the step:  ride_follow_step(&f, rider);
#pragma once
#include <cstddef>
#include <vector>

struct Rider;

struct RideLinePoint {
    float x, z;
    float heading;    // radians: along (sin a, cos a)
    float curvature;  // heading change per foot (negative: turning right)
    float speed;      // ft/s
};

struct RideFollower {
    std::vector<RideLinePoint> line;  // points about a foot apart
    float pace = 1.0f;                // share of the line's speed
    float grip = 16.0f;               // sideways pull the bends are taken at, ft/s^2
    size_t nearest = 0;               // the line point the bike was last nearest to
};

// The rider's assists for following: steering through the lean-following assist,
// automatic shifting, a dab when stopped.
void ride_follow_begin(RideFollower *f, Rider *r);
// Throttle, brakes and steering for this tick. Returns 0 once past the line's end.
int ride_follow_step(RideFollower *f, Rider *r);
