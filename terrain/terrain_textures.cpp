#include "terrain/terrain_textures.h"

#include <cstddef>

int terrain_texture_load(const char *name)
{
    (void)name;
    return 0;
}

int terrain_image_load(const char *name, uint8_t **pixels, int *width, int *height)
{
    (void)name;
    *pixels = NULL;
    *width = *height = 0;
    return 0;
}

const char *terrain_texture_name(int texture)
{
    (void)texture;
    return NULL;
}

const char *terrain_image_name(const uint8_t *pixels)
{
    (void)pixels;
    return NULL;
}
