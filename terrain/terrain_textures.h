// The texture and image caches as the terrain uses them.
#pragma once
#include <cstdint>

// GL texture for a data name, 0 when it does not load.
int terrain_texture_load(const char *name);
// Cached RGBA mip chain of an image; 1 or 0.
int terrain_image_load(const char *name, uint8_t **pixels, int *width, int *height);
// Reverse lookups for saving; NULL when not cached.
const char *terrain_texture_name(int texture);
const char *terrain_image_name(const uint8_t *pixels);
// Deletes a GL texture the terrain made itself (windows, level 6, low detail).
void terrain_texture_delete(int texture);
