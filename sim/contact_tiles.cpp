// Ground tiles under a contact: which tile, its friction and rolling resistance.
#include "sim/contacts.h"
#include "terrain/terrain.h"

// Finds the ground tile under a point and reads a tile's friction and rolling resistance from its
// curves. A tile spans two grid spacings each way, so with spacing 1, x = 5 falls in column 2.
// Both curve readers need ascending keys, at most eight, ended early by a zero key, and hold the
// end values outside the keyed range.
int contact_tile_index(const TerrainField *t, float x, float z)
{
    int leaves = 1 << t->depth;
    float top = (float)(leaves - 1);
    float fx = x * 0.5f / t->spacing, fz = z * 0.5f / t->spacing;
    // NaN-safe: a NaN goes to 0.
    fx = fx > 0 ? (fx < top ? fx : top) : 0;
    fz = fz > 0 ? (fz < top ? fz : top) : 0;
    return (int)fz * leaves + (int)fx;
}

float contact_tile_friction(const TileCurves *curves, int tile, float v)
{
    const float *f = curves->friction[tile & 255];
    const float *key = curves->friction_key[tile & 255];
    float v2 = v * v;
    int i = 0;
    // The negated test lets a NaN speed run past the keys to the last value.
    while (i < 8 && key[i] != 0 && !(v2 < key[i] * key[i]))
        i++;
    if (i == 0)
        return f[0];
    if (i == 8 || key[i] == 0)
        return f[i - 1];
    float lo = key[i - 1] * key[i - 1], hi = key[i] * key[i];
    // With keys 2 and 4, speed 3 gives (9 - 4) / (16 - 4) = 0.42, not 0.5.
    float u = (v2 - lo) / (hi - lo);
    u = u > 0 ? (u < 1 ? u : 1) : 0;
    return f[i - 1] + u * (f[i] - f[i - 1]);
}

void contact_tile_roll_resist(const TileCurves *curves, int tile, float w, float out[2])
{
    const float(*r)[2] = curves->roll_resist[tile & 255];
    const float *key = curves->roll_resist_key[tile & 255];
    int i = 0;
    while (i < 8 && key[i] != 0 && !(w < key[i]))
        i++;
    if (i == 0 || i == 8 || key[i] == 0) {
        int e = i == 0 ? 0 : i - 1;
        out[0] = r[e][0];
        out[1] = r[e][1];
        return;
    }
    float u = (w - key[i - 1]) / (key[i] - key[i - 1]);
    u = u > 0 ? (u < 1 ? u : 1) : 0;
    out[0] = r[i - 1][0] + u * (r[i][0] - r[i - 1][0]);
    out[1] = r[i - 1][1] + u * (r[i][1] - r[i - 1][1]);
}
