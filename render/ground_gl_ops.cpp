// The framebuffer-object calls of the ground textures, through the entry points
// loaded by name.
#include "render/ground_gl_ops.h"

#include "render/gl_ext.h"
#include "terrain/ground_gl.h"

namespace {

void bind_fb(unsigned fb) { gl_entry_points.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb); }

// Works on whichever framebuffer is bound at that moment, so bind_fb has to come first. Only mip
// level 0 is attached.
void attach(unsigned tex)
{
    gl_entry_points.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0);
}

unsigned status(void) { return gl_entry_points.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT); }

void mipmap(void) { gl_entry_points.glGenerateMipmapEXT(GL_TEXTURE_2D); }

unsigned create_fb(void)
{
    GLuint fb = 0;
    gl_entry_points.glGenFramebuffersEXT(1, &fb);
    return fb;
}

void delete_fb(unsigned fb)
{
    GLuint f = fb;
    gl_entry_points.glDeleteFramebuffersEXT(1, &f);
}

}  // namespace

// The pointers go in as a group: if one of the five required entry points is missing, none of them
// is set. The hooks are installed last, once the table is complete.
void render_install_ground_gl(void)
{
    const GlEntryPoints &e = gl_entry_points;
    bool fbo = has_framebuffer_object && e.glBindFramebufferEXT && e.glFramebufferTexture2DEXT &&
               e.glCheckFramebufferStatusEXT && e.glGenFramebuffersEXT && e.glDeleteFramebuffersEXT;
    // Resetting first means a repeated call keeps no pointer from the call before it.
    groundtex_gl = GroundGlOps{};
    if (fbo) {
        groundtex_gl.bind_framebuffer = bind_fb;
        groundtex_gl.attach_texture = attach;
        groundtex_gl.framebuffer_status = status;
        groundtex_gl.create_framebuffer = create_fb;
        groundtex_gl.delete_framebuffer = delete_fb;
        // Mipmap generation is optional and does not hold back the other five.
        if (e.glGenerateMipmapEXT)
            groundtex_gl.generate_mipmap = mipmap;
    }
    // Copied whether or not the group above was set, so this flag alone does not show that
    // generate_mipmap is filled in.
    groundtex_gl.has_generate_mipmap = has_generate_mipmap;
    groundtex_install_hooks();
}
