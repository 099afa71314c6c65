// The game's heap sort. Not stable: race order and contact order depend on exactly
// this sequence of exchanges.
#include "assets/sort.h"

namespace {
// Exchanges two elements byte by byte, so sort_heap can move elements of any size without knowing
// their type or alignment.
void swap_bytes(char *a, char *b, int size)
{
    for (int i = 0; i < size; i++) {
        char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

void sift_down(char *base, int p, int count, int size, int (*compare)(const void *, const void *))
{
    for (;;) {
        int c = 2 * p + 1;
        if (c >= count)
            return;
        // The right child wins only when strictly greater. On a tie the left one is taken, and
        // this choice is part of the fixed exchange order.
        if (c + 1 < count && compare(base + (size_t)(c + 1) * size, base + (size_t)c * size) > 0)
            c++;
        if (compare(base + (size_t)c * size, base + (size_t)p * size) <= 0)
            return;
        swap_bytes(base + (size_t)c * size, base + (size_t)p * size, size);
        p = c;
    }
}
} // namespace

// Builds a max-heap from the last parent down to the root (count 5 starts at index 1), then
// repeatedly swaps the largest element behind the shrinking heap, which leaves ascending order.
void sort_heap(void *base, int count, int elem_size, int (*compare)(const void *, const void *))
{
    if (!base || count < 2 || elem_size <= 0 || !compare)
        return;
    char *b = (char *)base;
    for (int p = count / 2 - 1; p >= 0; p--)
        sift_down(b, p, count, elem_size, compare);
    while (count > 1) {
        swap_bytes(b, b + (size_t)(count - 1) * elem_size, elem_size);
        count--;
        sift_down(b, 0, count, elem_size, compare);
    }
}
