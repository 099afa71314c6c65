// "texturelist": one tile per line, optional friction and rolling-resistance
// numbers before the texture path.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "terrain/terrain.h"
#include "terrain/terrain_textures.h"
#include "terrain/tiles.h"

// Each non-blank line fills the next tile slot, replacing what was there. The tile count is raised
// once the slot is complete.
int texturelist_read(TileLineSource *src, TerrainField *t)
{
    std::vector<std::string> names;
    t->tile_count = 0;
    char line[1023];
    int roost_tex = -1;
    while (t->tile_count < TERRAIN_MAX_TILES && src->gets(src->ctx, line, sizeof line)) {
        char *p = line;
        while (*p && strchr(" \t\r\n\f\v", *p))
            p++;
        if (!*p)
            continue;
        float fr = 1, ra = 5, rb = 15;
        int n = 0;
        char *path = p;
        // %n is stored only after three numbers have been read, so n > 0 marks where the path
        // starts. "1 5 15 dirt.png" gives "dirt.png".
        if (sscanf(p, "%f %f %f %n", &fr, &ra, &rb, &n) >= 3 && n > 0) {
            path = p + n;
            // Numbers that are no finite values fall back to the defaults.
            if (!std::isfinite(fr) || !std::isfinite(ra) || !std::isfinite(rb)) {
                fr = 1;
                ra = 5;
                rb = 15;
            }
        } else {
            // A partial match may already have overwritten some values: "2 grass.png" sets fr to 2
            // before failing. The defaults are restored and the whole line is the path.
            fr = 1;
            ra = 5;
            rb = 15;
        }
        path[strcspn(path, "\r\n")] = 0;
        std::string name = std::string("@") + path;

        int k = t->tile_count;
        t->tile_textures[k] = 0;
        t->tile_pixels[k] = NULL;
        t->tile_width[k] = t->tile_height[k] = 0;
        if (t->render_method == 1) {
            uint8_t *px = NULL;
            int w = 0, h = 0;
            if (terrain_image_load(name.c_str(), &px, &w, &h)) {
                t->tile_pixels[k] = px;
                t->tile_width[k] = w;
                t->tile_height[k] = h;
            }
        } else {
            t->tile_textures[k] = terrain_texture_load(name.c_str());
        }
        TileCurves *cv = &t->curves;
        for (int e = 0; e < 8; e++) {
            cv->friction[k][e] = fr;
            // The curve has one point, so the first key is 1 and the unused ones are 0.
            cv->friction_key[k][e] = e == 0 ? 1.0f : 0.0f;
            cv->roll_resist[k][e][0] = ra;
            cv->roll_resist[k][e][1] = rb;
            cv->roll_resist_key[k][e] = e == 0 ? 1.0f : 0.0f;
        }
        // Loaded with the first tile and reused for later ones; a negative result would be tried
        // again.
        if (roost_tex < 0)
            roost_tex = terrain_texture_load("@roost.png");
        for (int s = 0; s < 4; s++)
            roost_type_defaults(&t->roost[k][s], roost_tex);
        // The first emitter is switched on; the other three keep kind 0.
        t->roost[k][0].kind = 1;
        names.push_back(name);
        t->tile_count = k + 1;
    }
    // Pointers are taken after the last push_back, because growing the vector could move the
    // strings and leave them dangling.
    std::vector<const char *> list;
    for (const std::string &s : names)
        list.push_back(s.c_str());
    tile_set_transitions(t, list.data());
    return 1;
}
