// Loading the terrain of a track folder: heights, shading, tiles, tile map,
// shadows, placeholders and decals.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/fs.h"
#include "assets/img.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/ripemd160.h"
#include "assets/stream.h"
#include "assets/strpool.h"
#include "assets/tex.h"
#include "platform/kobl_log.h"
#include "terrain/terrain.h"
#include "terrain/terrain_textures.h"
#include "terrain/tiles.h"

// Turns a track folder into a ready terrain record, reading the files in the order their data
// depends on one another. The height field header fixes the depth, which sizes the buffers and the
// dimensions demanded of the shading and shadow images; the tile list must be in before the tile
// map, whose entries are limited by the tile count. Shadows, decals and the inline form of the
// tile information are optional, with a fallback for each. A failure after allocation releases the
// whole record, whereas one in the header or the shading check leaves it empty.
Stream *track_open_file(const char *folder, const char *name, const char *mode, int required)
{
    std::string path = std::string(folder) + "/" + name;
    Stream *s = fs_fopen(path.c_str(), mode);
    if (!s && required) {
        char msg[1024];
        // The precision keeps the whole message, with its fixed text, inside the 1024 bytes even
        // for a longer path.
        snprintf(msg, sizeof msg, "Can't open '%.950s'", path.c_str());
        msg_print(msg);
    }
    return s;
}

// The depth tests come first, so the shift that yields the cells per side is evaluated only for a
// valid depth. The product is the extent, which can overflow although spacing is finite; likewise
// two finite heights can lie an infinite range apart. NaN fails the comparisons or the finite
// tests.
int terrain_header_valid(int depth, float spacing, float min_height, float max_height)
{
    // A depth outside what the ground textures and memory allow, a spacing that is
    // no positive finite number, or a height range upside down cannot be a field.
    return depth >= TERRAIN_MIN_DEPTH && depth <= TERRAIN_MAX_DEPTH && spacing > 0 &&
           std::isfinite(spacing * (float)(2 << depth)) && std::isfinite(min_height) &&
           std::isfinite(max_height) && max_height >= min_height && std::isfinite(max_height - min_height);
}

namespace {

// The items belong to the terrain record, and terrain_free releases them.
void grow_array_init(GrowArray *a, int elem_size)
{
    a->items = mem_alloc((size_t)16 * (size_t)elem_size);
    a->capacity = 16;
    a->count = 0;
    a->elem_size = elem_size;
}

// The shading and shadow images of the deepest field must pass the image readers.
static_assert((1 << (TERRAIN_MAX_DEPTH + 1)) + 1 <= IMG_MAX_SIDE, "terrain side over the image limit");
static_assert((int64_t)((1 << (TERRAIN_MAX_DEPTH + 1)) + 1) * ((1 << (TERRAIN_MAX_DEPTH + 1)) + 1) <=
                  IMG_MAX_PIXELS,
              "terrain area over the image limit");

// Header of "terrain.hf"; 0 with the messages of a bad header.
int read_header(Stream *hf, int *n, float *spacing, float *lo, float *hi)
{
    // The trailing blank skips white space up to the next byte, which read_heights then tests for
    // the ':' marker. That marker shields the binary samples, whose first bytes could themselves
    // look like white space.
    int got = fs_scanf(hf, "%d %f %f %f ", n, spacing, lo, hi);
    if (got != 4 || !terrain_header_valid(*n, *spacing, *lo, *hi)) {
        msg_print("Bad height field parameters");
        msg_print("Error reading heights");
        return 0;
    }
    return 1;
}

// Needs the buffers, min_height and max_height set beforehand. Both sources give 16-bit samples
// stretched over that range: with heights from 0 to 100, sample 0 gives 0, 65535 gives 100 and
// 13107 gives 20.
void read_heights(TerrainField *t, Stream *hf, const char *folder)
{
    int side = t->side;
    float lo = t->min_height, range = t->max_height - t->min_height;
    Ripemd160 digest;
    ripemd160_init(&digest);
    uint8_t *row = (uint8_t *)mem_alloc((size_t)side * 2);
    int c = fs_getc(hf);
    // A ':' means the samples follow in this same stream; anything else, including the end of the
    // file, leads to the PNG.
    if (c == ':') {
        int short_data = 0;
        for (int j = 0; j < side; j++) {
            int got = fs_read(hf, row, side * 2);
            if (got < side * 2) {
                // Filling the missing bytes with 255 makes whole missing samples 65535, the
                // maximum height. A negative result counts as nothing read, and later rows are
                // filled the same way.
                memset(row + (got > 0 ? got : 0), 255, (size_t)(side * 2 - (got > 0 ? got : 0)));
                short_data = 1;
            }
            ripemd160_update(&digest, row, (size_t)side * 2);
            for (int i = 0; i < side; i++) {
                // Low byte first: bytes 0x34 and 0x12 make 0x1234, or 4660.
                int v = row[2 * i] | (row[2 * i + 1] << 8);
                t->heights[j * side + i] = lo + range * (float)v / 65535.0f;
            }
        }
        if (short_data)
            msg_print("terrain.hf warning: the heights end early, the rest is the maximum\n");
    } else {
        std::string png = std::string(folder) + "/terrain.png";
        uint16_t *samples = NULL;
        int32_t w = 0, h = 0;
        // An unreadable image does not fail the load; samples becomes NULL and the whole field
        // lies at the minimum height.
        if (!img_read_png_gray16(png.c_str(), &samples, &w, &h) || w <= 0 || h <= 0) {
            free(samples);
            samples = NULL;
        }
        for (int j = 0; j < side; j++) {
            for (int i = 0; i < side; i++) {
                unsigned v = 0;
                // An image smaller than the field repeats its last column and row, and a larger
                // one is cut off at the right and bottom.
                if (samples)
                    v = samples[(size_t)(j < h ? j : h - 1) * (size_t)w + (size_t)(i < w ? i : w - 1)];
                // Puts the sample in the byte order of the inline form, so equal samples give the
                // same digest from either source.
                row[2 * i] = (uint8_t)(v & 0xff);
                row[2 * i + 1] = (uint8_t)(v >> 8);
                t->heights[j * side + i] = lo + range * (float)v / 65535.0f;
            }
            ripemd160_update(&digest, row, (size_t)side * 2);
        }
        free(samples);
    }
    free(row);
    ripemd160_final(&digest);
    if (verbosity >= 2) {
        // Forty hex digits and the terminator; each step overwrites the terminator of the one
        // before.
        char hex[41];
        for (int k = 0; k < 20; k++)
            snprintf(hex + 2 * k, 3, "%02x", digest.digest[k]);
        kobl_log("%s\n", hex);
    }
}

// The shading image, "shadingx2.ppm" as stored or else "shading.ppm" doubled.
Stream *open_shading(const char *folder, int *doubled)
{
    *doubled = 0;
    Stream *s = track_open_file(folder, "shadingx2.ppm", "rb", 0);
    if (!s) {
        // Only this second file is required, so when both are absent the message names
        // "shading.ppm".
        s = track_open_file(folder, "shading.ppm", "rb", 1);
        *doubled = 1;
    }
    return s;
}

int shading_size_ok(int32_t w, int32_t h, int side)
{
    if (w == side && h == side)
        return 1;
    char msg[128];
    snprintf(msg, sizeof msg, "Bad shading dimensions (%dx%d)", (int)w, (int)h);
    msg_print(msg);
    return 0;
}

// The shading must be side x side or the load fails: its header, and that the file
// is long enough for the body the header claims, are checked before the field is
// allocated, so a few bytes of "terrain.hf" or of shading cannot cost the memory of
// the deepest field first.
int shading_fits(const char *folder, int side)
{
    int doubled;
    Stream *s = open_shading(folder, &doubled);
    if (!s)
        return 0;
    int32_t w = 0, h = 0;
    int ok = img_read_rgb_size(s, &w, &h);
    fs_fclose(s);
    if (!ok) {
        msg_print("Error reading shading");
        return 0;
    }
    // The pixels are not kept: read_shading opens the image again once the field exists.
    return shading_size_ok(w, h, side);
}

int read_shading(TerrainField *t, const char *folder)
{
    int doubled;
    Stream *s = open_shading(folder, &doubled);
    if (!s)
        return 0;
    uint8_t *px = NULL;
    int32_t w = 0, h = 0;
    int ok = img_read_rgb_stream(s, &px, &w, &h);
    fs_fclose(s);
    if (!ok) {
        msg_print("Error reading shading");
        return 0;
    }
    // Checked again on the decoded image, because the copy below takes side * side * 3 bytes from
    // it whatever its size.
    if (!shading_size_ok(w, h, t->side)) {
        free(px);
        return 0;
    }
    size_t bytes = (size_t)t->side * (size_t)t->side * 3;
    // The flag halves the values of "shading.ppm" to the scale where 128 is full light, so 255
    // becomes 127.
    for (size_t k = 0; k < bytes; k++)
        t->shading[k] = doubled ? (uint8_t)(px[k] / 2) : px[k];
    free(px);
    return 1;
}

// Adapts fs_gets to the untyped context pointer that a TileLineSource carries.
char *stream_gets(void *ctx, char *buffer, int size)
{
    return fs_gets((Stream *)ctx, buffer, size);
}

// "tileinfo" wins when it exists, and "texturelist" is opened only without it. Must run before
// read_tilemap, which depends on tile_count.
int read_tiles(TerrainField *t, const char *folder)
{
    Stream *s = track_open_file(folder, "tileinfo", "rb", 0);
    if (s) {
        tileinfo_parse(s, t);
        fs_fclose(s);
        return 1;
    }
    s = track_open_file(folder, "texturelist", "rb", 1);
    if (!s)
        return 0;
    texturelist_parse(s, t);
    fs_fclose(s);
    return 1;
}

int read_tilemap(TerrainField *t, const char *folder)
{
    Stream *s = track_open_file(folder, "tilemap", "rb", 1);
    if (!s)
        return 0;
    // One byte for each leaf, 4^depth in all: 65536 at depth 8.
    int count = 1 << (2 * t->depth);
    int got = fs_read(s, t->tilemap, count);
    fs_fclose(s);
    if (got < count) {
        if (got < 0)
            got = 0;
        // A negative result is raised to 0 first, since it serves as the offset and in the length
        // here.
        memset(t->tilemap + got, 0, (size_t)(count - got));
        char msg[128];
        snprintf(msg, sizeof msg, "tilemap warning: %d of %d bytes, the rest is tile 0\n", got, count);
        msg_print(msg);
    }
    // Every byte above the last tile is lowered to it; with no tile at all that is -1,
    // stored as 255.
    int top = t->tile_count - 1;
    // With 5 tiles top is 4, so a byte of 7 becomes 4; with 256 tiles no byte can exceed it.
    for (int k = 0; k < count; k++)
        if (t->tilemap[k] > top)
            t->tilemap[k] = (uint8_t)top;
    return 1;
}

// A missing file means a field without shadows, but one that is unreadable or of the wrong size
// fails the load.
int read_shadows(TerrainField *t, const char *folder)
{
    Stream *s = track_open_file(folder, "shadows.pgm", "rb", 0);
    size_t verts = (size_t)t->side * (size_t)t->side;
    if (!s) {
        memset(t->shadows, 0, verts);
        return 1;
    }
    uint8_t *px = NULL;
    int32_t w = 0, h = 0;
    int ok = img_read_pgm(s, &px, &w, &h);
    fs_fclose(s);
    if (!ok) {
        msg_print("Error reading shadows");
        return 0;
    }
    if (w != t->side || h != t->side) {
        kobl_log("Bad shadow dimensions (%dx%d)\n", (int)w, (int)h);
        free(px);
        return 0;
    }
    // The image stores light and the record stores shadow: white 255 becomes 0, black 0 becomes
    // 255.
    for (size_t k = 0; k < verts; k++)
        t->shadows[k] = (uint8_t)(255 - px[k]);
    free(px);
    return 1;
}

// Gives every ground texture slot a checker to start with, or 0 without the hook, which
// terrain_free passes over.
void make_placeholders(TerrainField *t)
{
    int n6 = 1 << (2 * (t->depth - 6));
    t->level6_textures = (int *)mem_alloc((size_t)n6 * sizeof(int));
    int (*checker)(TerrainField *, int, int) = terrain_hooks.make_checker;
    // From level 0 to 5 the period halves from 64 to 2, while the brightness falls from 255
    // through 212 to 42.
    for (int level = 0; level < 6; level++)
        for (int slot = 0; slot < 16; slot++)
            t->window_textures[level][slot] = checker ? checker(t, 64 >> level, (1530 - 255 * level) / 6) : 0;
    for (int k = 0; k < n6; k++)
        t->level6_textures[k] = checker ? checker(t, 16, 0) : 0;
    // Every level-6 texture starts dirty, as it holds only a placeholder; spare bits of the last
    // byte are set too.
    memset(t->level6_dirty, 0xff, (size_t)(n6 + 7) / 8);
}

void read_decals(TerrainField *t, const char *folder)
{
    Stream *s = track_open_file(folder, "decals", "rb", 0);
    if (!s)
        return;
    // From here on the decal list counts as present, so the buckets and merge lists must be set up
    // as well before anything can call terrain_free.
    grow_array_init(&t->decals, (int)sizeof(Decal));
    for (auto &row : t->decal_buckets)
        for (GrowArray &b : row)
            grow_array_init(&b, (int)sizeof(int));
    for (GrowArray &m : t->decal_merge)
        grow_array_init(&m, (int)sizeof(int));
    // Reused for each decal, which is why a decal takes its name from str_intern and does not
    // point here.
    char name[1024];
    Decal d;
    for (;;) {
        // Clearing each time keeps the pixels or texture of the previous decal out of this one.
        memset(&d, 0, sizeof d);
        // The width leaves room for the terminator in name. The first entry that does not match
        // all six values ends the list, and what follows it is ignored.
        if (fs_scanf(s, "[ %f %f ] %f %f %f %1023s ", &d.x, &d.z, &d.angle, &d.size, &d.aspect, name) != 6)
            break;
        // A decal that is nowhere cannot be placed or indexed.
        if (!std::isfinite(d.x) || !std::isfinite(d.z) || !std::isfinite(d.angle) || !std::isfinite(d.size) ||
            !std::isfinite(d.aspect))
            continue;
        // Method 1 works from pixels in memory, the others from an OpenGL texture, so just one of
        // the two is loaded.
        if (t->render_method == 1) {
            if (!terrain_image_load(name, &d.pixels, &d.width, &d.height)) {
                d.pixels = NULL;
                d.width = d.height = 0;
            }
        } else {
            d.texture = terrain_texture_load(name);
        }
        // A decal whose texture does not load stays in the list with its name, so
        // saving the track keeps it; the ground textures draw nothing for it.
        d.name = str_intern(name);
        d.sin = std::sin(d.angle);
        d.cos = std::cos(d.angle);
        kobl_array_append(&t->decals, &d);
    }
    fs_fclose(s);
    for (auto &row : t->decal_buckets)
        for (GrowArray &b : row)
            b.count = 0;
    // Indexing waits for the complete list and goes in file order, each decal being known by its
    // position in it.
    if (terrain_hooks.decal_index_add)
        for (int k = 0; k < t->decals.count; k++)
            terrain_hooks.decal_index_add(t, k);
}

}  // namespace

// Reads from the current position of the stream and leaves closing it to the caller.
int tileinfo_parse(Stream *stream, TerrainField *t)
{
    TileLineSource src{stream_gets, stream};
    return tileinfo_read(&src, t);
}

int texturelist_parse(Stream *stream, TerrainField *t)
{
    TileLineSource src{stream_gets, stream};
    return texturelist_read(&src, t);
}

// Returns 1 with a complete record or 0 with an empty one. Because it begins with a reset, a
// terrain already loaded in t must be freed beforehand.
int terrain_load(TerrainField *t, const char *folder, int method)
{
    terrain_reset(t);
    Stream *hf = track_open_file(folder, "terrain.hf", "rb", 1);
    if (!hf)
        return 0;
    int n = 0;
    float spacing = 0, lo = 0, hi = 0;
    // The header is judged first, so the side is computed only from a valid depth; n = 7 gives
    // 257.
    if (!read_header(hf, &n, &spacing, &lo, &hi) || !shading_fits(folder, (2 << n) + 1)) {
        fs_fclose(hf);
        return 0;
    }
    // The result needs no test, as the header check has already covered the depth and spacing
    // conditions.
    terrain_create(t, n, spacing);
    // Set after terrain_create, which zeroes the range, and before read_heights, which scales by
    // it.
    t->min_height = lo;
    t->max_height = hi;
    read_heights(t, hf, folder);

    // Runs once the heights are in, with the largest int as its budget.
    if (terrain_hooks.compute_lod)
        terrain_hooks.compute_lod(t, 0x7fffffff);
    fs_fclose(hf);

    unsigned fb = 0;
    // Without the hook, or when it returns 0, method 3 falls back to method 1.
    if (method == 3 && terrain_hooks.create_framebuffer)
        fb = terrain_hooks.create_framebuffer();
    if (fb) {
        t->render_method = 3;
        t->framebuffer = fb;
        t->ground_tex_size = ground_texture_size;
        msg_print("Terrain texture rendering with framebuffer objects");
    } else {
        t->render_method = method == 2 ? 2 : 1;
        // The limit of 256 applies only without a framebuffer: a setting of 512 becomes 256 here
        // but stays 512 above.
        t->ground_tex_size = ground_texture_size < 256 ? ground_texture_size : 256;
        msg_print(method == 2 ? "Terrain texture rendering with CopyTexSubImage"
                              : "Terrain texture rendering with TexSubImage");
    }

    if (!read_shading(t, folder))
        goto fail;
    if (verbosity >= 1)
        kobl_log("%lu bytes texture memory used before ground tiles loaded\n", (unsigned long)texture_bytes_total);
    if (!read_tiles(t, folder))
        goto fail;
    if (verbosity >= 1)
        kobl_log("%lu bytes texture memory used after ground tiles loaded\n", (unsigned long)texture_bytes_total);
    if (!read_tilemap(t, folder))
        goto fail;
    // The low-detail build comes once shading, tiles and tile map are in the record; method 1
    // skips it.
    if (t->render_method != 1) {
        if (terrain_hooks.build_lowdetail)
            terrain_hooks.build_lowdetail(t);
        kobl_log("%dx%d low detail textures needed for %dx%d field\n", t->lowdetail_count, t->lowdetail_count,
                 t->side, t->side);
        size_t ld = (size_t)t->lowdetail_count * (size_t)t->lowdetail_count;
        memset(t->lowdetail_dirty, 0, (ld + 7) / 8);
        t->lowdetail_cursor = 0;
        if (verbosity >= 1)
            kobl_log("%lu bytes texture memory used after low detail ground textures\n",
                     (unsigned long)texture_bytes_total);
    }
    if (!read_shadows(t, folder))
        goto fail;
    // The remaining steps cannot fail the load, so no jump to the cleanup follows.
    make_placeholders(t);
    read_decals(t, folder);
    return 1;

fail:
    terrain_free(t);
    return 0;
}

// Needs a record whose heights are allocated. The depth must match because the buffers are sized
// for it; on a mismatch or a bad header the heights and range stay untouched. The file's spacing
// is read but not applied.
int terrain_load_heights(TerrainField *t, const char *folder)
{
    if (!t->heights)
        return 0;
    Stream *hf = track_open_file(folder, "terrain.hf", "rb", 1);
    if (!hf)
        return 0;
    int n = 0;
    float spacing = 0, lo = 0, hi = 0;
    int ok = read_header(hf, &n, &spacing, &lo, &hi) && n == t->depth;
    if (ok) {
        t->min_height = lo;
        t->max_height = hi;
        read_heights(t, hf, folder);
    }
    fs_fclose(hf);
    return ok;
}
