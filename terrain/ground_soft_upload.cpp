// Upload of a software-composed ground texture, level by level down to 1 x 1.
#include <GL/gl.h>

#include "assets/img.h"
#include "terrain/ground_soft.h"
#include "terrain/terrain.h"

int groundtex_render_area_soft(TerrainField *t, int texture, int x0, int z0, int k)
{
    // A failed composition returns before the texture is touched.
    if (!groundtex_compose_soft(t, x0, z0, k))
        return 0;
    const int size = t->ground_tex_size;
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    for (int level = 0;; level++) {
        int32_t side = 0;
        // Finds where the level starts in scratch and its side length, which must reach 1 to end
        // the loop. glTexSubImage2D only replaces texels, so each level needs storage beforehand.
        size_t offset = img_mip_level_offset(size, size, 3, level, &side, nullptr);
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, side, side, GL_RGB, GL_UNSIGNED_BYTE, t->scratch + offset);
        if (side == 1)
            break;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return 1;
}
