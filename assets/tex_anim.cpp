// Animated textures: a sequence of frames stepped by the race clock.
#include <cstdlib>
#include <cstring>

#include "assets/img.h"
#include "assets/mem.h"
#include "assets/tex_internal.h"

// Builds, steps and releases animated textures, each one GL texture whose content is replaced as
// the race clock advances. tex_anim_create checks and stores the frames, and tex_anim_update later
// turns a tick into a sequence step and uploads that frame if it differs from the current one.
// Starting and pausing only change fields that the next update reads. The frame and sequence
// arrays share the record's block, so only the pixel buffers are freed separately.
void tex_anim_free(TexAnim *anim)
{
    for (int32_t i = 0; i < anim->frame_count; i++)
        free(anim->frames[i].pixels);
    free(anim);
}

static void free_frames(const TexFrame *frames, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        free(frames[i].pixels);
}

TexAnim *tex_anim_create(const TexFrame *frames, int32_t frame_count, const int32_t *sequence, int32_t length,
                         int32_t period, int32_t loop, int32_t repeat_s, int32_t repeat_t)
{
    int ok = frame_count >= 1 && frame_count <= TEX_SEQ_MAX_FRAMES && length >= 1 && length <= TEX_SEQ_MAX_LENGTH &&
             period >= 1;
    // tex_anim_update indexes frames with these entries unchecked, so a bad index must be rejected
    // here.
    for (int32_t i = 0; ok && i < length; i++)
        ok = sequence[i] >= 0 && sequence[i] < frame_count;
    // All frames share the size and depth of the first, because updates overwrite the levels of
    // one existing texture.
    for (int32_t i = 1; ok && i < frame_count; i++)
        ok = frames[i].width == frames[0].width && frames[i].height == frames[0].height &&
             frames[i].depth == frames[0].depth;
    if (!ok) {
        free_frames(frames, frame_count > 0 ? frame_count : 0);
        return NULL;
    }
    // One allocation holds record, frames and sequence in that order. The frames contain pointers
    // and so come before the int32_t entries, which need less alignment.
    size_t size = sizeof(TexAnim) + sizeof(TexFrame) * (size_t)frame_count + sizeof(int32_t) * (size_t)length;
    TexAnim *a = (TexAnim *)mem_alloc(size);
    a->frames = (TexFrame *)(a + 1);
    a->sequence = (int32_t *)(a->frames + frame_count);
    memcpy(a->frames, frames, sizeof(TexFrame) * (size_t)frame_count);
    memcpy(a->sequence, sequence, sizeof(int32_t) * (size_t)length);
    a->frame_count = frame_count;
    a->length = length;
    a->period = period;
    a->loop = loop;
    a->start_tick = 0;
    a->paused = 0;
    a->current = sequence[0];
    const TexFrame *f = &a->frames[a->current];
    a->texture = tex_upload(f->pixels, f->width, f->height, f->depth, repeat_s, repeat_t);
    // From here the record owns the pixels, so on failure tex_anim_free releases them along with
    // the block. The caller must not free them in either case.
    if (!a->texture || !tex_cache_append(&anim_cache, a)) {
        if (a->texture)
            tex_get_backend()->destroy(a->texture);
        tex_anim_free(a);
        return NULL;
    }
    return a;
}

void tex_anim_update(int32_t tick)
{
    if (tick < 0)
        return;
    const TexBackend *backend = tex_get_backend();
    for (int32_t i = 0; i < anim_cache.count; i++) {
        TexAnim *a = (TexAnim *)tex_cache_at(&anim_cache, i);
        if (a->paused)
            continue;
        int64_t since = (int64_t)tick - a->start_tick;
        // A start tick still in the future counts as step 0, so the first frame holds until then.
        int64_t step = (since > 0 ? since : 0) / a->period;
        // With length 4, period 5 and start 100, tick 127 gives 27 / 5 = step 5. A looping
        // animation shows entry 5 % 4 = 1, a non-looping one stays on the last entry, 3.
        step = a->loop ? step % a->length : (step < a->length - 1 ? step : a->length - 1);
        int32_t frame = a->sequence[step];
        if (frame == a->current)
            continue;
        const TexFrame *f = &a->frames[frame];
        const uint8_t *p = f->pixels;
        int32_t w = f->width, h = f->height;
        // The pixels hold the whole mip chain, levels packed one after another. An 8x2 frame is
        // walked as 8x2, 4x1, 2x1 and 1x1.
        for (int32_t level = 0;; level++) {
            backend->sub_image(a->texture, level, w, h, f->depth, p);
            p += (size_t)w * (size_t)h * (size_t)f->depth;
            if (w == 1 && h == 1)
                break;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        backend->finish(a->texture);
        a->current = frame;
    }
}

static TexAnim *find_anim(int32_t texture)
{
    for (int32_t i = 0; i < anim_cache.count; i++) {
        TexAnim *a = (TexAnim *)tex_cache_at(&anim_cache, i);
        if (a->texture == texture)
            return a;
    }
    return NULL;
}

// Restarts the sequence from its first entry. Pausing does not record how far it had got, so this
// is no resume from the paused position. The picture changes at the next tex_anim_update.
void tex_anim_start(int32_t texture, int32_t tick)
{
    TexAnim *a = find_anim(texture);
    if (a) {
        a->paused = 0;
        a->start_tick = tick;
    }
}

TexAnim *tex_anim_pause(int32_t texture)
{
    TexAnim *a = find_anim(texture);
    if (a)
        a->paused = 1;
    return a;
}
