// Saving the terrain files of the loaded track into the home folder. Each file is
// written to a temporary name and renamed over the old one only when the write
// succeeded, so a failed save never leaves a half-written track.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/fs.h"
#include "assets/img.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/stream.h"
#include "terrain/terrain.h"
#include "terrain/terrain_textures.h"
#include "terrain/track.h"

namespace {

// Folder the files go to: "@" + track_dir (the home folder) or a plain path.
std::string save_prefix;

std::string track_name(const char *file)
{
    return save_prefix + "/" + file;
}

void report(const char *what, const char *file)
{
    char msg[1100];
    snprintf(msg, sizeof msg, "%s '%.950s'", what, file);
    msg_print(msg);
}

void drop_temp(const std::string &temp)
{
    if (temp[0] != '@') {
        remove(temp.c_str());
        return;
    }
    const char *home = fs_search_folder(0);
    if (home)
        remove((std::string(home) + temp.substr(1)).c_str());
}

// Closes a temporary file and renames it into place; reports a failed write.
int commit(Stream *s, int ok, const std::string &temp, const char *file)
{
    if (fs_fclose(s) != 0)
        ok = 0;
    if (ok && !fs_replace(temp.c_str(), track_name(file).c_str()))
        ok = 0;
    if (!ok) {
        drop_temp(temp);
        report("Can't write", file);
    }
    return ok;
}

Stream *open_temp(const char *file, std::string *temp)
{
    *temp = track_name(file) + ".tmp";
    Stream *s = fs_fopen(temp->c_str(), "wb");
    if (!s)
        report("Can't open", file);
    return s;
}

int save_ppm(TerrainField *t, const char *file, int doubled)
{
    std::string temp;
    Stream *s = open_temp(file, &temp);
    if (!s)
        return 0;
    int ok = fs_printf(s, "P6\n%d %d\n255\n", t->side, t->side) > 0;
    size_t row_bytes = (size_t)t->side * 3;
    uint8_t *row = (uint8_t *)mem_alloc(row_bytes);
    for (int j = 0; ok && j < t->side; j++) {
        const uint8_t *src = t->shading + row_bytes * (size_t)j;
        for (size_t k = 0; k < row_bytes; k++)
            row[k] = doubled ? (uint8_t)(src[k] > 127 ? 255 : 2 * src[k]) : src[k];
        ok = fs_write(s, row, (int)row_bytes) == (int)row_bytes;
    }
    free(row);
    return commit(s, ok, temp, file);
}

}  // namespace

int terrain_save(TerrainField *t)
{
    if (!track_dir)
        return 0;
    return terrain_save_to(t, (std::string("@") + track_dir).c_str());
}

int terrain_save_to(TerrainField *t, const char *folder)
{
    if (!t->heights || !folder)
        return 0;
    save_prefix = folder;
    int side = t->side;
    size_t verts = (size_t)side * (size_t)side;
    float lo = t->heights[0], hi = t->heights[0];
    for (size_t k = 1; k < verts; k++) {
        if (t->heights[k] < lo)
            lo = t->heights[k];
        if (t->heights[k] > hi)
            hi = t->heights[k];
    }
    t->min_height = lo;
    t->max_height = hi;

    // The height map first: a header is only worth writing when its samples are.
    uint16_t *samples = (uint16_t *)mem_alloc(verts * sizeof(uint16_t));
    float range = hi - lo;
    for (size_t k = 0; k < verts; k++) {
        float v = range > 0 ? (t->heights[k] - lo) / range * 65535 + 0.5f : 0;
        samples[k] = (uint16_t)(v > 0 ? (v < 65535 ? (int)v : 65535) : 0);
    }
    std::string png_temp = track_name("terrain.png") + ".tmp";
    int png_ok = img_write_png_gray16(png_temp.c_str(), samples, side, side);
    free(samples);
    if (!png_ok) {
        drop_temp(png_temp);
        report("Can't write", "terrain.png");
        return 0;
    }

    std::string temp;
    Stream *s = open_temp("terrain.hf", &temp);
    if (!s) {
        drop_temp(png_temp);
        return 0;
    }
    int ok = fs_printf(s, "%d %f %f %f\n", t->depth, t->spacing, lo, hi) > 0;
    if (fs_fclose(s) != 0)
        ok = 0;
    if (!ok) {
        drop_temp(temp);
        drop_temp(png_temp);
        report("Can't write", "terrain.hf");
        return 0;
    }
    // The image goes into place before its header, so a failed rename never pairs a
    // new header (its height range) with the old image.
    if (!fs_replace(png_temp.c_str(), track_name("terrain.png").c_str())) {
        drop_temp(png_temp);
        drop_temp(temp);
        report("Can't write", "terrain.png");
        return 0;
    }
    if (!fs_replace(temp.c_str(), track_name("terrain.hf").c_str())) {
        drop_temp(temp);
        report("Can't write", "terrain.hf");
        return 0;
    }

    if (!save_ppm(t, "shading.ppm", 1) || !save_ppm(t, "shadingx2.ppm", 0))
        return 0;

    s = open_temp("tilemap", &temp);
    if (!s)
        return 0;
    int count = 1 << (2 * t->depth);
    if (!commit(s, fs_write(s, t->tilemap, count) == count, temp, "tilemap"))
        return 0;

    if (t->decals.items) {
        s = open_temp("decals", &temp);
        if (!s)
            return 0;
        ok = 1;
        const Decal *d = (const Decal *)t->decals.items;
        for (int k = 0; ok && k < t->decals.count; k++) {
            const char *name = NULL;
            if (t->render_method == 1 && d[k].pixels)
                name = terrain_image_name(d[k].pixels);
            else if (d[k].texture)
                name = terrain_texture_name(d[k].texture);
            if (!name)
                name = d[k].name;
            if (!name)
                continue;
            ok = fs_printf(s, "[%f %f] %f %f %f %s\n", d[k].x, d[k].z, d[k].angle, d[k].size, d[k].aspect,
                           name) > 0;
        }
        if (!commit(s, ok, temp, "decals"))
            return 0;
    }
    return 1;
}
