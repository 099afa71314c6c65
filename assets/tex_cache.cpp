// The three name-keyed caches, their generations and the purge of stale records.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/tex.h"
#include "assets/tex_internal.h"

// Keeps texture, image and animation records as pointers in three growable arrays, searched from
// the front by name, texture or pixel pointer. Texture and image records are stamped with the
// generation current when they are added, and tex_purge_stale later drops those whose stamp has
// fallen behind. Animations carry no check of their own: one goes when no texture record names its
// texture any more, so textures have to be purged first. tex_free_all empties all three whatever
// the stamps say.
GrowArray texture_cache;
GrowArray image_cache;
GrowArray anim_cache;
// A stamp of 0 never goes stale, so records added while this is still 0 survive every purge.
int32_t texture_generation;
int32_t model_texture_skip = 1;
int32_t verbosity;

int tex_cache_append(GrowArray *cache, void *record)
{
    // The array is set up on the first append, which also makes a cache usable again after
    // drop_cache has zeroed it.
    if (!cache->items) {
        cache->elem_size = (int32_t)sizeof(void *);
        cache->capacity = 16;
        cache->count = 0;
        cache->items = mem_alloc(sizeof(void *) * 16);
    }
    // The element is the pointer itself, hence the address of the parameter and not the record.
    return kobl_array_append(cache, &record);
}

void *tex_cache_at(const GrowArray *cache, int32_t i) { return ((void **)cache->items)[i]; }

void tex_cache_remove(GrowArray *cache, int32_t i)
{
    void **items = (void **)cache->items;
    // Closes the gap and keeps the order: removing index 1 of 5 moves 3 pointers down. The record
    // is not freed, so the caller must still hold it.
    memmove(items + i, items + i + 1, sizeof(void *) * (size_t)(cache->count - i - 1));
    cache->count--;
}

static int names_equal_nocase(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

static int32_t tex_cache_find(const GrowArray *cache, const char *name, int (*name_of)(const void *, const char **))
{
    for (int32_t i = 0; i < cache->count; i++) {
        const char *have;
        name_of(tex_cache_at(cache, i), &have);
        if (!strcmp(have, name))
            return i;
        if (names_equal_nocase(have, name)) {
            msg_printf("Warning: case mismatch on '%.900s'", name);
            return i;
        }
    }
    return -1;
}

static int texture_name_of(const void *r, const char **name)
{
    *name = ((const TextureRecord *)r)->name;
    return 1;
}

static int image_name_of(const void *r, const char **name)
{
    *name = ((const ImageRecord *)r)->name;
    return 1;
}

TextureRecord *tex_find_texture(const char *name)
{
    int32_t i = tex_cache_find(&texture_cache, name, texture_name_of);
    return i < 0 ? NULL : (TextureRecord *)tex_cache_at(&texture_cache, i);
}

ImageRecord *tex_find_image(const char *name)
{
    int32_t i = tex_cache_find(&image_cache, name, image_name_of);
    return i < 0 ? NULL : (ImageRecord *)tex_cache_at(&image_cache, i);
}

void tex_add_texture_record(const char *name, int32_t texture, int32_t bytes)
{
    size_t len = strlen(name);
    // The name lives in the same block, right behind the record, so a single free releases both
    // and the name must never be freed alone.
    TextureRecord *r = (TextureRecord *)mem_alloc(sizeof(TextureRecord) + len + 1);
    r->texture = texture;
    r->generation = texture_generation;
    r->bytes = bytes;
    r->name = (char *)(r + 1);
    memcpy(r->name, name, len + 1);
    if (!tex_cache_append(&texture_cache, r))
        free(r);
}

// On success the cache owns the pixels, and the purge or tex_free_all frees them. They must be a
// malloc block of four bytes per pixel.
void tex_add_image_record(const char *name, uint8_t *pixels, int32_t width, int32_t height)
{
    size_t len = strlen(name);
    ImageRecord *r = (ImageRecord *)mem_alloc(sizeof(ImageRecord) + len + 1);
    r->width = width;
    r->height = height;
    r->depth = 4;
    r->pixels = pixels;
    r->generation = texture_generation;
    // Counts the base level only: 256x128 gives 131072, without the smaller levels behind it.
    r->bytes = (int32_t)((int64_t)width * height * 4);
    r->name = (char *)(r + 1);
    memcpy(r->name, name, len + 1);
    if (!tex_cache_append(&image_cache, r))
        free(r); // the pixels stay in use, uncached
}

// Returns a pointer into the record, valid until that record is purged. The purge also uses this
// lookup to see whether an animation's texture is still cached.
const char *tex_name_by_id(int32_t texture)
{
    for (int32_t i = 0; i < texture_cache.count; i++) {
        const TextureRecord *r = (const TextureRecord *)tex_cache_at(&texture_cache, i);
        if (r->texture == texture)
            return r->name;
    }
    return NULL;
}

const char *tex_image_name_by_pixels(const uint8_t *pixels)
{
    for (int32_t i = 0; i < image_cache.count; i++) {
        const ImageRecord *r = (const ImageRecord *)tex_cache_at(&image_cache, i);
        if (r->pixels == pixels)
            return r->name;
    }
    return NULL;
}

// With the current generation at 3, stamps 0 and 3 stay and 2 goes.
static int stale(int32_t generation) { return generation != 0 && generation != texture_generation; }

void tex_purge_stale(void)
{
    const TexBackend *backend = tex_get_backend();
    // Runs backwards because a removal shifts the later records down; those have been visited
    // already, so none is skipped.
    for (int32_t i = texture_cache.count - 1; i >= 0; i--) {
        TextureRecord *r = (TextureRecord *)tex_cache_at(&texture_cache, i);
        if (!stale(r->generation))
            continue;
        if (verbosity > 0)
            msg_printf("deleting tid %d (%.900s)", r->texture, r->name);
        // The backend texture goes before the record, which holds the only copy of its name used
        // here.
        backend->destroy(r->texture);
        tex_cache_remove(&texture_cache, i);
        free(r);
    }
    for (int32_t i = image_cache.count - 1; i >= 0; i--) {
        ImageRecord *r = (ImageRecord *)tex_cache_at(&image_cache, i);
        if (!stale(r->generation))
            continue;
        if (verbosity > 0)
            msg_printf("deleting image %.900s", r->name);
        tex_cache_remove(&image_cache, i);
        free(r->pixels);
        free(r);
    }
    // Must follow the texture loop: an animation whose texture was removed there no longer finds a
    // name and is dropped in the same purge.
    for (int32_t i = anim_cache.count - 1; i >= 0; i--) {
        TexAnim *a = (TexAnim *)tex_cache_at(&anim_cache, i);
        if (tex_name_by_id(a->texture))
            continue;
        if (verbosity > 0)
            msg_printf("deleting anim %d for tid %d", i, a->texture);
        tex_cache_remove(&anim_cache, i);
        tex_anim_free(a);
    }
}

static void drop_cache(GrowArray *cache)
{
    free(cache->items);
    // Zeroing items and count together leaves an empty cache that lookups can scan and the next
    // append can fill.
    memset(cache, 0, sizeof *cache);
}

// Records stamped 0 go as well. The arrays are dropped only after all the records are freed, so no
// record needs removing one by one.
void tex_free_all(void)
{
    const TexBackend *backend = tex_get_backend();
    for (int32_t i = 0; i < texture_cache.count; i++) {
        TextureRecord *r = (TextureRecord *)tex_cache_at(&texture_cache, i);
        backend->destroy(r->texture);
        free(r);
    }
    for (int32_t i = 0; i < image_cache.count; i++) {
        ImageRecord *r = (ImageRecord *)tex_cache_at(&image_cache, i);
        free(r->pixels);
        free(r);
    }
    for (int32_t i = 0; i < anim_cache.count; i++)
        tex_anim_free((TexAnim *)tex_cache_at(&anim_cache, i));
    drop_cache(&texture_cache);
    drop_cache(&image_cache);
    drop_cache(&anim_cache);
}
