// Loading the track of track_dir: terrain, gates, flaggers, billboards, statues,
// lighting, map and object grid, with the hash of the files that decide the ride.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/ripemd160.h"
#include "assets/shape.h"
#include "assets/tex.h"
#include "platform/kobl_log.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_file.h"
#include "terrain/track_load.h"
#include "terrain/track_objects.h"

const char *track_display_name = NULL;
// Written only at the end of a successful track_load, so a failed load leaves the previous digest
// here.
uint8_t track_hash[20];
int map_texture = 0;
int track_render_method = 1;
TrackHooks track_hooks = {NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL};

namespace {

// Logs the running total of texture memory, not the share of the step just finished.
void log_texture_bytes(const char *after)
{
    if (verbosity >= 1)
        kobl_log("%lu bytes texture memory used after %s creation\n", (unsigned long)texture_bytes_total, after);
}

// Feeds each distinct shape file to the hash once, in order of first use by the statues: shapes A,
// B, A hash A and then B. Statues without a shape or a shape name are passed over.
void hash_statue_shapes(Ripemd160 *ctx)
{
    std::vector<std::string> seen;
    const Statue *s = (const Statue *)statues.items;
    for (int i = 0; s && i < statues.count; i++) {
        const char *name = s[i].shape ? shape_get_name(s[i].shape) : NULL;
        if (!name)
            continue;
        bool again = false;
        for (const std::string &n : seen)
            again = again || n == name;
        if (again)
            continue;
        seen.push_back(name);
        track_hash_file(ctx, name);
    }
}

}  // namespace

int track_load(void)
{
    if (!track_dir)
        return 0;
    // Without a hook, or when it returns NULL, the folder name itself is shown.
    const char *shown = track_hooks.display_name ? track_hooks.display_name(track_dir) : NULL;
    track_display_name = shown ? shown : track_dir;
    std::string folder = track_folder();
    auto path = [&](const char *name) { return track_file_path(folder.c_str(), name); };

    Ripemd160 ctx;
    ripemd160_init(&ctx);
    // The arrays must be empty before the steps below, which append to them and rely on the
    // resulting indices.
    track_objects_create();
    if (track_hooks.objgrid_create)
        track_hooks.objgrid_create();
    if (track_hooks.loading_frame)
        track_hooks.loading_frame("Loading track...");

    // The digest depends on the order of these names, so reordering them changes the hash of every
    // track.
    static const char *const kTerrainFiles[5] = {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"};
    for (const char *name : kTerrainFiles)
        track_hash_file(&ctx, path(name).c_str());

    if (verbosity >= 1)
        kobl_log("Loading '%s'\n", folder.c_str());
    // Values outside 1 to 3 fall back to 1: both 0 and 4 load with method 1.
    int method = track_render_method >= 1 && track_render_method <= 3 ? track_render_method : 1;
    if (!terrain_load(terrain, folder.c_str(), method)) {
        // Nothing of a track stays behind a terrain that failed.
        track_objects_free();
        if (track_hooks.objgrid_free)
            track_hooks.objgrid_free();
        track_display_name = NULL;
        // With track_dir cleared, another track_load returns 0 at once until a folder is set
        // again.
        track_dir = NULL;
        return 0;
    }
    log_texture_bytes("hf");

    track_hash_file(&ctx, path("timing_gates").c_str());
    gates_load(path("timing_gates").c_str());

    // Fills billboards 0 to 1999 with nameless placeholders before the flaggers and the billboards
    // file add theirs, because the clods are attached from index 0.
    for (int i = 0; i < TRACK_CLOD_SPRITES; i++)
        billboard_add(0, 0, 0, 1, 1, NULL);
    if (track_hooks.clods_attach)
        track_hooks.clods_attach(0);

    // Flaggers, billboards, lighting and map.png are loaded without being fed to the hash.
    flaggers_load(path("flaggers").c_str());
    log_texture_bytes("flagger");

    // Objects already present were not read from the statues and billboards files. With 3 statues
    // so far, the file's first one gets index 3.
    first_file_statue = statues.count;
    first_file_billboard = billboards.count;
    billboards_load(path("billboards").c_str());
    log_texture_bytes("billboard");

    track_hash_file(&ctx, path("statues").c_str());
    statues_load(path("statues").c_str());
    log_texture_bytes("statue");

    light_load(path("lighting").c_str());
    map_texture = tex_load(path("map.png").c_str());

    // Runs once every statue is loaded, since the grid receives indices into the finished array.
    if (track_hooks.objgrid_insert)
        for (int i = 0; i < statues.count; i++)
            track_hooks.objgrid_insert(i);
    if (track_hooks.editor_init)
        track_hooks.editor_init(terrain);

    // Needs the loaded statues to know which shapes are used, and must come before the digest is
    // finalised.
    hash_statue_shapes(&ctx);
    ripemd160_final(&ctx);
    memcpy(track_hash, ctx.digest, sizeof track_hash);
    return 1;
}

void track_free(void)
{
    kobl_log("Deallocating track\n");
    if (track_hooks.editor_free)
        track_hooks.editor_free();
    gates_free();
    // The grid was filled with statue indices, so it is released before the statues themselves.
    if (track_hooks.objgrid_free)
        track_hooks.objgrid_free();
    light_free();
    track_objects_free();
    terrain_free(terrain);
    kobl_log("Finished deallocating track\n");
}
