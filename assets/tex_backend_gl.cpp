// The OpenGL upload backend: needs the window's context, current on the game thread.
#include <GL/gl.h>

#include "assets/tex.h"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

static GLenum gl_format(int32_t bytes_per_pixel)
{
    return bytes_per_pixel == 4 ? GL_RGBA : bytes_per_pixel == 3 ? GL_RGB : GL_LUMINANCE;
}

// Leaves the new texture bound, because gl_image ignores its texture argument and writes to the
// bound one. The order is therefore create, the image levels, then finish.
static int32_t gl_create(int32_t repeat_s, int32_t repeat_t, const float border[4])
{
    GLuint tex = 0;
    glGenTextures(1, &tex);
    if (!tex)
        return 0;
    glBindTexture(GL_TEXTURE_2D, tex);
    // Rows are packed without padding. The default alignment of 4 would misread a 3-byte level one
    // pixel wide.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL_CLAMP is set first as the fallback that stays in force if the renderer refuses
    // GL_CLAMP_TO_EDGE below.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_s ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_t ? GL_REPEAT : GL_CLAMP);
    // Drains errors left by earlier calls, so the checks below report only on the edge clamp.
    while (glGetError() != GL_NO_ERROR) {
    }
    int refused = 0;
    if (!repeat_s) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        refused |= glGetError() != GL_NO_ERROR;
    }
    if (!repeat_t) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        refused |= glGetError() != GL_NO_ERROR;
    }
    // Under plain GL_CLAMP, linear filtering blends the border colour into the edges. When the
    // edge clamp was refused, minification therefore takes single texels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, refused ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    return (int32_t)tex;
}

static void gl_image(int32_t, int32_t level, int32_t width, int32_t height, int32_t bytes_per_pixel,
                     const uint8_t *pixels)
{
    GLenum format = gl_format(bytes_per_pixel);
    glTexImage2D(GL_TEXTURE_2D, level, (GLint)format, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
}

// Binds the texture itself, since animation updates come long after gl_create. The level must
// already exist at this size, as glTexSubImage2D only replaces content.
static void gl_sub_image(int32_t texture, int32_t level, int32_t width, int32_t height, int32_t bytes_per_pixel,
                         const uint8_t *pixels)
{
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, gl_format(bytes_per_pixel), GL_UNSIGNED_BYTE, pixels);
}

static void gl_finish(int32_t) { glBindTexture(GL_TEXTURE_2D, 0); }

static void gl_destroy(int32_t texture)
{
    GLuint tex = (GLuint)texture;
    glDeleteTextures(1, &tex);
}

const TexBackend tex_backend_gl = {"opengl", gl_create, gl_image, gl_sub_image, gl_finish, gl_destroy};
