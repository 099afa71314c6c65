// Composing one ground texture on the graphics card (tiles, decals, shading through
// the low-detail textures) into the back buffer or a framebuffer object, and the
// placeholder checkerboards.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "assets/img.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "terrain/decal_index.h"
#include "terrain/ground_gl.h"
#include "terrain/ground_soft.h"

// Draws a square of leaves into one ground texture in three layers: tiles, then decals blended
// over them, then shading that darkens or brightens both. groundtex_render_area checks the area
// and picks the method, falling back to software when the framebuffer functions, the window size
// or the low-detail textures do not allow drawing on the card. The card path works in a square
// from -1 to 1 in both directions, onto which each layer maps its own coordinates.
// groundtex_make_checker stands apart and builds patterns with the filtering that suits the
// method.
GroundGlOps groundtex_gl = {};

namespace {

// Zero until groundtex_set_window_size is called, so method 2 composes in software before that.
int window_w = 0, window_h = 0;

// Draws one decal into the area that starts at world (X0, Z0) and is W wide. The caller has opened
// glBegin(GL_QUADS) and bound the texture.
void decal_quad(const Decal *d, double X0, double Z0, double W, bool split)
{
    double qx = 2 * (d->x - X0) / W - 1, qy = 2 * (d->z - Z0) / W - 1;
    // A and B run from the decal's centre to the middle of its sides. The area is 2 units wide, so
    // half of size is size / W here.
    double ax = d->cos * d->size * d->aspect / W, ay = -d->sin * d->size * d->aspect / W;
    double bx = d->sin * d->size / W, by = d->cos * d->size / W;
    int pieces = 1;
    if (split && d->size > 256) {
        int m = 1;
        // Halves the decal until a piece is at most 256: size 600 tries 300, then 150, giving m =
        // 2 and 4 x 4 pieces.
        while (m < 30 && d->size / (double)(1 << m) > 256)
            m++;
        pieces = 1 << m;
    }
    // Corner (s, t) of the decal is Q + (2s - 1) A + (2t - 1) B.
    for (int j = 0; j < pieces; j++)
        for (int i = 0; i < pieces; i++) {
            // Neighbouring pieces compute their shared edge from the same fraction, so no gap
            // opens between them.
            double s0 = (double)i / pieces, s1 = (double)(i + 1) / pieces;
            double t0 = (double)j / pieces, t1 = (double)(j + 1) / pieces;
            const double st[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
            for (const auto &c : st) {
                glTexCoord2d(c[0], c[1]);
                glVertex3d(qx + (2 * c[0] - 1) * ax + (2 * c[1] - 1) * bx,
                           qy + (2 * c[0] - 1) * ay + (2 * c[1] - 1) * by, -1.0);
            }
        }
}

// Texture coordinate of a cell's vertex, at its texel centre. Each texture starts 32 texels ahead
// of its span, so with a span of 448, cell 500 in texture 1 is texel 84.5. The last texture can
// differ in size and has its own factor.
double lowdetail_coord(const TerrainField *t, int cell, int index)
{
    double c = cell - TERRAIN_LOWDETAIL_SPAN * index + 32 + 0.5;
    if (index == t->lowdetail_count - 1)
        return c * t->lowdetail_inv_size;
    return c / 512.0;
}

void draw_shading(TerrainField *t, int x0, int z0, int k)
{
    if (!t->lowdetail_textures || t->lowdetail_count < 1)
        return;
    // This blend adds source x destination twice, so a shading of one half leaves the picture as
    // it is, darker values darken and brighter ones brighten.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    const int c0x = 2 * x0, c0z = 2 * z0, cells = 2 * k;
    int bound = -1;
    // Pieces end at multiples of 64 cells: a range from 40 to 140 is cut at 64 and 128. The span
    // of 448 is 7 x 64, so no piece needs two textures.
    for (int bz = c0z; bz < c0z + cells; bz += 64 - (bz % 64)) {
        int ez = std::min(c0z + cells, bz + 64 - (bz % 64));
        for (int bx = c0x; bx < c0x + cells; bx += 64 - (bx % 64)) {
            int ex = std::min(c0x + cells, bx + 64 - (bx % 64));
            // Cells past the last full span still belong to the last texture.
            int col = std::min(bx / TERRAIN_LOWDETAIL_SPAN, t->lowdetail_count - 1);
            int row = std::min(bz / TERRAIN_LOWDETAIL_SPAN, t->lowdetail_count - 1);
            int tex = t->lowdetail_textures[row * t->lowdetail_count + col];
            if (tex != bound) {
                glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
                bound = tex;
            }
            double u0 = lowdetail_coord(t, bx, col), u1 = lowdetail_coord(t, ex, col);
            double v0 = lowdetail_coord(t, bz, row), v1 = lowdetail_coord(t, ez, row);
            double px0 = 2.0 * (bx - c0x) / cells - 1, px1 = 2.0 * (ex - c0x) / cells - 1;
            double py0 = 2.0 * (bz - c0z) / cells - 1, py1 = 2.0 * (ez - c0z) / cells - 1;
            glBegin(GL_QUADS);
            glTexCoord2d(u0, v0);
            glVertex3d(px0, py0, -1);
            glTexCoord2d(u1, v0);
            glVertex3d(px1, py0, -1);
            glTexCoord2d(u1, v1);
            glVertex3d(px1, py1, -1);
            glTexCoord2d(u0, v1);
            glVertex3d(px0, py1, -1);
            glEnd();
        }
    }
}

// Expects arguments already checked by groundtex_render_area. Depth writing, depth test and
// culling are switched back on at the end, but the viewport and both matrices stay changed, so a
// caller that draws afterwards has to set its own.
void render_gpu(TerrainField *t, int texture, int x0, int z0, int k)
{
    const int S = t->ground_tex_size;
    const int method = t->render_method;
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glViewport(0, 0, S, S);
    if (method == 3) {
        groundtex_gl.bind_framebuffer(t->framebuffer);
        groundtex_gl.attach_texture((unsigned)texture);
        unsigned status = groundtex_gl.framebuffer_status();
        // Leaving early must unbind the framebuffer and restore the state as the normal end does,
        // or later drawing would go to the texture.
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            char text[48];
            std::snprintf(text, sizeof text, "Framebuffer error %x", status);
            msg_print(text);
            groundtex_gl.bind_framebuffer(0);
            glDepthMask(GL_TRUE);
            glEnable(GL_DEPTH_TEST);
            glEnable(GL_CULL_FACE);
            return;
        }
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane at 0.5 spans -0.5..0.5, so at depth 1 the view spans -1..1. Quads at z = -1
    // therefore fill the viewport exactly.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);

    // Tiles.
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    // Tiles do not overlap, so they are drawn grouped by texture: one bind and one
    // batch per texture (a counting sort of the leaves by tile, in a buffer kept
    // from call to call).
    const int leaves = 1 << t->depth;
    static std::vector<int> by_tile;
    // Counts are stored one place up, so that after summing, counts[tile] is where that tile's
    // leaves begin. It relies on tile numbers below TERRAIN_MAX_TILES.
    int counts[TERRAIN_MAX_TILES + 1] = {0};
    by_tile.resize((size_t)k * k);
    for (int r = 0; r < k; r++)
        for (int c = 0; c < k; c++)
            counts[t->tilemap[(size_t)(z0 + r) * leaves + (size_t)(x0 + c)] + 1]++;
    for (int i = 1; i <= TERRAIN_MAX_TILES; i++)
        counts[i] += counts[i - 1];
    // Each leaf goes to its tile's next free place. Tiles 2, 0, 2, 1 have starts 0, 1 and 2 for
    // tiles 0, 1 and 2, which orders the leaves 1, 3, 0, 2.
    for (int r = 0; r < k; r++)
        for (int c = 0; c < k; c++)
            by_tile[(size_t)counts[t->tilemap[(size_t)(z0 + r) * leaves + (size_t)(x0 + c)]]++] = r * k + c;
    int bound = -1;
    bool open = false;
    for (int n = 0; n < k * k; n++) {
        int r = by_tile[(size_t)n] / k, c = by_tile[(size_t)n] % k;
        int tex = t->tile_textures[t->tilemap[(size_t)(z0 + r) * leaves + (size_t)(x0 + c)]];
        // OpenGL does not allow a bind between glBegin and glEnd, so a new texture closes the
        // batch first.
        if (tex != bound) {
            if (open)
                glEnd();
            glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
            bound = tex;
            glBegin(GL_QUADS);
            open = true;
        }
        double a0 = 2.0 * c / k - 1, a1 = 2.0 * (c + 1) / k - 1, b0 = 2.0 * r / k - 1, b1 = 2.0 * (r + 1) / k - 1;
        // The outer sixteenth of the tile picture is left out on each side.
        glTexCoord2d(1 / 16.0, 1 / 16.0);
        glVertex3d(a0, b0, -1);
        glTexCoord2d(15 / 16.0, 1 / 16.0);
        glVertex3d(a1, b0, -1);
        glTexCoord2d(15 / 16.0, 15 / 16.0);
        glVertex3d(a1, b1, -1);
        glTexCoord2d(1 / 16.0, 15 / 16.0);
        glVertex3d(a0, b1, -1);
    }
    if (open)
        glEnd();
    t->stat_composited += k * k;

    // Decals.
    if (t->decals.items) {
        // A leaf is two cells wide, hence the factor 2 from leaves to world units.
        double W = 2.0 * k * t->spacing, X0 = 2.0 * x0 * t->spacing, Z0 = 2.0 * z0 * t->spacing;
        GrowArray *found = decal_query_rect(t, (float)X0, (float)Z0, (float)(X0 + W), (float)(Z0 + W));
        if (found) {
            t->stat_composited += found->count;
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            const Decal *list = (const Decal *)t->decals.items;
            // The ascending order has to be kept, because overlapping decals blend differently in
            // another order. Grouping by texture, as for the tiles, is not possible here; only a
            // repeated bind is saved.
            for (int i = 0; i < found->count; i++) {
                int index = ((const int *)found->items)[i];
                if (index < 0 || index >= t->decals.count || !list[index].texture)
                    continue;
                if (list[index].texture != bound) {
                    glBindTexture(GL_TEXTURE_2D, (GLuint)list[index].texture);
                    bound = list[index].texture;
                }
                glBegin(GL_QUADS);
                decal_quad(&list[index], X0, Z0, W, ati_x1270_workaround == 1);
                glEnd();
            }
        }
    }

    // Shading: twice the texture times the picture.
    glEnable(GL_BLEND);
    // Shading comes last so that it falls on tiles and decals alike.
    draw_shading(t, x0, z0, k);
    glDisable(GL_BLEND);

    if (method == 3) {
        // The texture is released as a drawing target before its mip levels are built from the
        // finished level 0.
        groundtex_gl.bind_framebuffer(0);
        glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
        if (groundtex_gl.generate_mipmap)
            groundtex_gl.generate_mipmap();
    } else {
        glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
        // Copies the lower left S x S pixels of the back buffer, which is where the viewport
        // placed the drawing.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, S, S);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

}  // namespace

void groundtex_set_window_size(int width, int height)
{
    window_w = width;
    window_h = height;
}

void groundtex_render_area(TerrainField *t, int texture, int x0, int z0, int k)
{
    if (!t || !t->tilemap || texture <= 0)
        return;
    const int leaves = 1 << t->depth;
    // Comparing with leaves - k avoids the sum x0 + k, which could overflow. A k larger than the
    // field makes the right side negative and is refused too.
    if (k < 1 || x0 < 0 || z0 < 0 || x0 > leaves - k || z0 > leaves - k)
        return;
    // The fallback changes a local copy, so t->render_method stays as set and the next call
    // decides afresh.
    int method = t->render_method;
    if (method == 3 && !(groundtex_gl.bind_framebuffer && groundtex_gl.attach_texture &&
                         groundtex_gl.framebuffer_status && t->framebuffer))
        method = 1;
    // Copying needs the whole square inside the window.
    if (method == 2 && (window_w < t->ground_tex_size || window_h < t->ground_tex_size))
        method = 1;
    if (method == 1 || !t->lowdetail_textures) {
        // Whatever the software path adds to the counter is replaced by k x k, one per leaf.
        int before = t->stat_composited;
        groundtex_render_area_soft(t, texture, x0, z0, k);
        t->stat_composited = before + k * k;
        return;
    }
    render_gpu(t, texture, x0, z0, k);
}

int groundtex_make_checker(TerrainField *t, int period, int brightness)
{
    const int S = t->ground_tex_size;
    if (S < 1 || S > 4096 || period < 1)
        return 0;
    // The buffer has room for the whole mip chain; the loop fills the first level and
    // img_build_mips_rgb derives the rest in place.
    uint8_t *px = (uint8_t *)std::malloc(img_mip_chain_size(S, S, 3));
    if (!px)
        return 0;
    for (int j = 0; j < S; j++)
        for (int i = 0; i < S; i++) {
            // The cell numbers' lowest bits decide the colour: with period 8, pixel (9, 0) is in
            // cell (1, 0) and gets brightness, while (0, 0) stays black.
            uint8_t v = (uint8_t)((((i / period) ^ (j / period)) & 1 ? 255 : 0) * brightness / 255);
            uint8_t *p = px + ((size_t)j * S + i) * 3;
            p[0] = p[1] = p[2] = v;
        }
    img_build_mips_rgb(px, S, S);
    int tex = tex_upload_flags(px, S, S, 3);
    std::free(px);
    // The filter calls below are meant for a real OpenGL texture; with another backend the id is
    // returned as it is, and a failed upload gives 0.
    if (tex <= 0 || tex_get_backend() != &tex_backend_gl)
        return tex > 0 ? tex : 0;
    glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
    // The starting filter reads level 0 alone, and method 2 keeps it when the driver cannot
    // refresh mip levels by itself.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    if (t->render_method == 3) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        if (groundtex_gl.generate_mipmap)
            groundtex_gl.generate_mipmap();
    } else if (t->render_method == 2) {
        if (groundtex_gl.has_generate_mipmap) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
            // With this flag the driver rebuilds the lower levels whenever level 0 changes, as
            // glCopyTexSubImage2D does.
            glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
        }
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}
