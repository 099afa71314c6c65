// The one terrain record, its settings and hooks, reset, creation and freeing.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/mem.h"
#include "terrain/decal_index.h"
#include "terrain/terrain.h"
#include "terrain/terrain_lod.h"
#include "terrain/terrain_textures.h"

// Holds the single static terrain record and manages its life: emptying, sizing and allocating the
// buffers from the depth, and releasing them. Creation empties the record first and freeing
// empties it last, so a released record holds no stale pointers. Emptying frees nothing, so a
// record that owns buffers must go through terrain_free before it is created or loaded again. The
// hooks table supplies the mesh and decal steps from the start, while its OpenGL entries begin as
// NULL.
static TerrainField terrain_record;
TerrainField *terrain = &terrain_record;

float ground_lod_tolerance = 0.125f / 50;
int ground_texture_size = 128;

// The level-of-detail pass and the decal index need no window, so loading always
// runs them.
TerrainHooks terrain_hooks = {terrain_compute_lod, NULL, NULL, NULL, NULL, decal_index_add};

// Sums 1 + 4 + 16 + ... + 4^depth, the nodes of a full quadtree. Depth 6 gives (16384 - 1) / 3 =
// 5461.
int terrain_node_count(int depth)
{
    return (int)(((1LL << (2 * (depth + 1))) - 1) / 3);
}

// Rounds up so that a partly covered span still gets a texture: depth 6 has 128 cells and gives (2
// + 6) / 7 = 1, depth 9 has 1024 and gives (16 + 6) / 7 = 3.
int terrain_lowdetail_count(int depth)
{
    return (((1 << (depth + 1)) / 64) + 6) / 7;
}

// Leaves the geometry, height range, curves and tile count as they were; terrain_create or the
// loaders set them anew.
void terrain_reset(TerrainField *t)
{
    t->heights = NULL;
    t->lod_value = NULL;
    t->lod_work = NULL;
    t->lowdetail_textures = NULL;
    t->shading = NULL;
    t->shadows = NULL;
    t->tilemap = NULL;
    t->split_bits = NULL;
    t->lowdetail_dirty = NULL;
    t->level6_dirty = NULL;
    memset(&t->decals, 0, sizeof t->decals);
    memset(t->decal_buckets, 0, sizeof t->decal_buckets);
    memset(t->decal_merge, 0, sizeof t->decal_merge);
    memset(t->window_textures, 0, sizeof t->window_textures);
    t->level6_textures = NULL;
    memset(t->window_valid, 0, sizeof t->window_valid);
    memset(t->window_stale, 0, sizeof t->window_stale);
    memset(t->tile_textures, 0, sizeof t->tile_textures);
    memset(t->tile_pixels, 0, sizeof t->tile_pixels);
    memset(t->tile_width, 0, sizeof t->tile_width);
    memset(t->tile_height, 0, sizeof t->tile_height);
    // This lies far outside the cell indices of even the largest field, whose side is 8193
    // vertices.
    t->camera_cell_x = -1000000;
    t->camera_cell_z = -1000000;
    t->frame_count = 0;
    t->modified = 0;
    t->locked = 0;
    t->render_method = 0;
    t->framebuffer = 0;
    t->ground_tex_size = 128;
    t->lowdetail_count = 0;
    t->lowdetail_cursor = 0;
}

int terrain_create(TerrainField *t, int depth, float spacing)
{
    terrain_reset(t);
    // Refusing comes after the reset, so a failed call leaves the buffer pointers NULL. The
    // negated comparison catches a NaN spacing as well.
    if (depth < TERRAIN_MIN_DEPTH || depth > TERRAIN_MAX_DEPTH || !(spacing > 0) || !std::isfinite(spacing))
        return 0;
    t->depth = depth;
    // One more vertex than cells per side: depth 6 has 128 cells and 129 vertices.
    t->side = (1 << (depth + 1)) + 1;
    t->spacing = spacing;
    // A leaf of the tile map covers 2 x 2 cells, so a side has 2^depth leaves.
    t->leaf_size = 2 * spacing;
    t->extent = spacing * (float)(1 << (depth + 1));
    t->lod_tolerance = ground_lod_tolerance;
    t->edit_count = 1;
    // The range starts flat at zero; a caller with real heights sets it afterwards.
    t->min_height = t->max_height = 0;
    t->lod_pass_edit = 0;
    t->lod_level = depth;
    t->lod_budget = t->lod_col = t->lod_row = t->lod_half = t->lod_line = 0;
    t->lod_max_dev = 0;
    size_t verts = (size_t)t->side * (size_t)t->side;
    size_t nodes = (size_t)terrain_node_count(depth);
    size_t leaves = (size_t)1 << (2 * depth);
    t->heights = (float *)mem_alloc(verts * sizeof(float));
    for (size_t v = 0; v < verts; v++)
        t->heights[v] = 0;
    t->lod_value = (float *)mem_alloc(nodes * sizeof(float));
    t->lod_work = (float *)mem_alloc(nodes * sizeof(float));
    memset(t->lod_value, 0, nodes * sizeof(float));
    memset(t->lod_work, 0, nodes * sizeof(float));
    // Bit arrays round up to whole bytes: 5461 nodes take 683.
    t->split_bits = (uint8_t *)mem_alloc((nodes + 7) / 8);
    memset(t->split_bits, 0, (nodes + 7) / 8);
    t->shading = (uint8_t *)mem_alloc(verts * 3);
    memset(t->shading, 128, verts * 3);
    t->shadows = (uint8_t *)mem_alloc(verts);
    memset(t->shadows, 0, verts);
    t->tilemap = (uint8_t *)mem_alloc(leaves);
    memset(t->tilemap, 0, leaves);
    t->lowdetail_count = terrain_lowdetail_count(depth);
    size_t ld = (size_t)t->lowdetail_count * (size_t)t->lowdetail_count;
    t->lowdetail_dirty = (uint8_t *)mem_alloc((ld + 7) / 8);
    memset(t->lowdetail_dirty, 0, (ld + 7) / 8);
    // One texture at depth 6, and four times as many for each further level; the minimum depth
    // keeps this shift from going negative.
    size_t l6 = (size_t)1 << (2 * (depth - 6));
    t->level6_dirty = (uint8_t *)mem_alloc((l6 + 7) / 8);
    memset(t->level6_dirty, 0, (l6 + 7) / 8);
    return 1;
}

// Also works on a partly loaded record, since absent buffers are NULL. Textures are deleted before
// the arrays that hold their names, and the final reset makes a second call harmless.
void terrain_free(TerrainField *t)
{
    TerrainHooks *hk = &terrain_hooks;
    if (t->framebuffer && hk->delete_framebuffer)
        hk->delete_framebuffer(t->framebuffer);
    // The buckets and merge lists are set up together with the decal list, so its items pointer
    // stands for all of them.
    if (t->decals.items) {
        free(t->decals.items);
        for (GrowArray &m : t->decal_merge)
            free(m.items);
        for (auto &row : t->decal_buckets)
            for (GrowArray &b : row)
                free(b.items);
    }
    {
        for (auto &level : t->window_textures)
            for (int tex : level)
                if (tex)
                    terrain_texture_delete(tex);
        if (t->level6_textures && t->depth >= TERRAIN_MIN_DEPTH) {
            int n = 1 << (2 * (t->depth - 6));
            for (int k = 0; k < n; k++)
                if (t->level6_textures[k])
                    terrain_texture_delete(t->level6_textures[k]);
        }
        if (t->lowdetail_textures) {
            // Uses lowdetail_count, which the reset at the end sets to zero.
            int n = t->lowdetail_count * t->lowdetail_count;
            for (int k = 0; k < n; k++)
                if (t->lowdetail_textures[k])
                    terrain_texture_delete(t->lowdetail_textures[k]);
        }
    }
    free(t->level6_textures);
    free(t->lowdetail_textures);
    free(t->shadows);
    free(t->lowdetail_dirty);
    free(t->level6_dirty);
    free(t->tilemap);
    free(t->shading);
    free(t->heights);
    free(t->split_bits);
    free(t->lod_value);
    free(t->lod_work);
    terrain_reset(t);
}
