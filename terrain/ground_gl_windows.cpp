// The ground texture windows: moving them with the camera by reusing texture
// objects, and the per-frame budget of compositions (every dirty level-6 texture,
// then at most one window slot: the first invalid one, else the oldest stale one).
#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "platform/kobl_log.h"
#include "terrain/ground_gl.h"
#include "terrain/terrain_lod.h"

// Keeps a 4 x 4 window of composed ground textures around the camera at each of six levels, beside
// the level-6 textures that cover the whole field. groundtex_update takes the old window origins,
// refreshes dirty level-6 textures, stores the new camera cell, shifts the windows and then
// composes at most one slot. groundtex_mark_cells supplies the work by setting level-6 dirty bits
// and stamping window slots with a frame number. A slot's texture, valid flag and stale stamp must
// move together.
int ati_x1270_workaround = -1;
// Level-6 textures and window slots are both composed through this pointer, so replacing it
// redirects both. The area is given in leaves.
void (*groundtex_compose)(TerrainField *t, int texture, int x0, int z0, int k) = groundtex_render_area;

namespace {

const int FAR_ORIGIN = -1000000;

int mod4(int v) { return ((v % 4) + 4) % 4; }

int cell_of(float c, float spacing)
{
    // Floor, not a plain cast, so that -0.5 falls in cell -1 and not in cell 0.
    double v = std::floor((double)c / spacing);
    // The negated test also catches NaN. The value returned is below -999999, so the next
    // groundtex_update treats the old position as unknown.
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return (int)v;
}

void decide_workaround(void)
{
    if (ati_x1270_workaround >= 0)
        return;
    const char *r = (const char *)glGetString(GL_RENDERER);
    ati_x1270_workaround = r && std::strstr(r, "ATI Radeon X1270") ? 1 : 0;
    if (ati_x1270_workaround)
        kobl_log("Working around ATI Radeon X1270 bug\n");
}

void compose_slot(TerrainField *t, int level, int slot, int ox, int oz)
{
    // Slots run row by row. Slot 6 is column 2, row 1; at level 3 with ox 5 its area starts at
    // leaf (5 + 2) << 3 = 56 and is 8 leaves wide.
    int c = slot & 3, r = slot >> 2;
    groundtex_compose(t, t->window_textures[level][slot], (ox + c) << level, (oz + r) << level, 1 << level);
}

// Moves one level's window from old origin to new origin.
void shift_window(TerrainField *t, int level, int dx, int dz)
{
    if (dx == 0 && dz == 0)
        return;
    // The slots are permuted, so the old values must be copied first. With dx 1, column 0 takes
    // over old column 1 and stays valid, while column 3 receives the texture of old column 0,
    // which left the window, and becomes invalid.
    int tex[16], valid[16], stale[16];
    std::memcpy(tex, t->window_textures[level], sizeof tex);
    std::memcpy(valid, t->window_valid[level], sizeof valid);
    std::memcpy(stale, t->window_stale[level], sizeof stale);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            int s = r * 4 + c;
            t->window_textures[level][s] = tex[mod4(r + dz) * 4 + mod4(c + dx)];
            int oc = c + dx, orow = r + dz;
            bool inside = dx > -4 && dx < 4 && dz > -4 && dz < 4 && oc >= 0 && oc < 4 && orow >= 0 && orow < 4;
            t->window_valid[level][s] = inside ? valid[orow * 4 + oc] : 0;
            t->window_stale[level][s] = inside ? stale[orow * 4 + oc] : 0;
        }
}

}  // namespace

void groundtex_update(TerrainField *t)
{
    if (!t || !t->tilemap || t->depth < TERRAIN_MIN_DEPTH)
        return;
    decide_workaround();
    const int n = t->depth;
    int old_x[6], old_z[6];
    for (int level = 0; level < 6; level++) {
        // The old origins must be worked out before the camera cell is overwritten below. An
        // unknown position gives an origin so distant that the shift invalidates the windows.
        bool far = t->camera_cell_x < -999999;
        old_x[level] = far ? FAR_ORIGIN : terrain_window_origin(t, level, t->camera_cell_x);
        old_z[level] = far ? FAR_ORIGIN : terrain_window_origin(t, level, t->camera_cell_z);
    }

    if (t->level6_textures && t->level6_dirty) {
        int per = 1 << (n - 6);
        for (int k = 0; k < per * per; k++)
            if (t->level6_dirty[k >> 3] & (1 << (k & 7))) {
                groundtex_compose(t, t->level6_textures[k], 64 * (k % per), 64 * (k / per), 64);
                t->level6_dirty[k >> 3] &= (uint8_t)~(1 << (k & 7));
            }
    }

    t->stat_composited = 0;
    t->camera_cell_x = cell_of(t->camera[0], t->spacing);
    t->camera_cell_z = cell_of(t->camera[2], t->spacing);

    int ox[6], oz[6];
    for (int level = 5; level >= 0; level--) {
        ox[level] = terrain_window_origin(t, level, t->camera_cell_x);
        oz[level] = terrain_window_origin(t, level, t->camera_cell_z);
        // Differences beyond the window only need "all invalid"; keep them small.
        long long dx = (long long)ox[level] - old_x[level], dz = (long long)oz[level] - old_z[level];
        // A move of 4 already leaves no overlap, and since mod4(c + 4) is c, the textures just
        // keep their slots.
        if (dx > 4 || dx < -4)
            dx = dx > 0 ? 4 : -4;
        if (dz > 4 || dz < -4)
            dz = dz > 0 ? 4 : -4;
        shift_window(t, level, (int)dx, (int)dz);
    }

    int skip = ground_texture_skip < 0 ? 0 : ground_texture_skip;
    if (skip > 5)
        return;
    // Coarse levels go first, so a newly exposed area gets its wide textures before the fine ones.
    // Stale slots wait until no slot is invalid.
    for (int level = 5; level >= skip; level--)
        for (int s = 0; s < 16; s++)
            if (!t->window_valid[level][s]) {
                t->window_valid[level][s] = 1;
                t->window_stale[level][s] = 0;
                compose_slot(t, level, s, ox[level], oz[level]);
                return;
            }
    int best_level = -1, best_slot = -1, best = 0;
    for (int level = skip; level <= 5; level++)
        for (int s = 0; s < 16; s++) {
            int st = t->window_stale[level][s];
            // The stamp is the frame of the first change, so the smallest is the oldest: 95 is
            // served before 120. On a tie the finer level wins, being visited first.
            if (st != 0 && (best_level < 0 || st < best)) {
                best = st;
                best_level = level;
                best_slot = s;
            }
        }
    if (best_level < 0)
        return;
    t->window_stale[best_level][best_slot] = 0;
    compose_slot(t, best_level, best_slot, ox[best_level], oz[best_level]);
}

void groundtex_mark_cells(TerrainField *t, int i0, int j0, int i1, int j1)
{
    const int n = t->depth;
    if (t->level6_dirty && n >= 6) {
        int per = 1 << (n - 6);
        auto cl = [per](int v) { return v < 0 ? 0 : v > per - 1 ? per - 1 : v; };
        // A level-6 texture spans 64 leaves, which is 128 vertices, hence the shift by 7. Vertices
        // 448 to 896 give textures 3 to 7, cut to 3 when per is 4.
        int tx0 = cl(i0 >> 7), tx1 = cl(i1 >> 7), tz0 = cl(j0 >> 7), tz1 = cl(j1 >> 7);
        for (int tz = tz0; tz <= tz1; tz++)
            for (int tx = tx0; tx <= tx1; tx++) {
                int bit = tz * per + tx;
                t->level6_dirty[bit >> 3] |= (uint8_t)(1 << (bit & 7));
            }
    }
    for (int level = ground_texture_skip < 0 ? 0 : ground_texture_skip; level <= 5; level++) {
        int ox = terrain_window_origin(t, level, t->camera_cell_x);
        int oz = terrain_window_origin(t, level, t->camera_cell_z);
        for (int r = 0; r < 4; r++) {
            // There are two vertices per leaf, hence level + 1. Areas that only touch at an edge
            // count as overlapping, because both use the vertices there.
            int zlo = (oz + r) << (level + 1), zhi = (oz + r + 1) << (level + 1);
            if (zhi < j0 || zlo > j1)
                continue;
            for (int c = 0; c < 4; c++) {
                int xlo = (ox + c) << (level + 1), xhi = (ox + c + 1) << (level + 1);
                if (xhi < i0 || xlo > i1)
                    continue;
                int &stale = t->window_stale[level][c + 4 * r];
                // An earlier stamp is kept, so repeated changes do not push the slot back in the
                // queue.
                if (stale == 0)
                    stale = t->frame_count;
            }
        }
    }
}
