// Ground textures composed on the processor: tiles copied in, decals blended over
// them, the shading multiplied in, mip levels averaged, then uploaded with
// glTexSubImage2D. The span loops have a plain and a fast form giving the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>

struct TerrainField;

// 1 when the fast span routines are used; set by cpu_detect_mmx, cleared by --nommx.
extern int cpu_has_mmx;
void cpu_detect_mmx(void);

// A span of n RGB destination pixels from a source image of w x h texels, starting
// at texel (u, v) and stepping (du, dv) per pixel, all in 16.16.
typedef void (*GroundSpanFn)(uint8_t *dst, int n, const uint8_t *src, int w, int h, int32_t u, int32_t v,
                             int32_t du, int32_t dv);
// RGBA source blended over the span, nearest and bilinear (half-texel centred).
void blit_blend_nearest_plain(uint8_t *dst, int n, const uint8_t *src, int w, int h, int32_t u, int32_t v,
                              int32_t du, int32_t dv);
void blit_blend_bilinear_plain(uint8_t *dst, int n, const uint8_t *src, int w, int h, int32_t u, int32_t v,
                               int32_t du, int32_t dv);
// RGB source multiplying the span (128 = unchanged), bilinear without a half-texel offset.
void blit_modulate_bilinear_plain(uint8_t *dst, int n, const uint8_t *src, int w, int h, int32_t u, int32_t v,
                                  int32_t du, int32_t dv);
void blit_blend_nearest_mmx(uint8_t *dst, int n, const uint8_t *src, int w, int h, int32_t u, int32_t v,
                            int32_t du, int32_t dv);
void blit_blend_bilinear_mmx(uint8_t *dst, int n, const uint8_t *src, int w, int h, int32_t u, int32_t v,
                             int32_t du, int32_t dv);
void blit_modulate_bilinear_mmx(uint8_t *dst, int n, const uint8_t *src, int w, int h, int32_t u, int32_t v,
                                int32_t du, int32_t dv);

struct GroundSpanOps {
    GroundSpanFn blend_nearest, blend_bilinear, modulate_bilinear;
};
// The fast routines with cpu_has_mmx, else the plain ones.
const GroundSpanOps *groundtex_span_ops(void);

struct GroundPoint {
    float x, y;
};

// Fills a convex quad of an RGB image side x side with an RGBA image of w x h texels.
// corners: top, left, bottom, right. origin is the point of texel (0, 0); step_x and
// step_y are texels per pixel along x and y.
void groundtex_raster_quad(uint8_t *dst, int side, const uint8_t *src, int w, int h, const GroundPoint corners[4],
                           GroundPoint origin, GroundPoint step_x, GroundPoint step_y);

// Composes the k x k leaves from leaf (x0, z0) into the terrain's scratch buffer:
// ground_tex_size pixels per side followed by every mip level down to 1 x 1.
// 0 when the size is not a power of two of 1..256 or the area leaves the field.
int groundtex_compose_soft(TerrainField *t, int x0, int z0, int k);
// Composes and uploads every level into texture (the software rendering method).
int groundtex_render_area_soft(TerrainField *t, int texture, int x0, int z0, int k);
