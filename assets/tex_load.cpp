// Loading textures and images by data name, through the caches.
#include <cstdlib>
#include <cstring>

#include "assets/img.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/stream.h"
#include "assets/tex_internal.h"

// Turns a data name into an uploaded texture or into a four-byte mip chain in memory, asking the
// cache first and adding a record after a successful load. Both ways in strip a leading '!', open
// the file and read its first token, which then chooses the decoder. The texture path also takes
// animations and repeat flags, while the image path widens three-byte pixels. A cache hit moves an
// outdated record into the current generation, so the next purge leaves it alone.
static int is_pow2(int32_t x) { return x > 0 && (x & (x - 1)) == 0; }

// Decodes by the first token: K7, K6, P3/P6 from the stream, anything else as PNG. The stream
// is closed. 1 with a chain, or 0.
static int decode(Stream *stream, const char *token, const char *name, uint8_t **pixels, int32_t *w, int32_t *h,
                  int32_t *bpp)
{
    int ok = 0;
    if (!strcmp(token, "K7") || !strcmp(token, "K6")) {
        *bpp = token[1] == '7' ? 4 : 3;
        ok = img_read_predicted(token, stream, pixels, w, h, *bpp);
    } else if (!strcmp(token, "P3") || !strcmp(token, "P6")) {
        *bpp = 3;
        ok = img_read_ppm(token, stream, pixels, w, h);
    }
    fs_fclose(stream);
    // PNG is also the second try when one of the readers above fails. It opens the data by name,
    // so the stream can be closed before it.
    if (!ok)
        ok = img_read_png_mips(name, pixels, w, h, bpp);
    return ok;
}

static void repeat_flags(const char *name, int32_t *s, int32_t *t)
{
    // The dot is part of the pattern: "road-hrepeat.png" repeats in s only, "road-repeat.png" in
    // both. "-repeat." does not match inside "-hrepeat.", as the h comes between.
    int both = strstr(name, "-repeat.") != NULL;
    *s = both || strstr(name, "-hrepeat.") != NULL;
    *t = both || strstr(name, "-vrepeat.") != NULL;
}

static Stream *open_texture(const char *name, char token[16])
{
    Stream *stream = fs_fopen(name, "rb");
    if (!stream) {
        if (verbosity > 0)
            msg_printf("Can't open texture \"%.900s\"", name);
        return NULL;
    }
    // 15 characters and the terminator fill token exactly. The stream is left just past the token,
    // where the decoders carry on.
    if (fs_scanf(stream, "%15s", token) != 1) {
        fs_fclose(stream);
        return NULL;
    }
    return stream;
}

int32_t tex_load(const char *name)
{
    int32_t skip = model_texture_skip;
    // The mark is removed before the lookup, so both spellings share one record and the first load
    // decides how many levels were skipped.
    if (name[0] == '!') {
        skip = 0;
        name++;
    }
    TextureRecord *r = tex_find_texture(name);
    if (r) {
        // The bytes are added again when a record enters a new generation, but not on further hits
        // within it.
        if (r->generation != 0 && r->generation != texture_generation) {
            r->generation = texture_generation;
            texture_bytes_total += r->bytes;
        }
        return r->texture;
    }
    char token[16];
    Stream *stream = open_texture(name, token);
    if (!stream)
        return 0;
    int32_t rs, rt;
    repeat_flags(name, &rs, &rt);
    int64_t before = texture_bytes_total;
    int32_t tex;
    if (!strcmp(token, "ANIM1")) {
        tex = tex_anim_load(stream, name, rs, rt);
        // tex_anim_load leaves the stream open, unlike decode, which closes it on every path.
        fs_fclose(stream);
    } else {
        uint8_t *pixels;
        int32_t w, h, bpp;
        if (!decode(stream, token, name, &pixels, &w, &h, &bpp))
            return 0;
        if (!is_pow2(w) || !is_pow2(h))
            msg_printf("Warning: Non power of 2 texture '%.950s'", name);
        if (w > tex_fit_side(w) || h > tex_fit_side(h))
            msg_printf("Warning: texture '%.900s' is %dx%d, scaled down to %dx%d", name, w, h, tex_fit_side(w),
                       tex_fit_side(h));
        // The repeat flags travel in the same integers as the sides; tex_upload_fit masks them off
        // again.
        tex = tex_upload_fit(pixels, w | (rs ? TEX_REPEAT_FLAG : 0), h | (rt ? TEX_REPEAT_FLAG : 0), bpp, skip);
        free(pixels);
    }
    if (!tex)
        return 0;
    int64_t added = texture_bytes_total - before;
    // The record's size is 32 bits wide, so a larger sum is capped and not wrapped.
    tex_add_texture_record(name, tex, (int32_t)(added < 0x7fffffff ? added : 0x7fffffff));
    return tex;
}

int tex_load_image(const char *name, uint8_t **pixels, int32_t *width, int32_t *height)
{
    int32_t skip = model_texture_skip;
    if (name[0] == '!') {
        skip = 0;
        name++;
    }
    ImageRecord *r = tex_find_image(name);
    if (r) {
        if (r->generation != 0 && r->generation != texture_generation)
            r->generation = texture_generation;
        *pixels = r->pixels;
        *width = r->width;
        *height = r->height;
        return 1;
    }
    char token[16];
    Stream *stream = open_texture(name, token);
    if (!stream)
        return 0;
    uint8_t *px;
    int32_t w, h, bpp;
    if (!decode(stream, token, name, &px, &w, &h, &bpp))
        return 0;
    // The old buffer may have been freed here, so only the returned pointer is valid from now on.
    px = tex_fit_image(px, &w, &h, bpp, skip);
    if (bpp == 3) {
        // Converts the whole chain and not just the base: 4x4 has 16 + 4 + 1 = 21 pixels, so 63
        // bytes become 84, each with full alpha.
        size_t n = img_mip_chain_size(w, h, 3) / 3;
        uint8_t *rgba = (uint8_t *)mem_alloc(n * 4);
        for (size_t i = 0; i < n; i++) {
            memcpy(rgba + i * 4, px + i * 3, 3);
            rgba[i * 4 + 3] = 255;
        }
        free(px);
        px = rgba;
    }
    tex_add_image_record(name, px, w, h);
    *pixels = px;
    *width = w;
    *height = h;
    return 1;
}
