// The grid of placed objects that can be hit: 8 x 8 cells over the middle three
// quarters of the field, each an ascending list of statue indices, and the
// per-rider contact pass against the statues near the rider.
#pragma once
#include <cstdint>

#include "platform/kobl_util.h"

struct Rider;
struct Shape;

enum { OBJGRID_SIDE = 8 };

extern GrowArray objgrid_cells[OBJGRID_SIDE][OBJGRID_SIDE];  // of int32; [z cell][x cell]
extern GrowArray objgrid_merge[2];                           // of int32; scratch of the rider pass

// What the rider pass needs from the bike code, which installs it. With a NULL
// frame_position the pass tests no object; other NULL entries are skipped.
struct ObjgridHooks {
    void (*collide_terrain)(Rider *rider);                       // the rider's terrain contacts
    void (*frame_position)(const Rider *rider, float out[3]);    // the frame body's position
    // Contacts of the rider with a shape that has no body; nonzero when any touched.
    int (*collide_object)(Rider *rider, Shape *shape, const float position[3], const float rotation[9]);
    // How far from the frame position any part of the rider can touch a shape: a
    // shape whose bounding sphere lies wholly beyond it cannot touch, and the pass
    // skips it without calling collide_object. NULL, or a value that is negative or
    // not finite: no statue is skipped.
    float (*reach)(const Rider *rider);
};
extern ObjgridHooks objgrid_hooks;

// Cell of a coordinate (x or z, feet) on the loaded field; NaN and a field with no
// extent give cell 0.
int objgrid_cell(float c);

// The 64 lists, empty with room for 16 entries each (older lists freed first); and
// freed.
void objgrid_create(void);
void objgrid_free(void);
// The two scratch lists, for the main routine's start-up and shutdown.
void objgrid_merge_create(void);
void objgrid_merge_free(void);

// Enters one statue into every cell its shape's bounding circle reaches; a statue
// without a shape or an index outside the statues is not entered.
void objgrid_insert(int statue);
// Empties every list and enters every statue in index order.
void objgrid_rebuild(void);

// The statues whose cells meet the square of half-width half around (x, z):
// ascending indices, each once. The list lives until the next call or grid change.
const int32_t *objgrid_candidates(float x, float z, float half, int *count);

// One simulated rider's contact pass of a step: terrain, then every statue near the
// frame; a statue touched takes race_tick as its last_contact_tick, and the parts that
// touched it in that tick as its last_contact_parts.
void objgrid_collide_rider(Rider *rider);

// Installs the grid's entries of the track loading hooks.
void objgrid_install_track_hooks(void);
