// The line follower: speed control from the line's speeds and the bends ahead, and a
// lean target from the bend with lateral feedback, turned into the lean-following
// assist's steering input.
#include "tools/ride/ride_follow.h"

#include <cmath>

#include <ode/ode.h>

#include "race/race.h"
#include "sim/bike.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/rider_crash.h"
#include "sim/rider_settings.h"

namespace {

const float GRAVITY = 32.0f;
const size_t SEARCH = 200;          // points searched ahead of the last nearest one
const size_t SPEED_AHEAD = 8;       // the line speed aimed for lies this far ahead
const size_t BEND_AHEAD = 60;       // bends this far ahead slow the bike down
const float BRAKING = 14.0f;        // ft/s^2 the bends ahead are braked for
const float LEAN_MAX = 0.75f;       // rad
// Lateral feedback: lean per foot off the line and per ft/s drifting off it
// (a second-order pull back of about 1 rad/s, well damped).
const float LEAN_PER_FOOT = 0.031f, LEAN_PER_SPEED = 0.05f;
const float MIN_SPEED = 8.0f;

}  // namespace

void ride_follow_begin(RideFollower *f, Rider *r)
{
    f->nearest = 0;
    rider_set_direct_steering(r, 0);
    rider_set_auto_shift(r, 1);
    rider_set_dab_stopped(r, 1);
}

int ride_follow_step(RideFollower *f, Rider *r)
{
    if (f->line.empty())
        return 0;
    dBodyID frame = r->body[RIDER_BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame), *vel = dBodyGetLinearVel(frame);
    float v = std::sqrt((float)(vel[0] * vel[0] + vel[2] * vel[2]));
    size_t n = f->line.size(), best_i = f->nearest;
    float best = 1e30f;
    for (size_t k = f->nearest; k < f->nearest + SEARCH && k < n; k++) {
        float dx = f->line[k].x - (float)p[0], dz = f->line[k].z - (float)p[2];
        float d = dx * dx + dz * dz;
        if (d < best)
            best = d, best_i = k;
    }
    f->nearest = best_i;
    if (best_i + 1 >= n)
        return 0;
    if (race_tick < race_start_tick) {
        // Behind the gate: no throttle against it.
        rider_set_throttle(r, 0);
        rider_set_steer(r, 0);
        return 1;
    }

    const RideLinePoint &q = f->line[best_i];
    float rx = -std::cos(q.heading), rz = std::sin(q.heading);  // the line's right
    float off = ((float)p[0] - q.x) * rx + ((float)p[2] - q.z) * rz;
    float drift = (float)vel[0] * rx + (float)vel[2] * rz;
    float lean = (float)std::atan(v * v * q.curvature / GRAVITY) + LEAN_PER_FOOT * off + LEAN_PER_SPEED * drift;
    lean = rider_clamp(lean, -LEAN_MAX, LEAN_MAX);
    // The lean the lean-following assist reaches at full steering.
    float range = rider_lean_limit(r, v, 4);
    rider_set_steer(r, range > 0.01f ? rider_clamp(-lean / range, -1, 1) : 0);

    size_t ahead = best_i + SPEED_AHEAD < n ? best_i + SPEED_AHEAD : n - 1;
    float target = f->line[ahead].speed * f->pace;
    for (size_t k = best_i; k < best_i + BEND_AHEAD && k < n; k++) {
        float c = std::fabs(f->line[k].curvature);
        if (c > 1e-4f) {
            float bend = f->grip / c, dist = (float)(k - best_i);
            target = std::fmin(target, std::sqrt(bend + 2 * BRAKING * dist));
        }
    }
    target = std::fmax(target, MIN_SPEED);
    float e = target - v;
    if (e > -2) {
        rider_set_throttle(r, rider_clamp(0.3f + 0.2f * e, 0.05f, 1));
        rider_set_front_brake(r, 0);
        rider_set_rear_brake(r, 0);
    } else {
        float b = rider_clamp(-e * 0.08f, 0, 1);
        rider_set_throttle(r, 0);
        rider_set_front_brake(r, b);
        rider_set_rear_brake(r, b * 0.6f);
    }
    return 1;
}
