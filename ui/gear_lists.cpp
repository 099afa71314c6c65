/*
 * Sorts the texture files into named variants and offers them as menu choices. Each category has
 * two arrays filled in step, so one index picks both the shown name and its file.
 * gear_list_variants fills a pair, then into_choice points the option at the names array itself,
 * so it must run again after every refill. The bike's pair depends on the selected bike and can be
 * rebuilt alone.
 */
#include "ui/gear_lists.h"

#include "assets/fs.h"
#include "assets/mem.h"
#include "assets/strpool.h"
#include "ui/options.h"

#include <cstring>
#include <string>

GrowArray gear_body_names, gear_body_files;
GrowArray gear_head_names, gear_head_files;
GrowArray gear_bike_names, gear_bike_files;
GrowArray gear_wheel_names, gear_wheel_files;

namespace {

void list_reset(GrowArray *a)
{
    // The first use allocates room for 16 pointers; later rebuilds reuse the buffer and only reset
    // the count.
    if (!a->items) {
        a->items = mem_alloc(16 * sizeof(const char *));
        a->capacity = 16;
        a->elem_size = sizeof(const char *);
    }
    a->count = 0;
}

void list_add(GrowArray *a, const char *text)
{
    // Stores the pointer, not the characters, so callers pass interned texts or null.
    if (!kobl_array_append(a, &text))
        mem_fatal("Error", "Out of virtual memory");
}

int ends_with(const char *s, size_t len, const char *suffix)
{
    size_t n = std::strlen(suffix);
    return len >= n && std::memcmp(s + len - n, suffix, n) == 0;
}

void into_choice(ChoiceOption *option, GrowArray *names)
{
    option->values = (const char **)names->items;
    option->count = names->count;
    // An index beyond a shorter new list falls back to 0, the "default" entry.
    if (option->index < 0 || option->index >= option->count)
        option->index = 0;
}

} // namespace

void gear_list_variants(GrowArray *files, GrowArray *names, const char *prefix)
{
    list_reset(files);
    list_reset(names);
    list_add(files, nullptr);
    list_add(names, str_intern("default"));
    size_t prefix_len = std::strlen(prefix);
    for (const char **p = fs_list_names(); p && *p; p++) {
        const char *name = *p;
        size_t len = std::strlen(name);
        if (!ends_with(name, len, ".png") || ends_with(name, len, "_norm.png") || ends_with(name, len, "_spec.png"))
            continue;
        const char *slash = std::strrchr(name, '/');
        const char *base = slash ? slash + 1 : name;
        size_t base_len = std::strlen(base);
        // The 4 is the length of ".png" and keeps the subtraction below from going under zero.
        // "wheels-red.png" has 14 characters and a prefix of 7, leaving 3 for "red".
        if (base_len < prefix_len + 4 || std::strncmp(base, prefix, prefix_len) != 0)
            continue;
        list_add(files, str_intern(("@" + std::string(name)).c_str()));
        list_add(names, str_intern(std::string(base + prefix_len, base_len - prefix_len - 4).c_str()));
    }
}

void gear_lists_build(void)
{
    gear_list_variants(&gear_body_files, &gear_body_names, "rider_body-");
    into_choice(&opt_rider_texture, &gear_body_names);
    gear_list_variants(&gear_head_files, &gear_head_names, "rider_head-");
    into_choice(&opt_head_texture, &gear_head_names);
    gear_bike_rebuild();
    gear_list_variants(&gear_wheel_files, &gear_wheel_names, "wheels-");
    into_choice(&opt_wheel_texture, &gear_wheel_names);
}

void gear_bike_rebuild(void)
{
    int bike = opt_bike.index;
    // An index out of range would read past the prefix table, so the first bike's prefix is used.
    if (bike < 0 || bike >= OPTION_BIKES)
        bike = 0;
    gear_list_variants(&gear_bike_files, &gear_bike_names, bike_graphics_prefix[bike]);
    // The old index would point at an unrelated graphic in another bike's list.
    opt_bike_texture.index = 0;
    into_choice(&opt_bike_texture, &gear_bike_names);
}
