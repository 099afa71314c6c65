// Textures, decoded images and animated textures, each kept in a cache keyed by data name.
//
// Records carry a generation: a track change raises texture_generation, and tex_purge_stale then
// deletes records of older generations except generation 0 (the start-up textures). Uploads go
// through a backend table: OpenGL in the game, a recording backend in tests.
#pragma once
#include <cstdint>

#include "platform/kobl_util.h"

struct TextureRecord {
    int32_t texture; // GL texture name
    int32_t generation;
    int32_t bytes; // texture memory its upload added
    char *name;    // stored behind the record, in the same block
};

struct ImageRecord {
    int32_t width;
    int32_t height;
    int32_t depth; // always 4
    uint8_t *pixels; // RGBA mip chain
    int32_t generation;
    int32_t bytes;
    char *name;
};

struct TexFrame {
    int32_t width;
    int32_t height;
    int32_t depth; // 3 or 4
    uint8_t *pixels;
};

// One block: the record, then frame_count frames, then length sequence entries.
struct TexAnim {
    int32_t texture;
    int32_t length; // sequence length N
    int32_t current;
    int32_t period; // race ticks per sequence step
    int32_t loop;
    int32_t start_tick;
    int32_t paused;
    TexFrame *frames;
    int32_t *sequence;
    int32_t frame_count;
};

// Repeat flags travel in bit 16 of a width (s) and of a height (t).
enum { TEX_REPEAT_FLAG = 0x10000, TEX_SIDE_MASK = 0xffff };

// The upload backend. create makes a texture with its wrap modes, filters and border colour
// and leaves it bound for the uploads; finish unbinds it.
struct TexBackend {
    const char *name;
    int32_t (*create)(int32_t repeat_s, int32_t repeat_t, const float border[4]);
    void (*image)(int32_t texture, int32_t level, int32_t width, int32_t height, int32_t bytes_per_pixel,
                  const uint8_t *pixels);
    void (*sub_image)(int32_t texture, int32_t level, int32_t width, int32_t height, int32_t bytes_per_pixel,
                      const uint8_t *pixels);
    void (*finish)(int32_t texture);
    void (*destroy)(int32_t texture);
};
extern const TexBackend tex_backend_gl;
extern const TexBackend tex_backend_record;
// NULL selects OpenGL.
void tex_set_backend(const TexBackend *backend);
const TexBackend *tex_get_backend(void);

// What the recording backend saw (for tests): textures made and every level written.
struct TexRecordedTexture {
    int32_t texture;
    int32_t repeat_s;
    int32_t repeat_t;
    float border[4];
    int32_t deleted;
};
struct TexRecordedUpload {
    int32_t texture;
    int32_t level;
    int32_t width;
    int32_t height;
    int32_t bytes_per_pixel;
    int32_t sub_image; // 1 for a sub-image update
    uint8_t *pixels;   // a copy of the level
};
int32_t tex_record_texture_count(void);
const TexRecordedTexture *tex_record_texture(int32_t index);
const TexRecordedTexture *tex_record_find(int32_t texture);
int32_t tex_record_upload_count(void);
const TexRecordedUpload *tex_record_upload(int32_t index);
void tex_record_reset(void);

// Caches of record pointers (TextureRecord*, ImageRecord*, TexAnim*).
extern GrowArray texture_cache;
extern GrowArray image_cache;
extern GrowArray anim_cache;

extern int32_t texture_generation;
extern int64_t texture_bytes_total;
// Mip levels dropped from ordinary textures (texture-detail option); above 0 shows verbose notices.
extern int32_t model_texture_skip;
extern int32_t verbosity;

int32_t tex_load(const char *name);
int tex_load_image(const char *name, uint8_t **pixels, int32_t *width, int32_t *height);
int32_t tex_upload(const uint8_t *pixels, int32_t width, int32_t height, int32_t bytes_per_pixel, int32_t repeat_s,
                   int32_t repeat_t);
int32_t tex_upload_flags(const uint8_t *pixels, int32_t width, int32_t height, int32_t bytes_per_pixel);
int32_t tex_upload_fit(const uint8_t *pixels, int32_t width, int32_t height, int32_t bytes_per_pixel, int32_t skip);
// The largest side a texture gets (a power of two, at most TEX_SIDE_LIMIT); the GL
// start-up lowers it to the renderer's limit. A side that would grow past it is
// scaled down to it instead, so a hostile image cannot cost gigabytes.
enum { TEX_SIDE_LIMIT = 4096 };
extern int32_t tex_max_side;
void tex_set_max_side(int32_t renderer_limit);
// The side an image side is fitted to: the next power of two, capped at tex_max_side.
int32_t tex_fit_side(int32_t side);
// Takes ownership of pixels: returns it unchanged, or a new buffer after freeing it.
uint8_t *tex_fit_image(uint8_t *pixels, int32_t *width, int32_t *height, int32_t bytes_per_pixel, int32_t skip);
int32_t tex_create_text(const char *text, int32_t width, int32_t height);
const char *tex_name_by_id(int32_t texture);
const char *tex_image_name_by_pixels(const uint8_t *pixels);

void tex_anim_update(int32_t tick);
void tex_anim_start(int32_t texture, int32_t tick);
TexAnim *tex_anim_pause(int32_t texture);
// Makes an animation from decoded frames (taking them over, also on failure), uploads
// frames[sequence[0]] and appends it to the animation cache. NULL when the sequence is unusable.
TexAnim *tex_anim_create(const TexFrame *frames, int32_t frame_count, const int32_t *sequence, int32_t length,
                         int32_t period, int32_t loop, int32_t repeat_s, int32_t repeat_t);
// Parses a ".seq" description after its "ANIM1" token; the GL name or 0.
struct Stream;
int32_t tex_anim_load(Stream *stream, const char *name, int32_t repeat_s, int32_t repeat_t);

void tex_purge_stale(void);
// Deletes every record of the three caches (tests and shutdown).
void tex_free_all(void);

// Bounds on ".seq" files.
enum { TEX_SEQ_MAX_LENGTH = 65536, TEX_SEQ_MAX_FRAMES = 4096 };
// Bytes of decoded frames one ".seq" may hold (512 MiB; tests lower it).
extern int64_t tex_seq_max_bytes;
