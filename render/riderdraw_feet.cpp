// Where the rider's feet are drawn: on the pegs, on the ground when dabbing, on the
// loose limb points while crashed.
#include "render/riderdraw.h"

#include <cmath>

#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "terrain/terrain.h"

namespace {

constexpr float PI_F = 3.14159265358979f;

// A NaN fails the first comparison and comes back as lo.
float clampf(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

void world_point(dBodyID b, const float local[3], float out[3])
{
    dVector3 p;
    dBodyGetRelPointPos(b, local[0], local[1], local[2], p);
    for (int k = 0; k < 3; k++)
        out[k] = (float)p[k];
}

// At t = 0 the point stays put, and at 1 it lands on the target.
void move_towards(float p[3], const float target[3], float t)
{
    for (int k = 0; k < 3; k++)
        p[k] += t * (target[k] - p[k]);
}

}  // namespace

// Works in three stages, each moving the result of the one before: pegs, then ground, then loose
// limb points. Either weight pointer may be null.
void riderdraw_foot_points(const Rider *r, float left[3], float *left_weight, float right[3], float *right_weight)
{
    const BikeInfo &b = r->info;
    dBodyID frame = r->body[RIDER_BODY_FRAME], torso = r->body[RIDER_BODY_TORSO];
    float pl[3] = {b.peg_left[0], b.peg_left[1], b.peg_left[2]};
    float pr[3] = {b.peg_right[0], b.peg_right[1], b.peg_right[2]};
    if (r->crash_timer > 0) {
        // Knees drawn up, feet back and apart.
        float w = clampf((float)r->crash_timer, 1, 128) / 128;
        // At a timer of 128 the feet go up 1.75, back 1 and apart 0.5. At 64 they are still up
        // 1.75, but back only 0.67 and not apart.
        float up = 1.75f * clampf(2 * w, 0, 1), back = clampf(4 * w / 3, 0, 1), apart = 0.5f * clampf(2 * w - 1, 0, 1);
        pl[1] += up;
        pr[1] += up;
        pl[2] += back;
        pr[2] += back;
        pl[0] -= apart;
        pr[0] += apart;
    }
    world_point(frame, pl, left);
    world_point(frame, pr, right);
    float lw = 0, rw = 0;

    if (r->foot_down != 0 && r->crash_timer < 128 && terrain && terrain->heights) {
        float hl[3], hr[3];
        world_point(torso, b.hip_left, hl);
        world_point(torso, b.hip_right, hr);
        float kx = hr[0] - hl[0], kz = hr[2] - hl[2];
        float lean = bike_lean_angle(frame);
        // Grows with the lean and reaches 1 at a quarter of pi, to either side.
        float e = clampf(std::fabs(lean) * 4 / PI_F, 0, 1);
        const dReal *R = dBodyGetRotation(frame);
        const dReal *v = dBodyGetLinearVel(frame);
        float zx = (float)R[2], zy = (float)R[6], zz = (float)R[10];
        // The frame's forward direction is its negative z axis, hence the minus sign. ODE stores
        // rows of four, so that axis sits at 2, 6 and 10.
        float forward = -(zx * (float)v[0] + zy * (float)v[1] + zz * (float)v[2]);
        float G = clampf(forward / DAB_SPEED, 0, 1);
        // Standing still puts the foot 0.625 * e behind the hip, full DAB_SPEED puts it 2.5 * e
        // ahead, and the two balance at a fifth of that speed.
        float reach = (1.25f * G - 0.25f) * e * 2.5f;
        float ox = -zx * reach, oz = -zz * reach;
        float S = 1 - r->foot_down;
        // Leans between -0.1 and 0.1 pass both tests, so both feet go down when the bike is nearly
        // upright.
        if (lean > -0.1f) {
            // Upright, the foot lands half a hip width outside the hip; at e = 1 it is level with
            // the hip.
            float x = hl[0] + kx * (0.5f * e - 0.5f) + ox, z = hl[2] + kz * (0.5f * e - 0.5f) + oz;
            lw = 1 - clampf((lean + 0.5f) * 2.5f, 0, 1) * S;
            const float ground[3] = {x, terrain_height_at(terrain, x, z) + 0.125f, z};
            move_towards(left, ground, lw);
        }
        if (lean < 0.1f) {
            float x = hr[0] + kx * (0.5f - 0.5f * e) + ox, z = hr[2] + kz * (0.5f - 0.5f * e) + oz;
            rw = 1 - clampf((0.5f - lean) * 2.5f, 0, 1) * S;
            const float ground[3] = {x, terrain_height_at(terrain, x, z) + 0.125f, z};
            move_towards(right, ground, rw);
        }
    }
    if (r->crash_timer > 0) {
        // Full weight at a timer of 128, half at 96, and just 1/128 from 64 down.
        float a = clampf(2.0f * (float)r->crash_timer - 128, 1, 128) / 128;
        move_towards(left, r->left_foot, a);
        move_towards(right, r->right_foot, a);
        // Replaces the weights of the ground stage, so a crashed rider reports both feet as fully
        // planted.
        lw = rw = 1;
    }
    if (left_weight)
        *left_weight = lw;
    if (right_weight)
        *right_weight = rw;
}
