// Ground textures on the graphics card: the per-level texture windows that follow
// the camera, the level-6 grid over the whole field, their stale and dirty
// tracking with a per-frame budget, composition by one of three methods (software
// with glTexSubImage2D, back buffer with glCopyTexSubImage2D, framebuffer object),
// the placeholder checkerboards and the low-detail shading textures of methods 2
// and 3. Game thread only, inside a frame (the GL context is current).
#pragma once
#include "terrain/terrain.h"

// Framebuffer-object entry points and the mipmap flag. The renderer fills these
// from the driver once the extensions are known (the terrain sits below it); a NULL
// entry means the driver lacks it.
struct GroundGlOps {
    void (*bind_framebuffer)(unsigned framebuffer);  // 0 unbinds
    void (*attach_texture)(unsigned texture);        // colour attachment 0, level 0
    unsigned (*framebuffer_status)(void);            // 0x8CD5 when complete
    void (*generate_mipmap)(void);                   // of the bound 2-D texture
    unsigned (*create_framebuffer)(void);
    void (*delete_framebuffer)(unsigned framebuffer);
    int has_generate_mipmap;                         // GL_SGIS_generate_mipmap
};
extern GroundGlOps groundtex_gl;

// -1 until decided at the first update, then 1 on "ATI Radeon X1270" renderers.
extern int ati_x1270_workaround;

// What the windows compose with; groundtex_render_area unless a test records.
extern void (*groundtex_compose)(TerrainField *t, int texture, int x0, int z0, int k);

// Once per frame before the terrain is drawn.
void groundtex_update(TerrainField *t);
// Composes the k x k leaves from leaf (x0, z0) into texture by the current method.
// An area outside the field composes nothing.
void groundtex_render_area(TerrainField *t, int texture, int x0, int z0, int k);
// Method 2 needs the area's square of the back buffer: a window smaller than the
// texture composes in software instead. The frame loop tells the window's size.
void groundtex_set_window_size(int width, int height);

// A ground_tex_size checkerboard of period cells, scaled by brightness / 255; with
// mip levels and the method's filtering. 0 when the upload fails.
int groundtex_make_checker(TerrainField *t, int period, int brightness);

// Builds and uploads every low-detail texture from the shading (terrain load,
// methods 2 and 3); texel (tx, tz) of texture (col, row) is the shading of vertex
// (clamp(448 col - 32 + tx), clamp(448 row - 32 + tz)).
void terrain_build_lowdetail(TerrainField *t);
// Texels of low-detail texture (col, row) into out (width x height RGB) and its size.
void terrain_lowdetail_texels(const TerrainField *t, int col, int row, uint8_t *out, int *width, int *height);
int terrain_lowdetail_side(const TerrainField *t, int index);  // width of column index (height of row)
// Re-uploads changed low-detail textures, at most limit (0 = no limit); methods 2
// and 3 only. Marks the ground textures above each one out of date.
void terrain_upload_lowdetail(TerrainField *t, int limit);

// Marks out of date what lies over cells i0..i1, j0..j1 (bounds inclusive): the
// level-6 textures get their dirty bit, window slots of levels
// ground_texture_skip..5 the current frame_count unless already stale.
void groundtex_mark_cells(TerrainField *t, int i0, int j0, int i1, int j1);

// Fills terrain_hooks with the checkerboard, low-detail and framebuffer hooks.
void groundtex_install_hooks(void);
