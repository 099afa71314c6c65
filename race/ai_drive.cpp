// The normal controller of a robot: leans the bike into the path's curve by
// countersteering, holds the lean within what the ground's friction allows, keeps
// the path's recorded speed, gets ready for jumps and slows behind other riders.
#include <cmath>

#include "race/ai.h"
#include "race/lines.h"
#include "race/race.h"
#include "sim/drivetrain.h"
#include "sim/rider_settings.h"
#include "terrain/terrain.h"

namespace {

const int32_t REACH_TIMEOUT = 3 * 128;  // no sample reached for 3 s: recovery
const int32_t CUT_HOLD = 16;            // 0.125 s after a speed cut the throttle only falls slowly

const PathSample *path_at(const Rider *rider, int i)
{
    int n = rider->robot_path.count;
    i = i < 0 ? 0 : i >= n ? n - 1 : i;
    return &((const PathSample *)rider->robot_path.items)[i];
}

// The path point at a fractional index, linear between samples.
void path_point(const Rider *rider, float p, float out[3])
{
    int i = (int)floorf(p);
    float f = p - (float)i;
    const PathSample *a = path_at(rider, i), *b = path_at(rider, i + 1);
    out[0] = a->x + (b->x - a->x) * f;
    out[1] = a->y + (b->y - a->y) * f;
    out[2] = a->z + (b->z - a->z) * f;
}

float dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float load_factor(const Rider *rider)
{
    float up = (float)(rider->front_wheel.contact_feedback.f1[1] + rider->rear_wheel.contact_feedback.f1[1]);
    float n = rider->total_mass > 0 ? up / (32 * rider->total_mass) : 0;
    return n - 1 > 1 ? n - 1 : 1;
}

// atanf of a tile's friction (none below 0), kept for the last friction asked:
// robots mostly ride one kind of ground, and the same argument gives the same bits.
float friction_angle(float mu)
{
    static float last_mu = 0, last_angle = 0;  // atanf(0)
    float a = mu > 0 ? mu : 0;
    if (a != last_mu) {
        last_mu = a;
        last_angle = atanf(a);
    }
    return last_angle;
}

// The lean range the ground allows at a point: its normal's roll in the bike's
// frame and the friction angle of its tile.
void ground_limit(const Rider *rider, float x, float z, float lean, float *phi, bool *changed)
{
    if (!terrain || !terrain->heights || !terrain->tilemap)
        return;
    float n[3];
    terrain_triangle_normal(terrain, x, z, n);
    dVector3 local;
    dBodyVectorFromWorld(rider->body[RIDER_BODY_FRAME], n[0], n[1], n[2], local);
    float beta = atan2f((float)local[0], (float)local[1]);
    int tile = terrain->tilemap[terrain_tile_at(terrain, x, z)];
    float mu = terrain->curves.friction[tile][0];
    float fa = friction_angle(mu);
    if (fa > 1.1780972f)
        fa = 1.1780972f;
    float lo = lean - beta - fa, hi = lean - beta + fa;
    float clamped = *phi < lo ? lo : *phi > hi ? hi : *phi;
    if (clamped != *phi) {
        *phi = clamped;
        *changed = true;
    }
}

// The sample recovery starts from. Driving, the index runs a sample past the 60-ft
// reach, so a robot stopped on its line would have to crawl 30 ft and more in
// recovery before its first sample counts in the 30-ft reach; tangled in a pack it
// ploughs on at walking pace for many seconds, straight at a point around the next
// bend. The index steps back, toward the bike, to the first sample beyond the 30-ft
// reach, as driving keeps it beyond its own reach; never back past the bike's place
// on the path nor more than 8 samples, so no gate is passed twice.
int recovery_target(const Rider *rider)
{
    const float reach = AI_RECOVERY_REACH;
    int count = rider->robot_path.count, i = rider->robot_path_index;
    if (i <= 0 || i >= count)
        return i;
    const dReal *x = dBodyGetPosition(rider->body[RIDER_BODY_FRAME]);
    int from = (int)ai_path_progress(rider);
    if (from < i - 8)
        from = i - 8;
    if (from < 0)
        from = 0;
    for (; i > from; i--) {
        const PathSample *q = path_at(rider, i - 1);
        float dx = q->x - (float)x[0], dz = q->z - (float)x[2];
        if (!(dx * dx + dz * dz > reach * reach))
            break;
    }
    return i;
}

}  // namespace

void ai_velocity_frame(const Rider *rider, float F[9], float *speed)
{
    const dReal *vel = dBodyGetLinearVel(rider->body[RIDER_BODY_FRAME]);
    float v = (float)sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]);
    float d[3] = {0, 0, 1};
    if (v > 1e-6f)
        for (int i = 0; i < 3; i++)
            d[i] = (float)-vel[i] / v;
    F[0] = d[2], F[1] = 0, F[2] = -d[0];
    F[3] = 0, F[4] = 1, F[5] = 0;
    F[6] = d[0], F[7] = d[1], F[8] = d[2];
    *speed = v;
}

float ai_turn_radius(const Rider *rider, const float P[3], float o, const float F[9])
{
    const dReal *X = dBodyGetPosition(rider->body[RIDER_BODY_FRAME]);
    float r[3] = {P[0] - (float)X[0], P[1] - (float)X[1], P[2] - (float)X[2]};
    float x = dot3(r, F), z = -dot3(r, F + 6);
    if (!(z > 0))
        return x >= 0 ? 10.0f : -10.0f;
    // Correct the target against the turn the bike is in now: the point of the circle
    // of radius |o| around (o, 0) nearest the target.
    float qx = o - x, qz = -z, ql = sqrtf(qx * qx + qz * qz);
    float Qx = o - fabsf(o) * qx / ql, Qz = -fabsf(o) * qz / ql;
    float cx = x + 2 * (x - Qx), cz = z + 2 * (z - Qz);
    if (fabsf(cx) < 1e-6f)
        cx = cx < 0 ? -1e-6f : 1e-6f;
    return (cx * cx + cz * cz) / (2 * cx);
}

void ai_drive(Rider *rider)
{
    if (race_tick - rider->robot_reach_tick > REACH_TIMEOUT) {
        rider->robot_mode = 3;
        rider->robot_path_index = recovery_target(rider);
        return;
    }
    int count = rider->robot_path.count;
    if (count <= 0)
        return;
    dBodyID frame = rider->body[RIDER_BODY_FRAME];
    const dReal *xp = dBodyGetPosition(frame);
    const float X[3] = {(float)xp[0], (float)xp[1], (float)xp[2]};
    float F[9], v;
    ai_velocity_frame(rider, F, &v);
    float lean = bike_lean_angle(frame);
    float m = load_factor(rider);

    // Slow, the rider sits so that the dab assist holds the bike up: a robot brought
    // to a stop in a crowd would otherwise topple over where it stands.
    rider_set_sit(rider, v < AI_SIT_SPEED ? 1 : 0);
    float p = ai_path_progress(rider);
    int i = (int)p;
    float s = fabsf(path_at(rider, i)->speed) + (fabsf(path_at(rider, i + 1)->speed) - fabsf(path_at(rider, i)->speed)) * (p - (float)i);

    // The next jump: two airborne samples in a row within 20 samples.
    int k = -1;
    for (int j = i; j < (i + 20 < count ? i + 20 : count) && k < 0; j++)
        if (j + 1 < count && path_at(rider, j)->speed < 0 && path_at(rider, j + 1)->speed < 0)
            k = j;
    float t_jump = 1e6f;
    if (k >= 0) {
        const PathSample *si = path_at(rider, i);
        float dx = si->x - X[0], dy = si->y - X[1], dz = si->z - X[2];
        t_jump = (float)(k - i) * 0.25f + sqrtf(dx * dx + dy * dy + dz * dz) / (v > 0.01f ? v : 0.01f);
    }

    // The turn the present lean holds; upright it holds none.
    float den = tanf(lean) * m * 32;
    if (fabsf(den) < 1e-6f)
        den = den < 0 ? -1e-6f : 1e-6f;
    float r_lean = rider_clamp(-v * v / den, -AI_MAX_RADIUS, AI_MAX_RADIUS);
    float L = (float)M_PI / m, G = 4;

    // Slow down behind the nearest rider whose box crosses ours and who is ahead.
    float own[4][3], other_box[4][3];
    const float X0[3] = {X[0], 0, X[2]};
    ai_box_corners(own, X0, F, -2, 4, 2, -(4 + v));
    const Rider *nearest = NULL;
    float nearest_d = 1e6f;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        const Rider *o = rider_slots[slot];
        if (!o || o == rider || ai_finished(o))
            continue;
        // Each box lies within 2 + 4 + speed of its centre in x/z: riders farther
        // apart than both reaches cannot cross (a foot more keeps clear of rounding).
        const dReal *op = dBodyGetPosition(o->body[RIDER_BODY_FRAME]);
        const dReal *vel = dBodyGetLinearVel(o->body[RIDER_BODY_FRAME]);
        float far = 13 + v + (float)sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]);
        float cx = (float)op[0] - X[0], cz = (float)op[2] - X[2];
        if (cx * cx + cz * cz > far * far)
            continue;
        float OF[9], ov;
        ai_velocity_frame(o, OF, &ov);
        const float Y0[3] = {(float)op[0], 0, (float)op[2]};
        ai_box_corners(other_box, Y0, OF, -2, 4, 2, -(4 + ov));
        if (!ai_boxes_cross(own, other_box))
            continue;
        float dx = (float)op[0] - X[0], dy = (float)op[1] - X[1], dz = (float)op[2] - X[2];
        float d = dx * dx + dy * dy + dz * dz;
        // Ahead: our travel carries us toward it more than its travel carries it toward us.
        float mine = -(dx * F[6] + dy * F[7] + dz * F[8]), theirs = (dx * OF[6] + dy * OF[7] + dz * OF[8]);
        if (mine > theirs && d < nearest_d) {
            nearest_d = d;
            nearest = o;
        }
    }
    if (nearest)
        s = ai_avoid_rider(rider, r_lean, F, v, s, nearest);

    // The point to steer for.
    float T[3];
    if (rider->gates_passed == 0) {
        path_point(rider, p + 4, T);
    } else {
        int c = 0;
        for (int j = i + 1; j < (i + 7 < count ? i + 7 : count); j++) {
            const PathSample *q = path_at(rider, j);
            float d[3] = {q->x - X[0], q->y - X[1], q->z - X[2]};
            float fwd = -dot3(d, F + 6), lat = dot3(d, F);
            if (!(fwd > 0) || fabsf(lat) > fwd * 0.125f)
                break;
            c++;
        }
        float q = rider_clamp((20.0f - c) / 17, 0, 1);
        G = 4 * q;
        L = q * (float)M_PI / m;
        if (t_jump >= 2) {
            path_point(rider, c > 4 && fabsf(lean) < (float)M_PI / 8 ? p + 3 : p + 2, T);
        } else {
            // Aim along the direction the path takes after the jump.
            float w = rider_clamp((2 - t_jump) * 2, 0, 1);
            const PathSample *A = path_at(rider, i + 3), *B = path_at(rider, k + 3), *K = path_at(rider, k);
            T[0] = A->x + (B->x + X[0] - K->x - A->x) * w;
            T[1] = A->y + (B->y + X[1] - K->y - A->y) * w;
            T[2] = A->z + (B->z + X[2] - K->z - A->z) * w;
        }
    }
    float R = ai_turn_radius(rider, T, r_lean, F);
    float phi = atan2f(-v * v / R, 32 * m);

    // The ground's limit along the next samples and where the front wheel is going.
    bool changed = false;
    for (int j = i + 4; j >= i; j--) {
        const PathSample *q = path_at(rider, j);
        ground_limit(rider, q->x, q->z, lean, &phi, &changed);
    }
    {
        const dReal *fp = dBodyGetPosition(rider->body[RIDER_BODY_FRONT_WHEEL]);
        const dReal *fv = dBodyGetLinearVel(rider->body[RIDER_BODY_FRONT_WHEEL]);
        ground_limit(rider, (float)(fp[0] + 0.25 * fv[0]), (float)(fp[2] + 0.25 * fv[2]), lean, &phi, &changed);
    }
    if (changed) {
        float hold = sqrtf(tanf(fabsf(phi)) * m * fabsf(R) * 32);
        if (hold < s)
            s = hold;
        rider->robot_throttle_cut_tick = race_tick;
    }

    const Wheel &front = rider->front_wheel;
    float fcv = sqrtf(dot3(front.contact_velocity, front.contact_velocity));
    float g = front.depth >= 0 ? rider_clamp((16 - fcv) / 16, 0, 1) : 1.0f;
    if (v < 7.5f) {
        phi = 0;
        g = 1;
    } else if (v < 10) {
        float kk = rider_clamp((v - 7.5f) * 0.4f, 0, 1);
        phi *= kk;
        g = 1 - (1 - g) * kk;
    }
    if (t_jump < 3) {
        float w = rider_clamp((3 - t_jump) / 2, 0, 1);
        g = g + (1 - g) * w;
        float want = fabsf(path_at(rider, i)->speed) + 2;
        s = s + ((v > want ? v : want) - s) * w;
        float lim = (float)M_PI / 2 - 1.3744469f * w;
        phi = rider_clamp(phi, -lim, lim);
        L = L + ((float)M_PI / 8 - L) * rider_clamp((3 - t_jump) / 3, 0, 1);
    }

    float r = (phi - lean) * G;
    if ((r >= 0) != (lean >= 0))
        L *= 2;  // back toward upright goes faster
    r = rider_clamp(r, -L, L);

    const dReal *w = dBodyGetAngularVel(frame);
    dVector3 lw;
    dBodyVectorFromWorld(frame, w[0], w[1], w[2], lw);
    float e = r - (float)lw[2];
    float base = bike_steer_servo(rider, bike_front_slip_angle(rider));
    if (front.depth > 0) {
        float a = -4 * (e - rider_clamp(e, -0.125f, 0.125f));
        float grip = rider_clamp((4 - fcv) / 4, 0, 1);
        rider_set_steer(rider, rider_clamp(base + (a - base) * grip, -1, 1));
    } else {
        rider_set_steer(rider, rider_clamp(base, -1, 1));
    }

    ai_set_speed_controls(rider, v, s);

    float t = g * rider->throttle, prev = rider->robot_throttle;
    if (race_tick - rider->robot_throttle_cut_tick >= CUT_HOLD)
        t = rider_clamp(t, prev - 0.03125f, 1);
    else
        t = rider_clamp(t, 0, prev + 0.03125f);
    rider->robot_throttle = t;
    rider_set_throttle(rider, rider_clamp(t, 0, 1));
}
