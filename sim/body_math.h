// Small vector helpers over ODE bodies for the contact passes and the per-step
// dynamics: positions, rotations and velocities read as doubles and narrowed to
// floats, world points of body points, and NaN-safe clamps. Internal to sim/.
#pragma once
#include <cmath>
#include <ode/ode.h>

namespace bm {

constexpr float PI = 3.14159265358979f;

// A NaN goes to the lower bound.
inline float clamp(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

inline float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float len2(const float a[3]) { return dot(a, a); }
inline void sub(float out[3], const float a[3], const float b[3])
{
    for (int k = 0; k < 3; k++)
        out[k] = a[k] - b[k];
}
inline void cross(float out[3], const float a[3], const float b[3])
{
    float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
inline bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

inline void position(dBodyID b, float out[3])
{
    const dReal *p = dBodyGetPosition(b);
    for (int k = 0; k < 3; k++)
        out[k] = (float)p[k];
}

// Nine floats, row-major, from ODE's 3 x 4 layout.
inline void rotation(dBodyID b, float out[9])
{
    const dReal *r = dBodyGetRotation(b);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i * 3 + j] = (float)r[i * 4 + j];
}

inline void linear_velocity(dBodyID b, float out[3])
{
    const dReal *v = dBodyGetLinearVel(b);
    for (int k = 0; k < 3; k++)
        out[k] = (float)v[k];
}

// World point of a body point.
inline void world_point(dBodyID b, const float local[3], float out[3])
{
    dVector3 p;
    dBodyGetRelPointPos(b, local[0], local[1], local[2], p);
    for (int k = 0; k < 3; k++)
        out[k] = (float)p[k];
}

// Velocity of the body at a world point.
inline void point_velocity(dBodyID b, const float p[3], float out[3])
{
    dVector3 v;
    dBodyGetPointVel(b, p[0], p[1], p[2], v);
    for (int k = 0; k < 3; k++)
        out[k] = (float)v[k];
}

// Column j of the body's rotation: its x (0), y (1) or z (2) axis in world coordinates.
inline void axis(dBodyID b, int j, float out[3])
{
    const dReal *r = dBodyGetRotation(b);
    for (int i = 0; i < 3; i++)
        out[i] = (float)r[i * 4 + j];
}

inline float speed2(dBodyID b)
{
    float v[3];
    linear_velocity(b, v);
    return len2(v);
}

}  // namespace bm
