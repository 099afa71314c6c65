// Decal buckets: sorted insertion and removal, merged queries, dirty marking.
#include "terrain/decal_index.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "terrain/ground_gl.h"
#include "terrain/terrain.h"
#include "terrain/terrain_lod.h"

namespace {

// Keeps, for each bucket of the grid, a sorted list of the indices of the decals whose box reaches
// it, and answers rectangle queries by merging those lists. Adding and removing both work out a
// decal's buckets from its present position, size and rotation, so a decal has to be removed
// before these change and added again afterwards. Queries over several buckets share the two merge
// arrays of the field, which makes a result short-lived. The decal list must exist before the
// other calls have an effect, and decal_index_create sees to that.
const Decal *decal_at(const TerrainField *t, int index)
{
    if (!t->decals.items || index < 0 || index >= t->decals.count)
        return nullptr;
    return (const Decal *)t->decals.items + index;
}

// Float to int for cell indices; NaN goes to the lower bound.
int clamp_to_int(float v, int lo, int hi)
{
    // The limits are tested while the value is still a float, because converting a float that does
    // not fit an int is undefined. The negated test also catches NaN, for which comparisons are
    // false.
    if (!(v >= (float)lo))
        return lo;
    if (v >= (float)hi)
        return hi;
    return (int)v;
}

// Room for at least need ints; 0 when the storage cannot grow.
int reserve(GrowArray *a, int need)
{
    // The capacity doubles until it fits, so 16 with a need of 17 becomes 32. The count is left to
    // the caller.
    if (need <= a->capacity && a->items)
        return 1;
    int cap = a->capacity > 0 ? a->capacity : 16;
    while (cap < need) {
        // Up to 2^29 the doubling stays within int; beyond that it could overflow, so the call
        // gives up.
        if (cap > (1 << 29))
            return 0;
        cap *= 2;
    }
    // The result goes to a separate pointer: when realloc fails, the old block and capacity remain
    // valid.
    void *p = realloc(a->items, (size_t)cap * sizeof(int));
    if (!p)
        return 0;
    a->items = p;
    a->capacity = cap;
    a->elem_size = (int)sizeof(int);
    return 1;
}

// Empties the array but keeps storage it already has. If malloc fails the capacity is 0, and
// reserve tries again at the first insertion, since realloc of a null pointer allocates.
void array_init(GrowArray *a)
{
    if (!a->items) {
        a->items = malloc(16 * sizeof(int));
        a->capacity = a->items ? 16 : 0;
    }
    a->count = 0;
    a->elem_size = (int)sizeof(int);
}

// Both ends of each range are inclusive.
struct BucketRange {
    int bx0, bx1, bz0, bz1;
};

// The buckets the decal's box covers.
BucketRange decal_range(const TerrainField *t, const Decal *d, int index)
{
    float hx, hz;
    decal_box(t, index, &hx, &hz);
    return {decal_bucket_of(t, d->x - hx), decal_bucket_of(t, d->x + hx), decal_bucket_of(t, d->z - hz),
            decal_bucket_of(t, d->z + hz)};
}

}  // namespace

void decal_box(const TerrainField *t, int d, float *hx, float *hz)
{
    const Decal *p = decal_at(t, d);
    if (!p) {
        *hx = *hz = 0;
        return;
    }
    // Each side of the turned rectangle adds its projection on the axis. With size 10, aspect 2
    // and cos 1, sin 0 the result is hx 10, hz 5; a quarter turn swaps them.
    float s = p->size, a = p->aspect;
    *hx = std::fabs(a * s * p->cos / 2) + std::fabs(s * p->sin / 2);
    *hz = std::fabs(s * p->cos / 2) + std::fabs(a * s * p->sin / 2);
}

int decal_bucket_of(const TerrainField *t, float c)
{
    // With an extent of 1024, c = 300 gives 2.34 and so bucket 2. Coordinates off the field land
    // in the edge buckets, and NaN in bucket 0.
    float v = std::floor(c / t->extent * (float)DECAL_BUCKETS);
    if (!(v >= 0))
        return 0;
    if (v > DECAL_BUCKETS - 1)
        return DECAL_BUCKETS - 1;
    return (int)v;
}

// Returns 0 when the decal list cannot be allocated. Buckets are emptied even if the list already
// holds decals, which then need decal_index_rebuild to be found.
int decal_index_create(TerrainField *t)
{
    if (!t->decals.items) {
        t->decals.items = malloc(16 * sizeof(Decal));
        t->decals.capacity = t->decals.items ? 16 : 0;
        t->decals.count = 0;
        t->decals.elem_size = (int)sizeof(Decal);
        if (!t->decals.items)
            return 0;
    }
    for (auto &row : t->decal_buckets)
        for (GrowArray &b : row)
            array_init(&b);
    for (GrowArray &m : t->decal_merge)
        array_init(&m);
    return 1;
}

void decal_set_dirty(TerrainField *t, int index)
{
    const Decal *d = decal_at(t, index);
    // The spacing is a divisor below, so zero, negative and NaN values end here.
    if (!d || !(t->spacing > 0))
        return;
    float hx, hz;
    decal_box(t, index, &hx, &hz);
    // The limit of 2^30 is exact as a float and leaves headroom in int for arithmetic on cell
    // numbers.
    const int big = 1 << 30;
    int i0 = clamp_to_int((d->x - hx) / t->spacing, -big, big);
    int i1 = clamp_to_int((d->x + hx) / t->spacing, -big, big);
    int j0 = clamp_to_int((d->z - hz) / t->spacing, -big, big);
    int j1 = clamp_to_int((d->z + hz) / t->spacing, -big, big);
    groundtex_mark_cells(t, i0, j0, i1, j1);
}

// The decal must already be in the list, as its box is read from there. A bucket that cannot grow
// is passed over while the others still receive the index.
void decal_index_add(TerrainField *t, int index)
{
    const Decal *d = decal_at(t, index);
    if (!d)
        return;
    decal_set_dirty(t, index);
    BucketRange br = decal_range(t, d, index);
    for (int bz = br.bz0; bz <= br.bz1; bz++)
        for (int bx = br.bx0; bx <= br.bx1; bx++) {
            GrowArray *b = &t->decal_buckets[bz][bx];
            if (!reserve(b, b->count + 1))
                continue;
            int *v = (int *)b->items;
            // Searching from the end makes rising indices a plain append. Inserting 7 into 2, 5, 9
            // stops at position 2 and shifts the 9.
            int at = b->count;
            while (at > 0 && v[at - 1] > index)
                at--;
            memmove(v + at + 1, v + at, (size_t)(b->count - at) * sizeof(int));
            v[at] = index;
            b->count++;
        }
}

// Call this while the decal still has the geometry it was added with, or its old buckets are not
// visited. Other entries keep their numbers, so a list whose elements shift needs a rebuild.
void decal_index_remove(TerrainField *t, int index)
{
    const Decal *d = decal_at(t, index);
    if (!d)
        return;
    decal_set_dirty(t, index);
    BucketRange br = decal_range(t, d, index);
    for (int bz = br.bz0; bz <= br.bz1; bz++)
        for (int bx = br.bx0; bx <= br.bx1; bx++) {
            GrowArray *b = &t->decal_buckets[bz][bx];
            int *v = (int *)b->items;
            for (int k = 0; k < b->count; k++)
                if (v[k] == index) {
                    memmove(v + k, v + k + 1, (size_t)(b->count - k - 1) * sizeof(int));
                    b->count--;
                    break;
                }
        }
}

void decal_index_rebuild(TerrainField *t)
{
    if (!t->decals.items)
        return;
    // Setting the counts to zero keeps the storage, and adding in rising order then appends
    // without moving entries.
    for (auto &row : t->decal_buckets)
        for (GrowArray &b : row)
            b.count = 0;
    for (int k = 0; k < t->decals.count; k++)
        decal_index_add(t, k);
}

// The result covers whole buckets, so it can hold decals that miss the rectangle itself. It
// expects x0 <= x1 and z0 <= z1; bounds whose buckets run backwards give an empty result.
GrowArray *decal_query_rect(TerrainField *t, float x0, float z0, float x1, float z1)
{
    if (!t->decals.items)
        return nullptr;
    int bx0 = decal_bucket_of(t, x0), bx1 = decal_bucket_of(t, x1);
    int bz0 = decal_bucket_of(t, z0), bz1 = decal_bucket_of(t, z1);
    // Inside a single bucket the live bucket is returned uncopied, so the caller must not change
    // it.
    if (bx0 == bx1 && bz0 == bz1)
        return &t->decal_buckets[bz0][bx0];
    // The two arrays take turns: cur holds the union so far, the other receives it merged with the
    // next bucket, and then the roles swap.
    int cur = 0;
    t->decal_merge[0].count = 0;
    t->decal_merge[1].count = 0;
    for (int bz = bz0; bz <= bz1; bz++)
        for (int bx = bx0; bx <= bx1; bx++) {
            const GrowArray *b = &t->decal_buckets[bz][bx];
            GrowArray *a = &t->decal_merge[cur], *o = &t->decal_merge[cur ^ 1];
            // Without room for the union the result keeps what it has.
            if (!reserve(o, a->count + b->count))
                continue;
            const int *p = (const int *)a->items, *q = (const int *)b->items;
            int *out = (int *)o->items;
            int i = 0, j = 0, m = 0;
            while (i < a->count || j < b->count) {
                int v;
                if (j >= b->count || (i < a->count && p[i] < q[j]))
                    v = p[i++];
                else if (i >= a->count || q[j] < p[i])
                    v = q[j++];
                else {
                    // An index at the head of both lists is taken once and both advance: 1, 4 with
                    // 4, 6 gives 1, 4, 6.
                    v = p[i++];
                    j++;
                }
                // A decal added twice to a bucket is still returned once.
                if (m == 0 || out[m - 1] != v)
                    out[m++] = v;
            }
            o->count = m;
            cur ^= 1;
        }
    return &t->decal_merge[cur];
}
