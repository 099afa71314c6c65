// The level-of-detail terrain mesh: per-node error values (a resumable, budgeted
// pass), the per-frame choice of split nodes for the camera, the triangle fans of
// the chosen mesh emitted into a TerrainMesh, and the OpenGL drawing of it.
#pragma once
#include <cstdint>
#include <vector>

#include "assets/model.h"  // no_vertex_arrays
#include "terrain/terrain.h"

// Smallest tolerance the error values are computed with: a tolerance of 0 (or a
// negative or NaN one) would make every value NaN or infinite.
#define TERRAIN_LOD_MIN_TOLERANCE 1e-6f

// Index of node (x, z) of depth d: (4^d - 1) / 3 + (z << d) + x.
inline int terrain_node_index(int d, int x, int z)
{
    return (int)(((1LL << (2 * d)) - 1) / 3) + (z << d) + x;
}

inline int terrain_split_get(const TerrainField *t, int index)
{
    return (t->split_bits[index >> 3] >> (index & 7)) & 1;
}

// 1 when the values belong to the current edit count or the pass finished, 0 when
// it paused for lack of budget (the next call resumes where it stopped). Installed
// as terrain_hooks.compute_lod.
int terrain_compute_lod(TerrainField *t, int budget);
// Once per frame: the pass with a budget of 1000.
void terrain_refresh_step(TerrainField *t);
// The whole pass at once; every texture window is placed again.
void terrain_refresh_full(TerrainField *t);

// Window origin of texture level L (0..5) on one axis for a camera cell.
int terrain_window_origin(const TerrainField *t, int level, int camera_cell);

// Sets camera_cell_x/z and view_octant from camera and view_dir, then rebuilds
// split_bits: the forced splits and the distance splits.
void terrain_choose_splits(TerrainField *t);
void terrain_select_splits(TerrainField *t, int d, int x, int z);

// One emitted fan: the centre vertex, then count - 1 perimeter vertices, starting
// at first in the vertex arrays, drawn with texture (0 = none) of level.
struct TerrainFan {
    int first, count;
    int texture, level;
};

// The mesh of one frame: vertex arrays (position xyz, texture coordinates uv and the
// vertex's grid indices ij) and the fans over them. Reused from frame to frame.
struct TerrainMesh {
    std::vector<float> xyz;
    std::vector<float> uv;
    std::vector<int> ij;
    std::vector<TerrainFan> fans;
};

// Walks the split nodes from the root with view culling, emitting the fans in
// drawing order (children near to far as the camera sees them) into mesh (which is
// cleared first); stat_polygons counts perimeter vertices.
void terrain_emit_mesh(TerrainField *t, TerrainMesh *mesh);
void terrain_draw_node(TerrainField *t, int d, int x, int z, TerrainMesh *mesh);

// Perimeter vertices of a fan of node (x, z, depth d) from direction start, count
// directions; an edge midpoint is kept only when the node across that edge is split
// or outside the field. Writes grid indices (i, j) and returns how many.
int terrain_fan_points(const TerrainField *t, int d, int x, int z, int start, int count, int out[][2]);

// Texture level for a node (max(n - d, ground_texture_skip), then coarser levels
// until one whose window holds the node and is valid; 6 is the static grid) and the
// texture to bind for it.
int terrain_node_texture_level(const TerrainField *t, int d, int x, int z);
int terrain_node_texture(const TerrainField *t, int d, int x, int z, int level);

// Debugging check: logs "Found a crack!\n" once when a drawn unsplit node has a
// split node two depths finer beside it. Returns the number of such places.
int terrain_find_crack(const TerrainField *t);

// Drawing (OpenGL, current modelview): chooses the splits, emits the mesh and
// submits it through vertex arrays, or immediate mode with no_vertex_arrays.
void terrain_draw(TerrainField *t);
void terrain_fan_immediate(const TerrainMesh *mesh, const TerrainFan *fan);
void terrain_fan_arrays(const TerrainMesh *mesh, const TerrainFan *fan);
void terrain_bind_ground_texture(int texture, int level);

// Mip levels the ground textures drop (set from the options); the first level a
// node tries.
extern int ground_texture_skip;
