// Contacts as physics: the deepest contact of a tyre or of a collision sphere with
// the terrain's triangles, sphere against sphere, shape against shape and shape
// against tyre. Each contact becomes one ODE contact joint in the contact group the
// caller passes (it lives until the group is emptied after the next world step), or,
// on request, a pair of penalty forces. Joints are made in the world handed to
// bike_set_world; with a NULL group (or no world) no joint is made, but results and
// records are the same, so a placement probe can run without a group.
//
// Softness from a spring k and a damper c: soft ERP = h k / (h k + c), soft CFM =
// 1 / (h k + c), h = SIM_STEP. Normals point from the ground (or the second body)
// towards the first body; depth > 0 means penetration.
#pragma once
#include <ode/ode.h>

#include "sim/rider.h"

struct Shape;
struct ShapeSphere;
struct TerrainField;
struct TileCurves;

// Mode flags of every contact; FDir1 is added when a friction direction is given,
// Mu2 only by the dozer contact.
constexpr int CONTACT_MODE_BASE = dContactApprox1_1 | dContactApprox1_2 | dContactSoftERP | dContactSoftCFM;
constexpr int CONTACT_MODE_DIR = CONTACT_MODE_BASE | dContactFDir1;
constexpr int CONTACT_MODE_DIR_MU2 = CONTACT_MODE_DIR | dContactMu2;

// Spring and damper of collision spheres on the terrain (the sphere's own are not
// used there), and of a tyre standing in for a sphere against shapes.
constexpr float CONTACT_SPHERE_K = 2500.0f;
constexpr float CONTACT_SPHERE_C = 250.0f;
constexpr float CONTACT_TYRE_MU = 1.0f;
constexpr float CONTACT_TYRE_K = 25000.0f;
constexpr float CONTACT_TYRE_C = 2500.0f;
// Largest penalty force, lbf.
constexpr float CONTACT_PENALTY_MAX = 1000.0f;

// The contact run of a Wheel (contact_point .. contact_feedback), as sphere contacts
// report it.
struct ContactPart {
    float contact_point[3];
    float contact_velocity[3];
    float contact_normal[3];
    float depth;
    dJointFeedback contact_feedback;
};

// Soft ERP and CFM from k and c, in floats. k and c below 0 (or NaN) count as 0;
// returns 0 when both are 0 (a contact with no stiffness at all makes no joint).
int contact_soft_params(float k, float c, float *erp, float *cfm);

// Called with every contact about to become a joint, whether or not a group and
// world are there to take it (tests and debugging); NULL = none.
extern void (*contact_observer)(const dContact *contact, dBodyID first, dBodyID second);

// One contact joint attached to (first, second); second may be NULL (the ground).
// mode is one of the CONTACT_MODE_ values; fdir1 is read only with dContactFDir1,
// mu2 only with dContactMu2. NULL when no joint could be made.
dJointID contact_add_joint(dJointGroupID group, dBodyID first, dBodyID second, int mode, float mu, float mu2,
                           float k, float c, const float pos[3], const float normal[3], float depth,
                           const float fdir1[3]);

// The ground pushes up or sideways, never down: a normal with y < 0 loses its y when
// it has a sideways part (x^2 + z^2 >= 1/1024 of the unit vector), else becomes
// (0, 1, 0). n comes back a unit vector; 0 (n untouched) when it has no direction.
int contact_fix_normal(float n[3]);

// Vertices of triangle which (0 first, 1 second) of terrain cell (i, j), in the
// order that makes their normal point upwards. Indices clamp to the field's edge.
void contact_terrain_triangle(const TerrainField *t, int i, int j, int which, float out[3][3]);
// Index into the tilemap of the tile under (x, z), clamped to the map.
int contact_tile_index(const TerrainField *t, float x, float z);
// Friction of a tile at contact speed v (interpolated in v squared).
float contact_tile_friction(const TileCurves *curves, int tile, float v);
// Rolling-resistance pair (a, b) of a tile at tangential speed w.
void contact_tile_roll_resist(const TileCurves *curves, int tile, float w, float out[2]);

// The deepest contact of the tyre or the sphere with the terrain: 1 with the point,
// the unit normal and the depth, or 0 (outputs untouched).
int collide_wheel_terrain_query(const TerrainField *t, const Wheel *wheel, float point[3], float normal[3],
                                float *depth);
int collide_sphere_terrain_query(const TerrainField *t, const float centre[3], float radius, float point[3],
                                 float normal[3], float *depth);
// Whether collide_sphere_terrain_query would find a contact, without seeking the
// deepest.
int collide_sphere_terrain_touches(const TerrainField *t, const float centre[3], float radius);

// The tyre on the terrain: 1 with a contact joint (its feedback in the wheel's
// contact_feedback), the wheel's contact fields and the rolling resistance; else 0
// with the wheel's depth 0. grip multiplies the tile friction.
int contact_wheel_terrain(dJointGroupID group, const TerrainField *t, Wheel *wheel, float grip);
// A sphere on the terrain: 1 when it touches; a joint only when body is given.
int contact_sphere_terrain(dJointGroupID group, const TerrainField *t, const float centre[3], float radius,
                           float mu, dBodyID body);
// The same with a second friction coefficient along unit(normal x axis) (the dozer).
int contact_sphere_terrain_dir(dJointGroupID group, const TerrainField *t, const float centre[3], float radius,
                               float mu, float mu2, const float axis[3], dBodyID body);

// Two spheres (world positions); a body may be NULL (a static object). 1 when they
// overlap. Penalty 0: a joint on (B, A) pushing B along the normal from A to B;
// penalty 1: opposite forces of at most CONTACT_PENALTY_MAX on the enabled bodies.
// out, when given, receives the contact run.
int contact_sphere_sphere(dJointGroupID group, const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b,
                          dBodyID body_b, int penalty, ContactPart *out);

// Places the template's spheres of an instance in world coordinates (world =
// rotation . local + position; rotation nine floats, row-major). A shape without a
// template is taken as already placed.
void contact_place_shape(Shape *shape, const float position[3], const float rotation[9]);

int contact_shape_shape(dJointGroupID group, Shape *a, dBodyID body_a, const float position_a[3],
                        const float rotation_a[9], Shape *b, dBodyID body_b, const float position_b[3],
                        const float rotation_b[9], int penalty);
// A shape and its pose for a run of tests that move no body: placed by the first
// test that needs its world spheres, then taken as placed; the box around its placed
// spheres likewise made once, by the first test that needs it.
struct ContactPlacing {
    Shape *shape;
    const float *position, *rotation;
    bool placed;
    bool boxed = false;
    float box_lo[3] = {}, box_hi[3] = {};
};
void contact_place_once(ContactPlacing *s);
// contact_shape_shape and contact_shape_wheel on shapes placed at most once.
int contact_placed_shape_shape(dJointGroupID group, ContactPlacing *a, dBodyID body_a, ContactPlacing *b,
                               dBodyID body_b, int penalty);
int contact_placed_shape_wheel(dJointGroupID group, ContactPlacing *shape, dBodyID body, Wheel *wheel,
                               int penalty);
int contact_shape_terrain(dJointGroupID group, Shape *shape, dBodyID body, const float position[3],
                          const float rotation[9], const TerrainField *t);
// Each shape sphere against the tyre taken as a sphere of the tube radius at the
// nearest ring point. The deepest becomes the wheel's contact when the terrain gave
// none this step.
int contact_shape_wheel(dJointGroupID group, Shape *shape, dBodyID body, const float position[3],
                        const float rotation[9], Wheel *wheel, int penalty);
