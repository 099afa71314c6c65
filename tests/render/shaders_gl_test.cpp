// The extensions and programs on a real driver (Mesa's llvmpipe under Xvfb): every
// entry point loaded, all five programs compiled, linked and bound to their units,
// the environment matrix handed over, a lit pixel computed as the programs say,
// and broken sources falling back to fixed function.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/kobl_window.h"
#include "render/gl_ext.h"
#include "render/shaders.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/paths.h"

namespace {

const int SIDE = 65; // odd, so the middle pixel's centre is the view axis

std::string log_path;
KoblWindow *window = nullptr;

class GlWindow : public ::testing::Environment {
public:
    void SetUp() override
    {
        log_path = test_temp_dir("shaders_gl") + "/kobl.log";
        test_log_restart(log_path);
        window = kobl_open_gl_window("shader test", SIDE, SIDE, KOBL_WINDOW_FIXED | 24, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(kobl_gl_begin_frame(window), nullptr);
        gl_init_extensions();
    }
    void TearDown() override
    {
        if (!window)
            return;
        shader_free_all();
        kobl_gl_end_frame(window);
        kobl_close_gl_window(window);
        window = nullptr;
    }
};
const ::testing::Environment *const gl_environment = ::testing::AddGlobalTestEnvironment(new GlWindow);

std::string log_text()
{
    return test_read_file(log_path);
}

// Flags as the driver set them, and all programs built.
void programs_ready()
{
    if (shader_slots[SHADER_NORM_SPEC_LIT].program)
        return;
    gl_set_flags_from_extensions(gl_extensions);
    ASSERT_EQ(shader_init(), 1) << log_text();
}

GLint uniform_int(int slot, const char *name)
{
    uint32_t program = shader_slots[slot].program;
    GLint at = gl_entry_points.glGetUniformLocationARB(program, name);
    EXPECT_GE(at, 0) << name << " in slot " << slot;
    GLint value = -1;
    if (at >= 0)
        gl_entry_points.glGetUniformivARB(program, at, &value);
    return value;
}

TEST(GlExtensionsGl, DriverListsEverythingTheGameUses)
{
    ASSERT_NE(window, nullptr);
    gl_set_flags_from_extensions(gl_extensions);
    EXPECT_STRNE(gl_vendor, "NULL");
    EXPECT_STRNE(gl_renderer, "NULL");
    EXPECT_STRNE(gl_version, "NULL");
    EXPECT_EQ(has_multitexture, 1);
    EXPECT_EQ(has_framebuffer_object, 1);
    EXPECT_EQ(has_generate_mipmap, 1);
    EXPECT_EQ(use_shaders, 1);
    EXPECT_EQ(has_vertex_shader, 1);
    EXPECT_TRUE(gl_extension_present(gl_extensions, "GL_ARB_shader_objects"));

    // gl_init_extensions read and logged the units; the flags reset above set 1 again.
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    EXPECT_GE(units, 3); // colour, normal and specular maps
    EXPECT_NE(log_text().find(std::to_string(units) + " texture units\n"), std::string::npos) << log_text();

    for (int i = 0; i < gl_entry_count; i++) {
        void *p = nullptr;
        std::memcpy(&p, (const char *)&gl_entry_points + gl_entry_names[i].offset, sizeof p);
        EXPECT_NE(p, nullptr) << gl_entry_names[i].name;
    }

    // The loaded calls work: a framebuffer name and an active unit.
    GLuint fbo = 0;
    gl_entry_points.glGenFramebuffersEXT(1, &fbo);
    EXPECT_NE(fbo, 0u);
    gl_entry_points.glDeleteFramebuffersEXT(1, &fbo);
    gl_entry_points.glActiveTextureARB(GL_TEXTURE2_ARB);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(active, GL_TEXTURE2_ARB);
    gl_entry_points.glActiveTextureARB(GL_TEXTURE0_ARB);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(GlExtensionsGl, InitRecordsTheUnitCount)
{
    ASSERT_NE(window, nullptr);
    gl_init_extensions();
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    EXPECT_EQ(texture_unit_count, units);
    EXPECT_EQ(gl_apply_settings(1, 1), 1);
    EXPECT_EQ(fbo_available, 1);
    EXPECT_EQ(shaders_available, 1);
}

TEST(ShadersGl, EveryProgramBuildsAndBindsItsUnits)
{
    ASSERT_NE(window, nullptr);
    shader_free_all();
    gl_set_flags_from_extensions(gl_extensions);
    ASSERT_EQ(shader_init(), 1) << log_text();
    for (int slot = 1; slot < SHADER_SLOT_COUNT; slot++) {
        const ShaderSlotObjects &s = shader_slots[slot];
        EXPECT_NE(s.program, 0u) << shader_sources[slot].name;
        EXPECT_NE(s.vertex_shader, 0u) << shader_sources[slot].name;
        EXPECT_NE(s.fragment_shader, 0u) << shader_sources[slot].name;
        EXPECT_EQ(shader_get_program(slot), s.program);
        GLint linked = 0;
        gl_entry_points.glGetObjectParameterivARB(s.program, GL_OBJECT_LINK_STATUS_ARB, &linked);
        EXPECT_EQ(linked, 1) << shader_sources[slot].name;
        EXPECT_NE(log_text().find(std::string("link status for ") + shader_sources[slot].name + ":\n"),
                  std::string::npos);
    }
    EXPECT_EQ(shader_slots[0].program, 0u);
    EXPECT_EQ(current_shader_slot, 0);
    EXPECT_EQ(use_shaders, 1);

    EXPECT_EQ(uniform_int(SHADER_LIT, "tex"), 0);
    EXPECT_EQ(uniform_int(SHADER_ENV, "tex"), 0);
    EXPECT_EQ(uniform_int(SHADER_NORM_LIT, "tex"), 0);
    EXPECT_EQ(uniform_int(SHADER_NORM_LIT, "nmap"), 1);
    EXPECT_EQ(uniform_int(SHADER_NORM_ENV, "nmap"), 1);
    EXPECT_EQ(uniform_int(SHADER_NORM_SPEC_LIT, "tex"), 0);
    EXPECT_EQ(uniform_int(SHADER_NORM_SPEC_LIT, "nmap"), 1);
    EXPECT_EQ(uniform_int(SHADER_NORM_SPEC_LIT, "smap"), 2);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(ShadersGl, UseSwitchesTheDriversProgram)
{
    ASSERT_NE(window, nullptr);
    programs_ready();
    shader_switches = 0;
    shader_use(3);
    EXPECT_EQ(gl_entry_points.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), shader_slots[3].program);
    shader_use(3);
    shader_use(9);
    EXPECT_EQ(shader_switches, 1);
    shader_use(0);
    EXPECT_EQ(gl_entry_points.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
    EXPECT_EQ(shader_switches, 2);
}

TEST(ShadersGl, EnvMatrixGoesToBothReflectionPrograms)
{
    ASSERT_NE(window, nullptr);
    programs_ready();
    // The columns of the rotation are the camera's axes in the world; envmat takes
    // eye-space directions to the world, so as a GLSL matrix it equals m.
    const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    shader_set_env_matrix(m);
    EXPECT_EQ(current_shader_slot, 0);
    for (int slot : {SHADER_ENV, SHADER_NORM_ENV}) {
        uint32_t program = shader_slots[slot].program;
        GLint at = gl_entry_points.glGetUniformLocationARB(program, "envmat");
        ASSERT_GE(at, 0);
        float got[9] = {};
        gl_entry_points.glGetUniformfvARB(program, at, got);
        // Column-major: element (row r, column c) is got[c * 3 + r].
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                EXPECT_EQ(got[c * 3 + r], m[r * 3 + c]) << "slot " << slot << " row " << r << " col " << c;
    }
}

GLuint texel_texture(int unit, const uint8_t rgba[4])
{
    GLuint name = 0;
    gl_entry_points.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    gl_entry_points.glActiveTextureARB(GL_TEXTURE0_ARB);
    return name;
}

// Draws a view-filling quad at eye depth 0.5 (identity matrices) with the slot's
// program and returns the middle pixel, whose centre lies on the view axis.
struct Rgba {
    int r, g, b, a;
};
Rgba draw_middle_pixel(int slot, const float tangent[3] = nullptr)
{
    const float along_x[3] = {1, 0, 0};
    if (!tangent)
        tangent = along_x;
    glViewport(0, 0, SIDE, SIDE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    shader_use(slot);
    glBegin(GL_QUADS);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto &c : corners) {
        gl_entry_points.glMultiTexCoord3fARB(GL_TEXTURE1_ARB, tangent[0], tangent[1], tangent[2]);
        glTexCoord2f(0.5f, 0.5f);
        glNormal3f(0, 0, 1);
        glColor4f(1, 1, 1, 1);
        glVertex3f(c[0], c[1], -0.5f);
    }
    glEnd();
    shader_use(SHADER_FIXED);
    glFinish();
    uint8_t pixel[4] = {};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(SIDE / 2, SIDE / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

const float highlight_light[4] = {0, 0.14106736f, 0.99f, 0}; // sqrt(1 - 0.99^2)

void light_and_material(const float light_ambient[4], const float model_ambient[4], const float mat_ambient[4],
                        const float specular[4], float shininess, const float diffuse[4] = nullptr,
                        const float light_dir[4] = highlight_light)
{
    const float zero[4] = {0, 0, 0, 1};
    if (!diffuse)
        diffuse = zero;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, light_dir);
    glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
    glMaterialfv(GL_FRONT, GL_AMBIENT, mat_ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT, GL_SHININESS, shininess);
}

// The middle pixel drawn by "norm_spec_lit" with only the highlight lighting it:
// its red is the map's colour times rdl^exponent.
int highlight_red(uint8_t spec_alpha, float shininess)
{
    const uint8_t white[4] = {255, 255, 255, 255};
    const uint8_t flat[4] = {128, 128, 255, 255};
    const uint8_t specular[4] = {255, 255, 255, spec_alpha};
    GLuint textures[3] = {texel_texture(0, white), texel_texture(1, flat), texel_texture(2, specular)};
    const float zero[4] = {0, 0, 0, 1}, one[4] = {1, 1, 1, 1};
    light_and_material(zero, zero, zero, one, shininess);
    glFogf(GL_FOG_DENSITY, 0.0f);
    Rgba p = draw_middle_pixel(SHADER_NORM_SPEC_LIT);
    glDeleteTextures(3, textures);
    return p.r;
}

// rdl^exponent for the middle pixel: the eye looks down -z at a normal tilted by
// the map's (128, 128, 255) through the basis t = x, b = y, n = z.
double expected_highlight(double exponent)
{
    double m = 128.0 / 255.0 * 2.0 - 1.0;
    double nx = m, ny = m, nz = 1.0;
    double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    nx /= len, ny /= len, nz /= len;
    // reflect((0, 0, -1), n)
    double d = -nz;
    double rx = -2 * d * nx, ry = -2 * d * ny, rz = -1 - 2 * d * nz;
    double ly = std::sqrt(1.0 - 0.99 * 0.99), lz = 0.99;
    double rdl = std::max(ry * ly + rz * lz, 0.0);
    (void)rx;
    return std::pow(rdl, exponent);
}

TEST(ShadersGl, SpecularMapAlphaIsTheExponentFullAlphaTheMaterials)
{
    ASSERT_NE(window, nullptr);
    programs_ready();
    struct Case {
        uint8_t alpha;
        double exponent;
    } cases[] = {
        {255, 10.0},                         // 1.0: the material's shininess
        {128, 128.0 / 255.0 * 128 + 0.125}, // about 0.5 x 128 + 0.125
        {0, 0.125},
    };
    for (const Case &c : cases) {
        int red = highlight_red(c.alpha, 10.0f);
        double want = expected_highlight(c.exponent) * 255.0;
        EXPECT_NEAR(red, want, 3.0) << "alpha " << (int)c.alpha;
    }
    // Without the replacement, full alpha would give 128.125 and a much dimmer highlight.
    EXPECT_GT(expected_highlight(10.0) - expected_highlight(128.125), 0.5);
}

TEST(ShadersGl, NormalMapTurnsTheNormalThroughTheTangentBasis)
{
    ASSERT_NE(window, nullptr);
    programs_ready();
    const uint8_t white[4] = {255, 255, 255, 255};
    GLuint colour = texel_texture(0, white);
    const float zero[4] = {0, 0, 0, 1}, one[4] = {1, 1, 1, 1};
    glFogf(GL_FOG_DENSITY, 0.0f);
    // The tangent leans towards the normal; the program straightens it to eye +x,
    // so the map's red axis is +x and its green axis (n x t) is +y.
    const float leaning_tangent[3] = {1, 0, 1};
    struct Case {
        const char *what;
        uint8_t texel[4];
        float light[4];
        int lit; // 1 facing the light, 0 edge-on
    } cases[] = {
        {"red axis, light +x", {255, 128, 128, 255}, {1, 0, 0, 0}, 1},
        {"red axis, light +y", {255, 128, 128, 255}, {0, 1, 0, 0}, 0},
        {"green axis, light +y", {128, 255, 128, 255}, {0, 1, 0, 0}, 1},
        {"green axis, light +x", {128, 255, 128, 255}, {1, 0, 0, 0}, 0},
        {"flat, light +z", {128, 128, 255, 255}, {0, 0, 1, 0}, 1},
        {"flat, light +x", {128, 128, 255, 255}, {1, 0, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        GLuint map = texel_texture(1, c.texel);
        light_and_material(zero, zero, zero, zero, 10.0f, one, c.light);
        Rgba p = draw_middle_pixel(SHADER_NORM_LIT, leaning_tangent);
        EXPECT_NEAR(p.r, 255 * c.lit, 3) << c.what;
        glDeleteTextures(1, &map);
    }
    glDeleteTextures(1, &colour);
}

TEST(ShadersGl, LitAmbientUnderExponentialFog)
{
    ASSERT_NE(window, nullptr);
    programs_ready();
    const uint8_t white[4] = {255, 255, 255, 255};
    GLuint texture = texel_texture(0, white);
    // Ambient only: 0.5 from the light model, none from the light, no highlight.
    const float zero[4] = {0, 0, 0, 1}, one[4] = {1, 1, 1, 1}, half[4] = {0.5f, 0.5f, 0.5f, 1};
    light_and_material(zero, one, half, zero, 10.0f);
    const float fog_color[4] = {0, 0, 1, 1};
    glFogfv(GL_FOG_COLOR, fog_color);
    struct Case {
        float density;
    } cases[] = {{0.0f}, {4.0f}, {40.0f}};
    for (const Case &c : cases) {
        glFogf(GL_FOG_DENSITY, c.density);
        Rgba p = draw_middle_pixel(SHADER_LIT);
        // The fragment's depth over w: window depth 0.25 at w = 1.
        double f = std::exp(-c.density * 0.25);
        EXPECT_NEAR(p.r, 255.0 * 0.5 * f, 2.0) << "density " << c.density;
        EXPECT_NEAR(p.b, 255.0 * (0.5 * f + (1.0 - f)), 2.0) << "density " << c.density;
    }
    glFogf(GL_FOG_DENSITY, 1.0f);
    glDeleteTextures(1, &texture);
}

TEST(ShadersGl, EnvLooksUpTheWorldDirectionOfTheReflection)
{
    ASSERT_NE(window, nullptr);
    programs_ready();
    // A 4 x 4 map whose texel (column c, row r) has red 60c and green 60r.
    uint8_t map[4 * 4 * 4];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            uint8_t *t = map + (r * 4 + c) * 4;
            t[0] = (uint8_t)(60 * c), t[1] = (uint8_t)(60 * r), t[2] = 0, t[3] = 255;
        }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, map);
    // The surface faces the eye, so the reflection goes back along the eye's +z.
    struct Case {
        const char *what;
        float rotation[9]; // columns: the camera's right, up and backward axes in the world
        int column, row;
    } cases[] = {
        // Backward is world +z: direction (0, 0, 1), map point (0.5, 0.75).
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 2, 3},
        // Backward is world +x: direction (1, 0, 0), map point (0.75, 0.5).
        {"turned", {0, 0, 1, 0, 1, 0, -1, 0, 0}, 3, 2},
    };
    for (const Case &c : cases) {
        shader_set_env_matrix(c.rotation);
        Rgba p = draw_middle_pixel(SHADER_ENV);
        EXPECT_EQ(p.r, 60 * c.column) << c.what;
        EXPECT_EQ(p.g, 60 * c.row) << c.what;
    }
    glDeleteTextures(1, &texture);
}

TEST(ShadersGl, BrokenSourceSwitchesProgramsOff)
{
    ASSERT_NE(window, nullptr);
    programs_ready();
    // The fourth program fails to compile: nothing built stays, and the run draws with fixed function.
    ShaderSource saved = shader_sources[SHADER_NORM_ENV];
    shader_sources[SHADER_NORM_ENV].fragment = "void main() { gl_FragColor = undefined_thing; }\n";
    shader_use(SHADER_LIT);
    EXPECT_EQ(shader_init(), 0);
    shader_sources[SHADER_NORM_ENV] = saved;
    EXPECT_EQ(use_shaders, 0);
    EXPECT_EQ(has_vertex_shader, 0);
    EXPECT_EQ(current_shader_slot, 0);
    EXPECT_EQ(gl_entry_points.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
    for (const ShaderSlotObjects &s : shader_slots)
        EXPECT_EQ(s.program | s.vertex_shader | s.fragment_shader, 0u);
    std::string log = log_text();
    size_t at = log.find("fragment shader status for norm_env:\n");
    ASSERT_NE(at, std::string::npos) << log;
    // The driver's message follows the heading.
    std::string rest = log.substr(at + std::strlen("fragment shader status for norm_env:\n"));
    EXPECT_NE(rest.find("undefined_thing"), std::string::npos) << rest;
    // Building stopped there.
    EXPECT_EQ(rest.find("norm_spec_lit"), std::string::npos) << rest;
    // Now fixed function: shader_init refuses until the flags come back.
    EXPECT_EQ(shader_init(), 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(ShadersGl, BuildFailuresReleaseEverySlot)
{
    ASSERT_NE(window, nullptr);
    struct Case {
        const char *name;
        const char *vertex;
        const char *fragment;
        const char *heading;
    } cases[] = {
        {"bad_vertex", "void main() { gl_Position = ; }\n", "void main() { gl_FragColor = vec4(1.0); }\n",
         "vertex shader status for bad_vertex:\n"},
        // Both stages compile, but a program without an entry point does not link.
        {"no_main", "void helper() {}\n", "void main() { gl_FragColor = vec4(1.0); }\n",
         "link status for no_main:\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        programs_ready();
        uint32_t program = 7, vs = 7, fs = 7;
        EXPECT_EQ(shader_build_program(&program, &vs, &fs, c.vertex, c.fragment, c.name), 0);
        EXPECT_EQ(program | vs | fs, 0u);
        for (const ShaderSlotObjects &s : shader_slots)
            EXPECT_EQ(s.program | s.vertex_shader | s.fragment_shader, 0u);
        std::string log = log_text();
        size_t at = log.find(c.heading);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_NE(log[at + std::strlen(c.heading)], '\n') << "empty driver log in:\n" << log;
    }
    // A good pair builds into places of the caller's.
    programs_ready();
    uint32_t program = 0, vs = 0, fs = 0;
    EXPECT_EQ(shader_build_program(&program, &vs, &fs, "void main() { gl_Position = ftransform(); }\n",
                                   "void main() { gl_FragColor = vec4(1.0); }\n", "plain"),
              1);
    EXPECT_NE(program, 0u);
    EXPECT_NE(shader_slots[SHADER_LIT].program, 0u);
    gl_entry_points.glDetachObjectARB(program, vs);
    gl_entry_points.glDetachObjectARB(program, fs);
    gl_entry_points.glDeleteObjectARB(program);
    gl_entry_points.glDeleteObjectARB(vs);
    gl_entry_points.glDeleteObjectARB(fs);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace
