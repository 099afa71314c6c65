// The decal index: an 8 x 8 grid of buckets over the field, each holding the
// indices of the decals whose bounding box touches it in ascending order (the
// drawing order). Adding, removing and rebuilding also mark the ground textures
// under a decal out of date. The index exists while the decal list does.
#pragma once
#include "platform/kobl_util.h"

struct TerrainField;

enum { DECAL_BUCKETS = 8 };

// Half-widths on x and z of the bounding box of decal d.
void decal_box(const TerrainField *t, int d, float *hx, float *hz);
// Bucket column or row of a world coordinate: clamp(floor(c / extent * 8), 0, 7).
int decal_bucket_of(const TerrainField *t, float c);

// Creates the decal list (when missing) and empty buckets and merge arrays; 1.
int decal_index_create(TerrainField *t);

// Installed as terrain_hooks.decal_index_add. Indices outside the list are ignored.
void decal_index_add(TerrainField *t, int index);
void decal_index_remove(TerrainField *t, int index);
void decal_index_rebuild(TerrainField *t);
// Decal indices (ascending, no repeats) of the buckets the rectangle touches; the
// array belongs to the index and holds until the next query or change. NULL when
// the track has no decal list.
GrowArray *decal_query_rect(TerrainField *t, float x0, float z0, float x1, float z1);
// Marks the level-6 textures and the window slots under the decal's box.
void decal_set_dirty(TerrainField *t, int index);
