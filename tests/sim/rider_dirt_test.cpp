// The tyre state the thrown dirt reads: a given contact, or a terrain query that
// updates the wheel record.
#include <gtest/gtest.h>

#include <cmath>
#include <ode/ode.h>

#include "sim/rider.h"
#include "sim/rider_dirt.h"
#include "terrain/dirt.h"
#include "terrain/terrain.h"

namespace {

struct RiderDirt : ::testing::Test {
    dWorldID world = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(terrain_create(terrain, 6, 1.0f), 1);  // flat at height 0
        dInitODE2(0);
        world = dWorldCreate();
    }
    void TearDown() override
    {
        dWorldDestroy(world);
        dCloseODE();
        terrain_free(terrain);
    }
    // An upright tyre (axle along x) with its hub at height y, rolling towards -z.
    Wheel wheel(float y)
    {
        Wheel w = {};
        w.body = dBodyCreate(world);
        dMass m;
        dMassSetSphereTotal(&m, 1.0, 1.0);
        dBodySetMass(w.body, &m);
        dBodySetPosition(w.body, 40, y, 40);
        dBodySetLinearVel(w.body, 0, 0, -10);
        dBodySetAngularVel(w.body, -10, 0, 0);
        w.axle[0] = 1;
        w.ring_radius = 0.9f;
        w.tube_radius = 1.0f / 3.0f;
        return w;
    }
};

TEST_F(RiderDirt, QueriedTyreUpdatesItsWheelRecord)
{
    Wheel w = wheel(1.1f);  // sunk 0.133 ft
    RoostTyre t;
    ASSERT_EQ(rider_dirt_wheel_state(&w, 0, &t), 1);
    EXPECT_NEAR(w.depth, 1.0f / 3 + 0.9f - 1.1f, 1e-3);
    EXPECT_NEAR(w.contact_point[1], 1.1f - 0.9f - 1.0f / 3, 1e-3);  // the tube's lowest point
    EXPECT_NEAR(w.contact_normal[1], 1, 1e-5);
    // The body's velocity at that point: v + w x r.
    EXPECT_NEAR(w.contact_velocity[2], -10 + 10 * (1.1f - w.contact_point[1]), 1e-3);
    EXPECT_EQ(t.depth, w.depth);
    EXPECT_EQ(t.centre[1], 1.1f);
    EXPECT_EQ(t.velocity[2], -10);
    EXPECT_EQ(t.spin[0], -10);
    EXPECT_EQ(t.axle[0], 1);

    // In the air the record's depth becomes 0; a given contact is used as it is.
    Wheel air = wheel(5);
    air.depth = 0.2f;
    ASSERT_EQ(rider_dirt_wheel_state(&air, 0, &t), 1);
    EXPECT_EQ(air.depth, 0);
    EXPECT_EQ(t.depth, 0);
    air.depth = 0.07f;
    ASSERT_EQ(rider_dirt_wheel_state(&air, 1, &t), 1);
    EXPECT_EQ(t.depth, 0.07f);

    Wheel none = {};
    EXPECT_EQ(rider_dirt_wheel_state(&none, 0, &t), 0);
}

TEST_F(RiderDirt, InstalledHooksThrowFromBothTyres)
{
    for (int tile = 0; tile < 256; tile++) {
        RoostType &e = terrain->roost[tile][0];
        e = RoostType{};
        e.kind = 2;
        e.count = 1;
        e.dig = 1;
        e.vscale = 1;
    }
    Rider *r = (Rider *)calloc(1, sizeof(Rider));
    r->front_wheel = wheel(1.1f);
    r->rear_wheel = wheel(1.1f);
    RoostHooks saved = roost_hooks;
    rider_dirt_install_hooks();
    roost_reset();
    int32_t saved_freq = roost_frequency;
    roost_frequency = 100;
    roost_emit_rider(r, 0);
    int n = 0;
    for (RoostClod *c = clod_active; c; c = c->next)
        n++;
    EXPECT_EQ(n, 2);
    EXPECT_GT(r->rear_wheel.depth, 0);
    roost_reset();
    roost_frequency = saved_freq;
    roost_hooks = saved;
    free(r);
}

}  // namespace
