// A backend that only records what it is asked to do, so cache logic runs without a window.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/tex.h"

static std::vector<TexRecordedTexture> textures;
// The level copies are freed by tex_record_reset, and at exit for a test that never
// resets, so the record does not read as a leak.
static struct Uploads : std::vector<TexRecordedUpload> {
    ~Uploads()
    {
        for (TexRecordedUpload &u : *this)
            free(u.pixels);
    }
} uploads;
static int32_t next_name = 1;

static int32_t rec_create(int32_t repeat_s, int32_t repeat_t, const float border[4])
{
    TexRecordedTexture t;
    t.texture = next_name++;
    t.repeat_s = repeat_s;
    t.repeat_t = repeat_t;
    memcpy(t.border, border, sizeof t.border);
    t.deleted = 0;
    textures.push_back(t);
    return t.texture;
}

static void rec_level(int32_t texture, int32_t level, int32_t width, int32_t height, int32_t bytes_per_pixel,
                      const uint8_t *pixels, int32_t sub)
{
    TexRecordedUpload u;
    u.texture = texture;
    u.level = level;
    u.width = width;
    u.height = height;
    u.bytes_per_pixel = bytes_per_pixel;
    u.sub_image = sub;
    size_t size = (size_t)width * (size_t)height * (size_t)bytes_per_pixel;
    u.pixels = (uint8_t *)malloc(size ? size : 1);
    memcpy(u.pixels, pixels, size);
    uploads.push_back(u);
}

static void rec_image(int32_t texture, int32_t level, int32_t width, int32_t height, int32_t bpp, const uint8_t *px)
{
    rec_level(texture, level, width, height, bpp, px, 0);
}

static void rec_sub_image(int32_t texture, int32_t level, int32_t width, int32_t height, int32_t bpp,
                          const uint8_t *px)
{
    rec_level(texture, level, width, height, bpp, px, 1);
}

static void rec_finish(int32_t) {}

static void rec_destroy(int32_t texture)
{
    for (TexRecordedTexture &t : textures)
        if (t.texture == texture)
            t.deleted = 1;
}

const TexBackend tex_backend_record = {"record", rec_create, rec_image, rec_sub_image, rec_finish, rec_destroy};

int32_t tex_record_texture_count(void) { return (int32_t)textures.size(); }

const TexRecordedTexture *tex_record_texture(int32_t index)
{
    return index >= 0 && index < (int32_t)textures.size() ? &textures[(size_t)index] : NULL;
}

const TexRecordedTexture *tex_record_find(int32_t texture)
{
    for (const TexRecordedTexture &t : textures)
        if (t.texture == texture)
            return &t;
    return NULL;
}

int32_t tex_record_upload_count(void) { return (int32_t)uploads.size(); }

const TexRecordedUpload *tex_record_upload(int32_t index)
{
    return index >= 0 && index < (int32_t)uploads.size() ? &uploads[(size_t)index] : NULL;
}

void tex_record_reset(void)
{
    for (TexRecordedUpload &u : uploads)
        free(u.pixels);
    uploads.clear();
    textures.clear();
}

namespace {
// Recorded pixels go at exit too, so a test that never resets leaves no leak behind.
struct RecordCleanup {
    ~RecordCleanup() { tex_record_reset(); }
} record_cleanup;
} // namespace
