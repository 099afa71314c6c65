// Tile and decal textures come from the caches: the image cache for software
// composition, the texture cache otherwise.
#include "terrain/terrain_textures.h"

#include <cstddef>

#include "assets/tex.h"

int terrain_texture_load(const char *name)
{
    return tex_load(name);
}

int terrain_image_load(const char *name, uint8_t **pixels, int *width, int *height)
{
    int32_t w = 0, h = 0;
    uint8_t *px = NULL;
    if (!tex_load_image(name, &px, &w, &h)) {
        *pixels = NULL;
        *width = *height = 0;
        return 0;
    }
    *pixels = px;
    *width = w;
    *height = h;
    return 1;
}

const char *terrain_texture_name(int texture)
{
    return tex_name_by_id(texture);
}

const char *terrain_image_name(const uint8_t *pixels)
{
    return tex_image_name_by_pixels(pixels);
}

void terrain_texture_delete(int texture)
{
    const TexBackend *b = tex_get_backend();
    if (b && b->destroy && texture)
        b->destroy(texture);
}
