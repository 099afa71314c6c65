// The model cache: lookup by name, the "_lod" level files of a model, generations and purging.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <strings.h>

#include "assets/fs.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "assets/tex_internal.h"

// Loads models once and serves later requests from model_cache, while also defining the settings
// and counters that drawing shares. The cache holds the first mesh of each base model; its detail
// levels have no entry of their own and hang from next_lod in order of distance. model_load stamps
// the current generation on a hit as well as on a new model, and model_purge_stale relies on that
// stamp to tell which models are still wanted.
GrowArray model_cache;
int32_t model_generation;

float lod_scale = 1.0f;
float lod_bias = 0.0f;
int32_t no_vertex_arrays;
int32_t use_shaders;
int32_t texture_unit_count = 1;
float model_camera[3];
int32_t model_vertices_drawn;
int32_t model_triangles_drawn;

static Mesh *cached(int32_t i) { return (Mesh *)tex_cache_at(&model_cache, i); }

static Mesh *find(const char *name)
{
    for (int32_t i = 0; i < model_cache.count; i++) {
        Mesh *m = cached(i);
        if (!strcmp(m->name, name))
            return m;
        // Names that differ only in case count as one model, so model_load does not add a second
        // entry for them.
        if (!strcasecmp(m->name, name)) {
            msg_printf("Warning: case mismatch on '%.900s'", name);
            return m;
        }
    }
    return NULL;
}

static int parse_lod_number(const char *text, double *value, const char **end)
{
    const char *p = text;
    int negative = 0;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    double v = 0.0;
    int digits = 0;
    // From 1e6 on, further digits are counted but no longer added, so 12345678 reads as 1234567
    // and a long run of digits cannot overflow.
    for (; *p >= '0' && *p <= '9'; p++, digits++)
        if (v < 1e6)
            v = v * 10.0 + (*p - '0');
    // A point ends the number unless a digit follows (the "." of "_lod5.km").
    if (*p == '.' && p[1] >= '0' && p[1] <= '9') {
        double scale = 0.1;
        for (p++; *p >= '0' && *p <= '9'; p++, digits++, scale *= 0.1)
            v += (*p - '0') * scale;
    }
    if (!digits)
        return 0;
    // An exponent counts only with at least one digit after the "e" and its sign.
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        int eneg = 0;
        if (*q == '+' || *q == '-')
            eneg = *q++ == '-';
        if (*q >= '0' && *q <= '9') {
            int e = 0;
            for (; *q >= '0' && *q <= '9'; q++)
                if (e < 1000)
                    e = e * 10 + (*q - '0');
            // The power can overflow to infinity, and zero times infinity is not a number, so a
            // zero value skips the multiplication.
            if (v != 0.0)
                v *= std::pow(10.0, eneg ? -e : e);
            // The end moves past the exponent only here; "5e.km" gives 5 and leaves "e.km" as the
            // rest.
            p = q;
        }
    }
    *value = negative ? -v : v;
    *end = p;
    return 1;
}

int model_parse_lod_number(const char *text, double *value)
{
    const char *end;
    return parse_lod_number(text, value, &end);
}

// Links every "<folder><base>_lod<x><ext>" file of the index into the model's level
// chain, where ext is the model's own extension (a ".gz" after it allowed). A level
// present both plain and compressed is loaded once.
static void load_levels(Mesh *model, const char *name)
{
    // Skips the leading "@" that model_load has checked for; the index entries are compared
    // without it.
    const char *data = name + 1;
    const char *slash = strrchr(data, '/');
    const char *last = slash ? slash + 1 : data;
    const char *dot = strrchr(last, '.');
    std::string prefix(data, dot ? (size_t)(dot - data) : strlen(data));
    std::string ext = dot ? dot : "";
    std::string ext_gz = ext + ".gz";
    // For "@m/a.km" the prefix is "m/a_lod" and ext is ".km". The entry "m/a_lod2.km.gz" then
    // gives x = 2 and the file name "@m/a_lod2.km", the same as its plain form would.
    prefix += "_lod";
    std::vector<std::string> loaded;
    for (const char **names = fs_list_names(); names && *names; names++) {
        const char *entry = *names;
        if (strncmp(entry, prefix.c_str(), prefix.size()))
            continue;
        double x;
        const char *rest;
        if (!parse_lod_number(entry + prefix.size(), &x, &rest))
            continue;
        if (strcasecmp(rest, ext.c_str()) && strcasecmp(rest, ext_gz.c_str()))
            continue;  // another kind of file, as a level's texture
        std::string file = std::string("@") + std::string(entry, (size_t)(rest - entry)) + ext;
        bool seen = false;
        for (const std::string &f : loaded)
            seen = seen || !strcasecmp(f.c_str(), file.c_str());
        if (seen)
            continue;
        // Noted before reading, so a level that fails to load is not tried again under its other
        // form.
        loaded.push_back(file);
        Mesh *level = model_read_km(file.c_str());
        if (!level)
            continue;
        // 2^x, kept a finite float.
        level->lod_distance = (float)std::exp2(!(x >= -126.0) ? -126.0 : x > 127.0 ? 127.0 : x);
        // Inserts in ascending distance. The search starts at the model itself, which therefore
        // stays first: with levels at 2 and 8, a new one at 4 goes between them.
        Mesh *at = model;
        while (at->next_lod && at->next_lod->lod_distance < level->lod_distance)
            at = at->next_lod;
        level->next_lod = at->next_lod;
        at->next_lod = level;
    }
}

Mesh *model_load(const char *name)
{
    Mesh *m = find(name);
    if (m) {
        m->generation = model_generation;
        return m;
    }
    m = model_read_km(name);
    if (!m)
        return NULL;
    m->lod_distance = 0.0f;
    m->next_lod = NULL;
    m->generation = model_generation;
    // Until the append succeeds the cache does not own the model, so it is freed here on failure.
    if (!tex_cache_append(&model_cache, m)) {
        model_free(m);
        return NULL;
    }
    if (name[0] == '@')
        load_levels(m, name);
    return m;
}

const char *model_get_name(const Mesh *model) { return model->name; }

int32_t model_has_reflective(const Mesh *model) { return model->has_reflective; }

void model_purge_stale(void)
{
    // Runs from the end so that removing an entry does not disturb the positions still to be
    // visited.
    for (int32_t i = model_cache.count - 1; i >= 0; i--) {
        Mesh *m = cached(i);
        if (m->generation == 0 || m->generation == model_generation)
            continue;
        if (verbosity > 0)
            msg_printf("deleting model %.900s", m->name);
        // The entry leaves the cache before its memory is freed, so the cache never holds a
        // dangling pointer.
        tex_cache_remove(&model_cache, i);
        model_free(m);
    }
}

void model_free_all(void)
{
    for (int32_t i = 0; i < model_cache.count; i++)
        model_free(cached(i));
    free(model_cache.items);
    // Clears the count and the freed pointer, so a later model_load starts from an empty cache.
    memset(&model_cache, 0, sizeof model_cache);
}
