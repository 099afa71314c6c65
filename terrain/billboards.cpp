// Billboards: camera-facing sprites, and the "billboards" file.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "assets/stream.h"
#include "assets/tex.h"
#include "platform/kobl_util.h"
#include "terrain/terrain.h"
#include "terrain/track_file.h"
#include "terrain/track_objects.h"

namespace {

// "#rrggbb#name": the tint and where the name continues; 0 when the name has none.
int parse_tint(const char *name, unsigned *rgb)
{
    // The length test comes first, so name[7] and the six digits are known to exist. A name of
    // exactly eight characters passes and leaves an empty rest.
    if (strlen(name) <= 7 || name[0] != '#' || name[7] != '#')
        return 0;
    unsigned v = 0;
    for (int k = 1; k < 7; k++) {
        unsigned char c = (unsigned char)name[k];
        if (!isxdigit(c))
            return 0;
        // Each digit shifts the value by four bits: "ff8000" ends as 0xff8000, red in the top
        // byte.
        v = v * 16 + (unsigned)(isdigit(c) ? c - '0' : tolower(c) - 'a' + 10);
    }
    *rgb = v;
    return 1;
}

}  // namespace

// Returns the new billboard's index, or -1 when an array cannot grow. The tint moves from the name
// into r, g and b, and billboards_save_to puts it back.
int billboard_add(float x, float y_offset, float z, float height, float width_ratio, const char *name)
{
    Billboard b;
    memset(&b, 0, sizeof b);
    b.r = b.g = b.b = b.a = 255;
    unsigned rgb;
    if (name && parse_tint(name, &rgb)) {
        b.r = (uint8_t)(rgb >> 16);
        b.g = (uint8_t)(rgb >> 8);
        b.b = (uint8_t)rgb;
        name += 8;
    }
    b.name = name ? kobl_intern(name) : NULL;
    b.texture = name ? tex_load(name) : 0;
    b.x = x;
    b.z = z;
    b.y_offset = y_offset;
    // The height is fixed from the ground as it is now; y_offset is kept beside it because the
    // save writes the offset.
    b.y = terrain_height_at(terrain, x, z) + y_offset;
    b.size1 = height;
    b.size2 = width_ratio;
    // Two order entries go in ahead of each billboard, so a failed append can leave spare entries
    // but not a billboard lacking its pair.
    int zero[2] = {0, 0};
    if (!kobl_array_append(&billboard_order, &zero[0]) || !kobl_array_append(&billboard_order, &zero[1]))
        return -1;
    if (!kobl_array_append(&billboards, &b))
        return -1;
    return billboards.count - 1;
}

int billboards_load(const char *path)
{
    Stream *s = fs_fopen(path, "rb");
    if (!s)
        return 0;
    float v[5];
    char name[1024];
    // Reading stops at the first record without all six fields. A complete record with a number
    // that is not finite is skipped, and reading goes on.
    while (fs_scanf(s, "[ %f %f %f ] %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], name) == 6)
        if (track_record_finite(v, 5, "billboards"))
            billboard_add(v[0], v[1], v[2], v[3], v[4], name);
    fs_fclose(s);
    return 1;
}

int billboards_save_to(const char *folder)
{
    std::string temp;
    Stream *s = track_save_open(folder, "billboards", &temp);
    if (!s)
        return 0;
    int ok = 1;
    const Billboard *b = (const Billboard *)billboards.items;
    // Billboards below first_file_billboard are left out of the file.
    for (int i = first_file_billboard; ok && b && i < billboards.count; i++) {
        const char *name = b[i].texture ? tex_name_by_id(b[i].texture) : NULL;
        if (!name)
            name = b[i].name;
        if (!name)
            continue;
        ok = fs_printf(s, "[%f %f %f] %f %f ", b[i].x, b[i].y_offset, b[i].z, b[i].size1, b[i].size2) > 0;
        // White gets no prefix; 255, 128, 0 is written as "#ff8000#" before the name. Alpha is not
        // saved.
        if (ok && (b[i].r != 255 || b[i].g != 255 || b[i].b != 255))
            ok = fs_printf(s, "#%02x%02x%02x#%s\n", b[i].r, b[i].g, b[i].b, name) > 0;
        else if (ok)
            ok = fs_printf(s, "%s\n", name) > 0;
    }
    return track_save_commit(s, ok, temp, folder, "billboards");
}

int billboards_save(void)
{
    return billboards_save_to(track_folder().c_str());
}
