// Scenery of the sample tracks, placed from the designed racing line: statues (the start
// chute's boards at both ends of the gate row, hay bales along the berms' outsides, tuff blocks at the hairpin, banners along the start
// and finish, trees off the track) with their models, textures and shapes; billboard
// bushes and distant trees; the start official, the lap board and the flaggers with
// their images. Nothing but the chute's boards stands on either path or on the normal
// lap's checkpoint line.
#pragma once
#include <string>
#include <vector>

struct DbContext;
struct TerrainField;
struct TrackDesign;

struct DbStatue {
    float x, z, angle;
    const char *kind;  // "chuteboard", "haybale", "tuffblock", "banner", "tree": "@<kind>.km", ".png", ".shp"
};
struct DbBillboard {
    float x, z, height, ratio;
    const char *texture;
};

// The statues and billboards of a design, deterministic.
void db_scenery_place(const TrackDesign *d, std::vector<DbStatue> *statues, std::vector<DbBillboard> *billboards);
// Writes "statues", "billboards" and "flaggers" into the track folder. 1, or 0 after a message.
int db_scenery_write(const TrackDesign *d, const char *folder);
// Statue kinds, their shapes' bounding radius (for clearances).
float db_scenery_radius(const char *kind);

// The statue models, textures and shapes, billboard sprites and flagger images into the
// global archive.
int db_step_scenery(DbContext *ctx);
