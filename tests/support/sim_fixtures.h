// Small simulation fixtures for tests: a terrain field in memory and hand-made
// collision shapes. Header only; needs the terrain and shape records, no library.
#pragma once
#include <cstdlib>
#include <vector>

#include "assets/shape.h"
#include "terrain/terrain.h"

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
