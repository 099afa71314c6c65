// The low-detail textures: the shading image cut into textures of 448 x 448
// vertices each with a 32-vertex border, which modulate the ground textures that
// methods 2 and 3 compose; their build at load and their budgeted re-upload.
#include <GL/gl.h>

#include <cstdlib>

#include "assets/img.h"
#include "assets/mem.h"
#include "assets/tex.h"
#include "terrain/ground_gl.h"
#include "terrain/terrain_textures.h"

namespace {

// Cuts the terrain's shading into a square grid of textures: terrain_build_lowdetail creates them,
// and terrain_upload_lowdetail later refills the dirty ones in place, a limited number per call.
// Both copy texels into the terrain's one scratch buffer, add the mip levels behind them and pass
// the result on, so one texture must be handed over before the next is begun. The upload needs the
// texture array made by the build and does nothing without it.
int pow2_at_least(int v)
{
    int p = 1;
    while (p < v && p < 512)
        p *= 2;
    return p;
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void mark_dirty_above(TerrainField *t, int col, int row)
{
    // The indices are shading vertices. Ground textures over this square were composed with the
    // old shading, so they have to be queued for composing again.
    int i0 = TERRAIN_LOWDETAIL_SPAN * col, j0 = TERRAIN_LOWDETAIL_SPAN * row;
    groundtex_mark_cells(t, i0, j0, i0 + TERRAIN_LOWDETAIL_SPAN, j0 + TERRAIN_LOWDETAIL_SPAN);
}

}  // namespace

int terrain_lowdetail_side(const TerrainField *t, int index)
{
    int cells = 1 << (t->depth + 1);
    // This is what remains from the index to the far edge, plus a border on both sides. With depth
    // 8 and a span of 448, index 0 needs 576 and is capped at 512, while index 1 needs 512 - 448 +
    // 64 = 128.
    return pow2_at_least(cells - TERRAIN_LOWDETAIL_SPAN * index + 64);
}

void terrain_lowdetail_texels(const TerrainField *t, int col, int row, uint8_t *out, int *width, int *height)
{
    const int w = terrain_lowdetail_side(t, col), h = terrain_lowdetail_side(t, row);
    const int last = t->side - 1;
    for (int tz = 0; tz < h; tz++) {
        // Outside the field the edge vertex is repeated: in texture row 0, tz 0 to 32 all read
        // shading row 0.
        int j = clampi(TERRAIN_LOWDETAIL_SPAN * row - 32 + tz, 0, last);
        for (int tx = 0; tx < w; tx++) {
            int i = clampi(TERRAIN_LOWDETAIL_SPAN * col - 32 + tx, 0, last);
            const uint8_t *s = t->shading + ((size_t)j * t->side + i) * 3;
            uint8_t *d = out + ((size_t)tz * w + tx) * 3;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
    *width = w;
    *height = h;
}

void terrain_build_lowdetail(TerrainField *t)
{
    const int n = t->lowdetail_count;
    if (n <= 0 || !t->shading)
        return;
    free(t->lowdetail_textures);
    t->lowdetail_textures = (int *)mem_alloc((size_t)n * n * sizeof(int));
    t->lowdetail_inv_size = 1.0f / (float)terrain_lowdetail_side(t, n - 1);
    for (int row = 0; row < n; row++)
        for (int col = 0; col < n; col++) {
            int w = 0, h = 0;
            terrain_lowdetail_texels(t, col, row, t->scratch, &w, &h);
            img_build_mips_rgb(t->scratch, w, h);
            t->lowdetail_textures[row * n + col] = tex_upload_flags(t->scratch, w, h, 3);
        }
}

void terrain_upload_lowdetail(TerrainField *t, int limit)
{
    if (!t || (t->render_method != 2 && t->render_method != 3) || !t->lowdetail_textures || !t->lowdetail_dirty)
        return;
    const int n = t->lowdetail_count, total = n * n;
    if (total <= 0)
        return;
    int uploads = 0;
    for (int examined = 0; examined < total; examined++) {
        int k = t->lowdetail_cursor;
        // The cursor outlives the call and moves on before the work, so a small limit still lets
        // later calls reach the other textures in turn.
        t->lowdetail_cursor = k + 1 >= total ? 0 : k + 1;
        if (!(t->lowdetail_dirty[k >> 3] & (1 << (k & 7))))
            continue;
        t->lowdetail_dirty[k >> 3] &= (uint8_t)~(1 << (k & 7));
        int col = k % n, row = k / n;
        mark_dirty_above(t, col, row);
        int w = 0, h = 0;
        terrain_lowdetail_texels(t, col, row, t->scratch, &w, &h);
        img_build_mips_rgb(t->scratch, w, h);
        const TexBackend *b = tex_get_backend();
        for (int level = 0;; level++) {
            int32_t lw = 0, lh = 0;
            size_t off = img_mip_level_offset(w, h, 3, level, &lw, &lh);
            if (lw < 1 || lh < 1)
                break;
            b->sub_image(t->lowdetail_textures[k], level, lw, lh, 3, t->scratch + off);
            if (lw == 1 && lh == 1)
                break;
        }
        b->finish(t->lowdetail_textures[k]);
        // A limit of 0 or less never equals the count, so one call then uploads every dirty
        // texture.
        if (++uploads == limit)
            break;
    }
}

void groundtex_install_hooks(void)
{
    terrain_hooks.make_checker = groundtex_make_checker;
    terrain_hooks.build_lowdetail = terrain_build_lowdetail;
    terrain_hooks.create_framebuffer = groundtex_gl.create_framebuffer;
    terrain_hooks.delete_framebuffer = groundtex_gl.delete_framebuffer;
}
