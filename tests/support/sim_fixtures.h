// Small simulation fixtures for tests: a terrain field in memory, hand-made
// collision shapes, a recorder of the contact joints the sim code makes, and the
// world a bike test builds its riders in. Header only;
// BikeWorld calls the sim library, which every test that includes this links.
#pragma once
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "sim/bike.h"
#include "sim/rider_crash.h"
#include "terrain/terrain.h"
#include "tests/support/paths.h"

// A depth-6 field of 129 x 129 samples 4 ft apart, height base + slope_x * x; tile 0
// everywhere, every tile with friction 1 and a mild rolling resistance.
struct TestField {
    TerrainField *t;
    std::vector<float> heights;
    std::vector<uint8_t> tiles;
    explicit TestField(float base, float slope_x = 0)
    {
        t = (TerrainField *)calloc(1, sizeof(TerrainField));
        t->depth = 6;
        t->side = 129;
        t->spacing = 4;
        t->extent = 512;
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
    ~TestField() { free(t); }
    TestField(const TestField &) = delete;
    TestField &operator=(const TestField &) = delete;
};

// A shape instance of one sphere at the body's origin, with its own template, as
// shape_instance makes them.
struct TestBall {
    ShapeSphere local, world;
    Shape tmpl, inst;
    explicit TestBall(float radius, float mu = 1.0f, float k = 2500.0f, float c = 250.0f)
    {
        local = ShapeSphere{0, 0, 0, radius, mu, k, c};
        world = local;
        tmpl = Shape{nullptr, 1, &local, nullptr, radius};
        inst = Shape{nullptr, 1, &world, &tmpl, radius};
    }
    TestBall(const TestBall &) = delete;
    TestBall &operator=(const TestBall &) = delete;
};

// The seven part shapes of a rider.
inline std::array<Shape **, 7> rider_part_shapes(Rider *r)
{
    return {&r->frame_shape, &r->fork_upper_shape,  &r->fork_lower_shape, &r->swingarm_shape,
            &r->rider_shape, &r->front_wheel_shape, &r->rear_wheel_shape};
}

// Frees the riders, then the balls given to their parts (the riders' own shapes are
// freed with them, the balls are not theirs).
inline void free_riders_and_balls(std::vector<Rider *> &riders, std::vector<TestBall *> &balls)
{
    for (Rider *r : riders) {
        for (Shape **s : rider_part_shapes(r))
            for (TestBall *b : balls)
                if (*s == &b->inst)
                    *s = nullptr;
        bike_free(r);
    }
    for (TestBall *b : balls)
        delete b;
    riders.clear();
    balls.clear();
}

// Every contact joint the sim code makes, with its two bodies, while
// contact_observer (sim/contacts.h) is contact_record.
struct SeenContact {
    dContact contact;
    dBodyID first, second;
};
inline std::vector<SeenContact> seen_contacts;
inline void contact_record(const dContact *c, dBodyID a, dBodyID b) { seen_contacts.push_back({*c, a, b}); }

// The world of a bike test: home folders of its own under a temporary folder, the
// recording texture backend, no bike models, an ODE world with gravity and a contact
// group given to the bike code, the given terrain (or none) and no rider hooks.
// close() puts back the terrain, the hooks and the model loader it found and frees
// the world and the textures; the riders are the test's to free first.
struct BikeWorld {
    dWorldID world = nullptr;
    dJointGroupID group = nullptr;
    TerrainField *saved_terrain = nullptr;
    BikeModelLoader saved_loader = bike_model_loader;
    RiderHooks saved_hooks = rider_hooks;

    void open(const char *tag, TerrainField *field)
    {
        std::string root = test_temp_dir(tag);
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        fs_reset_for_test();
        msg_reset();
        tex_set_backend(&tex_backend_record);
        bike_model_loader = BikeModelLoader{};
        dInitODE2(0);
        world = dWorldCreate();
        dWorldSetGravity(world, 0, -32, 0);
        group = dJointGroupCreate(0);
        bike_set_world(world);
        bike_set_contact_group(group);
        saved_terrain = terrain;
        terrain = field;
        rider_hooks = RiderHooks{};
    }
    void close()
    {
        rider_hooks = saved_hooks;
        terrain = saved_terrain;
        bike_set_contact_group(nullptr);
        bike_set_world(nullptr);
        dJointGroupDestroy(group);
        dWorldDestroy(world);
        dCloseODE();
        bike_model_loader = saved_loader;
        tex_free_all();
        tex_record_reset();
        tex_set_backend(nullptr);
        fs_reset_for_test();
    }
};
