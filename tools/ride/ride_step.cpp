// The stepping loop of a ride and what it reports per rider.
#include "tools/ride/ride.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/bike_step.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/rider_contacts.h"
#include "sim/rider_settings.h"
#include "terrain/object_grid.h"
#include "terrain/race_clock.h"

namespace {

// The square orders riders just as the speed would, without a root.
float frame_speed2(const Rider *r)
{
    const dReal *v = dBodyGetLinearVel(r->body[RIDER_BODY_FRAME]);
    return (float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace

// The sort works on a copy because script events address riders by their index in w->riders.
void ride_step(RideWorld *w)
{
    // Fastest first, as the race step orders its pairs; ties keep the rider order.
    std::vector<Rider *> order(w->riders);
    for (Rider *r : order)
        objgrid_collide_rider(r);
    std::stable_sort(order.begin(), order.end(),
                     [](const Rider *a, const Rider *b) { return frame_speed2(a) > frame_speed2(b); });
    // Each pair meets once, the faster rider first: three riders give 0-1, 0-2 and 1-2.
    for (size_t i = 0; i < order.size(); i++)
        for (size_t j = i + 1; j < order.size(); j++)
            rider_collide_rider(order[i], order[j], 0);
    // Contact joints serve a single step: collisions come before it, and the group is emptied
    // after it so that old contacts do not hold in the next.
    dWorldStep(w->world, SIM_STEP);
    dJointGroupEmpty(w->group);
    for (Rider *r : w->riders)
        bike_step(r, 1);
    // The clock moves last, so the whole step sees one tick.
    race_tick += 1;
}

void ride_sample(const Rider *r, RideSample *s)
{
    dBodyID frame = r->body[RIDER_BODY_FRAME];
    s->speed_mph = bike_speed_mph(r);
    s->rpm = engine_rpm(r);
    s->gear = r->gear + 1;
    s->lean = bike_lean_angle(frame);
    const dReal *R = dBodyGetRotation(frame);
    // Forward is the frame's -z axis; heading 0 faces -z and turns towards -x.
    s->heading = (float)std::atan2(R[2], R[10]);
    float travel = r->info.fork_travel;
    // Share of the travel used, with the sign turned so that a slider at -0.25 of a travel of 1
    // reads 0.25. Without a travel it is 0 instead of a division by zero.
    s->fork = travel > 0 ? (float)(-dJointGetSliderPosition(r->joint[RIDER_JOINT_FORK]) / travel) : 0;
    float arm = r->info.swingarm_travel;
    s->shock = arm > 0 ? (float)(-dJointGetHingeAngle(r->joint[RIDER_JOINT_SWINGARM]) / arm) : 0;
    s->front_depth = r->front_wheel.depth;
    s->rear_depth = r->rear_wheel.depth;
    s->crash_timer = r->crash_timer;
    // A joint attached to nothing has no body, which reads as not seated.
    s->seated = dJointGetBody(r->joint[RIDER_JOINT_RIDER], 0) != nullptr;
    const dReal *p = dBodyGetPosition(frame);
    for (int k = 0; k < 3; k++)
        s->pos[k] = (float)p[k];
}

// The names must keep the order and number of the fields in ride_csv_row.
const char *ride_csv_header(void)
{
    return "tick,rider,speed_mph,rpm,gear,lean,heading,fork,shock,front_depth,rear_depth,crash_timer,seated,x,y,z";
}

// The row has no line end; the caller adds it, and ride_race_run puts its own tag in front.
std::string ride_csv_row(int32_t tick, int rider, const RideSample &s)
{
    char line[512];
    std::snprintf(line, sizeof line, "%d,%d,%.3f,%.1f,%d,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%d,%d,%.3f,%.3f,%.3f", tick,
                  rider, s.speed_mph, s.rpm, s.gear, s.lean, s.heading, s.fork, s.shock, s.front_depth, s.rear_depth,
                  s.crash_timer, s.seated, s.pos[0], s.pos[1], s.pos[2]);
    return line;
}

// One NaN or infinite component in any body, or in the engine speed, is enough for 0.
int ride_rider_finite(const Rider *r)
{
    for (dBodyID b : r->body) {
        const dReal *p = dBodyGetPosition(b), *v = dBodyGetLinearVel(b), *a = dBodyGetAngularVel(b);
        for (int k = 0; k < 3; k++)
            if (!std::isfinite(p[k]) || !std::isfinite(v[k]) || !std::isfinite(a[k]))
                return 0;
    }
    return std::isfinite(r->engine_speed) ? 1 : 0;
}
