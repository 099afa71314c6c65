// The target functions behind the table of fuzz.h.
#pragma once
#include <cstddef>
#include <cstdint>

// The one list behind both the table and the declarations, so a new row also needs a fuzz_<name>
// function. Row order is the index into fuzz_targets, and the seed writer counts archive seeds
// under index 0, so archive must stay first. Suffixes are compared with the end of a name: the
// slash in "/tilemap" demands that whole file name, while "font.png" would also match
// "bigfont.png".
#define FUZZ_TARGET_LIST(X)                                   \
    X(archive, ".saf")                                        \
    X(gzip, ".gz")                                            \
    X(image, ".ppm|.pgm|.k6|.k7")                             \
    X(image_png, ".png")                                      \
    X(model, ".km")                                           \
    X(shape, ".shp")                                          \
    X(seq, ".seq")                                            \
    X(font, "font.png|numbers.png|numbers-condensed.png")     \
    X(terrain_hf, "/terrain.hf")                              \
    X(tilemap, "/tilemap")                                    \
    X(tileinfo, "/tileinfo")                                  \
    X(texturelist, "/texturelist")                            \
    X(decals, "/decals")                                      \
    X(statues, "/statues")                                    \
    X(billboards, "/billboards")                              \
    X(timing_gates, "/timing_gates")                          \
    X(flaggers, "/flaggers")                                  \
    X(lighting, "/lighting")                                  \
    X(shadows, "/shadows.pgm")                                \
    X(shading, "/shading.ppm")                                \
    X(series, ".series")                                      \
    X(standings, "_standings")                                \
    X(replay, ".qldemo")                                      \
    X(braap, ".braap")                                        \
    X(soundtable, ".tab")            \
    X(config, "config")                                       \
    X(packets, ".packet")                                     \
    X(lines, "/lines_novice|/lines_amateur|/lines_expert")    \
    X(edinfo, "/edinfo")

// Drops the suffixes and declares one function per row, so the tilemap row gives int
// fuzz_tilemap(const uint8_t *data, size_t size).
#define FUZZ_DECLARE(name, seeds) int fuzz_##name(const uint8_t *data, size_t size);
FUZZ_TARGET_LIST(FUZZ_DECLARE)
#undef FUZZ_DECLARE
