// Billboards: depth keys, the stable radix sort far to near, texture batching that
// never reorders overlapping sprites, and the quad batches.
#include <GL/gl.h>

#include <climits>
#include <cmath>

#include "render/scene.h"
#include "terrain/track_objects.h"

namespace {

// Draws the sprites as alpha-blended upright quads from the farthest to the nearest.
// scene_draw_billboards takes the view axis from the camera rotation, has scene_sort_billboards
// fill an index list ended by -1, lets scene_batch_billboards pull equal textures together in that
// list, and then walks it. The sort has to come first, because batching only moves a sprite when
// the depth order it disturbs cannot be seen. The first half of the order array holds the result
// and the second half is sorting scratch.
int depth_key(double along)
{
    // 1024 steps per unit, shifted by 16777216 so that positions down to -16384 still give a key
    // of 0 or more; 1.5 becomes 16778752. The radix sort compares keys as unsigned, so a negative
    // one would land at the wrong end.
    double k = std::floor(along * 1024 + 16777216);
    // Written as a negation so that NaN also ends up as 0.
    if (!(k >= 0))
        return 0;
    if (k >= (double)INT_MAX)
        return INT_MAX;
    return (int)k;
}

struct Ends {
    double px, pz, mx, mz;  // camera-relative P+ and P-
};

Ends ends_of(const Billboard &x, const float r[3], const float eye[3])
{
    // size1 is the height and size2 the width per height, so h is half the width: 2 high with a
    // ratio of 0.5 gives 0.5.
    double h = (double)x.size1 * x.size2 / 2;
    return {x.x + r[0] * h - eye[0], x.z + r[2] * h - eye[2], x.x - r[0] * h - eye[0], x.z - r[2] * h - eye[2]};
}

double cross(double px, double pz, double qx, double qz) { return px * qz - qx * pz; }

}  // namespace

void scene_radix_sort(const Billboard *list, int *in, int *scratch, int n)
{
    int *src = in, *dst = scratch;
    for (int pass = 0; pass < 4; pass++) {
        int shift = pass * 8;
        // One byte per pass, lowest first. The counts are turned into start positions, so counts
        // of 2, 0, 3 become 0, 2, 2.
        int counts[256] = {0};
        for (int k = 0; k < n; k++)
            counts[((unsigned)list[src[k]].sort_key >> shift) & 255]++;
        int total = 0;
        for (int &c : counts) {
            int here = c;
            c = total;
            total += here;
        }
        // Walking src forwards keeps equal bytes in their earlier order; the later passes depend
        // on that, and sprites with equal keys stay in list order.
        for (int k = 0; k < n; k++)
            dst[counts[((unsigned)list[src[k]].sort_key >> shift) & 255]++] = src[k];
        int *t = src;
        src = dst;
        dst = t;
    }
    // Four passes leave the result where it started.
}

int scene_sort_billboards(Billboard *list, int count, int *order, const float b[3], const float eye[3])
{
    int K = depth_key((double)b[0] * eye[0] + (double)b[1] * eye[1] + (double)b[2] * eye[2]);
    int clods = count < TRACK_CLOD_SPRITES ? count : TRACK_CLOD_SPRITES;
    int n = 0;
    for (int i = 0; i < count; i++) {
        Billboard &x = list[i];
        if (x.texture == 0 || x.a == 0)
            continue;
        // The first TRACK_CLOD_SPRITES entries count as nearer by their full width, so they are
        // drawn after sprites at about the same depth.
        double extra = i < clods ? (double)x.size1 * x.size2 : 0;
        x.sort_key = depth_key((double)b[0] * x.x + (double)b[1] * x.y + (double)b[2] * x.z + extra);
        // Keys grow towards the viewer, so only sprites strictly in front of the eye plane are
        // kept, and ascending order is far to near.
        if (x.sort_key < K)
            order[n++] = i;
    }
    scene_radix_sort(list, order, order + count, n);
    order[n] = -1;  // n <= count, inside the scratch half
    return n;
}

void scene_batch_billboards(const Billboard *list, int *order, const float r[3], const float eye[3], int lookahead)
{
    if (lookahead <= 1)
        return;
    for (int l = 0; order[l] != -1; l++) {
        int tex = list[order[l]].texture;
        int m = 1;
        // Looks for the next sprite with the same texture at most lookahead - 1 places on. A
        // distance of 1 means it already follows and nothing has to move.
        for (; m < lookahead && order[l + m] != -1; m++)
            if (list[order[l + m]].texture == tex)
                break;
        if (m >= lookahead || order[l + m] == -1 || m < 2)
            continue;
        int v = order[l + m];
        Ends ev = ends_of(list[v], r, eye);
        bool blocked = false;
        for (int k = l + 1; k < l + m && !blocked; k++) {
            Ends ew = ends_of(list[order[k]], r, eye);
            // Seen from above, two sprites overlap when each one's right end lies beyond the
            // other's left end. Heights are ignored, so a sprite passing well above another still
            // blocks the move; edges that just touch give 0 and do not.
            blocked = cross(ew.px, ew.pz, ev.mx, ev.mz) < 0 && cross(ev.px, ev.pz, ew.mx, ew.mz) < 0;
        }
        if (blocked)
            continue;
        // Shifts the skipped sprites back one place without changing their own order: A B C A
        // becomes A A B C.
        for (int k = l + m; k > l + 1; k--)
            order[k] = order[k - 1];
        order[l + 1] = v;
    }
}

void scene_draw_billboards(const float eye[3], const float rotation[9], int lookahead)
{
    int count = billboards.count;
    if (count <= 0 || !billboards.items)
        return;
    // The order array holds two ints per billboard plus the end mark.
    if (billboard_order.count < 2 * count || !billboard_order.items)
        return;
    Billboard *list = (Billboard *)billboards.items;
    int *order = (int *)billboard_order.items;
    const float b[3] = {rotation[2], rotation[5], rotation[8]};
    scene_sort_billboards(list, count, order, b, eye);
    float r[3] = {b[2], 0, -b[0]};
    double rl = std::sqrt((double)r[0] * r[0] + (double)r[2] * r[2]);
    // Looking straight up or down leaves no horizontal right vector to span the quads, so nothing
    // is drawn. The negated test also catches NaN.
    if (!(rl > 1e-9)) {
        billboards_drawn = 0;
        return;
    }
    r[0] = (float)(r[0] / rl);
    r[2] = (float)(r[2] / rl);
    scene_batch_billboards(list, order, r, eye, lookahead);

    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Blended quads must not write depth, or the transparent parts of one would hide whatever is
    // drawn behind it later.
    glDepthMask(GL_FALSE);
    int bound = -1, drawn = 0;
    bool open = false;
    for (int k = 0; order[k] != -1; k++) {
        const Billboard &x = list[order[k]];
        // A texture cannot be bound between glBegin and glEnd, so the running batch is closed
        // first. Starting bound at -1 forces a bind for the first sprite.
        if (x.texture != bound) {
            if (open)
                glEnd();
            glBindTexture(GL_TEXTURE_2D, (GLuint)x.texture);
            texture_switches++;
            bound = x.texture;
            glBegin(GL_QUADS);
            open = true;
        }
        glColor4ub(x.r, x.g, x.b, x.a);
        float h = x.size1 * x.size2 / 2;
        float ax = r[0] * h, az = r[2] * h;
        glTexCoord2f(0, 1);
        glVertex3f(x.x - ax, x.y, x.z - az);
        glTexCoord2f(1, 1);
        glVertex3f(x.x + ax, x.y, x.z + az);
        glTexCoord2f(1, 0);
        glVertex3f(x.x + ax, x.y + x.size1, x.z + az);
        glTexCoord2f(0, 0);
        glVertex3f(x.x - ax, x.y + x.size1, x.z - az);
        drawn++;
    }
    if (open)
        glEnd();
    billboards_drawn = drawn;
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}
