// Tyre state for the thrown dirt.
#include "sim/rider_dirt.h"

#include "sim/contacts.h"
#include "sim/rider.h"
#include "terrain/dirt.h"
#include "terrain/terrain.h"

namespace {

// The result points into the rider itself, so it must not outlive the rider.
Wheel *rider_wheel(Rider *rider, int rear)
{
    if (!rider)
        return nullptr;
    return rear ? &rider->rear_wheel : &rider->front_wheel;
}

}  // namespace

int rider_dirt_wheel_state(Wheel *wheel, int valid, RoostTyre *out)
{
    if (!wheel || !wheel->body)
        return 0;
    dBodyID body = wheel->body;
    if (!valid) {
        float point[3], normal[3], depth;
        // Without a loaded terrain the query is skipped and the wheel counts as clear of the
        // ground.
        if (terrain && collide_wheel_terrain_query(terrain, wheel, point, normal, &depth)) {
            dVector3 pv;
            // Velocity of the body at the contact point, spin included, so a tyre rolling without
            // slip reads close to zero here.
            dBodyGetPointVel(body, point[0], point[1], point[2], pv);
            for (int k = 0; k < 3; k++) {
                wheel->contact_point[k] = point[k];
                wheel->contact_normal[k] = normal[k];
                wheel->contact_velocity[k] = (float)pv[k];
            }
            wheel->depth = depth;
        } else {
            // Only the depth is cleared; point, normal and velocity keep their previous values and
            // are still copied out below, so they mean nothing while the depth is 0.
            wheel->depth = 0;
        }
    }
    const dReal *pos = dBodyGetPosition(body), *vel = dBodyGetLinearVel(body), *spin = dBodyGetAngularVel(body);
    const dReal *rot = dBodyGetRotation(body);
    for (int k = 0; k < 3; k++) {
        out->contact_point[k] = wheel->contact_point[k];
        out->contact_normal[k] = wheel->contact_normal[k];
        out->contact_velocity[k] = wheel->contact_velocity[k];
        out->centre[k] = (float)pos[k];
        out->velocity[k] = (float)vel[k];
        out->spin[k] = (float)spin[k];
        // ODE stores rotations as rows of four, so elements 0, 4 and 8 form the first column.
        out->axle[k] = (float)rot[4 * k];  // the body's x axis
    }
    out->depth = wheel->depth;
    return 1;
}

void rider_dirt_install_hooks(void)
{
    roost_hooks.rider_wheel = rider_wheel;
    roost_hooks.wheel_state = rider_dirt_wheel_state;
}
