// OpenGL extensions: the driver's strings, the capability flags the drawing code
// tests, the number of texture units and the extension entry points by name.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>
#include <cstddef>
#include <cstdint>

// The driver's GL_VENDOR, GL_RENDERER, GL_VERSION and GL_EXTENSIONS, or "NULL".
extern const char *gl_vendor;
// Holds the pointer glGetString returned, not a copy: the characters belong to the GL and must be
// neither freed nor written. Before gl_init_extensions, or when the GL returns null, it points at
// the text "NULL", so it can be printed without a null check.
extern const char *gl_renderer;
// Kept as text and not parsed by gl_init_extensions. The capability flags come from extension
// names alone, so a driver whose version has a feature built in, but which does not list the
// matching extension name, counts as lacking it.
extern const char *gl_version;
// Test this with gl_extension_present rather than a plain strstr, which would also hit the start
// of a longer name. The substitute text "NULL" works as a list of one word that matches none of
// the extensions tested here. A GL that returns no list, as a core profile context does, leaves
// the five flags at 0 and texture_unit_count at 1.
extern const char *gl_extensions;

// Capability flags (0 or 1), set by gl_init_extensions from the extension string.
extern int32_t has_generate_mipmap;    // GL_SGIS_generate_mipmap
// Guards the QL_GL_FRAMEBUFFER_FUNCS family. gl_apply_settings copies it to fbo_available but does
// not clear it, so no argument of that function turns framebuffer objects off, and the two values
// are equal after the call.
extern int32_t has_framebuffer_object; // GL_EXT_framebuffer_object
// Guards the QL_GL_MULTITEXTURE_FUNCS family and decides whether gl_init_extensions asks for the
// number of texture units. While it is 0 the query is skipped, because its enum belongs to the
// extension, and texture_unit_count keeps the 1 that gl_set_flags_from_extensions gave it.
// gl_apply_settings leaves it alone.
extern int32_t has_multitexture;       // GL_ARB_multitexture
// use_shaders and texture_unit_count are defined with the model code (assets/model.h),
// which reads them too.
extern int32_t use_shaders;            // GL_ARB_fragment_shader; programs in use
// The vertex half of the shader support, with use_shaders as the fragment half. The two are found
// separately in the extension list, so a driver may set one without the other, but
// gl_apply_settings clears them together when programs are switched off. It guards the
// QL_GL_VERTEX_ATTRIB_FUNCS family.
extern int32_t has_vertex_shader;      // GL_ARB_vertex_shader
// GL_MAX_TEXTURE_UNITS_ARB with multitexturing, else 1.
extern int32_t texture_unit_count;

// What the driver offered before any setting switched it off (for the setup screen).
extern int32_t fbo_available;
// 1 only when both shader flags were set at the time of gl_apply_settings. On a capable driver
// with programs switched off it ends as 1 while use_shaders is 0, which lets a screen tell "off"
// from "not offered". Calling gl_apply_settings again after that would read the cleared flags and
// store 0, so the flags have to be set from the extension list again first.
extern int32_t shaders_available;

// The extension functions, grouped by family. Each family is used only while its
// flag is set: a loaded pointer proves nothing about the driver.
#define QL_GL_MULTITEXTURE_FUNCS(X)                                                                           \
    X(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB)                                                          \
    X(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB)                                              \
    X(PFNGLMULTITEXCOORD1DARBPROC, glMultiTexCoord1dARB)                                                      \
    X(PFNGLMULTITEXCOORD1DVARBPROC, glMultiTexCoord1dvARB)                                                    \
    X(PFNGLMULTITEXCOORD1FARBPROC, glMultiTexCoord1fARB)                                                      \
    X(PFNGLMULTITEXCOORD1FVARBPROC, glMultiTexCoord1fvARB)                                                    \
    X(PFNGLMULTITEXCOORD1IARBPROC, glMultiTexCoord1iARB)                                                      \
    X(PFNGLMULTITEXCOORD1IVARBPROC, glMultiTexCoord1ivARB)                                                    \
    X(PFNGLMULTITEXCOORD1SARBPROC, glMultiTexCoord1sARB)                                                      \
    X(PFNGLMULTITEXCOORD1SVARBPROC, glMultiTexCoord1svARB)                                                    \
    X(PFNGLMULTITEXCOORD2DARBPROC, glMultiTexCoord2dARB)                                                      \
    X(PFNGLMULTITEXCOORD2DVARBPROC, glMultiTexCoord2dvARB)                                                    \
    X(PFNGLMULTITEXCOORD2FARBPROC, glMultiTexCoord2fARB)                                                      \
    X(PFNGLMULTITEXCOORD2FVARBPROC, glMultiTexCoord2fvARB)                                                    \
    X(PFNGLMULTITEXCOORD2IARBPROC, glMultiTexCoord2iARB)                                                      \
    X(PFNGLMULTITEXCOORD2IVARBPROC, glMultiTexCoord2ivARB)                                                    \
    X(PFNGLMULTITEXCOORD2SARBPROC, glMultiTexCoord2sARB)                                                      \
    X(PFNGLMULTITEXCOORD2SVARBPROC, glMultiTexCoord2svARB)                                                    \
    X(PFNGLMULTITEXCOORD3DARBPROC, glMultiTexCoord3dARB)                                                      \
    X(PFNGLMULTITEXCOORD3DVARBPROC, glMultiTexCoord3dvARB)                                                    \
    X(PFNGLMULTITEXCOORD3FARBPROC, glMultiTexCoord3fARB)                                                      \
    X(PFNGLMULTITEXCOORD3FVARBPROC, glMultiTexCoord3fvARB)                                                    \
    X(PFNGLMULTITEXCOORD3IARBPROC, glMultiTexCoord3iARB)                                                      \
    X(PFNGLMULTITEXCOORD3IVARBPROC, glMultiTexCoord3ivARB)                                                    \
    X(PFNGLMULTITEXCOORD3SARBPROC, glMultiTexCoord3sARB)                                                      \
    X(PFNGLMULTITEXCOORD3SVARBPROC, glMultiTexCoord3svARB)                                                    \
    X(PFNGLMULTITEXCOORD4DARBPROC, glMultiTexCoord4dARB)                                                      \
    X(PFNGLMULTITEXCOORD4DVARBPROC, glMultiTexCoord4dvARB)                                                    \
    X(PFNGLMULTITEXCOORD4FARBPROC, glMultiTexCoord4fARB)                                                      \
    X(PFNGLMULTITEXCOORD4FVARBPROC, glMultiTexCoord4fvARB)                                                    \
    X(PFNGLMULTITEXCOORD4IARBPROC, glMultiTexCoord4iARB)                                                      \
    X(PFNGLMULTITEXCOORD4IVARBPROC, glMultiTexCoord4ivARB)                                                    \
    X(PFNGLMULTITEXCOORD4SARBPROC, glMultiTexCoord4sARB)                                                      \
    X(PFNGLMULTITEXCOORD4SVARBPROC, glMultiTexCoord4svARB)

// The 17 functions of GL_EXT_framebuffer_object, for use while has_framebuffer_object is set.
// glGenerateMipmapEXT is one of them, so it depends on that flag and not on has_generate_mipmap:
// the latter stands for a different extension, which builds mipmaps through a texture parameter
// and adds no function. Keep the type and name of an entry in step, since the type gives the field
// its signature and a mismatched one still compiles here.
#define QL_GL_FRAMEBUFFER_FUNCS(X)                                                                            \
    X(PFNGLISRENDERBUFFEREXTPROC, glIsRenderbufferEXT)                                                        \
    X(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT)                                                    \
    X(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT)                                              \
    X(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT)                                                    \
    X(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT)                                              \
    X(PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC, glGetRenderbufferParameterivEXT)                                \
    X(PFNGLISFRAMEBUFFEREXTPROC, glIsFramebufferEXT)                                                          \
    X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT)                                                      \
    X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT)                                                \
    X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT)                                                      \
    X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT)                                        \
    X(PFNGLFRAMEBUFFERTEXTURE1DEXTPROC, glFramebufferTexture1DEXT)                                            \
    X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT)                                            \
    X(PFNGLFRAMEBUFFERTEXTURE3DEXTPROC, glFramebufferTexture3DEXT)                                            \
    X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT)                                      \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC, glGetFramebufferAttachmentParameterivEXT)              \
    X(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT)

// The 39 functions that create, compile, link and feed shader programs. They serve vertex and
// fragment shaders alike, through handles that may stand for a shader or a program;
// glDeleteObjectARB, for one, takes either. They come from the shader objects extension, which has
// no flag of its own here: the fragment and vertex shader extensions build on it, so the shader
// flags stand for it. The uniform setters act on the program in use, so glUseProgramObjectARB has
// to come before them.
#define QL_GL_SHADER_OBJECT_FUNCS(X)                                                                          \
    X(PFNGLDELETEOBJECTARBPROC, glDeleteObjectARB)                                                            \
    X(PFNGLGETHANDLEARBPROC, glGetHandleARB)                                                                  \
    X(PFNGLDETACHOBJECTARBPROC, glDetachObjectARB)                                                            \
    X(PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObjectARB)                                                \
    X(PFNGLSHADERSOURCEARBPROC, glShaderSourceARB)                                                            \
    X(PFNGLCOMPILESHADERARBPROC, glCompileShaderARB)                                                          \
    X(PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObjectARB)                                              \
    X(PFNGLATTACHOBJECTARBPROC, glAttachObjectARB)                                                            \
    X(PFNGLLINKPROGRAMARBPROC, glLinkProgramARB)                                                              \
    X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB)                                                    \
    X(PFNGLVALIDATEPROGRAMARBPROC, glValidateProgramARB)                                                      \
    X(PFNGLUNIFORM1FARBPROC, glUniform1fARB)                                                                  \
    X(PFNGLUNIFORM2FARBPROC, glUniform2fARB)                                                                  \
    X(PFNGLUNIFORM3FARBPROC, glUniform3fARB)                                                                  \
    X(PFNGLUNIFORM4FARBPROC, glUniform4fARB)                                                                  \
    X(PFNGLUNIFORM1IARBPROC, glUniform1iARB)                                                                  \
    X(PFNGLUNIFORM2IARBPROC, glUniform2iARB)                                                                  \
    X(PFNGLUNIFORM3IARBPROC, glUniform3iARB)                                                                  \
    X(PFNGLUNIFORM4IARBPROC, glUniform4iARB)                                                                  \
    X(PFNGLUNIFORM1FVARBPROC, glUniform1fvARB)                                                                \
    X(PFNGLUNIFORM2FVARBPROC, glUniform2fvARB)                                                                \
    X(PFNGLUNIFORM3FVARBPROC, glUniform3fvARB)                                                                \
    X(PFNGLUNIFORM4FVARBPROC, glUniform4fvARB)                                                                \
    X(PFNGLUNIFORM1IVARBPROC, glUniform1ivARB)                                                                \
    X(PFNGLUNIFORM2IVARBPROC, glUniform2ivARB)                                                                \
    X(PFNGLUNIFORM3IVARBPROC, glUniform3ivARB)                                                                \
    X(PFNGLUNIFORM4IVARBPROC, glUniform4ivARB)                                                                \
    X(PFNGLUNIFORMMATRIX2FVARBPROC, glUniformMatrix2fvARB)                                                    \
    X(PFNGLUNIFORMMATRIX3FVARBPROC, glUniformMatrix3fvARB)                                                    \
    X(PFNGLUNIFORMMATRIX4FVARBPROC, glUniformMatrix4fvARB)                                                    \
    X(PFNGLGETOBJECTPARAMETERFVARBPROC, glGetObjectParameterfvARB)                                            \
    X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB)                                            \
    X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB)                                                                \
    X(PFNGLGETATTACHEDOBJECTSARBPROC, glGetAttachedObjectsARB)                                                \
    X(PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocationARB)                                                \
    X(PFNGLGETACTIVEUNIFORMARBPROC, glGetActiveUniformARB)                                                    \
    X(PFNGLGETUNIFORMFVARBPROC, glGetUniformfvARB)                                                            \
    X(PFNGLGETUNIFORMIVARBPROC, glGetUniformivARB)                                                            \
    X(PFNGLGETSHADERSOURCEARBPROC, glGetShaderSourceARB)

// The 46 functions for generic vertex attributes. The names vary by component count and type, and
// an N marks integer data scaled to the range 0..1 or -1..1. The last three tie attribute names to
// indices: glBindAttribLocationARB takes effect at the next glLinkProgramARB, so it has to be
// called before linking, while glGetAttribLocationARB is asked after it.
#define QL_GL_VERTEX_ATTRIB_FUNCS(X)                                                                          \
    X(PFNGLVERTEXATTRIB1DARBPROC, glVertexAttrib1dARB)                                                        \
    X(PFNGLVERTEXATTRIB1DVARBPROC, glVertexAttrib1dvARB)                                                      \
    X(PFNGLVERTEXATTRIB1FARBPROC, glVertexAttrib1fARB)                                                        \
    X(PFNGLVERTEXATTRIB1FVARBPROC, glVertexAttrib1fvARB)                                                      \
    X(PFNGLVERTEXATTRIB1SARBPROC, glVertexAttrib1sARB)                                                        \
    X(PFNGLVERTEXATTRIB1SVARBPROC, glVertexAttrib1svARB)                                                      \
    X(PFNGLVERTEXATTRIB2DARBPROC, glVertexAttrib2dARB)                                                        \
    X(PFNGLVERTEXATTRIB2DVARBPROC, glVertexAttrib2dvARB)                                                      \
    X(PFNGLVERTEXATTRIB2FARBPROC, glVertexAttrib2fARB)                                                        \
    X(PFNGLVERTEXATTRIB2FVARBPROC, glVertexAttrib2fvARB)                                                      \
    X(PFNGLVERTEXATTRIB2SARBPROC, glVertexAttrib2sARB)                                                        \
    X(PFNGLVERTEXATTRIB2SVARBPROC, glVertexAttrib2svARB)                                                      \
    X(PFNGLVERTEXATTRIB3DARBPROC, glVertexAttrib3dARB)                                                        \
    X(PFNGLVERTEXATTRIB3DVARBPROC, glVertexAttrib3dvARB)                                                      \
    X(PFNGLVERTEXATTRIB3FARBPROC, glVertexAttrib3fARB)                                                        \
    X(PFNGLVERTEXATTRIB3FVARBPROC, glVertexAttrib3fvARB)                                                      \
    X(PFNGLVERTEXATTRIB3SARBPROC, glVertexAttrib3sARB)                                                        \
    X(PFNGLVERTEXATTRIB3SVARBPROC, glVertexAttrib3svARB)                                                      \
    X(PFNGLVERTEXATTRIB4NBVARBPROC, glVertexAttrib4NbvARB)                                                    \
    X(PFNGLVERTEXATTRIB4NIVARBPROC, glVertexAttrib4NivARB)                                                    \
    X(PFNGLVERTEXATTRIB4NSVARBPROC, glVertexAttrib4NsvARB)                                                    \
    X(PFNGLVERTEXATTRIB4NUBARBPROC, glVertexAttrib4NubARB)                                                    \
    X(PFNGLVERTEXATTRIB4NUBVARBPROC, glVertexAttrib4NubvARB)                                                  \
    X(PFNGLVERTEXATTRIB4NUIVARBPROC, glVertexAttrib4NuivARB)                                                  \
    X(PFNGLVERTEXATTRIB4NUSVARBPROC, glVertexAttrib4NusvARB)                                                  \
    X(PFNGLVERTEXATTRIB4BVARBPROC, glVertexAttrib4bvARB)                                                      \
    X(PFNGLVERTEXATTRIB4DARBPROC, glVertexAttrib4dARB)                                                        \
    X(PFNGLVERTEXATTRIB4DVARBPROC, glVertexAttrib4dvARB)                                                      \
    X(PFNGLVERTEXATTRIB4FARBPROC, glVertexAttrib4fARB)                                                        \
    X(PFNGLVERTEXATTRIB4FVARBPROC, glVertexAttrib4fvARB)                                                      \
    X(PFNGLVERTEXATTRIB4IVARBPROC, glVertexAttrib4ivARB)                                                      \
    X(PFNGLVERTEXATTRIB4SARBPROC, glVertexAttrib4sARB)                                                        \
    X(PFNGLVERTEXATTRIB4SVARBPROC, glVertexAttrib4svARB)                                                      \
    X(PFNGLVERTEXATTRIB4UBVARBPROC, glVertexAttrib4ubvARB)                                                    \
    X(PFNGLVERTEXATTRIB4UIVARBPROC, glVertexAttrib4uivARB)                                                    \
    X(PFNGLVERTEXATTRIB4USVARBPROC, glVertexAttrib4usvARB)                                                    \
    X(PFNGLVERTEXATTRIBPOINTERARBPROC, glVertexAttribPointerARB)                                              \
    X(PFNGLENABLEVERTEXATTRIBARRAYARBPROC, glEnableVertexAttribArrayARB)                                      \
    X(PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, glDisableVertexAttribArrayARB)                                    \
    X(PFNGLGETVERTEXATTRIBDVARBPROC, glGetVertexAttribdvARB)                                                  \
    X(PFNGLGETVERTEXATTRIBFVARBPROC, glGetVertexAttribfvARB)                                                  \
    X(PFNGLGETVERTEXATTRIBIVARBPROC, glGetVertexAttribivARB)                                                  \
    X(PFNGLGETVERTEXATTRIBPOINTERVARBPROC, glGetVertexAttribPointervARB)                                      \
    X(PFNGLBINDATTRIBLOCATIONARBPROC, glBindAttribLocationARB)                                                \
    X(PFNGLGETACTIVEATTRIBARBPROC, glGetActiveAttribARB)                                                      \
    X(PFNGLGETATTRIBLOCATIONARBPROC, glGetAttribLocationARB)

// Joins the families into one list of 34 + 17 + 39 + 46 = 136 entries. It is expanded twice, for
// the fields of GlEntryPoints and for the rows of gl_entry_names, so both have the same order and
// a function added to a family reaches both. The entries are joined by blanks alone, so the macro
// passed as X must supply its own separator: a semicolon for fields, a comma for table rows.
#define QL_GL_ALL_FUNCS(X)                                                                                    \
    QL_GL_MULTITEXTURE_FUNCS(X) QL_GL_FRAMEBUFFER_FUNCS(X) QL_GL_SHADER_OBJECT_FUNCS(X)                       \
    QL_GL_VERTEX_ATTRIB_FUNCS(X)

// Called as gl_entry_points.glActiveTextureARB(...); NULL when the driver lacks it.
struct GlEntryPoints {
// Makes one field per entry: the pair for glBindFramebufferEXT becomes
// "PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebufferEXT;". The same name is turned into the lookup
// string in gl_ext.cpp, so it must be spelled exactly as the driver exports it. A wrong spelling
// would still compile as a field and show up only as a failed lookup.
#define QL_GL_FIELD(type, name) type name;
    // The fields are function pointers, which a static_assert in gl_ext.cpp holds to the size of a
    // data pointer, because the loader copies a void * over each of them. A field declared outside
    // this list would get no table row, and so would not be loaded.
    QL_GL_ALL_FUNCS(QL_GL_FIELD)
#undef QL_GL_FIELD
};
// The one shared table. It has static storage, so its pointers are null until gl_init_extensions
// fills them, and a call made before that goes through a null pointer. Keeping the functions as
// members also avoids a clash with the prototypes of the same names that glext.h can declare.
extern GlEntryPoints gl_entry_points;

// One entry point of the table, for loading and listing.
struct GlEntryName {
    // The function's name as a string literal made from the list entry, such as
    // "glActiveTextureARB". It needs no freeing, and it is handed unchanged to kobl_gl_get_proc.
    const char *name;
    // In bytes, so the loader adds it to the table's address as a char pointer. With 8-byte
    // pointers the first function is at 0, glIsRenderbufferEXT, which follows 34 others, at 34 * 8
    // = 272, and the whole struct takes 136 * 8 = 1088.
    size_t offset; // of its field in GlEntryPoints
};
// Rows stand in list order: multitexture, framebuffer, shader objects, vertex attributes. There is
// no closing null row, so a loop over the table must stop at gl_entry_count. The declaration gives
// no size, which means sizeof cannot be applied to the array outside gl_ext.cpp.
extern const GlEntryName gl_entry_names[];
// Computed in gl_ext.cpp from the size of the array, so it follows the lists by itself when a
// function is added or removed; the number noted beside it does not. It counts the names to look
// up, not the functions found: an entry the driver lacks is still counted, and its field may be
// null.
extern const int gl_entry_count; // 136

// 1 when name is a whole word of the space-separated extension list. A name that
// is empty or holds a space is never present; a NULL list lists nothing.
int gl_extension_present(const char *extensions, const char *name);

// The five flags from an extension list (NULL means none); texture_unit_count
// back to 1. gl_init_extensions calls it with the driver's list.
void gl_set_flags_from_extensions(const char *extensions);

// Reads the driver's strings, sets the flags, reads the texture units (logging
// "%d texture units\n") and loads every entry point by name. Once, inside the
// first frame, before any texture is made.
void gl_init_extensions(void);

// Records fbo_available and shaders_available from the flags as the driver set
// them, then applies the settings: ground_mipmaps 0 clears has_generate_mipmap,
// use_shader_programs 0 clears use_shaders and has_vertex_shader. 1 when the
// programs should be built (shader_init).
int gl_apply_settings(int ground_mipmaps, int use_shader_programs);
