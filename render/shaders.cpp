// Building, switching and releasing the GLSL programs.
#include "render/shaders.h"

#include <string>

#include "platform/kobl_log.h"
#include "render/gl_ext.h"

// Compiles and links the GLSL programs into slots and switches between them. shader_init builds
// slots 1 and up from shader_sources and then assigns the map samplers; if one build fails,
// everything is released and drawing falls back to fixed function. current_shader_slot mirrors the
// program bound in GL, which lets shader_use skip repeated requests, so a program bound around it
// would leave the two out of step. Uniforms are written to the current program, so the functions
// that set them call shader_use first.
ShaderSlotObjects shader_slots[SHADER_SLOT_COUNT];
int32_t current_shader_slot = 0;
int32_t shader_switches = 0;

namespace {

// "envmat" in slots 2 and 4; -1 until looked up.
int32_t envmat_location[2] = {-1, -1};

// Checked as a set before anything is built, because the build functions call these pointers
// without testing them.
bool shader_calls_loaded(void)
{
    const GlEntryPoints &g = gl_entry_points;
    return g.glCreateShaderObjectARB && g.glShaderSourceARB && g.glCompileShaderARB &&
           g.glGetObjectParameterivARB && g.glGetInfoLogARB && g.glCreateProgramObjectARB &&
           g.glAttachObjectARB && g.glDetachObjectARB && g.glLinkProgramARB && g.glDeleteObjectARB &&
           g.glUseProgramObjectARB && g.glGetUniformLocationARB && g.glUniform1iARB && g.glUniformMatrix3fvARB;
}

// Logs the object's info log, when there is one, as "<what> for <name>:\n<log>\n".
void log_info(uint32_t object, const char *what, const char *name, bool even_empty)
{
    GLint length = 0;
    gl_entry_points.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    std::string text;
    // The reported length includes the terminator, so the text is cut to the characters actually
    // written and trailing zeros are dropped. A log holding only a terminator therefore counts as
    // empty.
    if (length > 0) {
        text.resize((size_t)length);
        GLsizei got = 0;
        gl_entry_points.glGetInfoLogARB(object, length, &got, text.data());
        text.resize(got > 0 && got <= length ? (size_t)got : 0);
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
    }
    if (!text.empty() || even_empty)
        kobl_log("%s for %s:\n%s\n", what, name, text.c_str());
}

int status_of(uint32_t object, GLenum which)
{
    GLint status = 0;
    gl_entry_points.glGetObjectParameterivARB(object, which, &status);
    return status;
}

int compile(uint32_t shader, const char *source, const char *what, const char *name)
{
    const GLcharARB *text = source;
    gl_entry_points.glShaderSourceARB(shader, 1, &text, nullptr);
    gl_entry_points.glCompileShaderARB(shader);
    // Logged before the status is read, so warnings from a successful compile show up too.
    log_info(shader, what, name, false);
    return status_of(shader, GL_OBJECT_COMPILE_STATUS_ARB);
}

// Shaders are detached before deletion because GL keeps a deleted shader alive while it is
// attached. The handles end up 0, which makes a second call on the same places harmless.
void release(uint32_t *program, uint32_t *vertex_shader, uint32_t *fragment_shader)
{
    const GlEntryPoints &g = gl_entry_points;
    if (*program) {
        if (*vertex_shader)
            g.glDetachObjectARB(*program, *vertex_shader);
        if (*fragment_shader)
            g.glDetachObjectARB(*program, *fragment_shader);
        g.glDeleteObjectARB(*program);
    }
    if (*vertex_shader)
        g.glDeleteObjectARB(*vertex_shader);
    if (*fragment_shader)
        g.glDeleteObjectARB(*fragment_shader);
    *program = *vertex_shader = *fragment_shader = 0;
}

// When the caller's places are slots, shader_free_all has already zeroed them and the release
// after it does nothing. Otherwise that release is what frees the half-built objects.
int fail_build(uint32_t *program, uint32_t *vertex_shader, uint32_t *fragment_shader)
{
    shader_free_all();
    // The objects of this build, when the caller's places are not slots.
    release(program, vertex_shader, fragment_shader);
    return 0;
}

void bind_sampler(int slot, const char *sampler, int unit)
{
    // glUniform1iARB writes to the current program, so the slot has to be switched in first. A
    // location of -1 means the linker dropped the sampler, and there is nothing to set.
    shader_use(slot);
    GLint at = gl_entry_points.glGetUniformLocationARB(shader_slots[slot].program, sampler);
    if (at >= 0)
        gl_entry_points.glUniform1iARB(at, unit);
}

} // namespace

// The three handles are written as soon as each object exists, so a failure at any step can
// release exactly what was made. The program handle starts at 0 so that an early failure does not
// delete a stale value.
int shader_build_program(uint32_t *program, uint32_t *vertex_shader, uint32_t *fragment_shader,
                         const char *vertex_source, const char *fragment_source, const char *name)
{
    const GlEntryPoints &g = gl_entry_points;
    *program = 0;
    *vertex_shader = g.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    *fragment_shader = g.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    if (!*vertex_shader || !*fragment_shader)
        return fail_build(program, vertex_shader, fragment_shader);
    if (!compile(*vertex_shader, vertex_source, "vertex shader status", name))
        return fail_build(program, vertex_shader, fragment_shader);
    if (!compile(*fragment_shader, fragment_source, "fragment shader status", name))
        return fail_build(program, vertex_shader, fragment_shader);
    *program = g.glCreateProgramObjectARB();
    if (!*program)
        return fail_build(program, vertex_shader, fragment_shader);
    g.glAttachObjectARB(*program, *vertex_shader);
    g.glAttachObjectARB(*program, *fragment_shader);
    g.glLinkProgramARB(*program);
    // The link result is logged even when its log is empty, unlike the compile logs.
    log_info(*program, "link status", name, true);
    if (!status_of(*program, GL_OBJECT_LINK_STATUS_ARB))
        return fail_build(program, vertex_shader, fragment_shader);
    return 1;
}

int shader_init(void)
{
    if (!use_shaders || !has_vertex_shader)
        return 0;
    bool built = shader_calls_loaded();
    if (!built)
        kobl_log("Shader entry points missing\n");
    else
        shader_free_all();
    // Stops at the first failure. The failed build has already emptied the slots, so no cleanup is
    // needed after the loop.
    for (int slot = 1; built && slot < SHADER_SLOT_COUNT; slot++) {
        ShaderSlotObjects &s = shader_slots[slot];
        const ShaderSource &src = shader_sources[slot];
        built = shader_build_program(&s.program, &s.vertex_shader, &s.fragment_shader, src.vertex, src.fragment,
                                     src.name) != 0;
    }
    if (!built) {
        use_shaders = 0;
        has_vertex_shader = 0;
        return 0;
    }
    // Only the maps on units 1 and 2 need assigning: samplers start at 0 after linking, which is
    // already the right unit for "tex".
    bind_sampler(SHADER_NORM_LIT, "nmap", 1);
    bind_sampler(SHADER_NORM_ENV, "nmap", 1);
    bind_sampler(SHADER_NORM_SPEC_LIT, "nmap", 1);
    bind_sampler(SHADER_NORM_SPEC_LIT, "smap", 2);
    shader_use(SHADER_FIXED);
    return 1;
}

// Slot 0 is never built and its program stays 0, so selecting it returns GL to fixed function. The
// slot and the counter are updated even when shaders are off.
void shader_use(int slot)
{
    if (slot < 0 || slot >= SHADER_SLOT_COUNT || slot == current_shader_slot)
        return;
    current_shader_slot = slot;
    if (use_shaders && gl_entry_points.glUseProgramObjectARB)
        gl_entry_points.glUseProgramObjectARB(shader_slots[slot].program);
    shader_switches++;
}

uint32_t shader_get_program(int slot)
{
    if (slot < 1 || slot >= SHADER_SLOT_COUNT)
        return 0;
    return shader_slots[slot].program;
}

void shader_free_all(void)
{
    // A program in use is not really deleted until it is replaced, so it is unbound first. The
    // slot is set directly, without counting a switch.
    if (current_shader_slot != SHADER_FIXED) {
        if (gl_entry_points.glUseProgramObjectARB && shader_slots[current_shader_slot].program)
            gl_entry_points.glUseProgramObjectARB(0);
        current_shader_slot = SHADER_FIXED;
    }
    for (ShaderSlotObjects &s : shader_slots)
        release(&s.program, &s.vertex_shader, &s.fragment_shader);
    // Locations belong to one linked program and must be looked up again after a rebuild.
    envmat_location[0] = envmat_location[1] = -1;
}

void shader_set_env_matrix(const float m[9])
{
    if (!use_shaders || !gl_entry_points.glUniformMatrix3fvARB)
        return;
    float t[9];
    // GL reads the array column by column, so the row-major input is rearranged: m[1], row 0
    // column 1, goes to t[3], the top of the second column. In the shader, envmat then acts on a
    // vector as m does.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            t[r * 3 + c] = m[c * 3 + r];
    const int slots[2] = {SHADER_ENV, SHADER_NORM_ENV};
    for (int i = 0; i < 2; i++) {
        shader_use(slots[i]);
        // Looked up on first use and kept. If the program has no such uniform, the value stays -1
        // and the upload is skipped.
        if (envmat_location[i] == -1)
            envmat_location[i] = gl_entry_points.glGetUniformLocationARB(shader_slots[slots[i]].program, "envmat");
        if (envmat_location[i] != -1)
            gl_entry_points.glUniformMatrix3fvARB(envmat_location[i], 1, GL_FALSE, t);
    }
    shader_use(SHADER_FIXED);
}
