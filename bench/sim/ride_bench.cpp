// One rider-step of the game (terrain, object and rider-pair contacts, the world
// step, bike_step) for 1, 8 and 40 riders spaced apart on flat ground with scripted
// throttle and steering, for 10 s of game time; beside it, in the same run, a bare
// ODE world with the same bodies, masses and joints and two ground contacts per bike,
// stepped the same way. Prints microseconds per rider-step for both and the ratio.
//
//     bench_sim_ride_bench [data folder]   (default: the build's data)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/tex.h"
#include "sim/bike.h"
#include "sim/contacts.h"
#include "sim/rider.h"
#include "terrain/race_clock.h"
#include "tools/ride/ride.h"

#ifndef QL_DATA_DIR
#define QL_DATA_DIR "build/data"
#endif

namespace {

constexpr int STEPS = 1280;  // 10 s
// Riders 30-odd feet apart, at no particular place on the terrain's grid.
constexpr float SPACING = 31.7f;

// Throttle and a slow weave, the same for every rider.
const char *SCRIPT =
    "0 auto_shift 1\n0 throttle 0.6\n1 steer 0.05\n2 steer -0.05\n3 steer 0\n4 steer 0.05\n5 steer -0.05\n"
    "6 steer 0\n7 throttle 0.3\n7 steer 0.05\n8 steer -0.05\n9 steer 0\n";

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The game: the ride loop.
double game_us_per_rider_step(int riders)
{
    RideWorld w;
    RideTerrainSpec layout = {RIDE_FLAT, 0, nullptr};
    ride_open(&w, &layout);
    for (int i = 0; i < riders; i++)
        ride_add_rider(&w, "tx250(2009)", w.start[0] + SPACING * (float)(i % 8 - 4),
                       w.start[2] + SPACING * (float)(i / 8) * 8, 0);
    RideScript s;
    char err[128];
    ride_script_parse(&s, SCRIPT, err, sizeof err, riders);
    auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < STEPS; t++) {
        ride_script_apply(&s, &w);
        ride_step(&w);
    }
    double us = seconds_since(start) * 1e6 / ((double)STEPS * riders);
    ride_close(&w);
    return us;
}

// The bare library: the same seven bodies and six joints per bike, two soft
// contacts with the ground per bike, one world step and the group emptied per step.
struct BareBike {
    dBodyID body[RIDER_BODY_COUNT];
    double radius[2];  // tyre reach of the front and rear wheel
};

void copy_body(dWorldID world, dBodyID from, dBodyID *to, double dx, double dz)
{
    *to = dBodyCreate(world);
    dMass m;
    dBodyGetMass(from, &m);
    dBodySetMass(*to, &m);
    const dReal *p = dBodyGetPosition(from);
    dBodySetPosition(*to, p[0] + dx, p[1], p[2] + dz);
    dBodySetRotation(*to, dBodyGetRotation(from));
}

dJointID hinge(dWorldID w, dBodyID a, dBodyID b, const float *anchor, double dx, double dz, const double axis[3])
{
    dJointID j = dJointCreateHinge(w, 0);
    dJointAttach(j, a, b);
    dJointSetHingeAnchor(j, anchor[0] + dx, anchor[1], anchor[2] + dz);
    dJointSetHingeAxis(j, axis[0], axis[1], axis[2]);
    return j;
}

double bare_us_per_rider_step(int riders)
{
    // A rider built by the game gives the masses and the rest pose.
    RideWorld w;
    RideTerrainSpec layout = {RIDE_FLAT, 0, nullptr};
    ride_open(&w, &layout);
    Rider *model = ride_add_rider(&w, "tx250(2009)", 0, 0, 0);
    const BikeInfo &b = model->info;
    float lift = (float)dBodyGetPosition(model->body[RIDER_BODY_FRAME])[1] - b.frame_pos[1];

    dWorldID world = dWorldCreate();
    dWorldSetGravity(world, 0, -32, 0);
    dJointGroupID group = dJointGroupCreate(0);
    std::vector<BareBike> bikes((size_t)riders);
    const double x_axis[3] = {1, 0, 0};
    double steer[3];
    for (int k = 0; k < 3; k++)
        steer[k] = (double)b.fork_top[k] - b.fork_bottom[k];
    for (int i = 0; i < riders; i++) {
        BareBike &bb = bikes[(size_t)i];
        double dx = SPACING * (i % 8 - 4), dz = SPACING * (i / 8) * 8;
        for (int k = 0; k < RIDER_BODY_COUNT; k++)
            copy_body(world, model->body[k], &bb.body[k], dx, dz);
        dBodySetFiniteRotationMode(bb.body[RIDER_BODY_FRONT_WHEEL], 1);
        dBodySetFiniteRotationMode(bb.body[RIDER_BODY_REAR_WHEEL], 1);
        bb.radius[0] = b.front_wheel.ring_radius + b.front_wheel.tube_radius;
        bb.radius[1] = b.rear_wheel.ring_radius + b.rear_wheel.tube_radius;
        dBodyID *B = bb.body;
        float fw[3] = {b.front_wheel.pos[0], b.front_wheel.pos[1] + lift, b.front_wheel.pos[2]};
        float rw[3] = {b.rear_wheel.pos[0], b.rear_wheel.pos[1] + lift, b.rear_wheel.pos[2]};
        float top[3] = {b.fork_top[0], b.fork_top[1] + lift, b.fork_top[2]};
        float piv[3] = {b.pivot[0], b.pivot[1] + lift, b.pivot[2]};
        hinge(world, B[RIDER_BODY_FORK_LOWER], B[RIDER_BODY_FRONT_WHEEL], fw, dx, dz, x_axis);
        hinge(world, B[RIDER_BODY_SWINGARM], B[RIDER_BODY_REAR_WHEEL], rw, dx, dz, x_axis);
        dJointID st = hinge(world, B[RIDER_BODY_FORK_UPPER], B[RIDER_BODY_FRAME], top, dx, dz, steer);
        dJointSetHingeParam(st, dParamLoStop, -M_PI / 4);
        dJointSetHingeParam(st, dParamHiStop, M_PI / 4);
        dJointID fork = dJointCreateSlider(world, 0);
        dJointAttach(fork, B[RIDER_BODY_FORK_UPPER], B[RIDER_BODY_FORK_LOWER]);
        dJointSetSliderAxis(fork, steer[0], steer[1], steer[2]);
        dJointSetSliderParam(fork, dParamLoStop, -b.fork_travel);
        dJointSetSliderParam(fork, dParamHiStop, 0);
        // The suspension motors the dynamics drive every step, at a typical load.
        dJointSetSliderParam(fork, dParamVel, 1000);
        dJointSetSliderParam(fork, dParamFMax, 200);
        dJointID arm = hinge(world, B[RIDER_BODY_SWINGARM], B[RIDER_BODY_FRAME], piv, dx, dz, x_axis);
        dJointSetHingeParam(arm, dParamLoStop, -b.swingarm_travel);
        dJointSetHingeParam(arm, dParamHiStop, 0);
        dJointSetHingeParam(arm, dParamVel, 1000);
        dJointSetHingeParam(arm, dParamFMax, 380);
        dJointID seat = dJointCreateHinge2(world, 0);
        dJointAttach(seat, B[RIDER_BODY_TORSO], B[RIDER_BODY_FRAME]);
        dJointSetHinge2Anchor(seat, dx, b.torso_pos[1] + lift, -50 + dz);
        const dReal a1[3] = {0, M_SQRT1_2, M_SQRT1_2}, a2[3] = {1, 0, 0};
        dJointSetHinge2Axes(seat, a1, a2);
        dJointSetHinge2Param(seat, dParamLoStop, 0);
        dJointSetHinge2Param(seat, dParamHiStop, 0);
        dJointSetHinge2Param(seat, dParamSuspensionERP, 0);
        dJointSetHinge2Param(seat, dParamSuspensionCFM, 0.05);
    }
    ride_close(&w);

    auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < STEPS; t++) {
        for (BareBike &bb : bikes)
            for (int k = 0; k < 2; k++) {
                dBodyID wheel = bb.body[k == 0 ? RIDER_BODY_FRONT_WHEEL : RIDER_BODY_REAR_WHEEL];
                const dReal *p = dBodyGetPosition(wheel);
                double depth = bb.radius[k] - p[1];
                if (!(depth > 0))
                    continue;
                dContact c = {};
                c.surface.mode = CONTACT_MODE_DIR;
                c.surface.mu = 1.2;
                c.surface.soft_erp = 0.1;
                c.surface.soft_cfm = 0.001;
                c.geom.pos[0] = p[0];
                c.geom.pos[2] = p[2];
                c.geom.normal[1] = 1;
                c.geom.depth = depth;
                c.fdir1[0] = 1;
                dJointAttach(dJointCreateContact(world, group, &c), wheel, nullptr);
            }
        dWorldStep(world, SIM_STEP);
        dJointGroupEmpty(group);
    }
    double us = seconds_since(start) * 1e6 / ((double)STEPS * riders);
    dJointGroupDestroy(group);
    dWorldDestroy(world);
    return us;
}

}  // namespace

int main(int argc, char **argv)
{
    // Kept open across the rides, which open and close ODE themselves.
    dInitODE2(0);
    setenv("QL_HOME", argc > 1 ? argv[1] : QL_DATA_DIR, 1);
    fs_reset_for_test();
    tex_set_backend(&tex_backend_record);
    bike_model_loader = BikeModelLoader{};
    std::printf("%8s %16s %16s %8s\n", "riders", "game us/step", "bare ODE us/step", "ratio");
    // The best of three runs of each, side by side, so that a busy machine's noise
    // does not land on one side only.
    for (int riders : {1, 8, 40}) {
        double game = 1e30, bare = 1e30;
        for (int run = 0; run < 3; run++) {
            game = std::fmin(game, game_us_per_rider_step(riders));
            bare = std::fmin(bare, bare_us_per_rider_step(riders));
        }
        std::printf("%8d %16.2f %16.2f %8.2f\n", riders, game, bare, game / bare);
    }
    dCloseODE();
    return 0;
}
