// The object grid: cells, filling, candidate merge and the rider pass.
#include "terrain/object_grid.h"

#include <cmath>
#include <cstdlib>

#include "assets/mem.h"
#include "assets/shape.h"
#include "terrain/race_clock.h"
#include "terrain/terrain.h"
#include "terrain/track_load.h"
#include "terrain/track_objects.h"

GrowArray objgrid_cells[OBJGRID_SIDE][OBJGRID_SIDE];
// Two lists, because merge_into cannot write to a list it is reading; objgrid_candidates
// alternates between them.
GrowArray objgrid_merge[2] = {{NULL, 0, 0, (int32_t)sizeof(int32_t)}, {NULL, 0, 0, (int32_t)sizeof(int32_t)}};
ObjgridHooks objgrid_hooks = {NULL, NULL, NULL, NULL};

namespace {

// Leaves an empty int32 list, so freeing it again only passes NULL to free.
void list_free(GrowArray *a)
{
    std::free(a->items);
    *a = GrowArray{NULL, 0, 0, (int32_t)sizeof(int32_t)};
}

// Frees older storage first, so the list must be zeroed or valid on entry; the static arrays here
// begin that way.
void list_create(GrowArray *a)
{
    list_free(a);
    a->items = mem_alloc(16 * sizeof(int32_t));
    a->capacity = 16;
}

// Sorted union of two ascending lists into out; a value in both is taken once.
void merge_into(GrowArray *out, const GrowArray *a, const GrowArray *b)
{
    // Emptying out first means it must be neither a nor b. Lists {1, 4} and {2, 4} give {1, 2, 4}:
    // on equal values both indices advance.
    out->count = 0;
    const int32_t *pa = (const int32_t *)a->items, *pb = (const int32_t *)b->items;
    int i = 0, j = 0;
    while (i < a->count || j < b->count) {
        int32_t v;
        if (j >= b->count || (i < a->count && pa[i] < pb[j]))
            v = pa[i++];
        else if (i >= a->count || pb[j] < pa[i])
            v = pb[j++];
        else {
            v = pa[i++];
            j++;
        }
        kobl_array_append(out, &v);
    }
}

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Added to the reach before a statue is skipped, well above the rounding of the
// part tests' own distance checks.
const float REACH_SLACK = 0.05f;

}  // namespace

int objgrid_cell(float c)
{
    float e = terrain ? terrain->extent : 0;
    if (!(e > 0))
        return 0;
    // Cell 0 starts at E/8; each cell is 3E/32 wide.
    double f = std::floor(((double)c / e - 0.125) * 32.0 / 3.0);
    // Written so that NaN also ends in cell 0. With extent 3200, cell 0 starts at 400 and cells
    // are 300 wide, so c = 1000 gives 2.
    if (!(f > 0))
        return 0;
    // The comparison is made before the cast, so a huge coordinate is never converted to int.
    // Positions outside the grid land in its edge cells and are not lost.
    return f < OBJGRID_SIDE - 1 ? (int)f : OBJGRID_SIDE - 1;
}

void objgrid_create(void)
{
    for (auto &row : objgrid_cells)
        for (GrowArray &cell : row)
            list_create(&cell);
}

void objgrid_free(void)
{
    for (auto &row : objgrid_cells)
        for (GrowArray &cell : row)
            list_free(&cell);
}

void objgrid_merge_create(void)
{
    list_create(&objgrid_merge[0]);
    list_create(&objgrid_merge[1]);
}

void objgrid_merge_free(void)
{
    list_free(&objgrid_merge[0]);
    list_free(&objgrid_merge[1]);
}

void objgrid_insert(int statue)
{
    if (statue < 0 || statue >= statues.count || !statues.items)
        return;
    const Statue *s = (const Statue *)statues.items + statue;
    if (!s->shape)
        return;
    float rho = shape_get_radius(s->shape);
    // The cells come from the square around the bounding circle. With extent 3200, x = 990 and
    // radius 20 reach from 970 to 1010, so cells 1 and 2 both get the statue.
    int x0 = objgrid_cell(s->x - rho), x1 = objgrid_cell(s->x + rho);
    int z0 = objgrid_cell(s->z - rho), z1 = objgrid_cell(s->z + rho);
    int32_t v = statue;
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++) {
            GrowArray *cell = &objgrid_cells[z][x];
            // The cell array starts zeroed, so a cell that never went through list_create has
            // element size 0 until it is set here.
            cell->elem_size = (int32_t)sizeof(int32_t);
            kobl_array_append(cell, &v);  // a list that cannot grow loses the entry
        }
}

void objgrid_rebuild(void)
{
    // Only the counts are cleared; the storage is kept for refilling.
    for (auto &row : objgrid_cells)
        for (GrowArray &cell : row)
            cell.count = 0;
    // Rising index order keeps every cell list ascending, which merge_into relies on to drop
    // duplicates.
    for (int i = 0; i < statues.count; i++)
        objgrid_insert(i);
}

// When the square lies within one cell, that cell's own list is returned without a merge.
// Otherwise the result is in a shared scratch list, so callers must not free or keep it.
const int32_t *objgrid_candidates(float x, float z, float half, int *count)
{
    int x0 = objgrid_cell(x - half), x1 = objgrid_cell(x + half);
    int z0 = objgrid_cell(z - half), z1 = objgrid_cell(z + half);
    if (x0 == x1 && z0 == z1) {
        *count = objgrid_cells[z0][x0].count;
        return (const int32_t *)objgrid_cells[z0][x0].items;
    }
    objgrid_merge[0].count = 0;
    objgrid_merge[1].count = 0;
    int built = 0;  // the scratch list holding the union so far
    for (int zc = z0; zc <= z1; zc++)
        for (int xc = x0; xc <= x1; xc++) {
            // The union moves between the lists: the first merge reads list 0 and writes list 1,
            // the second reads 1 and writes 0. built names the newest one after each flip.
            merge_into(&objgrid_merge[built ^ 1], &objgrid_merge[built], &objgrid_cells[zc][xc]);
            built ^= 1;
        }
    *count = objgrid_merge[built].count;
    return (const int32_t *)objgrid_merge[built].items;
}

void objgrid_collide_rider(Rider *rider)
{
    if (objgrid_hooks.collide_terrain)
        objgrid_hooks.collide_terrain(rider);
    if (!objgrid_hooks.frame_position || !objgrid_hooks.collide_object)
        return;
    float p[3];
    objgrid_hooks.frame_position(rider, p);
    float reach = objgrid_hooks.reach ? objgrid_hooks.reach(rider) : -1.0f;
    // Skipping needs a usable reach and a finite position; otherwise every candidate goes to
    // collide_object.
    bool cull = reach >= 0 && std::isfinite(reach) && std::isfinite(p[0] + p[1] + p[2]);
    int n = 0;
    // The list is grid or scratch storage, so the hooks called in the loop must not change the
    // grid or ask for candidates.
    const int32_t *list = objgrid_candidates(p[0], p[2], 6.0f, &n);
    for (int k = 0; k < n; k++) {
        int i = list[k];
        if (i < 0 || i >= statues.count)
            continue;
        Statue *s = (Statue *)statues.items + i;
        if (!s->shape)
            continue;
        if (cull) {
            float d[3] = {s->x - p[0], s->y - p[1], s->z - p[2]};
            // Squares are compared to avoid a square root: reach 4 and radius 2 give limit 6.05,
            // so a squared distance above 36.6025 is skipped.
            float limit = reach + s->shape->radius + REACH_SLACK;
            if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > limit * limit)
                continue;  // NaN distances or radii are never skipped
        }
        // A camera-facing statue collides unrotated.
        const float *rotation = s->face_camera != 0 ? kIdentity : s->orientation;
        const float pos[3] = {s->x, s->y, s->z};
        int parts = objgrid_hooks.collide_object(rider, s->shape, pos, rotation);
        if (parts != 0) {
            // The first contact in a new tick clears the old parts, and later contacts in that
            // tick add theirs, also from other riders. The test must come before the tick is
            // stored.
            if (s->last_contact_tick != race_tick)
                s->last_contact_parts = 0;
            s->last_contact_tick = race_tick;
            s->last_contact_parts |= parts;
        }
    }
}

// The scratch lists are not covered by these hooks; objgrid_merge_create has to be called
// separately.
void objgrid_install_track_hooks(void)
{
    track_hooks.objgrid_create = objgrid_create;
    track_hooks.objgrid_insert = objgrid_insert;
    track_hooks.objgrid_free = objgrid_free;
}
