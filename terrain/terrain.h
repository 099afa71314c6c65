// The terrain of the loaded track: height field, tile map and tile tables, shading
// and shadows, decals, the fields of the level-of-detail mesh and the ground
// textures; sampling, digging, loading, saving and freeing.
#pragma once
#include <cstdint>

#include "platform/kobl_util.h"

struct Stream;

enum {
    TERRAIN_MIN_DEPTH = 6,
    TERRAIN_MAX_DEPTH = 12,
    TERRAIN_MAX_TILES = 256,
    TERRAIN_SCRATCH_BYTES = 4194304,
    // Low-detail textures cover this many vertices of their own each.
    TERRAIN_LOWDETAIL_SPAN = 448,
};

struct Decal {
    uint8_t *pixels;    // RGBA mip chain from the image cache (method 1), else NULL
    int width, height;  // size of pixels
    int texture;        // GL texture from the texture cache (methods 2 and 3), else 0
    float x, z;         // centre in feet
    float angle;        // heading in radians
    float size;         // length in feet along (sin angle, cos angle)
    float aspect;       // width across the length = size * aspect
    float sin, cos;
    // The texture's data name as read, kept so a save never drops a decal whose
    // texture did not load.
    const char *name;
};

struct TileCurves {
    float friction[256][8];
    float friction_key[256][8];  // ascending contact speeds (ft/s); a key of 0 ends the table
    float roll_resist[256][8][2];
    float roll_resist_key[256][8];
};

// A dirt emitter of a tile.
struct RoostType {
    int kind;     // 0 none, 1 roost, 2 splash
    int texture;  // GL texture of the clod sprite
    float count;
    float dig;
    float slip_threshold;
    float slow_angle;
    float fast_angle;
    float slow_speed;
    float fast_speed;
    float size;
    float grow;
    float drag;
    float vscale;
    float randomize;
    uint8_t r, g, b, a;
    int8_t fade_r, fade_g, fade_b, fade_a;  // per simulation step
};

struct TerrainField {
    float *heights;            // side x side, row = z vertex index
    float *lod_value;          // one per quadtree node
    float *lod_work;
    int *lowdetail_textures;   // lowdetail_count^2 (methods 2 and 3)
    uint8_t *shading;          // RGB per vertex; 128 is full light
    uint8_t *shadows;          // per vertex: 0 lit .. 255 full shadow
    uint8_t *tilemap;          // 2^n x 2^n leaves, row = z leaf index
    uint8_t *split_bits;       // one bit per node
    uint8_t *lowdetail_dirty;  // one bit per low-detail texture
    uint8_t *level6_dirty;     // one bit per level-6 ground texture
    GrowArray decals;          // of Decal; items NULL when the track has no "decals"
    GrowArray decal_buckets[8][8];
    GrowArray decal_merge[2];
    int window_textures[6][16];
    int *level6_textures;      // (2^(n-6))^2
    int window_valid[6][16];
    int window_stale[6][16];
    int ground_tex_size;
    int render_method;         // 1 TexSubImage, 2 CopyTexSubImage, 3 framebuffer object
    unsigned framebuffer;
    float extent;
    float spacing;
    float leaf_size;
    float camera[3];
    float view_dir[3];
    float lod_tolerance;
    float max_height, min_height;
    TileCurves curves;
    RoostType roost[256][4];
    float lowdetail_inv_size;
    int depth;                 // n
    int side;                  // 2^(n+1) + 1
    int camera_cell_x, camera_cell_z;
    int tile_textures[256];
    uint8_t *tile_pixels[256];
    int tile_width[256], tile_height[256];
    int tile_transition[256];
    int tile_count;
    int stat_polygons, stat_composited;
    int view_octant;
    int lowdetail_count;
    int edit_count;
    float lod_max_dev;
    int lod_pass_edit, lod_budget, lod_level, lod_col, lod_row, lod_half, lod_line;
    uint8_t scratch[TERRAIN_SCRATCH_BYTES];
    int lowdetail_cursor;
    int frame_count;
    int modified;
    int locked;
};

// The one terrain, a static record.
extern TerrainField *terrain;

// Settings read at load (the main routine sets them from the options).
extern float ground_lod_tolerance;   // default 0.125 / 50
extern int ground_texture_size;      // default 128

// What loading and freeing need from the level-of-detail mesh, the ground textures,
// the decal index and OpenGL. The game installs them; any that is NULL is skipped,
// so a terrain loads, samples and saves without a window.
struct TerrainHooks {
    int (*compute_lod)(TerrainField *t, int budget);
    unsigned (*create_framebuffer)(void);  // 0 when framebuffer objects are unavailable
    void (*delete_framebuffer)(unsigned framebuffer);
    void (*build_lowdetail)(TerrainField *t);
    int (*make_checker)(TerrainField *t, int period, int brightness);
    void (*decal_index_add)(TerrainField *t, int index);
};
extern TerrainHooks terrain_hooks;

// Geometry from the depth n.
int terrain_node_count(int depth);       // (4^(n+1) - 1) / 3
int terrain_lowdetail_count(int depth);  // ((2^(n+1) / 64) + 6) / 7
int terrain_tile_at(const TerrainField *t, float x, float z);  // index into tilemap

int terrain_load(TerrainField *t, const char *folder, int method);
void terrain_free(TerrainField *t);
int terrain_save(TerrainField *t);
// The same files into a folder given as "@" + data name or as a plain path (the
// data builder writes the sample tracks with it).
int terrain_save_to(TerrainField *t, const char *folder);

float terrain_height_at(const TerrainField *t, float x, float z);
void terrain_triangle_normal(const TerrainField *t, float x, float z, float out[3]);
void terrain_shade_vertex(const TerrainField *t, int i, int j, uint8_t out[3]);
void terrain_reshade_rect(TerrainField *t, int i0, int j0, int i1, int j1);
void terrain_set_lowdetail_dirty(TerrainField *t, int i0, int j0, int i1, int j1);
void terrain_tint_vertex(TerrainField *t, int i, int j, float strength, const int target[3]);
void terrain_deform(TerrainField *t, float x, float z, float amount);

// Opens folder + "/" + name; when required and missing, "Can't open '%.950s'".
Stream *track_open_file(const char *folder, const char *name, const char *mode, int required);

// 1 when a "terrain.hf" header describes a field the game can hold: depth 6..12, a
// positive finite spacing and extent, finite heights with max >= min.
int terrain_header_valid(int depth, float spacing, float min_height, float max_height);
// Reads only the heights of a track folder's "terrain.hf" (and "terrain.png") into a
// record made by terrain_create of the same depth, exactly as loading does; sets
// min_height and max_height. 1 or 0 (no file, a bad header or another depth). The
// data builder shades its tracks from the heights the game will load.
int terrain_load_heights(TerrainField *t, const char *folder);

// Empties the record without freeing anything (load step 1).
void terrain_reset(TerrainField *t);
// Allocates the buffers of a field of depth n (heights at min_height, shading,
// shadows, tilemap, level-of-detail values, bit arrays) and sets the geometry; for
// the builder and tests. 0 when n or spacing is out of range.
int terrain_create(TerrainField *t, int depth, float spacing);
