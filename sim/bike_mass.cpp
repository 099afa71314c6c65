// Mass records of the bike's bodies. Everything is summed in double and the result
// is moved onto the body's origin exactly, as ODE wants the centre of mass there.
#include "sim/bike.h"

#include <cmath>

// Builds the ODE mass records that create_bodies puts on the bike's bodies. The frame is a plain
// box; wheels, fork and swingarm are sums of simple solids, each shifted into place before it is
// added. Fork and swingarm are then tilted to their real slope, and centring comes last because
// the shift depends on the finished sum. It also writes exact zeros, as the translation can leave
// a rounding remainder.
static void centre(dMass *m)
{
    if (m->c[0] != 0 || m->c[1] != 0 || m->c[2] != 0)
        dMassTranslate(m, -m->c[0], -m->c[1], -m->c[2]);
    m->c[0] = m->c[1] = m->c[2] = 0;
}

static void rotate_about_x(dMass *m, double angle)
{
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, angle);
    dMassRotate(m, r);
}

void bike_frame_mass(dMass *mass, const BikeInfo *info, double frame_mass)
{
    dMassSetBoxTotal(mass, frame_mass, info->frame_box[0], info->frame_box[1], info->frame_box[2]);
}

void bike_wheel_mass(dMass *mass, const WheelGeometry *g)
{
    dMassSetSphereTotal(mass, g->hub_mass, g->hub_radius);
    // The tyre is 16 small spheres, 22.5 degrees apart in the yz plane, around the x axle. A ring
    // mass of 8 gives 0.5 each; sphere 4 sits at y 0, z ring_radius.
    for (int i = 0; i < 16; i++) {
        double a = i * (M_PI / 8);
        dMass tube;
        dMassSetSphereTotal(&tube, (double)g->ring_mass / 16.0, g->tube_radius);
        dMassTranslate(&tube, 0, (double)g->ring_radius * std::cos(a), (double)g->ring_radius * std::sin(a));
        dMassAdd(mass, &tube);
    }
    centre(mass);
}

void bike_set_wheel_mass(dBodyID wheel, const WheelGeometry *geometry)
{
    dMass m;
    bike_wheel_mass(&m, geometry);
    dBodySetMass(wheel, &m);
}

void bike_fork_mass(dMass *mass, const BikeInfo *info)
{
    double w = info->fork_width;
    dMass leg;
    dMassSetCylinderTotal(mass, (double)info->fork_mass / 2, 2, w / 8, 2.0 / 3.0 * info->fork_length);
    dMassTranslate(mass, w / 2, 0, 0);
    dMassSetCylinderTotal(&leg, (double)info->fork_mass / 2, 2, w / 8, 2.0 / 3.0 * info->fork_length);
    dMassTranslate(&leg, -w / 2, 0, 0);
    dMassAdd(mass, &leg);
    double dy = (double)info->fork_bottom[1] - info->fork_top[1];
    double dz = (double)info->fork_bottom[2] - info->fork_top[2];
    // The legs were built along y. With dy -2 and dz -1 the angle is atan(0.5), about 26.6
    // degrees, which lays them along the fork line.
    rotate_about_x(mass, std::atan(dz / dy));
    centre(mass);
}

void bike_swingarm_mass(dMass *mass, const BikeInfo *info)
{
    double w = info->frame_box[0];
    double d[3];
    for (int k = 0; k < 3; k++)
        d[k] = (double)info->rear_wheel.pos[k] - info->pivot[k];
    double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    dMass arm;
    dMassSetBoxTotal(mass, info->swingarm_mass, w / 4, w / 4, length);
    dMassTranslate(mass, w / 2, 0, 0);
    dMassSetBoxTotal(&arm, info->swingarm_mass, w / 4, w / 4, length);
    dMassTranslate(&arm, -w / 2, 0, 0);
    dMassAdd(mass, &arm);
    // The arms were built along z, so the slope is y over z and the turn has the opposite sign.
    rotate_about_x(mass, -std::atan(d[1] / d[2]));
    centre(mass);
}
