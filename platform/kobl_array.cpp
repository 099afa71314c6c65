// The growable array every subsystem keeps its lists in.
#include "platform/kobl_util.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// Appends a record to a growable array and tells whether a display mode repeats an earlier one.
// The append copies the element, or adds a zeroed record when given null, and returns 0 with the
// array unchanged if it can't grow.
int kobl_array_append(GrowArray *array, const void *element)
{
    if (!array || array->elem_size <= 0 || array->count < 0)
        return 0;
    if (array->count >= array->capacity) {
        // A zeroed record starts at the usual 16.
        int32_t capacity = array->capacity > 0 ? array->capacity : 16;
        if (array->count >= capacity) {
            // Checked before doubling, which would overflow the 32-bit capacity.
            if (capacity > INT32_MAX / 2)
                return 0;
            capacity *= 2;
        }
        void *items = std::realloc(array->items, (size_t)capacity * (size_t)array->elem_size);
        if (!items)
            return 0;
        // Stored after the null check, since a failed realloc leaves the old block valid.
        array->items = items;
        array->capacity = capacity;
    }
    char *slot = (char *)array->items + (size_t)array->count * (size_t)array->elem_size;
    if (element)
        std::memcpy(slot, element, (size_t)array->elem_size);
    else
        std::memset(slot, 0, (size_t)array->elem_size);
    array->count++;
    return 1;
}

// Compares entry n with the n before it, so the list must hold n + 1 entries.
int kobl_mode_seen(const DisplayMode *list, int n)
{
    for (int i = 0; i < n; i++) {
        if (list[i].width == list[n].width && list[i].height == list[n].height && list[i].bits == list[n].bits)
            return 1;
    }
    return 0;
}
