// The dozer: eight motor-driven wheels under a chassis, and the blade's earth
// moving on the terrain.
#include "editor/dozer.h"

#include <cmath>
#include <cstdlib>

#include "editor/editor.h"
#include "sim/bike.h"
#include "sim/contacts.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"

// Builds the vehicle from nine bodies and eight motorised hinges, and lets its blade reshape the
// height field. dozer_create makes the parts and dozer_reset poses them; the setters store values
// that later steps read. Per step, dozer_update_blade moves the blade position, and
// dozer_blade_step derives the blade's edge from it and the chassis pose, then cuts, fills or
// smooths the vertices near that edge. Height changes go through hset, which respects the lock and
// keeps the height range valid, and cut dirt is handed on to dozer_slump.
const float dozer_dims[5] = {10.0f, 10.0f, 2.0f, 12.0f, 7.0f};

namespace {

constexpr float MOTOR_FORCE = 10000.0f;
constexpr float CHASSIS_MASS = 7.8125f;
constexpr float WHEEL_MASS = 1.25f;
constexpr float WHEEL_RADIUS = 1.5f;
constexpr float WHEEL_CONTACT_RADIUS = 1.0f;

// Start pose of body b, 8 being the chassis. The four wheel pairs are spread evenly over the
// length: wheel 5 is in pair 2 and odd, so it stands at x = 5, y = 1, z = (2/3 - 0.5) * 10 = 1.67.
void start_position(int b, float out[3])
{
    if (b == 8) {
        out[0] = 0.0f;
        out[1] = dozer_dims[2];
        out[2] = 0.0f;
        return;
    }
    int pair = b / 2;
    out[0] = (b & 1) ? dozer_dims[0] / 2.0f : -dozer_dims[0] / 2.0f;
    out[1] = 1.0f;
    out[2] = ((float)pair / 3.0f - 0.5f) * dozer_dims[1];
}

void apply_motors(Dozer *d)
{
    for (int i = 0; i < 8; i++) {
        // Odd wheels are the right side. Speed 4 with turn 1 drives the left wheels at 3 and the
        // right ones at 5, in radians per second as the hinge motors take it.
        float v = (i & 1) ? d->speed + d->turn : d->speed - d->turn;
        dJointSetHingeParam(d->motors[i], dParamVel, v);
        // A hinge motor acts only with a force limit above zero, so the limit is set along with
        // the speed.
        dJointSetHingeParam(d->motors[i], dParamFMax, MOTOR_FORCE);
    }
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Reads a height, with indices past the border taking the nearest border vertex, so slumping and
// averaging need no edge cases.
float hget(const TerrainField *t, int i, int j)
{
    int s = t->side;
    return t->heights[(size_t)clampi(j, 0, s - 1) * s + clampi(i, 0, s - 1)];
}

bool inside(const TerrainField *t, int i, int j) { return i >= 0 && j >= 0 && i < t->side && j < t->side; }

// A height write: refused while locked; sets modified and widens the range.
void hset(TerrainField *t, int i, int j, float h)
{
    if (!inside(t, i, j) || t->locked || !std::isfinite(h))
        return;
    t->heights[(size_t)j * t->side + i] = h;
    t->modified = 1;
    // The range only widens: cutting down the highest vertex leaves max_height as it was.
    if (h > t->max_height)
        t->max_height = h;
    if (h < t->min_height)
        t->min_height = h;
}

// Bounds the value before the cast, because converting an out-of-range double to an integer is
// undefined. The negated test also sends NaN to the lower bound.
long long to_index(double v)
{
    if (!(v > -1.0e9))
        return -1000000000LL;
    return v > 1.0e9 ? 1000000000LL : (long long)v;
}

} // namespace

Dozer *dozer_create(void)
{
    dWorldID world = bike_get_world();
    if (!world)
        return nullptr;
    Dozer *d = (Dozer *)std::calloc(1, sizeof(Dozer));
    if (!d)
        return nullptr;
    for (int b = 0; b < 9; b++) {
        d->bodies[b] = dBodyCreate(world);
        dMass m;
        if (b == 8)
            dMassSetBoxTotal(&m, CHASSIS_MASS, 10.0, 5.0, 10.0);
        else
            dMassSetSphereTotal(&m, WHEEL_MASS, WHEEL_RADIUS);
        dBodySetMass(d->bodies[b], &m);
    }
    for (int i = 0; i < 8; i++) {
        // The hinges belong to no joint group, so emptying a contact group leaves them alone and
        // dozer_destroy has to remove them one by one.
        d->motors[i] = dJointCreateHinge(world, nullptr);
        dJointAttach(d->motors[i], d->bodies[8], d->bodies[i]);
    }
    // Comes after the attaching, since the anchors and axes set in the reset are stored relative
    // to the attached bodies.
    dozer_reset(d);
    return d;
}

void dozer_destroy(Dozer *d)
{
    if (!d)
        return;
    for (dJointID j : d->motors)
        dJointDestroy(j);
    for (dBodyID b : d->bodies)
        dBodyDestroy(b);
    std::free(d);
}

void dozer_reset(Dozer *d)
{
    // A dMatrix3 holds three rows of four values, the fourth being padding. That is why column
    // elements are read four apart further down, as in r[0], r[4], r[8].
    static const dMatrix3 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int b = 0; b < 9; b++) {
        float p[3];
        start_position(b, p);
        dBodySetPosition(d->bodies[b], p[0], p[1], p[2]);
        dBodySetRotation(d->bodies[b], identity);
        dBodySetLinearVel(d->bodies[b], 0, 0, 0);
        dBodySetAngularVel(d->bodies[b], 0, 0, 0);
    }
    // The hinges are set up at the start pose.
    for (int i = 0; i < 8; i++) {
        float p[3];
        start_position(i, p);
        // ODE converts the anchor and axis to the bodies' frames as they stand at this call, so
        // all bodies must already be in place.
        dJointSetHingeAnchor(d->motors[i], p[0], p[1], p[2]);
        dJointSetHingeAxis(d->motors[i], 1, 0, 0);
    }
    d->turn = 0.0f;
    d->speed = 0.0f;
    d->blade_position = 0.5f;
    d->blade_target = 0.5f;
    d->blade_rate = 0.0f;
    d->blade_mode = 0;
    // With speed and turn at zero the motors hold the wheels still, like a brake.
    apply_motors(d);
}

// Shifts all nine bodies by the same offset, which keeps the hinges satisfied; velocities and
// rotations stay as they are.
void dozer_move(Dozer *d, float dx, float dy, float dz)
{
    for (dBodyID b : d->bodies) {
        const dReal *p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void dozer_set_track_speed(Dozer *d, float speed)
{
    d->speed = std::isfinite(speed) ? speed : 0.0f;
    apply_motors(d);
}

// The turn is only stored here. It reaches the motors with the next dozer_set_track_speed, so set
// the turn first and the speed after it.
void dozer_set_turn(Dozer *d, float turn) { d->turn = std::isfinite(turn) ? turn : 0.0f; }
void dozer_set_blade_target(Dozer *d, float target) { d->blade_target = std::isfinite(target) ? target : 0.0f; }
void dozer_set_blade_rate(Dozer *d, float rate) { d->blade_rate = std::isfinite(rate) ? rate : 0.0f; }
void dozer_set_blade_mode(Dozer *d, int mode) { d->blade_mode = mode; }
dBodyID dozer_get_chassis(Dozer *d) { return d->bodies[8]; }

// The blade drifts toward its target in proportion to the distance driven, so a standing dozer
// gains no drift. With v * dt = 0.14 and a target of 0.5, g is 0.14 * 0.5 / 7 = 0.01 and a
// position of 0.3 becomes 0.305. The target is the limit: a positive one caps the position from
// above, a negative one from below.
void dozer_update_blade(Dozer *d)
{
    const dReal *lv = dBodyGetLinearVel(d->bodies[8]);
    float v = (float)std::sqrt(lv[0] * lv[0] + lv[1] * lv[1] + lv[2] * lv[2]);
    float dt = (float)SIM_STEP;
    float g = v * dt * d->blade_target / dozer_dims[4];
    float o = d->blade_position + g / 2.0f;
    float m = g >= 0.0f ? std::fmin(d->blade_target, o) : std::fmax(d->blade_target, o);
    if (d->blade_rate != 0.0f) {
        float p = m + dt * d->blade_rate;
        // The manual rate comes on top of the drift and may pass the target, so the range -1..1 is
        // enforced here; NaN ends at -1.
        d->blade_position = !(p >= -1.0f) ? -1.0f : p > 1.0f ? 1.0f : p;
    } else {
        d->blade_position = m;
    }
}

// Walks from (i, j) to the lower of the x and z neighbours on the side dir points to, leaving at
// each vertex what the slope limit allows. With spacing 1 on flat ground at 0, an amount of 2
// raises four vertices in a row by 0.5 each. skip_first leaves the start vertex untouched, for
// dirt that was just cut from it.
void dozer_slump(TerrainField *t, int i, int j, const float dir[3], float amount, int skip_first)
{
    if (!t->heights || !(amount > 0.0f) || !std::isfinite(amount))
        return;
    int sx = dir[0] < 0.0f ? -1 : 1, sz = dir[2] < 0.0f ? -1 : 1;
    const float s = t->spacing;
    // Each move raises a vertex by half a cell or ends the walk; the bound only
    // guards against a walk that cannot climb (a locked field).
    for (int step = 0; step < 4 * t->side && amount > 0.0f; step++) {
        int xi = i + sx, zj = j + sz;
        int ni = i, nj = j;
        // A tie goes to the z neighbour.
        if (hget(t, xi, j) < hget(t, i, zj))
            ni = xi;
        else
            nj = zj;
        if (!(skip_first && step == 0)) {
            float c = hget(t, i, j), n = hget(t, ni, nj);
            if ((c + amount - n) / s <= 0.5f) {
                hset(t, i, j, c + amount);
                return;
            }
            // Never below the vertex's present height, so the walk cannot lower ground that
            // already stands above the limit.
            float raised = std::fmax(n + s / 2.0f, c);
            hset(t, i, j, raised);
            amount -= raised - c;
        }
        // hset refuses vertices outside the field, so dirt that walks over the border is lost.
        i = ni;
        j = nj;
    }
}

void dozer_match_tile(TerrainField *t, int tx, int tz, int kind, int mask)
{
    ed_tile_match(t, tx, tz, kind, mask, 0, 0);
}

void dozer_paint_tile(TerrainField *t, int tx, int tz, int kind)
{
    if (!t->tilemap)
        return;
    int tiles = 1 << t->depth;
    if (tx < 0 || tz < 0 || tx >= tiles || tz >= tiles)
        return;
    uint8_t &cell = t->tilemap[(size_t)tz * tiles + tx];
    // A cell that already has this kind needs no new matching of its neighbours, which saves work
    // when the blade passes over the same ground again.
    if (cell == kind)
        return;
    cell = (uint8_t)kind;
    for (const EdTileNeighbour &n : ed_tile_neighbours)
        dozer_match_tile(t, tx + n.dx, tz + n.dz, kind, n.mask);
}

void dozer_blade_step(Dozer *d, TerrainField *t, dJointGroupID group)
{
    if (!t || !t->heights)
        return;
    // Wheels: spheres of 1 ft, gripping along their rolling direction.
    for (int w = 0; w < 8; w++) {
        const dReal *p = dBodyGetPosition(d->bodies[w]);
        const dReal *r = dBodyGetRotation(d->bodies[w]);
        float centre[3] = {(float)p[0], (float)p[1], (float)p[2]};
        float axis[3] = {(float)-r[0], (float)-r[4], (float)-r[8]};
        contact_sphere_terrain_dir(group, t, centre, WHEEL_CONTACT_RADIUS, 1.0f, 0.25f, axis, d->bodies[w]);
    }

    const dReal *r = dBodyGetRotation(d->bodies[8]);
    // The chassis faces along its negative local z axis, the third column of the rotation. Only
    // the horizontal part is kept, scaled to length 1.
    double fx = -r[2], fz = -r[10];
    double fl = std::sqrt(fx * fx + fz * fz);
    if (!(fl > 1e-9))
        return;  // the chassis stands on its nose: no horizontal heading
    fx /= fl;
    fz /= fl;
    double b = d->blade_position;
    // Tilts the reach without changing its length. At b = 0.5, k is 0.894, so the blade's centre
    // lies 6.26 ft ahead of the base point and 3.13 ft above it, still 7 ft away.
    double k = 1.0 / std::sqrt(fx * fx + fz * fz + b * b);
    double lx = fz * k, lz = -fx * k;
    dVector3 base;
    dBodyGetRelPointPos(d->bodies[8], 0, -dozer_dims[2], 0, base);
    double reach = dozer_dims[4], half = dozer_dims[3] / 2.0;
    double cx = base[0] + reach * fx * k, cy = base[1] + reach * b * k, cz = base[2] + reach * fz * k;
    double s0[3] = {cx + half * lx, cy, cz + half * lz};
    double s1[3] = {cx - half * lx, cy, cz - half * lz};

    const double sp = t->spacing;
    // The cut reaches two cells from the edge, so the box around its ends is widened by that much.
    // If the blade is wholly outside the field, the clamped box is empty and the loops do nothing.
    long long i0 = to_index(std::floor((std::fmin(s0[0], s1[0]) - 2 * sp) / sp));
    long long i1 = to_index(std::ceil((std::fmax(s0[0], s1[0]) + 2 * sp) / sp));
    long long j0 = to_index(std::floor((std::fmin(s0[2], s1[2]) - 2 * sp) / sp));
    long long j1 = to_index(std::ceil((std::fmax(s0[2], s1[2]) + 2 * sp) / sp));
    i0 = std::max(i0, 0LL);
    j0 = std::max(j0, 0LL);
    i1 = std::min(i1, (long long)t->side - 1);
    j1 = std::min(j1, (long long)t->side - 1);
    bool touched = false;
    double ex = s1[0] - s0[0], ey = s1[1] - s0[1], ez = s1[2] - s0[2];
    double elen2 = ex * ex + ey * ey + ez * ez;
    for (long long j = j0; j <= j1; j++) {
        for (long long i = i0; i <= i1; i++) {
            int ii = (int)i, jj = (int)j;
            // Heights are read live, so dirt slumped onto a vertex visited later in this pass
            // counts there.
            float h = t->heights[(size_t)jj * t->side + ii];
            double px = ii * sp, py = h - 2 * sp, pz = jj * sp;
            double u = elen2 > 0 ? ((px - s0[0]) * ex + (py - s0[1]) * ey + (pz - s0[2]) * ez) / elen2 : 0.0;
            // u is the nearest place on the blade's edge, held between its two ends.
            u = u < 0 ? 0 : u > 1 ? 1 : u;
            double qx = s0[0] + u * ex, qy = s0[1] + u * ey, qz = s0[2] + u * ez;
            double d2 = (px - qx) * (px - qx) + (pz - qz) * (pz - qz);
            if (d->blade_mode == 2) {
                // Fills only within half a foot of the edge and where the blade is above the
                // ground. The slump may spread the dirt, so a steep gap is not filled up to the
                // blade in one step.
                if (d2 <= 0.25 && qy >= h) {
                    float dir[3] = {(float)(qx - px), 0.0f, (float)(qz - pz)};
                    dozer_slump(t, ii, jj, dir, (float)(qy - h), 0);
                    dozer_paint_tile(t, ii / 2, jj / 2, 0);
                    touched = true;
                }
            } else if (d->blade_mode == 3) {
                if (d2 <= 0.25) {
                    // Mean of the 21 x 21 vertices around this one. Results are written in place,
                    // so later vertices average values already smoothed.
                    double sum = 0;
                    for (int b2 = -10; b2 <= 10; b2++)
                        for (int a2 = -10; a2 <= 10; a2++)
                            sum += hget(t, ii + a2, jj + b2);
                    hset(t, ii, jj, (float)(sum / 441.0));
                    touched = true;
                }
            } else {
                // The cut is a round trough of radius 2 * sp whose lowest line is the blade's
                // edge. With sp = 1, a vertex right under the edge comes down to qy, and one with
                // d2 = 3 comes down to qy + 1; vertices already lower are left alone.
                double s = 4 * sp * sp - d2;
                if (s > 0) {
                    double depth = std::sqrt(s) - (qy - py);
                    if (depth > 0) {
                        hset(t, ii, jj, (float)(h - depth));
                        dozer_paint_tile(t, ii / 2, jj / 2, 0);
                        touched = true;
                        if (d->blade_mode == 0) {
                            // Points from the edge to the vertex, so the cut dirt moves away from
                            // the blade.
                            float dir[3] = {(float)(px - qx), 0.0f, (float)(pz - qz)};
                            dozer_slump(t, ii, jj, dir, (float)depth, 1);
                        }
                    }
                }
            }
        }
    }
    if (touched) {
        terrain_reshade_rect(t, (int)i0, (int)j0, (int)i1, (int)j1);
        t->edit_count++;
    }
}
