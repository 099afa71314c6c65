// Contacts as joints and forces: tyres and spheres on small terrain fields, sphere
// and shape pairs, shapes against tyres, and a built bike settling on flat ground.
#include "sim/contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"
#include "tests/support/data_folders.h"
#include "tests/support/paths.h"
#include "tests/support/sim_fixtures.h"

namespace {

using Seen = SeenContact;
std::vector<Seen> &seen = seen_contacts;

// A depth-6 field of 129 x 129 samples 4 ft apart; tile 0 everywhere, every tile with
// the tables "tileinfo" gives a tile without friction or roll_resist lines.
struct Field {
    TerrainField *t;
    std::vector<float> heights;
    std::vector<uint8_t> tiles;
    explicit Field(float base, float slope_x = 0)
    {
        t = (TerrainField *)calloc(1, sizeof(TerrainField));
        t->depth = 6;
        t->side = 129;
        t->spacing = 4;
        heights.resize((size_t)t->side * t->side);
        for (int j = 0; j < t->side; j++)
            for (int i = 0; i < t->side; i++)
                heights[(size_t)j * t->side + i] = base + slope_x * (float)i * t->spacing;
        t->heights = heights.data();
        tiles.assign(64 * 64, 0);
        t->tilemap = tiles.data();
        for (int k = 0; k < 256; k++) {
            t->curves.friction[k][0] = 1.0f;
            t->curves.friction_key[k][0] = 1.0f;
            t->curves.roll_resist[k][0][0] = 5.0f;
            t->curves.roll_resist[k][0][1] = 15.0f;
            t->curves.roll_resist_key[k][0] = 1.0f;
        }
    }
    ~Field() { free(t); }
};

class Contacts : public ::testing::Test {
protected:
    dWorldID world = nullptr;
    dJointGroupID group = nullptr;
    void SetUp() override
    {
        dInitODE2(0);
        world = dWorldCreate();
        dWorldSetGravity(world, 0, -32, 0);
        group = dJointGroupCreate(0);
        bike_set_world(world);
        seen.clear();
        contact_observer = contact_record;
    }
    void TearDown() override
    {
        contact_observer = nullptr;
        bike_set_world(nullptr);
        dJointGroupDestroy(group);
        dWorldDestroy(world);
        dCloseODE();
    }
    dBodyID body(float x, float y, float z)
    {
        dBodyID b = dBodyCreate(world);
        dMass m;
        dMassSetSphereTotal(&m, 1.0, 1.0);
        dBodySetMass(b, &m);
        dBodySetPosition(b, x, y, z);
        return b;
    }
    // An upright tyre (axle along x) with its hub at (x, y, z).
    Wheel wheel(float x, float y, float z)
    {
        Wheel w = {};
        w.body = body(x, y, z);
        w.axle[0] = 1;
        w.ring_radius = 0.9f;
        w.tube_radius = 1.0f / 3.0f;
        return w;
    }
};

void expect3(const float *got, float x, float y, float z, float tol, const char *what)
{
    EXPECT_NEAR(got[0], x, tol) << what;
    EXPECT_NEAR(got[1], y, tol) << what;
    EXPECT_NEAR(got[2], z, tol) << what;
}

void expect3(const dReal *got, double x, double y, double z, double tol, const char *what)
{
    EXPECT_NEAR(got[0], x, tol) << what;
    EXPECT_NEAR(got[1], y, tol) << what;
    EXPECT_NEAR(got[2], z, tol) << what;
}

void expect_soft(const dContact &c, float k, float cd)
{
    float erp, cfm;
    ASSERT_TRUE(contact_soft_params(k, cd, &erp, &cfm));
    EXPECT_NEAR(c.surface.soft_erp, erp, erp * 1e-4);
    EXPECT_NEAR(c.surface.soft_cfm, cfm, cfm * 1e-4);
}

TEST(ContactSoftness, ErpAndCfmFromSpringAndDamper)
{
    struct Case {
        float k, c, erp, cfm;
        int ok;
    } cases[] = {
        {1648.0f, 262.1f, 12.875f / 274.975f, 1.0f / 274.975f, 1},  // a tyre sunk 0.3 of its tube
        {25000.0f, 2500.0f, 195.3125f / 2695.3125f, 1.0f / 2695.3125f, 1},
        {2500.0f, 250.0f, 19.53125f / 269.53125f, 1.0f / 269.53125f, 1},
        {0.0f, 250.0f, 0.0f, 1.0f / 250.0f, 1},  // a pure damper holds nothing back
        {128.0f, 0.0f, 1.0f, 1.0f, 1},
        {0.0f, 0.0f, 0.0f, 0.0f, 0},  // no stiffness at all: no joint
        {-5.0f, NAN, 0.0f, 0.0f, 0},
    };
    for (const Case &c : cases) {
        float erp = -1, cfm = -1;
        EXPECT_EQ(contact_soft_params(c.k, c.c, &erp, &cfm), c.ok) << c.k << " " << c.c;
        EXPECT_NEAR(erp, c.erp, 1e-6) << c.k << " " << c.c;
        EXPECT_NEAR(cfm, c.cfm, 1e-7) << c.k << " " << c.c;
    }
    EXPECT_EQ(CONTACT_MODE_BASE, 0x3018);
    EXPECT_EQ(CONTACT_MODE_DIR, 0x301a);
    EXPECT_EQ(CONTACT_MODE_DIR_MU2, 0x301b);
}

TEST(ContactTiles, FrictionByContactSpeed)
{
    static TileCurves cv;
    memset(&cv, 0, sizeof cv);
    cv.friction[1][0] = 1.0f, cv.friction_key[1][0] = 10;
    cv.friction[1][1] = 0.5f, cv.friction_key[1][1] = 20;
    cv.friction[2][0] = 1.0f, cv.friction_key[2][0] = 1;  // a tile's default table
    for (int e = 0; e < 8; e++)                           // all eight keys used
        cv.friction[3][e] = 0.1f * (float)(e + 1), cv.friction_key[3][e] = 10.0f * (float)(e + 1);
    cv.friction[4][0] = 0.7f;  // first key 0
    struct Case {
        int tile;
        float v, want;
    } cases[] = {
        {1, 0, 1.0f},   {1, 9.99f, 1.0f}, {1, 10, 1.0f},          {1, std::sqrt(250.0f), 0.75f},
        {1, 20, 0.5f},  {1, 300, 0.5f},   {2, 0, 1.0f},           {2, 55, 1.0f},
        {3, 85, 0.8f},  {3, 500, 0.8f},   {3, std::sqrt(250.0f), 0.15f}, {4, 3, 0.7f},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(contact_tile_friction(&cv, c.tile, c.v), c.want, 1e-5) << c.tile << " at " << c.v;
}

TEST(ContactTiles, RollingResistanceByTangentialSpeed)
{
    static TileCurves cv;
    memset(&cv, 0, sizeof cv);
    cv.roll_resist[1][0][0] = 2, cv.roll_resist[1][0][1] = 4, cv.roll_resist_key[1][0] = 10;
    cv.roll_resist[1][1][0] = 6, cv.roll_resist[1][1][1] = 12, cv.roll_resist_key[1][1] = 20;
    struct Case {
        float w, a, b;
    } cases[] = {{0, 2, 4}, {10, 2, 4}, {15, 4, 8}, {20, 6, 12}, {99, 6, 12}};
    for (const Case &c : cases) {
        float ab[2];
        contact_tile_roll_resist(&cv, 1, c.w, ab);
        EXPECT_FLOAT_EQ(ab[0], c.a) << c.w;
        EXPECT_FLOAT_EQ(ab[1], c.b) << c.w;
    }
}

TEST(ContactTiles, TileUnderAPointClampsToTheMap)
{
    Field f(0);
    struct Case {
        float x, z;
        int want;
    } cases[] = {
        {0, 0, 0},          {7.99f, 0, 0},        {8, 0, 1},          {100, 60, 7 * 64 + 12},
        {-50, 9000, 63 * 64}, {9000, -1, 63},     {NAN, NAN, 0},      {INFINITY, 16, 2 * 64 + 63},
    };
    for (const Case &c : cases)
        EXPECT_EQ(contact_tile_index(f.t, c.x, c.z), c.want) << c.x << ", " << c.z;
}

TEST(ContactTerrain, TrianglesPointUpAndMatchTheHeightSampling)
{
    Field f(0);
    srand(7);
    for (float &h : f.heights)
        h = (float)(rand() % 1000) / 50.0f;
    for (int n = 0; n < 400; n++) {
        float x = (float)(rand() % 100000) / 400.0f, z = (float)(rand() % 100000) / 400.0f;
        int i = (int)std::floor(x / 4), j = (int)std::floor(z / 4);
        int found = 0;
        for (int which = 0; which < 2; which++) {
            float tri[3][3];
            contact_terrain_triangle(f.t, i, j, which, tri);
            float e1[3], e2[3], nrm[3];
            for (int k = 0; k < 3; k++)
                e1[k] = tri[1][k] - tri[0][k], e2[k] = tri[2][k] - tri[0][k];
            nrm[0] = e1[1] * e2[2] - e1[2] * e2[1];
            nrm[1] = e1[2] * e2[0] - e1[0] * e2[2];
            nrm[2] = e1[0] * e2[1] - e1[1] * e2[0];
            ASSERT_GT(nrm[1], 0) << "cell " << i << ", " << j << " triangle " << which;
            // Barycentric test in the x-z plane.
            float d = e1[0] * e2[2] - e1[2] * e2[0];
            float px = x - tri[0][0], pz = z - tri[0][2];
            float a = (px * e2[2] - pz * e2[0]) / d, b = (e1[0] * pz - e1[2] * px) / d;
            if (a < -1e-5f || b < -1e-5f || a + b > 1 + 1e-5f)
                continue;
            found = 1;
            float y = tri[0][1] + a * e1[1] + b * e2[1];
            EXPECT_NEAR(y, terrain_height_at(f.t, x, z), 2e-3) << x << ", " << z;
        }
        EXPECT_TRUE(found) << x << ", " << z;
    }
}

TEST(ContactTerrain, NormalsNeverPointDown)
{
    struct Case {
        float in[3], want[3];
        int ok;
    } cases[] = {
        {{0, 3, 0}, {0, 1, 0}, 1},
        {{0.6f, 0.8f, 0}, {0.6f, 0.8f, 0}, 1},
        {{0.8f, -0.6f, 0}, {1, 0, 0}, 1},           // steep overhang: horizontal
        {{0, -0.1f, 0.2f}, {0, 0, 1}, 1},           // length does not matter
        {{0.01f, -1, 0.01f}, {0, 1, 0}, 1},         // almost straight down: up
        {{0.04f, -1, 0}, {1, 0, 0}, 1},             // 0.04^2 / |n|^2 above 1/1024
        {{0, 0, 0}, {0, 0, 0}, 0},
        {{NAN, 1, 0}, {NAN, 1, 0}, 0},
    };
    for (const Case &c : cases) {
        float n[3] = {c.in[0], c.in[1], c.in[2]};
        ASSERT_EQ(contact_fix_normal(n), c.ok);
        if (c.ok)
            expect3(n, c.want[0], c.want[1], c.want[2], 1e-3f, "normal");
    }
}

TEST_F(Contacts, TyreRestingOnAFlatFieldTakesItsTilesFriction)
{
    Field f(10);
    f.tiles[7 * 64 + 12] = 5;
    f.t->curves.friction[5][0] = 0.8f;
    struct Case {
        float x, z, grip, mu;
    } cases[] = {{100, 60, 0.5f, 0.4f}, {100, 60, 1.0f, 0.8f}, {30, 200, 1.0f, 1.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        seen.clear();
        Wheel w = wheel(c.x, 10 + 0.9f + 1.0f / 3.0f - 0.1f, c.z);
        ASSERT_EQ(contact_wheel_terrain(group, f.t, &w, c.grip), 1);
        expect3(w.contact_point, c.x, 9.9f, c.z, 1e-4f, "point");
        expect3(w.contact_normal, 0, 1, 0, 1e-6f, "normal");
        expect3(w.contact_velocity, 0, 0, 0, 0, "velocity");
        EXPECT_NEAR(w.depth, 0.1f, 1e-4);
        ASSERT_EQ(seen.size(), 1u);
        const dContact &ct = seen[0].contact;
        EXPECT_EQ(seen[0].first, w.body);
        EXPECT_EQ(seen[0].second, nullptr);
        EXPECT_NEAR(ct.surface.mu, c.mu, 1e-6);
        EXPECT_NEAR(ct.geom.depth, 0.1, 1e-4);
        expect3(ct.geom.pos, c.x, 9.9, c.z, 1e-4, "joint point");
        expect3(ct.geom.normal, 0, 1, 0, 1e-6, "joint normal");
        // At rest the friction direction comes from the axle: up x (1, 0, 0).
        EXPECT_EQ(ct.surface.mode, 0x301a);
        expect3(ct.fdir1, 0, 0, -1, 1e-6, "fdir1");
        // s = 0.3: k = 24000 * 0.027 + 1000, c = 2300 * 0.027 + 200.
        expect_soft(ct, 1648.0f, 262.1f);
        // A joint of the group on the wheel, reporting into the wheel's record.
        EXPECT_EQ(dBodyGetNumJoints(w.body), 1);
        dJointID j = dBodyGetJoint(w.body, 0);
        EXPECT_EQ(dJointGetType(j), dJointTypeContact);
        EXPECT_EQ(dJointGetFeedback(j), &w.contact_feedback);
        // A wheel standing still gets no rolling resistance.
        expect3(dBodyGetForce(w.body), 0, 0, 0, 0, "force");
        dJointGroupEmpty(group);
        dBodyDestroy(w.body);
    }
}

TEST_F(Contacts, SinkBeyondTheTubeIsFullyStiff)
{
    Field f(0);
    for (float sink : {1.0f / 3.0f, 0.5f, 1.0f}) {
        seen.clear();
        Wheel w = wheel(50, 0.9f + 1.0f / 3.0f - sink, 50);
        ASSERT_EQ(contact_wheel_terrain(group, f.t, &w, 1.0f), 1) << sink;
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NEAR(w.depth, sink, 1e-4);
        expect_soft(seen[0].contact, 25000.0f, 2500.0f);
        dBodyDestroy(w.body);
    }
}

TEST_F(Contacts, NoContactAboveTheGround)
{
    Field f(10);
    Wheel w = wheel(40, 10 + 0.9f + 1.0f / 3.0f + 0.01f, 40);
    w.depth = 0.5f;
    w.contact_point[0] = 7;
    float p[3] = {1, 2, 3}, n[3] = {4, 5, 6}, d = 9;
    EXPECT_EQ(collide_wheel_terrain_query(f.t, &w, p, n, &d), 0);
    expect3(p, 1, 2, 3, 0, "point untouched");
    EXPECT_EQ(d, 9);
    EXPECT_EQ(contact_wheel_terrain(group, f.t, &w, 1.0f), 0);
    EXPECT_EQ(w.depth, 0);
    EXPECT_EQ(w.contact_point[0], 7);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(dBodyGetNumJoints(w.body), 0);
    float centre[3] = {40, 10.51f, 40};
    EXPECT_EQ(collide_sphere_terrain_query(f.t, centre, 0.5f, p, n, &d), 0);
    dBodyID b = body(40, 10.51f, 40);
    EXPECT_EQ(contact_sphere_terrain(group, f.t, centre, 0.5f, 1.0f, b), 0);
    EXPECT_TRUE(seen.empty());
}

TEST_F(Contacts, FrictionDirectionAndRollingResistanceFollowTheMotion)
{
    Field f(0);
    const float hub = 0.9f + 1.0f / 3.0f - 0.1f;
    struct Case {
        float vx, vy, vz;
        float fdir[3];
        float force_scale;  // of -(a + (b - a) s) * unit tangential velocity
    } cases[] = {
        {0, 0, -10, {-1, 0, 0}, 1},    // rolling forward: across is sideways
        {0, -3, 0, {0, 0, -1}, 0},     // straight into the ground: from the axle
        {0.5f, 0, 0, {0, 0, -1}, 0.5f}, // slow: the force fades with speed
        {1, 0, 0, {0, 0, -1}, 1},
        {4, 0, 0, {0, 0, -1}, 1},
    };
    const float roll = 5 + 10 * 0.3f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vx + c.vy + c.vz);
        seen.clear();
        Wheel w = wheel(60, hub, 60);
        dBodySetLinearVel(w.body, c.vx, c.vy, c.vz);
        ASSERT_EQ(contact_wheel_terrain(group, f.t, &w, 1.0f), 1);
        ASSERT_EQ(seen.size(), 1u);
        expect3(seen[0].contact.fdir1, c.fdir[0], c.fdir[1], c.fdir[2], 1e-5, "fdir1");
        expect3(w.contact_velocity, c.vx, c.vy, c.vz, 1e-5f, "contact velocity");
        float tx = c.vx, tz = c.vz, len = std::sqrt(tx * tx + tz * tz);
        float ux = len > 0 ? tx / len : 0, uz = len > 0 ? tz / len : 0;
        expect3(dBodyGetForce(w.body), -roll * c.force_scale * ux, 0, -roll * c.force_scale * uz, 1e-3,
                "rolling resistance");
        dJointGroupEmpty(group);
        dBodyDestroy(w.body);
    }
}

TEST_F(Contacts, SphereOnASlope)
{
    Field f(0, 0.5f);  // y = x / 2
    const float cx = 100, cz = 100, radius = 1;
    const float plane = 50;  // height under the centre
    const float up = 1.0f / std::sqrt(1.25f);
    struct Case {
        float above;  // of the centre over the slope, vertically
    } cases[] = {{0.5f}, {1.0f}, {-0.5f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.above);
        float centre[3] = {cx, plane + c.above, cz}, p[3], n[3], d;
        ASSERT_EQ(collide_sphere_terrain_query(f.t, centre, radius, p, n, &d), 1);
        float dist = c.above * up;  // perpendicular to the slope
        EXPECT_NEAR(d, radius - dist, 1e-4);
        expect3(n, -0.5f * up, up, 0, 1e-5f, "normal");
        expect3(p, cx + 0.5f * up * radius, plane + c.above - up * radius, cz, 1e-4f, "point");
    }
    // 1.2 above along the vertical is 1.073 off the slope: clear of a unit sphere.
    float centre[3] = {cx, plane + 1.2f, cz}, p[3], n[3], d;
    EXPECT_EQ(collide_sphere_terrain_query(f.t, centre, radius, p, n, &d), 0);

    // A shape of two spheres on a body: each touching sphere a joint of its own mu,
    // with the terrain's spring and damper.
    static const char name[] = "slope";
    struct Block {
        Shape shape;
        ShapeSphere spheres[2];
    };
    Block tmpl = {}, inst = {};
    tmpl.shape.name = inst.shape.name = (char *)name;
    tmpl.shape.count = inst.shape.count = 2;
    tmpl.shape.spheres = tmpl.spheres;
    inst.shape.spheres = inst.spheres;
    inst.shape.template_shape = &tmpl.shape;
    tmpl.spheres[0] = {0, 0, 0, 1, 0.6f, 99, 9};
    tmpl.spheres[1] = {0, 5, 0, 1, 0.3f, 99, 9};  // well above the ground
    tmpl.shape.radius = inst.shape.radius = 6;
    dBodyID b = body(cx, plane + 0.5f, cz);
    float pos[3] = {cx, plane + 0.5f, cz};
    const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_NE(contact_shape_terrain(group, &inst.shape, b, pos, rot, f.t), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].contact.surface.mode, 0x3018);
    EXPECT_FLOAT_EQ((float)seen[0].contact.surface.mu, 0.6f);
    expect_soft(seen[0].contact, 2500, 250);
    EXPECT_EQ(seen[0].first, b);
    EXPECT_FLOAT_EQ(inst.spheres[1].y, plane + 5.5f);  // placed in world coordinates
    EXPECT_EQ(tmpl.spheres[1].y, 5);

    // The same shape turned upside down puts its second sphere into the ground.
    seen.clear();
    const float flip[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    float high[3] = {cx, plane + 4.5f, cz};
    EXPECT_NE(contact_shape_terrain(group, &inst.shape, b, high, flip, f.t), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FLOAT_EQ((float)seen[0].contact.surface.mu, 0.3f);

    // Without a body the sphere still reports the touch, and makes no joint.
    seen.clear();
    float centre2[3] = {cx, plane, cz};
    EXPECT_EQ(contact_sphere_terrain(group, f.t, centre2, radius, 1.0f, nullptr), 1);
    EXPECT_TRUE(seen.empty());
    // A shape with no spheres never touches.
    inst.shape.count = 0;
    EXPECT_EQ(contact_shape_terrain(group, &inst.shape, b, pos, rot, f.t), 0);
}

TEST_F(Contacts, DozerSphereTakesAFrictionDirection)
{
    Field f(0);
    dBodyID b = body(20, 0.5f, 20);
    float centre[3] = {20, 0.5f, 20};
    float axis[3] = {1, 0, 0};
    ASSERT_EQ(contact_sphere_terrain_dir(group, f.t, centre, 1, 0.2f, 0.9f, axis, b), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].contact.surface.mode, 0x301b);
    EXPECT_FLOAT_EQ((float)seen[0].contact.surface.mu2, 0.9f);
    expect3(seen[0].contact.fdir1, 0, 0, -1, 1e-6, "fdir1");
    // An axis along the normal gives no direction: mu alone.
    seen.clear();
    float vertical[3] = {0, 2, 0};
    ASSERT_EQ(contact_sphere_terrain_dir(group, f.t, centre, 1, 0.2f, 0.9f, vertical, b), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].contact.surface.mode, 0x3018);
    EXPECT_FLOAT_EQ((float)seen[0].contact.surface.mu, 0.2f);
}

TEST_F(Contacts, BeyondTheFieldTheEdgeHeightsContinue)
{
    Field f(0);
    for (int i = 0; i < f.t->side; i++)
        f.heights[(size_t)i * f.t->side + 0] = 3;  // the x = 0 column
    float centre[3] = {-40, 3.5f, 100}, p[3], n[3], d;
    ASSERT_EQ(collide_sphere_terrain_query(f.t, centre, 1, p, n, &d), 1);
    EXPECT_NEAR(d, 0.5f, 1e-5);
    expect3(n, 0, 1, 0, 1e-6f, "normal");
    float far[3] = {1e5f, 0.5f, -1e5f};
    ASSERT_EQ(collide_sphere_terrain_query(f.t, far, 1, p, n, &d), 1);
    EXPECT_NEAR(d, 0.5f, 1e-5);
}

TEST_F(Contacts, HostileInputEndsQuickly)
{
    Field f(0);
    float p[3] = {1, 2, 3}, n[3], d = 7;
    float nan_centre[3] = {NAN, 0, 0};
    EXPECT_EQ(collide_sphere_terrain_query(f.t, nan_centre, 1, p, n, &d), 0);
    float centre[3] = {100, 0, 100};
    EXPECT_EQ(collide_sphere_terrain_query(f.t, centre, NAN, p, n, &d), 0);
    EXPECT_EQ(collide_sphere_terrain_query(f.t, centre, INFINITY, p, n, &d), 0);
    // A giant sphere: a bounded number of cells, and still the ground under it.
    EXPECT_EQ(collide_sphere_terrain_query(f.t, centre, 1e9f, p, n, &d), 1);
    EXPECT_TRUE(std::isfinite(d));
    Wheel w = wheel(NAN, 1, 1);
    w.depth = 1;
    EXPECT_EQ(contact_wheel_terrain(group, f.t, &w, 1.0f), 0);
    EXPECT_EQ(w.depth, 0);
    TerrainField empty = {};
    EXPECT_EQ(collide_sphere_terrain_query(&empty, centre, 1, p, n, &d), 0);
}

TEST_F(Contacts, SphereAgainstSphere)
{
    dBodyID a = body(0, 0, 0), b = body(1.5f, 0, 0);
    ShapeSphere sa = {0, 0, 0, 1.0f, 0.9f, 3000, 300};
    ShapeSphere sb = {1.5f, 0, 0, 1.0f, 0.4f, 2000, 500};
    dBodySetLinearVel(a, 2, 0, 0);
    ContactPart part;
    memset(&part, 0x7f, sizeof part);
    ASSERT_EQ(contact_sphere_sphere(group, &sa, a, &sb, b, 0, &part), 1);
    expect3(part.contact_point, 0.75f, 0, 0, 1e-6f, "middle of the overlap");
    expect3(part.contact_normal, 1, 0, 0, 1e-6f, "from A to B");
    expect3(part.contact_velocity, 2, 0, 0, 1e-6f, "A's velocity");
    EXPECT_NEAR(part.depth, 0.5f, 1e-6);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(part.contact_feedback.f1[k] + part.contact_feedback.t1[k] + part.contact_feedback.f2[k] +
                      part.contact_feedback.t2[k],
                  0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, b);  // B pushed along the normal
    EXPECT_EQ(seen[0].second, a);
    EXPECT_FLOAT_EQ((float)seen[0].contact.surface.mu, 0.4f);
    expect_soft(seen[0].contact, 2000, 300);
    EXPECT_EQ(dBodyGetNumJoints(b), 1);

    // Just touching, apart, coincident: nothing.
    seen.clear();
    struct Case {
        float bx;
    } cases[] = {{2.0f}, {2.5f}};
    for (const Case &c : cases) {
        ShapeSphere s2 = sb;
        s2.x = c.bx;
        EXPECT_EQ(contact_sphere_sphere(group, &sa, a, &s2, b, 0, nullptr), 0) << c.bx;
    }
    ShapeSphere same = sa;
    EXPECT_EQ(contact_sphere_sphere(group, &sa, a, &same, b, 0, &part), 0);
    EXPECT_TRUE(seen.empty());
    // Two static spheres overlap without anything made or written.
    ContactPart untouched = {};
    untouched.depth = -3;
    EXPECT_EQ(contact_sphere_sphere(group, &sa, nullptr, &sb, nullptr, 0, &untouched), 1);
    EXPECT_EQ(untouched.depth, -3);
    EXPECT_TRUE(seen.empty());
    // A static second sphere: the joint is on A, pushed back along -n.
    EXPECT_EQ(contact_sphere_sphere(group, &sa, a, &sb, nullptr, 0, nullptr), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, a);
    EXPECT_EQ(seen[0].second, nullptr);
    expect3(seen[0].contact.geom.normal, -1, 0, 0, 1e-6, "normal");
}

TEST_F(Contacts, PenaltyForcesAreBoundedAndSkipDisabledBodies)
{
    ShapeSphere sa = {0, 0, 0, 1.0f, 1, 1000, 100};
    ShapeSphere sb = {1.5f, 0, 0, 1.0f, 1, 800, 50};
    // f = (vA.n - vB.n) * min c + depth * min k = 50 vA + 0.5 * 800, within +-1000.
    struct Case {
        float va, want;
        int disable_a;
    } cases[] = {{0, 400, 0}, {2, 500, 0}, {-40, -1000, 0}, {100, 1000, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.va);
        dBodyID a = body(0, 0, 0), b = body(1.5f, 0, 0);
        dBodySetLinearVel(a, c.va, 0, 0);
        if (c.disable_a)
            dBodyDisable(a);
        float want = c.want;
        ASSERT_EQ(contact_sphere_sphere(group, &sa, a, &sb, b, 1, nullptr), 1);
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(dBodyGetNumJoints(b), 0);
        expect3(dBodyGetForce(b), want, 0, 0, 1e-3, "B");
        expect3(dBodyGetForce(a), c.disable_a ? 0 : -want, 0, 0, 1e-3, "A");
        // Applied at the middle of the overlap, on the line of centres: no torque.
        expect3(dBodyGetTorque(b), 0, 0, 0, 1e-6, "torque");
        dBodyDestroy(a);
        dBodyDestroy(b);
    }
}

struct ShapeBlock {
    Shape shape;
    ShapeSphere spheres[4];
};

// A template of the given body-local spheres and an instance of it.
void make_shape(ShapeBlock &tmpl, ShapeBlock &inst, std::initializer_list<ShapeSphere> spheres)
{
    tmpl = {};
    inst = {};
    int n = 0;
    float radius = 0;
    for (const ShapeSphere &s : spheres) {
        tmpl.spheres[n++] = s;
        float r = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z) + s.radius;
        radius = r > radius ? r : radius;
    }
    tmpl.shape.count = inst.shape.count = n;
    tmpl.shape.spheres = tmpl.spheres;
    inst.shape.spheres = inst.spheres;
    inst.shape.template_shape = &tmpl.shape;
    tmpl.shape.radius = inst.shape.radius = radius;
}

const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(Contacts, ShapeAgainstShape)
{
    ShapeBlock ta, a, tb, b;
    make_shape(ta, a, {{0, 0, 0, 0.5f, 1, 2500, 250}, {0, 0, 2, 0.5f, 1, 2500, 250}});
    make_shape(tb, b, {{0, 0, 0, 0.5f, 0.5f, 2500, 250}});
    dBodyID ba = body(0, 0, 0), bb = body(0, 0, 2.8f);
    float pa[3] = {0, 0, 0}, pb[3] = {0, 0, 2.8f};
    // B's sphere overlaps A's second sphere only.
    EXPECT_NE(contact_shape_shape(group, &a.shape, ba, pa, IDENTITY, &b.shape, bb, pb, IDENTITY, 0), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, bb);
    EXPECT_FLOAT_EQ((float)seen[0].contact.surface.mu, 0.5f);
    // A turned half round about y: its second sphere now points away.
    seen.clear();
    const float turn[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    EXPECT_EQ(contact_shape_shape(group, &a.shape, ba, pa, turn, &b.shape, bb, pb, IDENTITY, 0), 0);
    EXPECT_FLOAT_EQ(a.spheres[1].z, -2);
    // Beyond the bounding radii nothing is placed.
    a.spheres[1].z = 77;
    float far[3] = {0, 0, 3.1f};
    EXPECT_EQ(contact_shape_shape(group, &a.shape, ba, pa, IDENTITY, &b.shape, bb, far, IDENTITY, 0), 0);
    EXPECT_EQ(a.spheres[1].z, 77);
    EXPECT_TRUE(seen.empty());
}

TEST_F(Contacts, ShapeAgainstTyre)
{
    Field f(0);
    ShapeBlock ts, s;
    make_shape(ts, s, {{0, 0, 0, 0.5f, 0.6f, 90000, 100}});
    // A sphere resting against the front of the tyre's ring, at hub height.
    const float hub_y = 0.9f + 1.0f / 3.0f + 1;  // clear of the ground
    Wheel w = wheel(10, hub_y, 10);
    dBodySetLinearVel(w.body, 0, 0, -3);
    dBodyID sb = body(10, hub_y, 10 - 0.9f - 0.8f);
    float pos[3] = {10, hub_y, 10 - 0.9f - 0.8f};
    ASSERT_EQ(contact_wheel_terrain(group, f.t, &w, 1.0f), 0);
    seen.clear();
    EXPECT_NE(contact_shape_wheel(group, &s.shape, sb, pos, IDENTITY, &w, 0), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FLOAT_EQ((float)seen[0].contact.surface.mu, 0.6f);
    expect_soft(seen[0].contact, 25000, 100);
    EXPECT_EQ(seen[0].first, sb);
    EXPECT_EQ(seen[0].second, w.body);
    // The wheel had no terrain contact: the shape's becomes its record.
    EXPECT_NEAR(w.depth, 1.0f / 3.0f + 0.5f - 0.8f, 1e-5);
    expect3(w.contact_normal, 0, 0, -1, 1e-6f, "from the tyre towards the shape");
    expect3(w.contact_velocity, 0, 0, -3, 1e-5f, "the wheel's velocity");

    // The tyre on the ground as well: the terrain contact stays in the record.
    Wheel g = wheel(30, 0.9f + 1.0f / 3.0f - 0.1f, 30);
    ASSERT_EQ(contact_wheel_terrain(group, f.t, &g, 1.0f), 1);
    Wheel before = g;
    float pos2[3] = {30, g.ring_radius, 30 - 0.9f - 0.8f};
    dBodyID sb2 = body(pos2[0], pos2[1], pos2[2]);
    seen.clear();
    EXPECT_NE(contact_shape_wheel(group, &s.shape, sb2, pos2, IDENTITY, &g, 0), 0);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(memcmp(g.contact_point, before.contact_point, sizeof g.contact_point), 0);
    EXPECT_EQ(memcmp(g.contact_normal, before.contact_normal, sizeof g.contact_normal), 0);
    EXPECT_EQ(g.depth, before.depth);

    // Out of reach: nothing; a shape without spheres: nothing.
    seen.clear();
    float away[3] = {10, hub_y, 10 - 3};
    EXPECT_EQ(contact_shape_wheel(group, &s.shape, sb, away, IDENTITY, &w, 0), 0);
    s.shape.count = 0;
    EXPECT_EQ(contact_shape_wheel(group, &s.shape, sb, pos, IDENTITY, &w, 0), 0);
    EXPECT_TRUE(seen.empty());
}

// A built bike on a flat field: both tyres on the ground every step, the rider's
// balance stood in for by a motor that stops the frame rolling over.
class BikeSettling : public Contacts {
protected:
    BikeModelLoader real_loader = bike_model_loader;
    void SetUp() override
    {
        std::string root = test_temp_dir("contacts");
        std::filesystem::create_directories(root + "/data");
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        fs_reset_for_test();
        msg_reset();
        tex_set_backend(&tex_backend_record);
        tex_record_reset();
        model_set_backend(&model_backend_record);
        model_record_reset();
        bike_model_loader = BikeModelLoader{};
        Contacts::SetUp();
        contact_observer = nullptr;
    }
    void TearDown() override
    {
        Contacts::TearDown();
        bike_model_loader = real_loader;
        test_free_assets();
    }
};

TEST_F(BikeSettling, ComesToRestOnItsTyres)
{
    const float ground = 12.5f;
    Field f(ground);
    for (const char *name : {"vx125", "tx250(2009)"}) {
        SCOPED_TRACE(name);
        Rider *r = bike_create(name, 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        bike_reset(r);  // seats the rider
        // The rider's springs belong to the per-step dynamics; here the torso is held
        // where it sits.
        dJointAttach(r->joint[RIDER_JOINT_RIDER], nullptr, nullptr);
        dJointID seat = dJointCreateFixed(world, 0);
        dJointAttach(seat, r->body[RIDER_BODY_TORSO], r->body[RIDER_BODY_FRAME]);
        dJointSetFixed(seat);
        bike_translate(r, 200, ground + 0.25f, 150);
        dJointID upright = dJointCreateAMotor(world, 0);
        dJointAttach(upright, r->body[RIDER_BODY_FRAME], nullptr);
        dJointSetAMotorNumAxes(upright, 2);
        dJointSetAMotorAxis(upright, 0, 0, 0, 0, 1);
        dJointSetAMotorAxis(upright, 1, 0, 0, 1, 0);
        dJointSetAMotorParam(upright, dParamFMax, 1e5);
        dJointSetAMotorParam(upright, dParamFMax2, 1e5);

        int touching = 0;
        for (int step = 0; step < 512; step++) {
            touching = contact_wheel_terrain(group, f.t, &r->front_wheel, 1.0f) +
                       contact_wheel_terrain(group, f.t, &r->rear_wheel, 1.0f);
            dWorldStep(world, SIM_STEP);
            dJointGroupEmpty(group);
        }
        EXPECT_EQ(touching, 2);
        for (int i = 0; i < RIDER_BODY_COUNT; i++) {
            const dReal *p = dBodyGetPosition(r->body[i]);
            const dReal *v = dBodyGetLinearVel(r->body[i]);
            for (int k = 0; k < 3; k++) {
                ASSERT_TRUE(std::isfinite(p[k])) << "body " << i;
                EXPECT_LT(std::fabs(v[k]), 0.05) << "body " << i;
            }
            EXPECT_GT(p[1], ground) << "body " << i;
        }
        double weight = 0;
        for (Wheel *w : {&r->front_wheel, &r->rear_wheel}) {
            const dReal *h = dBodyGetPosition(w->body);
            // Sunk a little into the ground, never through the tube.
            EXPECT_GT(w->depth, 0);
            EXPECT_LT(w->depth, w->tube_radius);
            EXPECT_NEAR(h[1], ground + w->ring_radius + w->tube_radius - w->depth, 2e-3);
            EXPECT_NEAR(h[0], 200, 0.05);
            // At rest the soft contact holds k(depth) * depth.
            float s = w->depth / w->tube_radius, s3 = s * s * s;
            double k = 24000.0 * s3 + 1000.0;
            EXPECT_NEAR(w->contact_feedback.f1[1], k * w->depth, 0.05 * k * w->depth);
            weight += w->contact_feedback.f1[1];
        }
        // The two tyres carry the whole bike and rider.
        EXPECT_NEAR(weight, r->total_mass * 32.0, 0.02 * r->total_mass * 32.0);
        // The frame rides above its hubs, no lower than its suspension allows.
        double frame = dBodyGetPosition(r->body[RIDER_BODY_FRAME])[1];
        double hubs = (dBodyGetPosition(r->front_wheel.body)[1] + dBodyGetPosition(r->rear_wheel.body)[1]) / 2;
        double build = r->info.frame_pos[1] - (r->info.front_wheel.pos[1] + r->info.rear_wheel.pos[1]) / 2;
        EXPECT_LT(frame - hubs, build + 0.01);
        EXPECT_GT(frame - hubs, build - r->info.fork_travel - 0.5);
        dJointDestroy(upright);
        dJointDestroy(seat);
        bike_free(r);
    }
}

}  // namespace

namespace {

// The terrain queries skip triangles that cannot reach the tyre or sphere, and the
// tyre skips the edge search where it cannot beat the contact found so far. On a
// bumpy field, for tyres and spheres at every height (buried ones too) and every
// tilt, they must find what testing every triangle of the cells in reach finds.
TEST(ContactTerrainPruning, SameContactsAsEveryTriangleInReach)
{
    Field f(0);
    std::mt19937 rng(11u);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * ((rng() >> 8) * (1.0 / 16777216.0)); };
    for (float &h : f.heights)
        h = (float)uniform(-0.6, 0.6);
    TerrainField *t = f.t;
    auto brute = [&](float x, float z, float reach, auto kernel, float point[3], float normal[3]) {
        float best = 0;
        int i0 = (int)std::floor((x - reach) / t->spacing), i1 = (int)std::ceil((x + reach) / t->spacing) - 1;
        int j0 = (int)std::floor((z - reach) / t->spacing), j1 = (int)std::ceil((z + reach) / t->spacing) - 1;
        for (int j = j0; j <= j1; j++)
            for (int i = i0; i <= i1; i++)
                for (int which = 0; which < 2; which++) {
                    float tri[3][3], p[3], n[3];
                    contact_terrain_triangle(t, i, j, which, tri);
                    float d = kernel(p, n, tri);
                    if (d > best && std::isfinite(p[0] + p[1] + p[2] + n[0] + n[1] + n[2]) &&
                        n[0] * n[0] + n[1] * n[1] + n[2] * n[2] > 0) {
                        best = d;
                        memcpy(point, p, sizeof p);
                        memcpy(normal, n, sizeof n);
                    }
                }
        if (!(best > 0) || !contact_fix_normal(normal))
            return 0.0f;
        return best;
    };
    int tyres = 0, spheres = 0;
    dInitODE2(0);
    dWorldID world = dWorldCreate();
    for (int k = 0; k < 3000; k++) {
        float x = (float)uniform(100, 140), z = (float)uniform(100, 140);
        // A tyre: hub from buried to clear, axle at any tilt.
        float hub[3] = {x, (float)uniform(-1.5, 2.0), z};
        double yaw = uniform(0, 2 * M_PI), tilt = uniform(-1.4, 1.4);
        float axle[3] = {(float)(std::cos(yaw) * std::cos(tilt)), (float)std::sin(tilt),
                         (float)(std::sin(yaw) * std::cos(tilt))};
        Wheel w = {};
        w.body = dBodyCreate(world);
        dBodySetPosition(w.body, hub[0], hub[1], hub[2]);
        dMatrix3 R;
        // Body x axis along the axle.
        dRFrom2Axes(R, axle[0], axle[1], axle[2], -axle[1], axle[0], 0);
        if (std::fabs(axle[0]) + std::fabs(axle[1]) < 1e-3)
            dRFrom2Axes(R, axle[0], axle[1], axle[2], 0, 1, 0);
        dBodySetRotation(w.body, R);
        w.axle[0] = 1;
        w.ring_radius = 0.75f;
        w.tube_radius = 1.0f / 3.0f;
        float world_axle[3];
        const dReal *r = dBodyGetRotation(w.body);
        for (int c = 0; c < 3; c++)
            world_axle[c] = (float)r[c * 4];
        float p1[3], n1[3], d1 = 0, p2[3], n2[3];
        int got = collide_wheel_terrain_query(t, &w, p1, n1, &d1);
        float d2 = brute(x, z, w.ring_radius + w.tube_radius,
                         [&](float p[3], float n[3], const float tri[3][3]) {
                             return collide_torus_triangle(p, n, hub, world_axle, w.ring_radius, w.tube_radius, tri);
                         },
                         p2, n2);
        ASSERT_EQ(got, d2 > 0 ? 1 : 0) << "tyre " << k;
        if (got) {
            tyres++;
            // The depth is the same; at a tie between two triangles of one plane the
            // contact may come from either.
            ASSERT_NEAR(d1, d2, 1e-5f) << "tyre " << k;
        }
        dBodyDestroy(w.body);

        // A sphere, buried or clear.
        float c[3] = {x, (float)uniform(-2.0, 1.5), z}, rho = (float)uniform(0.1, 1.0);
        got = collide_sphere_terrain_query(t, c, rho, p1, n1, &d1);
        d2 = brute(x, z, rho,
                   [&](float p[3], float n[3], const float tri[3][3]) { return collide_sphere_triangle(p, n, c, rho, tri); },
                   p2, n2);
        ASSERT_EQ(got, d2 > 0 ? 1 : 0) << "sphere " << k;
        if (got) {
            spheres++;
            ASSERT_EQ(d1, d2) << "sphere " << k;
            ASSERT_EQ(memcmp(p1, p2, sizeof p1), 0) << "sphere " << k;
        }
    }
    dWorldDestroy(world);
    dCloseODE();
    EXPECT_GT(tyres, 500);
    EXPECT_GT(spheres, 500);
}

}  // namespace

namespace {

// The deepest finite contact of a plain scan, in the order offered.
struct PlainBest {
    float depth = 0, point[3] = {0, 0, 0}, normal[3] = {0, 1, 0};
    void offer(float d, const float p[3], const float n[3])
    {
        if (d > depth && std::isfinite(p[0] + p[1] + p[2] + n[0] + n[1] + n[2]) &&
            n[0] * n[0] + n[1] * n[1] + n[2] * n[2] > 0) {
            depth = d;
            memcpy(point, p, sizeof point);
            memcpy(normal, n, sizeof normal);
        }
    }
    int give(float p[3], float n[3], float *d)
    {
        if (!(depth > 0) || !contact_fix_normal(normal))
            return 0;
        memcpy(p, point, sizeof point);
        memcpy(n, normal, sizeof normal);
        *d = depth;
        return 1;
    }
};

// The tyre query as a plain scan: each triangle in order, its edge search skipped
// only where it cannot beat the best depth so far.
int plain_tyre_scan(const TerrainField *t, const float hub[3], const float axle[3], float R, float r, float point[3],
                    float normal[3], float *depth)
{
    PlainBest best;
    float e = R + r;
    double s = t->spacing;
    int i0 = (int)std::floor((hub[0] - e) / s), i1 = (int)std::ceil((hub[0] + e) / s) - 1;
    int j0 = (int)std::floor((hub[2] - e) / s), j1 = (int)std::ceil((hub[2] + e) / s) - 1;
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++)
            for (int which = 0; which < 2; which++) {
                float tri[3][3], p[3], n[3];
                contact_terrain_triangle(t, i, j, which, tri);
                TorusSettle settle;
                float d;
                if (collide_torus_triangle_settle(p, n, hub, axle, R, r, tri, &settle))
                    d = settle.depth;
                else if (best.depth >= settle.edge_limit)
                    continue;
                else
                    d = r - collide_torus_tri_edges(p, n, hub, axle, R, r, tri, settle.tri_normal);
                best.offer(d, p, n);
            }
    return best.give(point, normal, depth);
}

// The sphere query as a plain scan of every triangle of the cells in reach.
int plain_sphere_scan(const TerrainField *t, const float c[3], float rho, float point[3], float normal[3],
                      float *depth)
{
    PlainBest best;
    double s = t->spacing;
    int i0 = (int)std::floor((c[0] - rho) / s), i1 = (int)std::ceil((c[0] + rho) / s) - 1;
    int j0 = (int)std::floor((c[2] - rho) / s), j1 = (int)std::ceil((c[2] + rho) / s) - 1;
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++)
            for (int which = 0; which < 2; which++) {
                float tri[3][3], p[3], n[3];
                contact_terrain_triangle(t, i, j, which, tri);
                float d = collide_sphere_triangle(p, n, c, rho, tri);
                best.offer(d, p, n);
            }
    return best.give(point, normal, depth);
}

// A tyre body at the hub, its axle turned by yaw and tilted up; gives back the hub and
// axle as the query reads them from the body.
Wheel place_test_tyre(dWorldID world, const float hub[3], double yaw, double tilt, float R, float r, float h2[3],
                      float a2[3])
{
    float axle[3] = {(float)(std::cos(yaw) * std::cos(tilt)), (float)std::sin(tilt),
                     (float)(std::sin(yaw) * std::cos(tilt))};
    Wheel w = {};
    w.body = dBodyCreate(world);
    dBodySetPosition(w.body, hub[0], hub[1], hub[2]);
    dMatrix3 Rm;
    dRFrom2Axes(Rm, axle[0], axle[1], axle[2], -axle[2], 0, axle[0]);
    dBodySetRotation(w.body, Rm);
    w.axle[0] = 1;
    w.ring_radius = R;
    w.tube_radius = r;
    const dReal *bp = dBodyGetPosition(w.body), *rot = dBodyGetRotation(w.body);
    for (int c = 0; c < 3; c++) {
        h2[c] = (float)bp[c];
        a2[c] = (float)((rot[c * 4] + bp[c]) - (double)h2[c]);
    }
    return w;
}

// Small and large spheres and tyres on a 1-ft field, from buried to well clear:
// queries that read the cells' vertices once, skip what lies under the floor, or
// (too wide for that) read the field directly must find what the plain scans find,
// bit for bit; asked only whether a sphere touches, they must answer as the scan.
TEST(ContactTerrainPruning, WideAndNarrowQueriesKeepThePlainScansContact)
{
    const int side = 257;
    std::vector<float> heights((size_t)side * side);
    TerrainField *t = (TerrainField *)calloc(1, sizeof(TerrainField));
    t->depth = 8;
    t->side = side;
    t->spacing = 1;
    t->heights = heights.data();
    std::mt19937 rng(31u);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * ((rng() >> 8) * (1.0 / 16777216.0)); };
    for (int j = 0; j < side; j++)
        for (int i = 0; i < side; i++)
            heights[(size_t)j * side + i] =
                (float)(1.5 * std::sin(i * 0.11) * std::cos(j * 0.07) + uniform(-0.3, 0.3));
    const struct {
        const char *what;
        float lo, hi;  // radius (sphere) or ring radius (tyre)
        int spheres, tyres;
    } sizes[] = {
        {"body part spheres and tyres: a few cells", 0.1f, 1.1f, 0, 0},
        {"a torso-sized sphere: many cells", 3.0f, 7.0f, 0, 0},
        {"wider than a cell block: the field read directly", 8.5f, 12.0f, 0, 0},
    };
    dInitODE2(0);
    dWorldID world = dWorldCreate();
    for (auto size : sizes) {
        SCOPED_TRACE(size.what);
        for (int k = 0; k < 1500; k++) {
            float x = (float)uniform(40, 200), z = (float)uniform(40, 200);
            float ground_y = heights[(size_t)(int)z * side + (int)x];
            float rho = (float)uniform(size.lo, size.hi);
            float c[3] = {x, ground_y + (float)uniform(-1.0, 1.0) * rho + (float)uniform(-1.0, 3.0), z};
            float p1[3] = {}, n1[3] = {}, d1 = 0, p2[3] = {}, n2[3] = {}, d2 = 0;
            int got = collide_sphere_terrain_query(t, c, rho, p1, n1, &d1);
            ASSERT_EQ(got, plain_sphere_scan(t, c, rho, p2, n2, &d2)) << "sphere " << k;
            ASSERT_EQ(collide_sphere_terrain_touches(t, c, rho), got) << "touch " << k;
            if (got) {
                size.spheres++;
                ASSERT_EQ(d1, d2) << "sphere " << k;
                ASSERT_EQ(memcmp(p1, p2, sizeof p1), 0) << "sphere " << k;
                ASSERT_EQ(memcmp(n1, n2, sizeof n1), 0) << "sphere " << k;
            }

            float R = rho, r = 1.0f / 3.0f;
            float hub[3] = {x, ground_y + R + (float)uniform(-0.4, 0.45) + (k % 3 == 0 ? 2.0f : 0.0f), z};
            double yaw = uniform(0, 2 * M_PI), tilt = uniform(-0.35, 0.35);
            float h2[3], a2[3];
            Wheel w = place_test_tyre(world, hub, yaw, tilt, R, r, h2, a2);
            got = collide_wheel_terrain_query(t, &w, p1, n1, &d1);
            ASSERT_EQ(got, plain_tyre_scan(t, h2, a2, R, r, p2, n2, &d2)) << "tyre " << k;
            if (got) {
                size.tyres++;
                ASSERT_EQ(d1, d2) << "tyre " << k;
                ASSERT_EQ(memcmp(p1, p2, sizeof p1), 0) << "tyre " << k;
                ASSERT_EQ(memcmp(n1, n2, sizeof n1), 0) << "tyre " << k;
            }
            dBodyDestroy(w.body);
        }
        EXPECT_GT(size.spheres, 300);
        EXPECT_GT(size.tyres, 300);
    }
    dWorldDestroy(world);
    dCloseODE();
    free(t);
}

// The tyre query settles every triangle in reach first and skips edge searches
// below a raised floor; it must keep exactly the contact of the plain scan (each
// triangle in order with the floor at the best depth so far), ties between
// triangles of one plane included. Fields of 1-ft cells: level (exact ties), a
// tilted plane, gentle waves and rough ground, with tyres near the origin and far
// out, resting, sunk, clear and tilted.
TEST(ContactTerrainPruning, TyreQueryKeepsThePlainScansContact)
{
    const int side = 513;
    std::vector<float> heights((size_t)side * side);
    TerrainField *t = (TerrainField *)calloc(1, sizeof(TerrainField));
    t->depth = 9;
    t->side = side;
    t->spacing = 1;
    t->heights = heights.data();
    std::mt19937 rng(23u);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * ((rng() >> 8) * (1.0 / 16777216.0)); };
    dInitODE2(0);
    dWorldID world = dWorldCreate();
    int contacts = 0;
    for (int ground = 0; ground < 4; ground++) {
        for (int j = 0; j < side; j++)
            for (int i = 0; i < side; i++) {
                float &h = heights[(size_t)j * side + i];
                if (ground == 0)
                    h = 12.5f;
                else if (ground == 1)
                    h = 3.0f + 0.07f * (float)i - 0.031f * (float)j;
                else if (ground == 2)
                    h = (float)(2.0 * std::sin(i * 0.05) * std::cos(j * 0.07));
                else
                    h = (float)uniform(-0.3, 0.3);
            }
        for (int k = 0; k < 4000; k++) {
            float far = k % 2 ? 450.0f : 20.0f;
            float x = far + (float)uniform(0, 40), z = far + (float)uniform(0, 40);
            float R = (float)uniform(0.6, 1.1), r = 1.0f / 3.0f;
            float ground_y = heights[(size_t)(int)z * side + (int)x];
            float hub[3] = {x, ground_y + R + (float)uniform(-0.4, 0.45), z};
            double yaw = uniform(0, 2 * M_PI), tilt = k % 5 ? uniform(-0.35, 0.35) : uniform(-1.4, 1.4);
            float h2[3], a2[3];
            Wheel w = place_test_tyre(world, hub, yaw, tilt, R, r, h2, a2);
            float p1[3] = {}, n1[3] = {}, d1 = 0, p2[3] = {}, n2[3] = {}, d2 = 0;
            int got = collide_wheel_terrain_query(t, &w, p1, n1, &d1);
            int want = plain_tyre_scan(t, h2, a2, R, r, p2, n2, &d2);
            ASSERT_EQ(got, want) << "ground " << ground << " tyre " << k;
            if (got) {
                contacts++;
                ASSERT_EQ(d1, d2) << "ground " << ground << " tyre " << k;
                ASSERT_EQ(memcmp(p1, p2, sizeof p1), 0) << "ground " << ground << " tyre " << k;
                ASSERT_EQ(memcmp(n1, n2, sizeof n1), 0) << "ground " << ground << " tyre " << k;
            }
            dBodyDestroy(w.body);
        }
    }
    dWorldDestroy(world);
    dCloseODE();
    free(t);
    EXPECT_GT(contacts, 8000);
}

}  // namespace

namespace {

struct RandomShape {
    Shape tmpl = {}, inst = {};
    std::vector<ShapeSphere> local, world;
};

// Up to a dozen spheres within a couple of feet of the body, some with odd radii
// (zero, negative: a pair touches within |ra + rb|).
void random_shape(RandomShape &s, std::mt19937 &rng)
{
    auto uniform = [&](double lo, double hi) { return (float)(lo + (hi - lo) * ((rng() >> 8) * (1.0 / 16777216.0))); };
    int n = 1 + (int)(rng() % 12);
    s.local.resize(n);
    s.world.assign(n, ShapeSphere{});
    float radius = 0;
    for (ShapeSphere &p : s.local) {
        p = {uniform(-1.5, 1.5), uniform(-1.5, 1.5), uniform(-1.5, 1.5), uniform(0.05, 0.6), uniform(0.2, 1),
             uniform(1000, 30000), uniform(50, 500)};
        if (rng() % 16 == 0)
            p.radius = rng() % 2 ? 0.0f : -uniform(0.1, 0.5);
        float r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) + p.radius;
        radius = r > radius ? r : radius;
    }
    s.tmpl.count = s.inst.count = n;
    s.tmpl.spheres = s.local.data();
    s.inst.spheres = s.world.data();
    s.inst.template_shape = &s.tmpl;
    s.tmpl.radius = s.inst.radius = radius;
}

// Shape pairs and shapes against tyres skip sphere tests that cannot touch; the
// joints and penalty forces must be exactly those of testing every pair. Random
// shapes at random poses near the origin and far out, joints and penalties.
TEST_F(Contacts, ShapeTestsMatchEverySpherePair)
{
    std::mt19937 rng(31u);
    auto uniform = [&](double lo, double hi) { return (float)(lo + (hi - lo) * ((rng() >> 8) * (1.0 / 16777216.0))); };
    auto pose = [&](float base, float pos[3], float rot[9]) {
        dMatrix3 R;
        dRFromEulerAngles(R, uniform(-3, 3), uniform(-3, 3), uniform(-3, 3));
        for (int i = 0; i < 3; i++) {
            pos[i] = base + uniform(-1.5, 1.5);
            for (int j = 0; j < 3; j++)
                rot[i * 3 + j] = (float)R[i * 4 + j];
        }
    };
    auto same_forces = [](dBodyID x, dBodyID y) {
        return memcmp(dBodyGetForce(x), dBodyGetForce(y), 3 * sizeof(dReal)) == 0 &&
               memcmp(dBodyGetTorque(x), dBodyGetTorque(y), 3 * sizeof(dReal)) == 0;
    };
    auto same_contacts = [](const std::vector<Seen> &x, const std::vector<Seen> &y) {
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); i++)
            if (memcmp(&x[i].contact, &y[i].contact, sizeof(dContact)) != 0)
                return false;
        return true;
    };
    int touching = 0, tyres = 0;
    for (int k = 0; k < 6000; k++) {
        float base = k % 2 ? 480.0f : 3.0f;
        int penalty = k % 3 == 0;
        RandomShape a, b;
        random_shape(a, rng);
        random_shape(b, rng);
        float pa[3], ra[9], pb[3], rb[9];
        pose(base, pa, ra);
        pose(base, pb, rb);
        // Two copies of each body, so both ways accumulate the same forces apart.
        dBodyID a1 = body(pa[0], pa[1], pa[2]), a2 = body(pa[0], pa[1], pa[2]);
        dBodyID b1 = body(pb[0], pb[1], pb[2]), b2 = body(pb[0], pb[1], pb[2]);
        for (dBodyID x : {a1, a2})
            dBodySetLinearVel(x, 1, -2, 0.5);
        seen.clear();
        int got = contact_shape_shape(group, &a.inst, a1, pa, ra, &b.inst, b1, pb, rb, penalty);
        std::vector<Seen> fast = seen;
        seen.clear();
        int want = 0;
        float d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]}, reach = a.inst.radius + b.inst.radius;
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < reach * reach) {
            contact_place_shape(&a.inst, pa, ra);
            contact_place_shape(&b.inst, pb, rb);
            for (int i = 0; i < a.inst.count; i++)
                for (int j = 0; j < b.inst.count; j++)
                    want |= contact_sphere_sphere(group, &a.world[i], a2, &b.world[j], b2, penalty, nullptr);
        }
        ASSERT_EQ(got != 0, want != 0) << "pair " << k;
        ASSERT_TRUE(same_contacts(fast, seen)) << "pair " << k;
        ASSERT_TRUE(same_forces(a1, a2) && same_forces(b1, b2)) << "pair " << k;
        touching += want != 0;

        // B against a tyre whose hub is near A's place.
        Wheel w1 = wheel(pa[0], pa[1], pa[2]), w2 = wheel(pa[0], pa[1], pa[2]);
        w1.ring_radius = w2.ring_radius = uniform(0.5, 1.2);
        dMatrix3 R;
        dRFromEulerAngles(R, uniform(-3, 3), uniform(-3, 3), uniform(-3, 3));
        dBodySetRotation(w1.body, R);
        dBodySetRotation(w2.body, R);
        seen.clear();
        got = contact_shape_wheel(group, &b.inst, b1, pb, rb, &w1, penalty);
        fast = seen;
        seen.clear();
        want = 0;
        ContactPart best = {};
        float reach_w = w2.ring_radius + w2.tube_radius + b.inst.radius;
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < reach_w * reach_w) {
            const dReal *hp = dBodyGetPosition(w2.body);
            float hub[3] = {(float)hp[0], (float)hp[1], (float)hp[2]};
            dVector3 ap;
            dBodyGetRelPointPos(w2.body, 1, 0, 0, ap);
            float axle[3] = {(float)(ap[0] - hp[0]), (float)(ap[1] - hp[1]), (float)(ap[2] - hp[2])};
            contact_place_shape(&b.inst, pb, rb);
            for (const ShapeSphere &sp : b.world) {
                float c[3] = {sp.x, sp.y, sp.z}, ring[3];
                collide_closest_on_circle(ring, hub, axle, w2.ring_radius, c);
                ShapeSphere tyre = {ring[0], ring[1], ring[2], w2.tube_radius, CONTACT_TYRE_MU, CONTACT_TYRE_K,
                                    CONTACT_TYRE_C};
                ContactPart part = {};
                int hit = contact_sphere_sphere(group, &tyre, w2.body, &sp, b2, penalty, &part);
                want |= hit;
                if (hit && part.depth > best.depth)
                    best = part;
            }
        }
        ASSERT_EQ(got != 0, want != 0) << "tyre " << k;
        ASSERT_TRUE(same_contacts(fast, seen)) << "tyre " << k;
        ASSERT_TRUE(same_forces(w1.body, w2.body) && same_forces(b1, b2)) << "tyre " << k;
        ASSERT_EQ(w1.depth, best.depth > 0 ? best.depth : 0.0f) << "tyre " << k;
        tyres += want != 0;
        for (dBodyID x : {a1, a2, b1, b2, w1.body, w2.body})
            dBodyDestroy(x);
    }
    EXPECT_GT(touching, 1000);
    EXPECT_GT(tyres, 500);
}

// A shape on the terrain skips spheres (and whole shapes) that reach no lower than
// the ground under them; its joints must be exactly those of querying every sphere.
// Random shapes on a rough 1-ft field, from buried to clear.
TEST_F(Contacts, ShapeOnTerrainMatchesEverySphere)
{
    const int side = 1025;
    std::vector<float> heights((size_t)side * side);
    TerrainField *t = (TerrainField *)calloc(1, sizeof(TerrainField));
    t->depth = 10;
    t->side = side;
    t->spacing = 1;
    t->heights = heights.data();
    std::mt19937 rng(41u);
    auto uniform = [&](double lo, double hi) { return (float)(lo + (hi - lo) * ((rng() >> 8) * (1.0 / 16777216.0))); };
    for (int j = 0; j < side; j++)
        for (int i = 0; i < side; i++)
            heights[(size_t)j * side + i] = (float)(std::sin(i * 0.21) * std::cos(j * 0.13)) + uniform(-0.3f, 0.3f) +
                                            (i == side - 1 || j == side - 1 ? 2.5f : 0.0f);  // a wall at the edge
    int touching = 0, skipped = 0;
    for (int k = 0; k < 4000; k++) {
        RandomShape a;
        random_shape(a, rng);
        // Near the origin, far out, and across the field's edge (its heights continue).
        float base = k % 3 == 0 ? 20.0f : k % 3 == 1 ? 900.0f : 1016.0f;
        float pos[3] = {base + uniform(0, 12), 0, base + uniform(0, 60)}, rot[9];
        int cx = std::min((int)pos[0], side - 1), cz = std::min((int)pos[2], side - 1);
        pos[1] = heights[(size_t)cz * side + cx] + uniform(-1.0f, 1.0f) * a.inst.radius + uniform(-0.5f, 1.5f);
        dMatrix3 R;
        dRFromEulerAngles(R, uniform(-3, 3), uniform(-3, 3), uniform(-3, 3));
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                rot[i * 3 + j] = (float)R[i * 4 + j];
        dBodyID b1 = body(pos[0], pos[1], pos[2]), b2 = body(pos[0], pos[1], pos[2]);
        seen.clear();
        int got = contact_shape_terrain(group, &a.inst, b1, pos, rot, t);
        std::vector<Seen> fast = seen;
        seen.clear();
        contact_place_shape(&a.inst, pos, rot);
        int want = 0;
        for (const ShapeSphere &sp : a.world) {
            const float c[3] = {sp.x, sp.y, sp.z};
            want |= contact_sphere_terrain(group, t, c, sp.radius, sp.mu, b2);
        }
        ASSERT_EQ(got, want) << "shape " << k;
        ASSERT_EQ(fast.size(), seen.size()) << "shape " << k;
        for (size_t i = 0; i < fast.size(); i++)
            ASSERT_EQ(memcmp(&fast[i].contact, &seen[i].contact, sizeof(dContact)), 0) << "shape " << k;
        touching += want != 0;
        skipped += want == 0;
    }
    free(t);
    EXPECT_GT(touching, 800);
    EXPECT_GT(skipped, 800);
}

}  // namespace
