// Collision shapes: sets of spheres read from ".shp" files into cached templates, and
// per-user instances whose sphere arrays the contact code overwrites.
#pragma once
#include <cstdint>

struct ShapeSphere {
    float x, y, z; // body-local in a template, world positions in an instance
    float radius;
    float mu; // friction coefficient
    float k;  // spring constant
    float c;  // damper constant
};

// One block: the header, then the spheres, then the name.
struct Shape {
    char *name;
    int32_t count;
    ShapeSphere *spheres;
    Shape *template_shape; // NULL in a cached template
    float radius;          // largest |centre| + radius
};

// Spheres a ".shp" file may hold.
enum { SHAPE_MAX_SPHERES = 4096 };

Shape *shape_load(const char *name);
// A new instance (one block, freed by the caller with free), or NULL.
Shape *shape_instance(const char *name);
const char *shape_get_name(const Shape *shape);
float shape_get_radius(const Shape *shape);
// Frees every cached template (tests and shutdown).
void shape_free_all(void);
