// Skin variants of the bike and rider models, and the normal and specular maps of a skin.
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/mem.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/tex.h"

// Builds file names out of a skin's name and loads what is found under them. A variant model is
// tried next to the plain model and then next to the skin; a normal or specular map is tried under
// the skin's name and then under the base name. Dots and dashes are looked for in the file part
// only, so those in folder names do not count.
static const char *file_part(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Inserts the skin's text from its first dash up to its last: "bikes/a.km" with
// "skins/x-red-7.png" and ".km" gives "bikes/a-red.km". Returns NULL without a dot in the model's
// file name, a skin or two dashes; otherwise the caller frees the result.
char *model_variant_name(const char *model_path, const char *skin, const char *extension)
{
    const char *dot = strrchr(file_part(model_path), '.');
    if (!dot || !skin)
        return NULL;
    const char *skin_file = file_part(skin);
    const char *first = strchr(skin_file, '-');
    const char *second = first ? strchr(first + 1, '-') : NULL;
    if (!second)
        return NULL;
    std::string v(model_path, (size_t)(dot - model_path));
    v.append(first, (size_t)(second - first));
    v += extension;
    char *out = (char *)mem_alloc(v.size() + 1);
    memcpy(out, v.c_str(), v.size() + 1);
    return out;
}

Mesh *model_load_variant(const char *model_path, const char *skin, int warn)
{
    char *variant = skin ? model_variant_name(model_path, skin, ".km") : NULL;
    // The plain model is loaded only when no variant name can be formed. A variant that has a name
    // but does not load ends in NULL, not in the plain model.
    if (!variant) {
        Mesh *m = model_load(model_path);
        if (!m && warn)
            msg_printf("Warning: Can't load %.900s", model_path);
        return m;
    }
    Mesh *m = model_load(variant);
    if (!m) {
        const char *skin_file = file_part(skin);
        // A skin path without a folder offers no second place to look. Otherwise the folder is
        // taken with its slash, so the variant's file name can follow directly.
        if (skin_file != skin) {
            std::string beside(skin, (size_t)(skin_file - skin));
            beside += file_part(variant);
            m = model_load(beside.c_str());
            if (!m && warn)
                msg_printf("Warning: Can't load %.450s or %.450s", variant, beside.c_str());
        } else if (warn) {
            msg_printf("Warning: Can't load %.900s", variant);
        }
    }
    free(variant);
    return m;
}

// The first of name's three map files (extension replaced) that loads.
static int32_t try_maps(const char *name, const char *kind)
{
    if (!name)
        return 0;
    const char *dot = strrchr(file_part(name), '.');
    if (!dot)
        return 0;
    static const char *const tails[3] = {".seq", ".png", ".ppm"};
    // The order of the tails decides: with both a ".seq" and a ".png" that load, the ".seq" wins.
    for (const char *tail : tails) {
        std::string candidate(name, (size_t)(dot - name));
        candidate += kind;
        candidate += tail;
        if (int32_t tex = tex_load(candidate.c_str()))
            return tex;
    }
    return 0;
}

static int32_t find_map(const char *skin, const char *base, const char *kind, int32_t units_needed)
{
    // The limit on texture units counts only with shaders on; normal maps ask for 2 units and
    // specular maps for 3.
    if (use_shaders && texture_unit_count < units_needed)
        return 0;
    int32_t tex = try_maps(skin, kind);
    return tex ? tex : try_maps(base, kind);
}

int32_t model_find_normal_map(const char *skin, const char *base) { return find_map(skin, base, "_norm", 2); }

int32_t model_find_specular_map(const char *skin, const char *base) { return find_map(skin, base, "_spec", 3); }
