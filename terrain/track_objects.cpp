// The object arrays of the loaded track.
#include <cstdlib>
#include <cstring>

#include "assets/mem.h"
#include "assets/shape.h"
#include "terrain/track_objects.h"

GrowArray billboards = {NULL, 0, 0, (int32_t)sizeof(Billboard)};
GrowArray billboard_order = {NULL, 0, 0, (int32_t)sizeof(int)};
GrowArray statues = {NULL, 0, 0, (int32_t)sizeof(Statue)};
GrowArray flaggers = {NULL, 0, 0, (int32_t)sizeof(Flagger)};
int first_file_statue = 0, first_file_billboard = 0;
FlaggerWalker flagger_walker = {-1, {0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1};
FlaggerBoard flagger_board = {-1, {0, 0, 0, 0}};

namespace {

// Leaves elem_size as it is. Since free accepts NULL, a repeated call is harmless.
void array_free(GrowArray *a)
{
    free(a->items);
    a->items = NULL;
    a->capacity = 0;
    a->count = 0;
}

// Allocates room for 16 elements up front; with a 4-byte int that is 64 bytes. The count stays 0
// from array_free.
void array_create(GrowArray *a, int elem_size)
{
    array_free(a);
    a->items = mem_alloc((size_t)16 * (size_t)elem_size);
    a->capacity = 16;
    a->elem_size = elem_size;
}

// Each statue owns its shape instance. Clearing the pointer after the free keeps a second pass
// from freeing it again.
void free_statue_shapes(void)
{
    Statue *s = (Statue *)statues.items;
    for (int i = 0; s && i < statues.count; i++) {
        free(s[i].shape);
        s[i].shape = NULL;
    }
}

}  // namespace

void track_objects_create(void)
{
    // Must come before the statues array is replaced, because that array holds the only pointers
    // used here to free the shapes.
    free_statue_shapes();
    array_create(&billboard_order, sizeof(int));
    array_create(&billboards, sizeof(Billboard));
    array_create(&statues, sizeof(Statue));
    array_create(&flaggers, sizeof(Flagger));
    first_file_statue = 0;
    first_file_billboard = 0;
}

void track_objects_free(void)
{
    free_statue_shapes();
    array_free(&statues);
    array_free(&billboards);
    array_free(&billboard_order);
    array_free(&flaggers);
    first_file_statue = 0;
    first_file_billboard = 0;
    // Walker and board refer to a billboard by index, which means nothing once the array is gone,
    // so both go back to -1.
    flagger_walker.billboard = -1;
    flagger_board.billboard = -1;
}
