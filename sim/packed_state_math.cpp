// Rotation helpers of the packed state: quaternion to matrix, and the angular
// velocity between two orientations one step apart.
#include <cmath>

#include "sim/packed_state.h"
#include "terrain/race_clock.h"

namespace {

void quat_matrix(double m[9], const double q[4])
{
    double w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = 1 - 2 * y * y - 2 * z * z;
    m[1] = 2 * x * y - 2 * w * z;
    m[2] = 2 * x * z + 2 * w * y;
    m[3] = 2 * x * y + 2 * w * z;
    m[4] = 1 - 2 * x * x - 2 * z * z;
    m[5] = 2 * y * z - 2 * w * x;
    m[6] = 2 * x * z - 2 * w * y;
    m[7] = 2 * y * z + 2 * w * x;
    m[8] = 1 - 2 * x * x - 2 * y * y;
}

void cross(double out[3], const double a[3], const double b[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

void bikestate_quat_to_matrix(float out[9], float w, float x, float y, float z)
{
    double q[4] = {w, x, y, z}, m[9];
    quat_matrix(m, q);
    for (int k = 0; k < 9; k++)
        out[k] = (float)m[k];
}

void bikestate_angular_velocity(float out[3], const double q0[4], const double q1[4])
{
    out[0] = out[1] = out[2] = 0.0f;
    double m0[9], m1[9];
    quat_matrix(m0, q0);
    quat_matrix(m1, q1);
    // Columns: the body axes before, and how far each one moved.
    double col[3][3], d[3][3];
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 3; i++) {
            col[k][i] = m0[3 * i + k];
            d[k][i] = m1[3 * i + k] - m0[3 * i + k];
        }
    // The rotation axis is perpendicular to every displacement; take the best
    // conditioned of the three products. Axis k of the product d[k] x d[k+1] is
    // the body axis measured below.
    double c[3][3], len[3];
    for (int k = 0; k < 3; k++) {
        cross(c[k], d[k], d[(k + 1) % 3]);
        len[k] = dot(c[k], c[k]);
    }
    int pick;
    if (len[0] >= len[1] && len[0] >= len[2])
        pick = 0;
    else
        pick = len[1] >= len[2] ? 1 : 2;
    if (!(len[pick] > 0.0))
        return;
    const double *a = c[pick];
    double aa = len[pick];
    double v[3], w[3], vp[3], wp[3];
    for (int i = 0; i < 3; i++) {
        v[i] = col[pick][i];
        w[i] = v[i] + d[pick][i];
    }
    double av = dot(a, v) / aa, aw = dot(a, w) / aa;
    for (int i = 0; i < 3; i++) {
        vp[i] = v[i] - a[i] * av;
        wp[i] = w[i] - a[i] * aw;
    }
    double norms = std::sqrt(dot(vp, vp) * dot(wp, wp));
    if (!(norms > 0.0))
        return;
    double cosine = dot(vp, wp) / norms;
    cosine = cosine < -1.0 ? -1.0 : (cosine > 1.0 ? 1.0 : cosine);
    double angle = std::acos(cosine);
    double turn[3];
    cross(turn, vp, wp);
    double scale = angle / std::sqrt(aa) / SIM_STEP;
    if (dot(a, turn) < 0.0)
        scale = -scale;
    for (int i = 0; i < 3; i++)
        out[i] = (float)(a[i] * scale);
}
