// Transition codes from tile names: "a-b-MMMM.ext" blends ground a into ground b by
// corners, "a-altN.ext" is another look of a.
#include <cctype>
#include <cstring>
#include <vector>

#include "terrain/terrain.h"
#include "terrain/tiles.h"

const char *tile_base_name(const char *texture_name)
{
    const char *s = texture_name[0] == '@' ? texture_name + 1 : texture_name;
    const char *slash = strrchr(s, '/');
    return slash ? slash + 1 : s;
}

namespace {

// The first tile whose name is the given stem followed by '.', or -1.
int find_stem(const char *stem, size_t len, const char *const *names, int count)
{
    // The '.' test makes the stem match whole: "dirt" finds "dirt.png" but not "dirt2.png". With
    // duplicate names the lowest index wins.
    for (int k = 0; k < count; k++)
        if (strncmp(names[k], stem, len) == 0 && names[k][len] == '.')
            return k;
    return -1;
}

}  // namespace

// With tiles "dirt.png" and "grass.png" at 0 and 1, "dirt-grass-0110.png" gives a = 0, b = 1 and
// mask 6, so the code is 0x000106.
int tile_transition_code(const char *s, const char *const *names, int count)
{
    const char *dash = strchr(s, '-');
    if (!dash)
        return -1;
    int a = find_stem(s, (size_t)(dash - s), names, count);
    if (a < 0)
        return -1;
    const char *rest = dash + 1;
    // An alternative look pairs the ground with itself and has an empty mask.
    if (strncmp(rest, "alt", 3) == 0 && isdigit((unsigned char)rest[3]))
        return (a << 16) | (a << 8);
    const char *dash2 = strchr(rest, '-');
    if (!dash2)
        return -1;
    int b = find_stem(rest, (size_t)(dash2 - rest), names, count);
    if (b < 0)
        return -1;
    int mask = 0;
    for (int q = 0; q < 4; q++) {
        char c = dash2[1 + q];
        // Fewer than four binary digits drop the mask but keep the pair. The terminator also stops
        // here, so a short name is not read past its end.
        if (c != '0' && c != '1')
            return (a << 16) | (b << 8);
        mask = (mask << 1) | (c - '0');
    }
    return (a << 16) | (b << 8) | mask;
}

void tile_set_transitions(TerrainField *t, const char *const *texture_names)
{
    // The full list is built first, since a tile may name grounds that come later.
    std::vector<const char *> list;
    for (int k = 0; k < t->tile_count; k++)
        list.push_back(tile_base_name(texture_names[k]));
    for (int k = 0; k < t->tile_count; k++) {
        int code = list[k][0] ? tile_transition_code(list[k], list.data(), t->tile_count) : -1;
        // Tile 3 standing for itself gets 0x030300.
        t->tile_transition[k] = code >= 0 ? code : (k << 16) | (k << 8);
    }
}
