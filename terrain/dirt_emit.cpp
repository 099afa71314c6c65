// Throwing dirt from the tyres: the count per step, splashes and roost.
#include <cmath>

#include "assets/rng.h"
#include "terrain/dirt.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"

// Turns the contact state of a tyre into clods handed to roost_spawn. A rider's step first fixes
// how many clods an emitter may throw, then fetches each wheel through the hooks, and the tile
// under the contact point chooses the emitters. An emitter of kind 2 splashes to the sides; the
// others throw roost along the tyre's turning, provided it slips enough. Randomness comes from
// rng_next, so adding, dropping or reordering draws changes the numbers that later code gets.
RoostHooks roost_hooks = {nullptr, nullptr};

namespace {

constexpr float kPi = 3.14159265358979323846f;

// 24 bits fit a float exactly, so the result lies in 0..1 and does not round up to 1. The 31 bits
// of u31 need a double for the same reason.
float u24(void) { return (float)(rng_next() & 0xffffff) * (1.0f / 16777216.0f); }
double u31(void) { return (double)(rng_next() & 0x7fffffff) * (1.0 / 2147483648.0); }

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross(float out[3], const float a[3], const float b[3])
{
    // The products are finished before out is written, so out may be one of the inputs.
    float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// NaN goes to lo.
float clampf(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }

// The tile under a point, as the tyre contact finds it.
int tile_under(const TerrainField *t, const float p[3])
{
    // A leaf is two spacings wide: at spacing 1, x = 5 gives 2.5 and leaf 2. Clamping keeps points
    // off the field on the edge leaves and the index inside the tilemap.
    int leaves = 1 << t->depth;
    float hi = (float)(leaves - 1);
    float fx = clampf(p[0] * 0.5f / t->spacing, 0, hi), fz = clampf(p[2] * 0.5f / t->spacing, 0, hi);
    return t->tilemap[(int)fz * leaves + (int)fx];
}

// Clods of one emitter this step: floor(count), one more by chance, at most n.
int clod_count(const RoostType *e, int n)
{
    // A count of 2.3 gives two clods and a third with a chance of 0.3, before the limit n.
    float whole = clampf(std::floor(e->count), 0, 1000);
    int c = (int)whole + (u31() < e->count - whole ? 1 : 0);
    return c < n ? c : n;
}

void jitter(float out[3], float randomize)
{
    float j[3];
    // Each component ends between -randomize / 2 and +randomize / 2.
    for (float &v : j)
        v = u24() - 0.5f;
    for (int k = 0; k < 3; k++)
        out[k] = randomize * j[k];
}

// Throws clods to both sides of the sliding direction, at 45 degrees between the ground and its
// normal.
void splash(const RoostTyre *w, const RoostType *e, int c, float a)
{
    const float *nrm = w->contact_normal;
    float vn = dot(w->velocity, nrm);
    // Taking away the part along the normal leaves the velocity within the ground plane.
    float t[3] = {w->velocity[0] - nrm[0] * vn, w->velocity[1] - nrm[1] * vn, w->velocity[2] - nrm[2] * vn};
    float s = std::sqrt(dot(t, t));
    // No sliding direction: nothing to spray.
    if (!(s > 0) || !std::isfinite(s))
        return;
    float u[3] = {t[0] / s, t[1] / s, t[2] / s}, side[3];
    cross(side, nrm, u);
    float plus[3], minus[3];
    for (int k = 0; k < 3; k++) {
        // For a unit normal, side and normal are perpendicular unit vectors whose sum has length
        // sqrt 2; the factor 0.7071 brings d back to the sliding speed s.
        plus[k] = (side[k] + nrm[k]) * s * 0.70710678f;
        minus[k] = (-side[k] + nrm[k]) * s * 0.70710678f;
    }
    for (int i = 0; i < c; i++) {
        // The tick's parity swaps the sides from step to step, so even one clod per step serves
        // both.
        const float *d = (((uint32_t)race_tick ^ (uint32_t)i) & 1) == 0 ? plus : minus;
        // Starts are spread over the step: with c = 4 the clods lead by 0, 1/4, 1/2 and 3/4 of
        // SIM_STEP, which avoids clumps.
        float lead = (float)(i * SIM_STEP / c), pos[3], vel[3], j[3];
        for (int k = 0; k < 3; k++)
            pos[k] = w->contact_point[k] + d[k] * lead;
        jitter(j, e->randomize);
        float speed = (float)(e->vscale * u31());
        for (int k = 0; k < 3; k++)
            vel[k] = (d[k] + j[k]) * speed;
        roost_spawn(pos, vel, a, e);
    }
}

float spread_angle(const RoostTyre *w, const RoostType *e, float spread_max)
{
    // The contact point moves with the bike: no wheelspin.
    if (dot(w->velocity, w->contact_velocity) >= 0)
        return kPi / 64;
    // The blend is linear in the squared spin: with slow 10 and fast 20, a spin of 15 gives (225 -
    // 100) / 300, about 0.42, of the way to the fast angle.
    float w2 = dot(w->spin, w->spin);
    float slow2 = e->slow_speed * e->slow_speed, fast2 = e->fast_speed * e->fast_speed;
    float range = fast2 - slow2;
    // Equal speeds make a step from the slow to the fast angle.
    float f = range != 0 ? clampf((w2 - slow2) / range, 0, 1) : (w2 >= slow2 ? 1.0f : 0.0f);
    float angle = e->slow_angle + (e->fast_angle - e->slow_angle) * f;
    return angle < spread_max ? angle : spread_max;
}

void roost(const RoostTyre *w, const RoostType *e, int c, float a, float spread_max)
{
    float angle = spread_angle(w, e, spread_max);
    // The rotation formula below holds for a unit axis, so the axle is normalised and an unusable
    // one throws nothing.
    float axis[3] = {w->axle[0], w->axle[1], w->axle[2]};
    float len = std::sqrt(dot(axis, axis));
    if (!(len > 0) || !std::isfinite(len))
        return;
    for (float &v : axis)
        v /= len;
    float off[3];
    for (int k = 0; k < 3; k++)
        off[k] = w->contact_point[k] - w->centre[k];
    for (int i = 0; i < c; i++) {
        float theta = u24() * angle;
        // The offset turned by -theta about the axle.
        float cs = std::cos(-theta), sn = std::sin(-theta), ax[3], turned[3], p[3], rel[3], vel[3];
        cross(ax, axis, off);
        float along = dot(axis, off);
        for (int k = 0; k < 3; k++) {
            // Rodrigues' rotation: the part of the offset along the axle stays, the rest turns
            // around it.
            turned[k] = off[k] * cs + ax[k] * sn + axis[k] * along * (1 - cs);
            p[k] = w->centre[k] + turned[k];
            rel[k] = p[k] - w->centre[k];
        }
        // The velocity of a point on the turning wheel is spin x offset plus the wheel's own
        // velocity.
        cross(vel, w->spin, rel);
        for (int k = 0; k < 3; k++)
            vel[k] += w->velocity[k];
        float lead = (float)(i * SIM_STEP / c), pos[3], j[3];
        for (int k = 0; k < 3; k++)
            pos[k] = p[k] + vel[k] * lead;
        jitter(j, e->randomize);
        // Jitter and vscale come after the starting position, which therefore follows the tyre's
        // true motion.
        for (int k = 0; k < 3; k++)
            vel[k] = (vel[k] + j[k]) * e->vscale;
        roost_spawn(pos, vel, a, e);
    }
}

}  // namespace

void roost_emit_tyre(const RoostTyre *w, int n, float spread_max)
{
    // The negated test also turns away a NaN depth.
    if (!(w->depth > 0) || !terrain || !terrain->tilemap || n <= 0)
        return;
    const RoostType *emitters = terrain->roost[tile_under(terrain, w->contact_point)];
    float depth = w->depth < 0.1f ? w->depth : 0.1f;
    // A tile has up to four emitters, and the first of kind 0 ends its list.
    for (int k = 0; k < 4 && emitters[k].kind != 0; k++) {
        const RoostType *e = &emitters[k];
        int c = clod_count(e, n);
        float a = depth * e->dig;
        if (e->kind == 2) {
            splash(w, e, c, a);
        } else {
            float slip = e->slip_threshold;
            // Squares are compared to spare a root. Splashes have no such threshold.
            if (dot(w->contact_velocity, w->contact_velocity) >= slip * slip)
                roost(w, e, c, a, spread_max);
        }
    }
}

void roost_emit_wheel(Wheel *wheel, int valid, int n, float spread_max)
{
    RoostTyre tyre;
    if (!wheel || !roost_hooks.wheel_state || !roost_hooks.wheel_state(wheel, valid, &tyre))
        return;
    roost_emit_tyre(&tyre, n, spread_max);
}

void roost_emit_rider(Rider *rider, int valid)
{
    int32_t f = roost_frequency < 0 ? 0 : roost_frequency > 1000 ? 1000 : roost_frequency;
    // A frequency of 250 gives two clods and a third in half of the steps. Both wheels share this
    // n.
    int n = f / 100 + (rng_next() % 100u < (uint32_t)(f % 100) ? 1 : 0);
    if (n == 0 || !roost_hooks.rider_wheel)
        return;
    roost_emit_wheel(roost_hooks.rider_wheel(rider, 0), valid, n, kPi / 8);
    roost_emit_wheel(roost_hooks.rider_wheel(rider, 1), valid, n, 2 * kPi);
}
