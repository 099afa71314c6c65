// Extension detection from the driver's list, the settings that switch features
// off, the entry-point table and slot switching, all without a GL context.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "render/gl_ext.h"
#include "render/shaders.h"

namespace {

TEST(GlExtension, WholeWordsOnly)
{
    struct Case {
        const char *list;
        const char *name;
        int present;
    } cases[] = {
        {"GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_A GL_ARB_multitexture GL_B", "GL_ARB_multitexture", 1},
        {"GL_A GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture GL_B", "GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture ", "GL_ARB_multitexture", 1},
        // Only as the start of a longer name, or inside one.
        {"GL_ARB_multitexture_ext GL_B", "GL_ARB_multitexture", 0},
        {"XGL_ARB_multitexture", "GL_ARB_multitexture", 0},
        {"GL_ARB_multitexturex", "GL_ARB_multitexture", 0},
        // A longer name first, then the name itself: the search goes on past the first hit.
        {"GL_ARB_multitexture2 GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"XGL_ARB_multitexture GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture_ext XGL_ARB_multitexture", "GL_ARB_multitexture", 0},
        // Overlapping occurrences.
        {"GL_XGL_X", "GL_X", 0},
        {"GL_XGL_X GL_X", "GL_X", 1},
        {"", "GL_ARB_multitexture", 0},
        // Names that can never be listed.
        {"GL_A  GL_B", "", 0},
        {"GL_A GL_B", "GL_A GL_B", 0},
        {"GL_A GL_B", " GL_A", 0},
        {"GL_A GL_B", "GL_A ", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gl_extension_present(c.list, c.name), c.present) << "'" << c.name << "' in '" << c.list << "'";
    EXPECT_EQ(gl_extension_present(nullptr, "GL_ARB_multitexture"), 0);
    EXPECT_EQ(gl_extension_present("GL_A", nullptr), 0);
}

TEST(GlExtension, FlagsFromTheList)
{
    // A prefix of a longer name gives nothing; the whole word gives its flag.
    texture_unit_count = 8;
    gl_set_flags_from_extensions("GL_ARB_multitexture_foo GL_ARB_vertex_shader");
    EXPECT_EQ(has_multitexture, 0);
    EXPECT_EQ(has_vertex_shader, 1);
    EXPECT_EQ(use_shaders, 0);
    EXPECT_EQ(has_framebuffer_object, 0);
    EXPECT_EQ(has_generate_mipmap, 0);
    EXPECT_EQ(texture_unit_count, 1);

    gl_set_flags_from_extensions("GL_ARB_fragment_shader GL_SGIS_generate_mipmap GL_EXT_framebuffer_object "
                                 "GL_ARB_multitexture GL_ARB_vertex_shader GL_ARB_shader_objects");
    EXPECT_EQ(has_multitexture, 1);
    EXPECT_EQ(has_vertex_shader, 1);
    EXPECT_EQ(use_shaders, 1);
    EXPECT_EQ(has_framebuffer_object, 1);
    EXPECT_EQ(has_generate_mipmap, 1);

    gl_set_flags_from_extensions(nullptr);
    EXPECT_EQ(has_multitexture + has_vertex_shader + use_shaders + has_framebuffer_object + has_generate_mipmap, 0);
}

const char *const all_five = "GL_ARB_fragment_shader GL_SGIS_generate_mipmap GL_EXT_framebuffer_object "
                             "GL_ARB_multitexture GL_ARB_vertex_shader";

TEST(GlExtension, SettingsSwitchFeaturesOffButNotTheirAvailability)
{
    struct Case {
        const char *list;
        int ground_mipmaps, use_shader_programs;
        // afterwards
        int build, mipmap, shaders, vertex_shader, fbo_avail, shaders_avail;
    } cases[] = {
        {all_five, 1, 1, 1, 1, 1, 1, 1, 1},
        {all_five, 0, 1, 1, 0, 1, 1, 1, 1},
        // Programs off: never built, yet shown as available.
        {all_five, 1, 0, 0, 1, 0, 0, 1, 1},
        {all_five, 0, 0, 0, 0, 0, 0, 1, 1},
        // A fragment stage without a vertex stage is no program.
        {"GL_ARB_fragment_shader", 1, 1, 1, 0, 1, 0, 0, 0},
        {"GL_ARB_vertex_shader GL_EXT_framebuffer_object", 1, 1, 0, 0, 0, 1, 1, 0},
        {"", 1, 1, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.list) + " mipmaps " + std::to_string(c.ground_mipmaps) + " programs " +
                     std::to_string(c.use_shader_programs));
        gl_set_flags_from_extensions(c.list);
        EXPECT_EQ(gl_apply_settings(c.ground_mipmaps, c.use_shader_programs), c.build);
        EXPECT_EQ(has_generate_mipmap, c.mipmap);
        EXPECT_EQ(use_shaders, c.shaders);
        EXPECT_EQ(has_vertex_shader, c.vertex_shader);
        EXPECT_EQ(fbo_available, c.fbo_avail);
        EXPECT_EQ(shaders_available, c.shaders_avail);
        // The framebuffer flag has no setting of its own.
        EXPECT_EQ(has_framebuffer_object, c.fbo_avail);
    }
}

TEST(GlExtension, ShaderInitWithoutTheExtensionsBuildsNothing)
{
    // No GL calls happen here: the flags stop it first.
    gl_set_flags_from_extensions("GL_ARB_fragment_shader");
    EXPECT_EQ(shader_init(), 0);
    gl_set_flags_from_extensions("GL_ARB_vertex_shader");
    EXPECT_EQ(shader_init(), 0);
    for (const ShaderSlotObjects &s : shader_slots)
        EXPECT_EQ(s.program | s.vertex_shader | s.fragment_shader, 0u);
}

TEST(GlExtension, ShaderInitWithTheExtensionsButNoEntryPointsFallsBack)
{
    GlEntryPoints saved = gl_entry_points;
    std::memset(&gl_entry_points, 0, sizeof gl_entry_points);
    gl_set_flags_from_extensions(all_five);
    EXPECT_EQ(shader_init(), 0);
    EXPECT_EQ(use_shaders, 0);
    EXPECT_EQ(has_vertex_shader, 0);
    gl_entry_points = saved;
}

TEST(GlExtension, EntryPointTableHasEveryFunctionOnce)
{
    ASSERT_EQ(gl_entry_count, 136);
    std::set<std::string> names;
    std::set<size_t> offsets;
    int families[4] = {};
    for (int i = 0; i < gl_entry_count; i++) {
        const GlEntryName &e = gl_entry_names[i];
        names.insert(e.name);
        offsets.insert(e.offset);
        EXPECT_EQ(std::strncmp(e.name, "gl", 2), 0) << e.name;
        EXPECT_LT(e.offset, sizeof(GlEntryPoints));
        std::string n = e.name;
        if (n.find("MultiTexCoord") != std::string::npos || n.find("ActiveTexture") != std::string::npos)
            families[0]++;
        else if (n.size() > 3 && n.compare(n.size() - 3, 3, "EXT") == 0)
            families[1]++;
        else if (n.find("Attrib") != std::string::npos)
            families[3]++;
        else
            families[2]++;
    }
    EXPECT_EQ(names.size(), 136u);
    EXPECT_EQ(offsets.size(), 136u);
    EXPECT_EQ(families[0], 34);
    EXPECT_EQ(families[1], 17);
    EXPECT_EQ(families[2], 39);
    EXPECT_EQ(families[3], 46);
    // The table's offsets are the struct's fields.
    for (int i = 0; i < gl_entry_count; i++) {
        if (std::strcmp(gl_entry_names[i].name, "glGetAttribLocationARB") == 0) {
            EXPECT_EQ(gl_entry_names[i].offset, offsetof(GlEntryPoints, glGetAttribLocationARB));
        }
    }
}

TEST(ShaderSlots, UseSwitchesOnlyToAnotherValidSlot)
{
    // Without programs in use the slot bookkeeping still runs, and no driver call is made.
    use_shaders = 0;
    current_shader_slot = 0;
    shader_switches = 0;
    struct Step {
        int slot;
        int current, switches;
    } steps[] = {
        {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {5, 5, 2}, {6, 5, 2}, {-1, 5, 2}, {0, 0, 3}, {4, 4, 4},
    };
    for (const Step &s : steps) {
        shader_use(s.slot);
        EXPECT_EQ(current_shader_slot, s.current) << "after slot " << s.slot;
        EXPECT_EQ(shader_switches, s.switches) << "after slot " << s.slot;
    }
    shader_use(0);
    EXPECT_EQ(shader_get_program(0), 0u);
    EXPECT_EQ(shader_get_program(6), 0u);
    EXPECT_EQ(shader_get_program(-1), 0u);
}

} // namespace
