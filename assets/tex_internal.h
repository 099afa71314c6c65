// Shared between the texture cache's files.
#pragma once
#include "assets/tex.h"

int tex_cache_append(GrowArray *cache, void *record);
void *tex_cache_at(const GrowArray *cache, int32_t i);
void tex_cache_remove(GrowArray *cache, int32_t i);
// First record whose name equals name, exactly or ignoring case (that one with a warning).
TextureRecord *tex_find_texture(const char *name);
ImageRecord *tex_find_image(const char *name);
void tex_add_texture_record(const char *name, int32_t texture, int32_t bytes);
void tex_add_image_record(const char *name, uint8_t *pixels, int32_t width, int32_t height);
void tex_anim_free(TexAnim *anim);
