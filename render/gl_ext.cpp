// Extension detection and entry-point loading.
#include "render/gl_ext.h"

#include <cstring>

#include "assets/tex.h"
#include "platform/kobl_gl_proc.h"
#include "platform/kobl_log.h"

// Reads the driver's strings, derives the capability flags from whole-word matches in its
// extension list, then fills gl_entry_points through a table of names and offsets made from the
// header's function lists. gl_apply_settings belongs after gl_init_extensions, since it records
// what the driver offered before clearing the flags that the settings turn off.
const char *gl_vendor = "NULL";
const char *gl_renderer = "NULL";
const char *gl_version = "NULL";
const char *gl_extensions = "NULL";

int32_t has_generate_mipmap = 0;
int32_t has_framebuffer_object = 0;
int32_t has_multitexture = 0;
int32_t has_vertex_shader = 0;

int32_t fbo_available = 0;
int32_t shaders_available = 0;

GlEntryPoints gl_entry_points;

// One macro argument gives both the string to look up and the field's offset, so the two cannot
// drift apart.
const GlEntryName gl_entry_names[] = {
#define QL_GL_NAME(type, name) {#name, offsetof(GlEntryPoints, name)},
    QL_GL_ALL_FUNCS(QL_GL_NAME)
#undef QL_GL_NAME
};
const int gl_entry_count = (int)(sizeof gl_entry_names / sizeof gl_entry_names[0]);

int gl_extension_present(const char *extensions, const char *name)
{
    if (!extensions || !name || !*name || std::strchr(name, ' '))
        return 0;
    size_t len = std::strlen(name);
    // A hit inside a longer word is passed over: "GL_EXT_texture" within "GL_EXT_texture3D" fails
    // the end test and the search goes on.
    for (const char *at = std::strstr(extensions, name); at; at = std::strstr(at + len, name)) {
        bool starts = at == extensions || at[-1] == ' ';
        bool ends = at[len] == '\0' || at[len] == ' ';
        if (starts && ends)
            return 1;
    }
    return 0;
}

void gl_set_flags_from_extensions(const char *extensions)
{
    has_generate_mipmap = gl_extension_present(extensions, "GL_SGIS_generate_mipmap");
    has_framebuffer_object = gl_extension_present(extensions, "GL_EXT_framebuffer_object");
    has_multitexture = gl_extension_present(extensions, "GL_ARB_multitexture");
    use_shaders = gl_extension_present(extensions, "GL_ARB_fragment_shader");
    has_vertex_shader = gl_extension_present(extensions, "GL_ARB_vertex_shader");
    texture_unit_count = 1;
}

static const char *gl_string(GLenum which)
{
    const char *s = (const char *)glGetString(which);
    return s ? s : "NULL";
}

void gl_init_extensions(void)
{
    gl_vendor = gl_string(GL_VENDOR);
    gl_renderer = gl_string(GL_RENDERER);
    gl_version = gl_string(GL_VERSION);
    const char *list = (const char *)glGetString(GL_EXTENSIONS);
    gl_extensions = list ? list : "NULL";
    gl_set_flags_from_extensions(list);
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    tex_set_max_side(max_side);
    if (has_multitexture) {
        // Stays 1 if the query writes nothing.
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        kobl_log("%d texture units\n", (int)units);
        texture_unit_count = units;
    }
    static_assert(sizeof(void *) == sizeof(void (*)(void)), "entry points are stored as data pointers");
    for (int i = 0; i < gl_entry_count; i++) {
        void *proc = kobl_gl_get_proc(gl_entry_names[i].name);
        // Copies the pointer's bytes, so no cast to each function type is needed. A null proc
        // leaves a null field.
        std::memcpy((char *)&gl_entry_points + gl_entry_names[i].offset, &proc, sizeof proc);
    }
}

int gl_apply_settings(int ground_mipmaps, int use_shader_programs)
{
    // Copied first: after the clearing below, a missing feature and one switched off look the
    // same.
    fbo_available = has_framebuffer_object;
    shaders_available = use_shaders && has_vertex_shader;
    if (!ground_mipmaps)
        has_generate_mipmap = 0;
    if (!use_shader_programs) {
        use_shaders = 0;
        has_vertex_shader = 0;
        return 0;
    }
    return use_shaders;
}
