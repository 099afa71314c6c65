// Shared strings that live until exit, and suffix replacement for file names.
#include "assets/strpool.h"
#include "assets/mem.h"
#include "platform/kobl_util.h"

#include <cstring>

// Holds pointers to the interned copies, set up by the first str_intern call. Lookup is a linear
// strcmp search, so its cost grows with the number of distinct texts. str_intern never frees a
// copy, and callers share it, so they must not free it either.
static GrowArray str_pool;

const char *str_intern(const char *text)
{
    if (!text)
        return nullptr;
    if (!str_pool.items) {
        str_pool.elem_size = sizeof(char *);
        str_pool.capacity = 16;
        str_pool.count = 0;
        str_pool.items = mem_alloc(16 * sizeof(char *));
    }
    char **items = (char **)str_pool.items;
    for (int32_t i = 0; i < str_pool.count; i++) {
        if (std::strcmp(items[i], text) == 0)
            return items[i];
    }
    size_t len = std::strlen(text) + 1;
    char *copy = (char *)mem_alloc(len);
    std::memcpy(copy, text, len);
    // When the pool cannot grow the copy is handed out unpooled.
    kobl_array_append(&str_pool, &copy);
    return copy;
}

// Matches old_suffix only at the end of name, case-sensitively. "car.rgb" with ".rgb" and ".tex"
// keeps a stem of 7 - 4 = 3 characters and gives "car.tex".
char *str_replace_suffix(const char *name, const char *old_suffix, const char *new_suffix)
{
    if (!name || !old_suffix)
        return nullptr;
    if (!new_suffix)
        new_suffix = "";
    size_t name_len = std::strlen(name), old_len = std::strlen(old_suffix), new_len = std::strlen(new_suffix);
    if (old_len > name_len || std::memcmp(name + name_len - old_len, old_suffix, old_len) != 0)
        return nullptr;
    size_t stem = name_len - old_len;
    char *out = (char *)mem_alloc(stem + new_len + 1);
    std::memcpy(out, name, stem);
    // The extra byte copies the terminator, which the stem copy left out.
    std::memcpy(out + stem, new_suffix, new_len + 1);
    return out;
}
