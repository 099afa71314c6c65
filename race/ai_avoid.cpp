// Slowing down behind another rider: the boxes two riders will sweep, whether they
// cross, and the target speed that keeps a robot off the rider ahead.
#include <cmath>

#include "race/ai.h"
#include "race/race.h"
#include "sim/rider_settings.h"

// The corners run (a, b), (a, d), (c, d), (c, b), so neighbours share an edge, as ai_boxes_cross
// needs. Row 2 of F points against travel, so a negative d lies ahead: ai_drive's -(4 + v) reaches
// 34 ft forward at 30 ft/s.
void ai_box_corners(float out[4][3], const float centre[3], const float F[9], float a, float b, float c, float d)
{
    const float o[4] = {a, a, c, c}, r[4] = {b, d, d, b};
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < 3; i++)
            out[k][i] = centre[i] + o[k] * F[i] + r[k] * F[6 + i];
}

namespace {

float side(const float a[3], const float b[3], const float p[3])
{
    return (b[0] - a[0]) * (p[2] - a[2]) - (b[2] - a[2]) * (p[0] - a[0]);
}

// Each edge must have its ends on different sides of the other's line. Zero counts with the
// negative side, so two edges on one line do not cross.
bool edges_cross(const float a0[3], const float a1[3], const float b0[3], const float b1[3])
{
    float s0 = side(a0, a1, b0), s1 = side(a0, a1, b1), t0 = side(b0, b1, a0), t1 = side(b0, b1, a1);
    return ((s0 > 0) != (s1 > 0)) && ((t0 > 0) != (t1 > 0)) && s0 != s1 && t0 != t1;
}

}  // namespace

int ai_boxes_cross(const float a[4][3], const float b[4][3])
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (edges_cross(a[i], a[(i + 1) % 4], b[j], b[(j + 1) % 4]))
                return 1;
    return 0;
}

float ai_avoid_rider(Rider *rider, float o, const float F[9], float v, float s, const Rider *other)
{
    float t = (float)((race_tick - race_start_tick) * SIM_STEP);
    if (t > 100)
        t = 100;
    // k climbs from 0 to 1 between 3 and 5 s, holds to 20 s, then falls to 0.2 at 100 s. The gap
    // below is thus 12 ft at first, 20 ft at its widest and 13.6 ft late on.
    float k = rider_clamp((t - 3) / 2, 0, 1) * rider_clamp((120 - t) / 100, 0, 1);
    const dReal *x = dBodyGetPosition(rider->body[RIDER_BODY_FRAME]);
    const dReal *y = dBodyGetPosition(other->body[RIDER_BODY_FRAME]);
    const dReal *ov = dBodyGetLinearVel(other->body[RIDER_BODY_FRAME]);
    float X[3] = {(float)x[0], (float)x[1], (float)x[2]}, Y[3] = {(float)y[0], (float)y[1], (float)y[2]};
    float D = sqrtf((X[0] - Y[0]) * (X[0] - Y[0]) + (X[1] - Y[1]) * (X[1] - Y[1]) + (X[2] - Y[2]) * (X[2] - Y[2]));
    // The other's motion around the centre of our turn.
    float W[3], u[3] = {(float)ov[0], (float)ov[1], (float)ov[2]};
    for (int i = 0; i < 3; i++)
        W[i] = Y[i] - (X[i] + o * F[i]);
    float ww = W[0] * W[0] + W[1] * W[1] + W[2] * W[2];
    if (ww > 1e-12f) {
        float along = (u[0] * W[0] + u[1] * W[1] + u[2] * W[2]) / ww;
        for (int i = 0; i < 3; i++)
            u[i] -= along * W[i];
    }
    float c = 0;
    // Row 2 is reversed travel, so a negative product means the other goes our way. Otherwise c
    // stays 0 and it is treated as standing still.
    if (u[0] * F[6] + u[1] * F[7] + u[2] * F[8] < 0)
        c = sqrtf(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    float gap = 8 * k + 12;
    if (D >= gap) {
        if (c < s) {
            float h = (v - c) / 5;  // seconds to match speeds at 5 ft/s^2
            // Ground gained on the other while braking, less the distance now. With v = 40 and c =
            // 20, h is 4 s and we gain 120 - 80 = 40 ft; above -gap, the braking would end inside
            // the gap, and the cut fades in over 3 ft.
            float g = (v * h - 2.5f * h * h) - (c * h + D);
            if (g > -gap) {
                s = s + (c - s) * rider_clamp((g + gap) / 3, 0, 1);
                for (int &id : rider->segment_line_ids)
                    id = 0;  // this run scores no line
            }
        }
    } else {
        // Already too close: at k = 1 the target is three quarters of the other's speed so that
        // the gap reopens; at k = 0 it only matches it.
        float slow = (1 - 0.25f * k) * c;
        if (slow < s)
            s = slow;
    }
    return s;
}
