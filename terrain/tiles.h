// Ground tiles: "tileinfo" and "texturelist" into the terrain's tile tables, and
// the transition codes that tell which tiles blend two grounds.
#pragma once

struct Stream;
struct TerrainField;
struct RoostType;

// Reads a "tileinfo" stream into the tile tables; sets tile_count and
// tile_transition. Warnings go through msg_print and the reading goes on. Always 1.
int tileinfo_parse(Stream *stream, TerrainField *t);
// The same from a "texturelist" stream (one tile per line).
int texturelist_parse(Stream *stream, TerrainField *t);

// A source of text lines with fgets semantics, so the readers can be fed from
// memory as well as from a stream.
struct TileLineSource {
    char *(*gets)(void *ctx, char *buffer, int size);
    void *ctx;
};
int tileinfo_read(TileLineSource *src, TerrainField *t);
int texturelist_read(TileLineSource *src, TerrainField *t);

// (a << 16) | (b << 8) | corner mask for a transition or alternative tile, or -1.
int tile_transition_code(const char *base_name, const char *const *base_names, int count);
// Fills t->tile_transition for the first t->tile_count tiles from their texture names;
// a tile that is no transition of others is its own pair (k, k).
void tile_set_transitions(TerrainField *t, const char *const *texture_names);
// The texture name without a leading '@' and everything up to the last '/'.
const char *tile_base_name(const char *texture_name);

// The defaults of a dirt emitter (kind 0, texture "@roost.png" as given).
void roost_type_defaults(RoostType *r, int texture);
