// Surface painting: a disc of tiles of one ground kind, and the neighbours'
// shared corners turned into that kind through the transition tiles.
//
// Corner bits of a tile (x right, z down on the editor's screen): 8 at (-x, -z),
// 4 at (+x, -z), 2 at (-x, +z), 1 at (+x, +z). A set bit has kind b of the
// tile's transition code, a clear one kind a.
#include "editor/editor.h"

#include <cmath>
#include <random>

#include "terrain/terrain.h"

namespace {

const int corner_bits[4] = {8, 4, 2, 1};

// The seed is fixed, so the same strokes pick the same tile variants in each run.
std::mt19937 tile_rng(20070101u);

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

int floor_int(float v)
{
    // The negated test also catches NaN; with the upper limit it keeps the cast to int in range,
    // as an out-of-range cast is undefined.
    if (!(v > -1.0e9f))
        return -1000000000;
    return v > 1.0e9f ? 1000000000 : (int)std::floor(v);
}
int ceil_int(float v)
{
    if (!(v > -1.0e9f))
        return -1000000000;
    return v > 1.0e9f ? 1000000000 : (int)std::ceil(v);
}

} // namespace

// mask holds the neighbour's own corners that touch the painted tile: the one at dx 1 touches with
// its left side, bits 8 and 2, hence 10.
const EdTileNeighbour ed_tile_neighbours[8] = {
    {-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5}, {1, 0, 10}, {-1, 1, 4}, {0, 1, 12}, {1, 1, 8},
};

void ed_tile_corners(int code, int out[4])
{
    // Code 0x010206 has a = 1, b = 2 and bits 4 and 2 set, which gives the corners 1, 2, 2, 1.
    int a = (code >> 16) & 255, b = (code >> 8) & 255;
    for (int k = 0; k < 4; k++)
        out[k] = (code & corner_bits[k]) ? b : a;
}

void ed_tile_set_corner(TerrainField *t, int tx, int tz, int kind, int mask)
{
    ed_tile_match(t, tx, tz, kind, mask, 1, 1);
}

// Looks for a tile with the current corners, the masked ones replaced by kind. The lowest index
// that fits wins; when none fits, the map stays as it is.
void ed_tile_match(TerrainField *t, int tx, int tz, int kind, int mask, int keep_matching, int obey_lock)
{
    int tiles = 1 << t->depth;
    // Off the map the nearest edge tile is read, but the write below tests the unclamped tx and
    // tz, so a neighbour outside the map changes nothing.
    int cx = clampi(tx, 0, tiles - 1), cz = clampi(tz, 0, tiles - 1);
    int current = t->tilemap[(size_t)cz * tiles + cx];
    if (current >= t->tile_count || current >= TERRAIN_MAX_TILES)
        return;
    int have[4];
    ed_tile_corners(t->tile_transition[current], have);
    bool already = true;
    int want[4];
    for (int k = 0; k < 4; k++) {
        bool masked = (mask & corner_bits[k]) != 0;
        if (masked && have[k] != kind)
            already = false;
        want[k] = masked ? kind : have[k];
    }
    // Without this return a fitting tile would be swapped for the lowest-numbered one with equal
    // corners, losing a randomly chosen variant.
    if (already && keep_matching)
        return;
    int count = t->tile_count < TERRAIN_MAX_TILES ? t->tile_count : TERRAIN_MAX_TILES;
    for (int n = 0; n < count; n++) {
        int c[4];
        ed_tile_corners(t->tile_transition[n], c);
        if (c[0] == want[0] && c[1] == want[1] && c[2] == want[2] && c[3] == want[3]) {
            if (tx >= 0 && tx < tiles && tz >= 0 && tz < tiles && !(obey_lock && t->locked)) {
                t->modified = 1;
                t->tilemap[(size_t)tz * tiles + tx] = (uint8_t)n;
            }
            return;
        }
    }
}

void ed_tile_dab(void)
{
    TerrainField *t = ed.track;
    if (!t || !t->tilemap)
        return;
    float wx, wz;
    ed_cursor_world(&wx, &wz);
    const float R = (float)ed_radius.value * ed_feet_per_pixel();
    const float sp = t->spacing;
    const int last = t->side - 2;
    int x0 = clampi(floor_int((wx - R) / sp), 0, last), x1 = clampi(ceil_int((wx + R) / sp), 0, last);
    int z0 = clampi(floor_int((wz - R) / sp), 0, last), z1 = clampi(ceil_int((wz + R) / sp), 0, last);
    terrain_reshade_rect(t, x0, z0, x1, z1);

    float tv = std::trunc((float)ed_tile.value);
    int k = !(tv >= 0.0f) ? 0 : tv > 255.0f ? 255 : (int)tv;
    int count = t->tile_count < TERRAIN_MAX_TILES ? t->tile_count : TERRAIN_MAX_TILES;
    if (k >= count)
        return;
    int candidates[TERRAIN_MAX_TILES];
    int ncand = 0;
    for (int n = 0; n < count; n++)
        if (t->tile_transition[n] == t->tile_transition[k])
            candidates[ncand++] = n;
    const int tiles = 1 << t->depth;
    // A tile spans two grid steps, so its centre is an odd grid point: tile 2 is tested at i = 5,
    // and 5 / 2 leads back to 2.
    for (int j = z0 | 1; j < z1; j += 2) {
        for (int i = x0 | 1; i < x1; i += 2) {
            if (!(std::hypot((float)i * sp - wx, (float)j * sp - wz) <= R))
                continue;
            int tx = i / 2, tz = j / 2;
            int tile = ncand > 1 ? candidates[tile_rng() % (unsigned)ncand] : k;
            if (!t->locked && tx >= 0 && tx < tiles && tz >= 0 && tz < tiles) {
                t->modified = 1;
                t->tilemap[(size_t)tz * tiles + tx] = (uint8_t)tile;
            }
            // The tile number k doubles as the corner kind here.
            for (const EdTileNeighbour &n : ed_tile_neighbours)
                ed_tile_set_corner(t, tx + n.dx, tz + n.dz, k, n.mask);
        }
    }
}
