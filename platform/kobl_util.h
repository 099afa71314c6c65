// Growable arrays, name aliases, interned names, loose name comparison, mutexes.
#pragma once
#include <cstdint>

struct GrowArray {
    void *items;
    int32_t capacity;
    int32_t count;
    int32_t elem_size;
};

// Appends a copy of element (zeros when NULL); doubles the storage when full. 1 or 0.
int kobl_array_append(GrowArray *array, const void *element);

const char *kobl_alias_lookup(const char *name);
int kobl_alias_add(const char *alias, const char *target);
const char *kobl_intern(const char *text);
// 0 when equal, counting whitespace and '_' as one blank and ignoring letter case.
int kobl_name_compare(const char *a, const char *b);

struct KoblMutex;
KoblMutex *kobl_mutex_create(void);
void kobl_mutex_close(KoblMutex *mutex);
int kobl_mutex_lock(KoblMutex *mutex);
void kobl_mutex_unlock(KoblMutex *mutex);

struct DisplayMode {
    int32_t width;
    int32_t height;
    int32_t bits;
};
// 1 when list[n] equals one of list[0..n-1].
int kobl_mode_seen(const DisplayMode *list, int n);
