// The rider's skeleton from the physics: arms and legs by two-bone IK between the
// torso, the bars and the feet; the head turned along the direction of travel.
#include <cmath>

#include "render/riderdraw.h"
#include "render/riderdraw_internal.h"
#include "sim/rider.h"

namespace {

// Turns the placements of the torso and fork bodies into bones that can be drawn. Each body is
// copied into a BodyFrame, points given in its axes are carried into the world, and
// riderdraw_ik_two_bone then finds the elbows and knees from a root, a target and a hint. Arms
// fill bones 0 to 3 of the RiderPose and legs fill 4 to 8, so a full pose needs both calls, in
// either order. The head is worked out apart, from the torso and a velocity. tipped_torso returns
// an altered frame that can be passed in place of the real torso.
void sub(const double a[3], const double b[3], double o[3])
{
    for (int k = 0; k < 3; k++)
        o[k] = a[k] - b[k];
}
double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The products are gathered in t first, so o may be the same array as a or b.
void crs(const double a[3], const double b[3], double o[3])
{
    double t[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    o[0] = t[0];
    o[1] = t[1];
    o[2] = t[2];
}
double len(const double a[3]) { return std::sqrt(dot(a, a)); }
// Normalises in place; a vector without a usable length becomes fallback.
void unit(double a[3], const double fallback[3])
{
    double l = len(a);
    if (l > 1e-12 && std::isfinite(l)) {
        for (int k = 0; k < 3; k++)
            a[k] /= l;
    } else {
        for (int k = 0; k < 3; k++)
            a[k] = fallback[k];
    }
}
const double AX[3] = {1, 0, 0}, AY[3] = {0, 1, 0}, AZ[3] = {0, 0, 1};

// Narrows to float only here, after the double arithmetic. The bone's three axes go into the rows
// of its matrix, whereas pose_head_with puts its axes into columns. Bone b takes 3 floats from 3 *
// b and 9 from 9 * b, so bone 8 ends at positions[26] and rotations[80].
void store_bone(RiderPose *pose, int b, const double p[3], const double r0[3], const double r1[3],
                const double r2[3])
{
    for (int k = 0; k < 3; k++) {
        pose->positions[3 * b + k] = (float)p[k];
        pose->rotations[9 * b + k] = (float)r0[k];
        pose->rotations[9 * b + 3 + k] = (float)r1[k];
        pose->rotations[9 * b + 6 + k] = (float)r2[k];
    }
}

void tofloat(const double a[3], float o[3])
{
    for (int k = 0; k < 3; k++)
        o[k] = (float)a[k];
}
void todouble(const float a[3], double o[3])
{
    for (int k = 0; k < 3; k++)
        o[k] = a[k];
}

// Lets the double-based posing use the float solver; the joint that comes back has float
// precision.
void ik(double out[3], const double root[3], double upper, const double target[3], double lower,
        const double hint[3])
{
    float o[3], r[3], t[3], h[3];
    tofloat(root, r);
    tofloat(target, t);
    tofloat(hint, h);
    riderdraw_ik_two_bone(o, r, (float)upper, t, (float)lower, h);
    todouble(o, out);
}

}  // namespace

// Copies the placement out of ODE, so changing the frame leaves the body alone. ODE pads each
// matrix row to four values, hence the stride of 4 on reading and 3 on writing.
BodyFrame body_frame(dBodyID b)
{
    BodyFrame f;
    const dReal *p = dBodyGetPosition(b), *R = dBodyGetRotation(b);
    for (int r = 0; r < 3; r++) {
        f.p[r] = p[r];
        for (int c = 0; c < 3; c++)
            f.R[r * 3 + c] = R[r * 4 + c];
    }
    return f;
}

void frame_point(const BodyFrame &f, const float l[3], double o[3])
{
    for (int r = 0; r < 3; r++)
        o[r] = f.p[r] + f.R[r * 3] * l[0] + f.R[r * 3 + 1] * l[1] + f.R[r * 3 + 2] * l[2];
}

// Rotates only. Directions must not pick up the body's position, which frame_point adds.
void frame_dir(const BodyFrame &f, const double l[3], double o[3])
{
    for (int r = 0; r < 3; r++)
        o[r] = f.R[r * 3] * l[0] + f.R[r * 3 + 1] * l[1] + f.R[r * 3 + 2] * l[2];
}

void frame_axis(const BodyFrame &f, int c, double o[3])
{
    for (int r = 0; r < 3; r++)
        o[r] = f.R[r * 3 + c];
}

// Finds the middle joint by going a distance g from the root towards the target, then h sideways
// towards the hint. The target's distance is clamped to what the limb can span, so the end of the
// limb may stop short of a target that is too far away.
void riderdraw_ik_two_bone(float out[3], const float root[3], float upper, const float target[3], float lower,
                           const float hint[3])
{
    double d[3] = {(double)target[0] - root[0], (double)target[1] - root[1], (double)target[2] - root[2]};
    double a = std::fabs(upper), b = std::fabs(lower);
    if (!std::isfinite(a))
        a = 0;
    if (!std::isfinite(b))
        b = 0;
    double f = len(d);
    double u[3];
    double down[3] = {0, -1, 0};
    // A target on top of the root, or one that is not finite, gives no direction; the limb then
    // points straight down at its shortest span.
    if (f > 1e-9 && std::isfinite(f)) {
        for (int k = 0; k < 3; k++)
            u[k] = d[k] / f;
    } else {
        for (int k = 0; k < 3; k++)
            u[k] = down[k];
        f = 0;
    }
    // Never straight, and never closer than the two segments can fold.
    double hi = 0.95 * (a + b), lo = std::fabs(a - b) + 1e-4 * (a + b);
    if (f > hi)
        f = hi;
    // Applied after the upper limit, so it wins when one segment is far shorter than the other.
    // Only two zero lengths leave f at 0, and then the joint is the root itself, which avoids
    // dividing by f below.
    if (f < lo)
        f = lo;
    if (!(f > 0)) {
        for (int k = 0; k < 3; k++)
            out[k] = root[k];
        return;
    }
    // Law of cosines. With a = b = 1 and a target 1 away, g is 0.5 and h is 0.866; at the longest
    // span, 1.9, g is 0.95 and h still 0.312, so the joint keeps a visible bend.
    double g = (a * a + f * f - b * b) / (2 * f);
    double h2 = a * a - g * g;
    double h = h2 > 0 ? std::sqrt(h2) : 0;
    double p[3] = {(double)hint[0] - root[0], (double)hint[1] - root[1], (double)hint[2] - root[2]};
    if (!std::isfinite(p[0] + p[1] + p[2]))
        p[0] = p[1] = p[2] = 0;
    // Takes away the hint's part along the limb, so that only its sideways direction counts, not
    // its distance.
    double along = dot(p, u);
    for (int k = 0; k < 3; k++)
        p[k] -= along * u[k];
    // Without a usable hint, any direction across the limb.
    double across[3];
    // AX would give almost no cross product for a limb lying nearly along x, so AY is used there.
    crs(u, std::fabs(u[0]) < 0.9 ? AX : AY, across);
    unit(across, AZ);
    unit(p, across);
    for (int k = 0; k < 3; k++)
        out[k] = (float)(root[k] + u[k] * g + p[k] * h);
}

void pose_arms_with(const Rider *rider, const BodyFrame &T, const BodyFrame &F, RiderPose *pose)
{
    const BikeInfo &bi = rider->info;
    const float *sl = bi.shoulder_left, *sr = bi.shoulder_right, *hl = bi.hip_left;
    double sp_l[3] = {0, (double)sl[1] - hl[1], (double)sl[2] - hl[2]}, spine[3];
    frame_dir(T, sp_l, spine);
    double Ls[3], Rs[3], Lg[3], Rg[3], s[3], g[3];
    frame_point(T, sl, Ls);
    frame_point(T, sr, Rs);
    frame_point(F, bi.grip_left, Lg);
    frame_point(F, bi.grip_right, Rg);
    sub(Rs, Ls, s);
    sub(Rg, Lg, g);
    // Elbow hints in torso axes: outward, down and along the third axis. The lower shoulder gets
    // the lower hint: if the right one is 0.4 higher in the world, the left hint drops 1.6 below
    // its shoulder and the right stays at 0.9. Full throttle lowers the right by another 0.125.
    float lh[3] = {sl[0] - 0.5f, sl[1] - (float)(std::fmax(s[1], 0) * 1.5 + 1), sl[2] + 2};
    float throttle = std::isfinite(rider->throttle) ? rider->throttle : 0;
    float rh[3] = {sr[0] + 0.5f, sr[1] - (float)(std::fmax(-s[1], 0) * 1.5 + throttle * 0.125 + 0.9), sr[2] + 2};
    double hintL[3], hintR[3], Le[3], Re[3];
    frame_point(T, lh, hintL);
    frame_point(T, rh, hintR);
    for (int k = 0; k < 3; k++) {
        // g runs from the left grip to the right one, so this spreads the hints apart along the
        // bars.
        hintL[k] -= g[k];
        hintR[k] += g[k];
    }
    ik(Le, Ls, bi.upper_arm, Lg, bi.forearm, hintL);
    ik(Re, Rs, bi.upper_arm, Rg, bi.forearm, hintR);
    double r0[3], r1[3], r2[3], ng[3] = {-g[0], -g[1], -g[2]};
    // The left forearm's axis runs from grip to elbow and the right one's from elbow to grip, so
    // both point roughly the same way across the rider. The upper arms below follow the same rule.
    sub(Le, Lg, r0);
    unit(r0, AX);
    crs(ng, r0, r1);
    unit(r1, AY);
    crs(r0, r1, r2);
    store_bone(pose, 0, Le, r0, r1, r2);
    sub(Rg, Re, r0);
    unit(r0, AX);
    crs(g, r0, r1);
    unit(r1, AY);
    crs(r0, r1, r2);
    store_bone(pose, 1, Re, r0, r1, r2);
    sub(Ls, Le, r0);
    unit(r0, AX);
    crs(r0, spine, r2);
    unit(r2, AZ);
    crs(r2, r0, r1);
    store_bone(pose, 2, Ls, r0, r1, r2);
    sub(Re, Rs, r0);
    unit(r0, AX);
    crs(r0, spine, r2);
    unit(r2, AZ);
    crs(r2, r0, r1);
    store_bone(pose, 3, Rs, r0, r1, r2);
}

void pose_legs_with(const Rider *rider, const BodyFrame &T, RiderPose *pose)
{
    const BikeInfo &bi = rider->info;
    const float *hl = bi.hip_left, *hr = bi.hip_right, *sl = bi.shoulder_left;
    double HL[3], HR[3], s[3];
    frame_point(T, hl, HL);
    frame_point(T, hr, HR);
    sub(HR, HL, s);
    // The knees are hinted to the opposite side of the torso's third axis from the elbows.
    float kl[3] = {hl[0] - 0.5f, hl[1], hl[2] - 2}, kr[3] = {hr[0] + 0.5f, hr[1], hr[2] - 2};
    double hintL[3], hintR[3];
    frame_point(T, kl, hintL);
    frame_point(T, kr, hintR);
    float fl[3], fr[3], wl = 0, wr = 0;
    riderdraw_foot_points(rider, fl, &wl, fr, &wr);
    double FL[3], FR[3], KL[3], KR[3];
    todouble(fl, FL);
    todouble(fr, FR);
    ik(KL, HL, bi.thigh, FL, bi.shin, hintL);
    ik(KR, HR, bi.thigh, FR, bi.shin, hintR);

    const double *hips[2] = {HL, HR}, *knees[2] = {KL, KR}, *feet[2] = {FL, FR};
    double weights[2] = {wl, wr};
    for (int side = 0; side < 2; side++) {
        double r0[3], r1[3], r2[3];
        sub(hips[side], knees[side], r1);
        unit(r1, AY);
        crs(s, r1, r2);
        unit(r2, AZ);
        crs(r1, r2, r0);
        store_bone(pose, 6 + side, hips[side], r0, r1, r2);
        // Kept now because r0 is overwritten when the shin's own axes are built.
        double a[3] = {r0[0], r0[1], r0[2]};
        double hk[3], fk[3], m[3];
        sub(hips[side], knees[side], hk);
        sub(feet[side], knees[side], fk);
        crs(hk, fk, m);
        // m is the normal of the plane in which the knee bends, and it vanishes as the leg
        // straightens. Below this size the shin keeps the thigh's side axis; otherwise weight 0
        // keeps that axis, 1 takes m, and values between blend them.
        if (dot(m, m) >= 0.001) {
            double w = std::isfinite(weights[side]) ? weights[side] : 0;
            for (int k = 0; k < 3; k++)
                a[k] += w * (m[k] - a[k]);
        }
        sub(knees[side], feet[side], r1);
        unit(r1, AY);
        crs(a, r1, r2);
        unit(r2, AZ);
        crs(r1, r2, r0);
        store_bone(pose, 4 + side, knees[side], r0, r1, r2);
    }
    // With x at 0 both points lie on the torso's middle plane, so the line between them is already
    // square to the torso's x axis.
    float pc[3] = {0, hl[1], hl[2]}, sc[3] = {0, sl[1], sl[2]};
    double P[3], S[3], r0[3], r1[3], r2[3];
    frame_point(T, pc, P);
    frame_point(T, sc, S);
    frame_axis(T, 0, r0);
    sub(S, P, r1);
    unit(r1, AY);
    crs(r0, r1, r2);
    store_bone(pose, 8, P, r0, r1, r2);
}

void pose_head_with(const Rider *rider, const BodyFrame &T, const dReal *vel, float position[3], float rot[9])
{
    double hp[3];
    frame_point(T, rider->info.head_point, hp);
    tofloat(hp, position);
    double y[3], z[3], v[3] = {vel[0], vel[1], vel[2]};
    frame_axis(T, 1, y);
    frame_axis(T, 2, z);
    if (!std::isfinite(v[0] + v[1] + v[2]))
        v[0] = v[1] = v[2] = 0;
    double zv = dot(z, v);
    // Drops any motion along +z. Therefore w, which is z minus v, keeps a part of at least 1 along
    // z, and reversing cannot flip the head around.
    if (zv >= 0)
        for (int k = 0; k < 3; k++)
            v[k] -= zv * z[k];
    double w[3];
    sub(z, v, w);
    double wl = len(w);
    // Fades the velocity's influence at low speed: at a length of 16 only half of it counts.
    if (wl < 32)
        for (int k = 0; k < 3; k++)
            w[k] = z[k] + (w[k] - z[k]) * wl / 32;
    double s = std::sqrt(w[0] * w[0] + w[2] * w[2]);
    // Replaces the vertical part, so climbing or falling does not set the tilt. The rise per
    // horizontal unit shrinks from about 0.6 near standstill to 0.425 at s = 30 and 0.25 from 60
    // on.
    w[1] = std::fmax(0, (60 - s) * s * 0.0058333) + s / 4;
    double b[3] = {w[0], w[1], w[2]};
    unit(b, z);
    double U[3], Z[3];
    for (int k = 0; k < 3; k++) {
        // The factor is 1 / sqrt(1.5 * 1.5 + 1), which makes both vectors unit length.
        U[k] = (1.5 * y[k] - z[k]) * 0.5547002;
        Z[k] = (1.5 * y[k] + z[k]) * 0.5547002;
    }
    double up[3] = {0, 1, 0}, d[3];
    sub(up, U, d);
    double dl = len(d);
    // Keeps the head's up within 0.5 of U, so it follows the torso when the rider is far over.
    // With an upright torso world up is 0.58 away and is already pulled in slightly.
    if (dl > 0.5)
        for (int k = 0; k < 3; k++)
            up[k] = U[k] + d[k] * 0.5 / dl;
    double bu = dot(b, U);
    // Triples the part along U before the limit around Z and cuts it to a third afterwards, which
    // makes the limit three times tighter in that direction. A part of 0.2 becomes 0.6 and returns
    // to 0.2 if the limit does not act.
    for (int k = 0; k < 3; k++)
        b[k] += 2 * bu * U[k];
    sub(b, Z, d);
    dl = len(d);
    if (dl > 0.75)
        for (int k = 0; k < 3; k++)
            b[k] = Z[k] + d[k] * 0.75 / dl;
    bu = dot(b, U);
    for (int k = 0; k < 3; k++)
        b[k] -= (2.0 / 3) * bu * U[k];
    double x[3], yy[3];
    crs(up, b, x);
    crs(b, x, yy);
    unit(x, AX);
    unit(yy, AY);
    unit(b, AZ);
    for (int r = 0; r < 3; r++) {
        rot[r * 3 + 0] = (float)x[r];
        rot[r * 3 + 1] = (float)yy[r];
        rot[r * 3 + 2] = (float)b[r];
    }
}

BodyFrame tipped_torso(const Rider *rider)
{
    BodyFrame T = body_frame(rider->body[RIDER_BODY_TORSO]);
    BodyFrame F = body_frame(rider->body[RIDER_BODY_FORK_UPPER]);
    const BikeInfo &bi = rider->info;
    float sc[3] = {0, bi.shoulder_left[1], bi.shoulder_left[2]}, gc[3] = {0, bi.grip_left[1], bi.grip_left[2]};
    double S[3], G[3], d[3];
    frame_point(T, sc, S);
    frame_point(F, gc, G);
    sub(S, G, d);
    // Tipping starts when the shoulder centre is nearer than 1.25 to the grip centre and is full
    // at 0.25. The negated test also returns the plain torso when the distance is not a number.
    double K = 1.25 - len(d);
    if (!(K > 0))
        return T;
    if (K > 1)
        K = 1;
    double x[3], y[3], z[3];
    frame_axis(T, 0, x);
    frame_axis(T, 1, y);
    frame_axis(T, 2, z);
    double y1[3], z1[3], y2[3];
    // Leans y towards z, turning about the torso's x axis: a distance of 0.75 gives K = 0.5 and
    // about 10.6 degrees, and K = 1 about 20.6.
    for (int k = 0; k < 3; k++)
        y1[k] = y[k] + 0.375 * K * z[k];
    unit(y1, y);
    crs(x, y1, z1);
    crs(z1, x, y2);
    double hip[3];
    frame_point(T, bi.hip_left, hip);
    BodyFrame out = T;
    for (int r = 0; r < 3; r++) {
        out.R[r * 3 + 0] = x[r];
        out.R[r * 3 + 1] = y2[r];
        out.R[r * 3 + 2] = z1[r];
    }
    // The turn was made about the body's origin, so the frame is shifted to put the left hip back
    // where it was; otherwise the hips would slide off the seat.
    double moved[3];
    frame_point(out, bi.hip_left, moved);
    for (int k = 0; k < 3; k++)
        out.p[k] += hip[k] - moved[k];
    return out;
}

// Uses the body placements as they are, without tipping.
void riderdraw_pose_arms(const Rider *rider, RiderPose *pose)
{
    pose_arms_with(rider, body_frame(rider->body[RIDER_BODY_TORSO]), body_frame(rider->body[RIDER_BODY_FORK_UPPER]),
                   pose);
}

void riderdraw_pose_legs(const Rider *rider, RiderPose *pose)
{
    pose_legs_with(rider, body_frame(rider->body[RIDER_BODY_TORSO]), pose);
}

void riderdraw_pose_head(const Rider *rider, float position[3], float rotation[9])
{
    dBodyID t = rider->body[RIDER_BODY_TORSO];
    pose_head_with(rider, body_frame(t), dBodyGetLinearVel(t), position, rotation);
}

// A null rider counts as not down, and so does one who has finished.
int rider_is_down(const Rider *rider) { return rider && rider->ground_state != 0 && rider->finished == 0; }
