// Choosing the split nodes for the camera and walking them into triangle fans,
// without OpenGL: the frame's mesh goes into a TerrainMesh that the drawing submits.
#include <cmath>
#include <cstring>

#include "platform/kobl_log.h"
#include "terrain/terrain_lod.h"

// Turns the camera position and the per-node values into one frame's triangle fans.
// terrain_choose_splits must run first: it stores the camera cell and fills split_bits, which
// terrain_emit_mesh reads while descending from the root. A set bit lets a node draw its own area,
// itself or through its children; a clear bit leaves that quarter to the parent's fan. The texture
// windows derive from the same camera cell, so splits and texture choice agree.
int ground_texture_skip = 1;

namespace {

// Fan directions around a centre in half-node steps; even ones are edge midpoints.
const int DIR[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
const int RING[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
// Children nearest to farthest by the camera's side of the centre, and the turn of
// the fan directions that goes with each order.
const int ORDER[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
// Added to a fan's start direction modulo 8. With the camera at larger x and smaller z the turn is
// 6, so a fan of 7 directions from 2 starts at 0 instead and leaves out direction 7, the corner of
// the nearest child.
const int ROTATE[4] = {0, 6, 2, 4};
// (start, count) of the one fan for the masks drawn with one fan.
const int MASK_FAN[16][2] = {{1, 9}, {2, 7}, {0, 0}, {2, 5}, {0, 0}, {4, 5}, {0, 0}, {4, 3},
                             {6, 7}, {0, 0}, {0, 5}, {2, 3}, {6, 5}, {6, 3}, {0, 3}, {0, 0}};

inline void split_set(TerrainField *t, int index)
{
    t->split_bits[index >> 3] |= (uint8_t)(1u << (index & 7));
}

// A split neighbour or none at all: the node across keeps the midpoint.
int is_split_or_outside(const TerrainField *t, int d, int x, int z)
{
    int count = 1 << d;
    if (x < 0 || z < 0 || x >= count || z >= count)
        return 1;
    return terrain_split_get(t, terrain_node_index(d, x, z));
}

// Rounds down, so -0.5 with spacing 1 gives cell -1, not 0. The limits keep the conversion to int
// defined, and the negated test also sends a NaN to the lower one.
int camera_cell(float coord, float spacing)
{
    float c = std::floor(coord / spacing);
    const float lim = 67108864.0f;
    if (!(c > -lim))
        return -(int)lim;
    if (c > lim)
        return (int)lim;
    return (int)c;
}

void emit_fan(TerrainField *t, TerrainMesh *mesh, int d, int x, int z, int start, int count, int level, int texture)
{
    int pts[10][2];
    int s = 1 << (t->depth - d);
    int ci = (2 * x + 1) * s, cj = (2 * z + 1) * s;
    pts[0][0] = ci;
    pts[0][1] = cj;
    int np = terrain_fan_points(t, d, x, z, start, count, pts + 1);
    int tex_cells = 1 << (level + 1);
    // The tile is found from the centre, which lies strictly inside the node; a vertex on the far
    // edge would round into the next tile. At level 1 a tile has 4 cells: centre 5 gives i0 = 4,
    // and vertices 4 to 6 get u from 0 to 0.5.
    int i0 = ci & ~(tex_cells - 1), j0 = cj & ~(tex_cells - 1);
    float inv = 1.0f / (float)tex_cells;
    TerrainFan fan{(int)(mesh->ij.size() / 2), np + 1, texture, level};
    for (int k = 0; k <= np; k++) {
        int i = pts[k][0], j = pts[k][1];
        mesh->xyz.push_back((float)i * t->spacing);
        mesh->xyz.push_back(t->heights[j * t->side + i]);
        mesh->xyz.push_back((float)j * t->spacing);
        mesh->uv.push_back((float)(i - i0) * inv);
        mesh->uv.push_back((float)(j - j0) * inv);
        mesh->ij.push_back(i);
        mesh->ij.push_back(j);
    }
    mesh->fans.push_back(fan);
    t->stat_polygons += np;
}

}  // namespace

// A window is 4 tiles wide, each 2^(level + 1) cells, placed so the camera is near its middle. At
// level 0, cell 10 gives (9 >> 1) - 1 = 3, so tiles 3 to 6 cover cells 6 to 13.
int terrain_window_origin(const TerrainField *t, int level, int camera_cell)
{
    int o = ((camera_cell - (1 << level)) >> (level + 1)) - 1;
    int hi = (1 << (t->depth - level)) - 4;
    // The upper clamp comes first: with fewer than 4 tiles on a side hi is negative, and the
    // second clamp must bring the origin back to 0.
    if (o > hi)
        o = hi;
    if (o < 0)
        o = 0;
    return o;
}

void terrain_select_splits(TerrainField *t, int d, int x, int z)
{
    float half = (float)(1 << (t->depth - d)) * t->spacing;
    float dx = (float)(2 * x + 1) * half - t->camera[0];
    float dz = (float)(2 * z + 1) * half - t->camera[2];
    int index = terrain_node_index(d, x, z);
    // The values are squared distances, so no root is needed: 400 splits the node while the camera
    // is less than 20 away horizontally. A failing node ends the descent, which relies on a
    // parent's value being no smaller than its children's.
    if (!(t->lod_value[index] > dx * dx + dz * dz))
        return;
    split_set(t, index);
    if (d == t->depth)
        return;
    for (int k = 0; k < 4; k++)
        terrain_select_splits(t, d + 1, 2 * x + (k & 1), 2 * z + (k >> 1));
}

void terrain_choose_splits(TerrainField *t)
{
    if (!t->split_bits || !t->lod_value)
        return;
    int n = t->depth;
    t->camera_cell_x = camera_cell(t->camera[0], t->spacing);
    t->camera_cell_z = camera_cell(t->camera[2], t->spacing);
    t->stat_polygons = 0;
    t->view_octant = (t->view_dir[0] >= 0) | (t->view_dir[1] >= 0) << 1 | (t->view_dir[2] >= 0) << 2;
    int nodes = terrain_node_count(n);
    memset(t->split_bits, 0, (size_t)(nodes + 7) / 8);
    // Sets every node above depth n - 5. Nodes above depth n - 6 therefore have four split
    // children and emit no fan, so the largest fan spans 128 cells, exactly one level 6 tile.
    int forced = terrain_node_index(n - 5, 0, 0);
    for (int k = 0; k < forced; k++)
        split_set(t, k);
    // Texture windows: a ring of split coarser nodes around each finer window keeps
    // the window edges off the inside of a drawn fan.
    int prev_lo[2] = {0, 0}, prev_end[2] = {0, 0};
    for (int d = n; d >= 1; d--) {
        int level = n - d, count = 1 << d;
        int lo[2], hi[2];
        int cells[2] = {t->camera_cell_x, t->camera_cell_z};
        for (int a = 0; a < 2; a++) {
            int o = terrain_window_origin(t, level, cells[a]);
            lo[a] = o;
            hi[a] = o + 3;
            if (d < n) {
                // The previous pass was one depth finer, so its node numbers run twice as high;
                // equality means the two edges coincide and this range grows by one node. With
                // both at 0, lo becomes -1 and is clipped to 0 below, after prev_lo has kept the
                // unclipped value.
                if (2 * o == prev_lo[a])
                    lo[a]--;
                if (2 * (o + 4) == prev_end[a])
                    hi[a]++;
            }
            prev_lo[a] = lo[a];
            prev_end[a] = hi[a] + 1;
            if (lo[a] < 0)
                lo[a] = 0;
            if (hi[a] > count - 1)
                hi[a] = count - 1;
        }
        for (int z = lo[1]; z <= hi[1]; z++)
            for (int x = lo[0]; x <= hi[0]; x++)
                split_set(t, terrain_node_index(d, x, z));
    }
    terrain_select_splits(t, 0, 0, 0);
}

int terrain_fan_points(const TerrainField *t, int d, int x, int z, int start, int count, int out[][2])
{
    int s = 1 << (t->depth - d);
    int ci = (2 * x + 1) * s, cj = (2 * z + 1) * s;
    int np = 0;
    for (int k = 0; k < count; k++) {
        int dir = (start + k) & 7;
        int dx = DIR[dir][0], dz = DIR[dir][1];
        // Corners always stay. A midpoint beside an unsplit neighbour is dropped because the
        // coarser fan across has a straight edge there, and an extra vertex would open a gap.
        if ((dir & 1) == 0 && !is_split_or_outside(t, d, x + dx, z + dz))
            continue;
        out[np][0] = ci + dx * s;
        out[np][1] = cj + dz * s;
        np++;
    }
    return np;
}

int terrain_node_texture_level(const TerrainField *t, int d, int x, int z)
{
    int n = t->depth;
    int lx = x << (n - d), lz = z << (n - d);
    // Level n - d has tiles the size of the node. Starting any finer would need several textures
    // for one fan.
    int level = n - d > ground_texture_skip ? n - d : ground_texture_skip;
    if (level < 0)
        level = 0;
    for (; level <= 5; level++) {
        int ox = terrain_window_origin(t, level, t->camera_cell_x);
        int oz = terrain_window_origin(t, level, t->camera_cell_z);
        int wx = (lx >> level) - ox, wz = (lz >> level) - oz;
        if (wx < 0 || wz < 0 || wx > 3 || wz > 3)
            continue;
        if (t->window_valid[level][wx + 4 * wz])
            return level;
    }
    return 6;
}

int terrain_node_texture(const TerrainField *t, int d, int x, int z, int level)
{
    int n = t->depth;
    int lx = x << (n - d), lz = z << (n - d);
    if (level <= 5) {
        int ox = terrain_window_origin(t, level, t->camera_cell_x);
        int oz = terrain_window_origin(t, level, t->camera_cell_z);
        return t->window_textures[level][(((lx >> level) - ox) & 3) + 4 * (((lz >> level) - oz) & 3)];
    }
    if (!t->level6_textures)
        return 0;
    // A level 6 tile spans 64 leaf nodes per side, so this grid is the quadtree at depth n - 6,
    // stored row by row.
    return t->level6_textures[(lz >> 6) * (1 << (n - 6)) + (lx >> 6)];
}

void terrain_draw_node(TerrainField *t, int d, int x, int z, TerrainMesh *mesh)
{
    int n = t->depth;
    int s = 1 << (n - d);
    // Cull by the box corner farthest along the view direction.
    const float *v = t->view_dir;
    float cx = (float)((v[0] >= 0 ? 2 * x + 2 : 2 * x) * s) * t->spacing;
    float cy = v[1] >= 0 ? t->max_height : t->min_height;
    float cz = (float)((v[2] >= 0 ? 2 * z + 2 : 2 * z) * s) * t->spacing;
    // If even this corner lies behind the plane through the camera, the whole box does, and the
    // subtree is skipped. The height bounds are those of the whole field, so they hold for every
    // node.
    if ((cx - t->camera[0]) * v[0] + (cy - t->camera[1]) * v[1] + (cz - t->camera[2]) * v[2] < 0)
        return;
    int level = terrain_node_texture_level(t, d, x, z);
    int texture = terrain_node_texture(t, d, x, z, level);
    int mask = 0, c = 0;
    int child[4][2];
    if (d < n) {
        int ci = (2 * x + 1) * s, cj = (2 * z + 1) * s;
        c = (ci <= t->camera_cell_x) | (cj <= t->camera_cell_z) << 1;
        for (int k = 0; k < 4; k++) {
            int ch = ORDER[c][k];
            child[k][0] = 2 * x + (ch & 1);
            child[k][1] = 2 * z + (ch >> 1);
            // Bit k stands for the k-th nearest child, not for child number k, so one set of fan
            // cases serves all four camera sides.
            if (terrain_split_get(t, terrain_node_index(d + 1, child[k][0], child[k][1])))
                mask |= 1 << k;
        }
    }
    if (mask == 0) {
        // Nine directions from a corner return to that corner and close the fan.
        emit_fan(t, mesh, d, x, z, 1, 9, level, texture);
        return;
    }
    int rho = ROTATE[c];
    auto fan = [&](int start, int count) { emit_fan(t, mesh, d, x, z, (start + rho) & 7, count, level, texture); };
    auto kid = [&](int bit) {
        if (mask & (1 << bit))
            terrain_draw_node(t, d + 1, child[bit][0], child[bit][1], mesh);
    };
    // Output runs from far to near. In these cases split children lie between parts of the node in
    // depth, so the remainder is cut into two fans; for mask 2 they cover directions 3 to 6 and 0
    // to 3, leaving out 7, the split child's corner. Mask 15 has no remainder.
    switch (mask) {
    case 15:
        kid(3), kid(2), kid(1), kid(0);
        return;
    case 2:
        fan(3, 4), kid(1), fan(0, 4);
        return;
    case 4:
        fan(4, 4), kid(2), fan(7, 4);
        return;
    case 6:
        fan(4, 3), kid(1), kid(2), fan(0, 3);
        return;
    case 9:
        kid(3), fan(6, 3), fan(2, 3), kid(0);
        return;
    default:
        break;
    }
    // The remaining masks need one fan. It follows the farther children when the farthest is
    // split, otherwise it precedes them; the nearest child comes last in both orders.
    if (mask & 8) {
        kid(3), kid(2), kid(1);
        fan(MASK_FAN[mask][0], MASK_FAN[mask][1]);
    } else {
        fan(MASK_FAN[mask][0], MASK_FAN[mask][1]);
        kid(2), kid(1);
    }
    kid(0);
}

void terrain_emit_mesh(TerrainField *t, TerrainMesh *mesh)
{
    mesh->xyz.clear();
    mesh->uv.clear();
    mesh->ij.clear();
    mesh->fans.clear();
    t->stat_polygons = 0;
    if (!t->heights || !t->split_bits)
        return;
    // The root is drawn without testing its own bit, so a visible field yields at least one fan.
    terrain_draw_node(t, 0, 0, 0, mesh);
}

namespace {

// Descends through split nodes only. Each unsplit child is drawn by its parent's fan, so its
// neighbours two depths below that parent are checked; a split one there would put vertices on an
// edge the fan leaves straight.
int crack_walk(const TerrainField *t, int d, int x, int z)
{
    int n = t->depth;
    if (d >= n)
        return 0;
    int found = 0;
    for (int k = 0; k < 4; k++) {
        int cx = 2 * x + (k & 1), cz = 2 * z + (k >> 1);
        if (terrain_split_get(t, terrain_node_index(d + 1, cx, cz))) {
            found += crack_walk(t, d + 1, cx, cz);
            continue;
        }
        if (d + 1 >= n)
            continue;
        int count = 1 << (d + 2);
        for (const int *o : RING) {
            int gx = 2 * cx + o[0], gz = 2 * cz + o[1];
            if (gx < 0 || gz < 0 || gx >= count || gz >= count)
                continue;
            // The finer node's parent must be split too, since a bit set below an unsplit parent
            // is not reached by the drawing walk.
            if (terrain_split_get(t, terrain_node_index(d + 2, gx, gz)) &&
                terrain_split_get(t, terrain_node_index(d + 1, gx >> 1, gz >> 1)))
                found++;
        }
    }
    return found;
}

}  // namespace

int terrain_find_crack(const TerrainField *t)
{
    if (!t->split_bits || !terrain_split_get(t, 0))
        return 0;
    int found = crack_walk(t, 0, 0, 0);
    if (found)
        kobl_log("Found a crack!\n");
    return found;
}
