// The settings main hands on: the derived render settings before the command
// line, the command line over them, and the owners' globals afterwards.
#include "assets/model.h"
#include "assets/tex.h"
#include "frontend/main_settings.h"
#include "race/lines.h"
#include "terrain/dirt.h"
#include "terrain/ground_soft.h"
#include "terrain/terrain.h"
#include "terrain/terrain_lod.h"
#include "terrain/track.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each case runs the same chain: defaults, settings derived from the detail values, the command
// line parsed over them, then main_apply_options copying the result into the globals checked
// below.
TEST(MainSettings, CommandLineOverTheDerivedSettingsReachesTheOwners)
{
    struct Case {
        RenderDetailValues values;
        std::vector<std::string> args;
        float ground_lod_tolerance;
        int ground_texture_size;
        int model_texture_skip;
        int verbosity;
        const char *track_dir;
        int ground_texture_skip;
        float lod_scale;
        int no_vertex_arrays;
        int mmx = 1; // cpu_has_mmx afterwards, starting from 1
    };
    // The first value sets the ground tolerance as 0.125 divided by it: 25 gives 0.005, where the
    // default 50 gives 0.0025.
    const RenderDetailValues coarse = {25, 9, 4, 50, 7, 250};
    // Options are given both as --name=value and as two arguments. --texture-detail 2 moves the
    // model and the ground skip together, while --ground-texture-detail=3 moves the ground's alone
    // and leaves the model's at 1. Neither changes the ground texture size.
    const Case cases[] = {
        {render_detail_defaults, {}, 0.125f / 50, 128, 1, 0, nullptr, 1, 1.0f, 0},
        {coarse, {}, 0.125f / 25, 512, 3, 0, nullptr, 1, 1.0f, 0},
        {coarse, {"--detail=0.5", "--texture-detail", "2"}, 0.5f, 512, 2, 0, nullptr, 2, 1.0f, 0},
        {render_detail_defaults, {"--debug", "--track=oval"}, 0.125f / 50, 128, 1, 1, "oval", 1, 1.0f, 0},
        {render_detail_defaults, {"--super-debug", "--track", "hill", "--connect=x"}, 0.125f / 50, 128, 1, 2, "hill",
         1, 1.0f, 0},
        {render_detail_defaults, {"--ground-texture-detail=3", "--lod-scale", "2.5", "--novertexarrays"}, 0.125f / 50,
         128, 1, 0, nullptr, 3, 2.5f, 1},
        {render_detail_defaults, {"--nommx"}, 0.125f / 50, 128, 1, 0, nullptr, 1, 1.0f, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        // The program name goes in before any pointer is taken, because an insert can move the
        // strings and would leave argv dangling.
        args.insert(args.begin(), "quellix");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        // The list ends in a null as main's argv does; the count passed on is args.size(), which
        // leaves it out.
        argv.push_back(nullptr);
        // Values a previous run left behind must not survive.
        ground_lod_tolerance = -1;
        ground_texture_size = -1;
        model_texture_skip = -1;
        verbosity = -1;
        track_dir = "stale";
        ground_texture_skip = -1;
        lod_scale = -1;
        no_vertex_arrays = -1;
        cpu_has_mmx = 1;

        // The order matters: parsing after deriving lets --detail=0.5 replace the derived 0.005.
        // The other way round, the derived value would overwrite the option.
        CmdlineOptions o;
        cmdline_defaults(&o);
        main_derive_render_settings(&o, &c.values);
        ASSERT_EQ(cmdline_parse(&o, (int)args.size(), argv.data(), stderr), CMDLINE_OK);
        main_apply_options(&o);
        std::string what = std::to_string(c.args.size()) + " args, size " + std::to_string(c.ground_texture_size);
        EXPECT_FLOAT_EQ(ground_lod_tolerance, c.ground_lod_tolerance) << what;
        EXPECT_EQ(ground_texture_size, c.ground_texture_size) << what;
        EXPECT_EQ(model_texture_skip, c.model_texture_skip) << what;
        EXPECT_EQ(verbosity, c.verbosity) << what;
        EXPECT_EQ(ground_texture_skip, c.ground_texture_skip) << what;
        EXPECT_FLOAT_EQ(lod_scale, c.lod_scale) << what;
        EXPECT_EQ(no_vertex_arrays, c.no_vertex_arrays) << what;
        EXPECT_EQ(cpu_has_mmx, c.mmx) << what;
        // Compared as strings, since EXPECT_EQ on two char pointers compares addresses; a null
        // becomes "(none)" because std::string can't be built from one.
        EXPECT_EQ(std::string(track_dir ? track_dir : "(none)"), std::string(c.track_dir ? c.track_dir : "(none)"))
            << what;
    }
    // These globals outlive the test, so later tests in the same process would otherwise start
    // from the last case's values.
    track_dir = nullptr;
    no_vertex_arrays = 0;
    lod_scale = 1;
    ground_texture_skip = 1;
    cpu_has_mmx = 0;
}

// The roost density becomes a whole frequency by dropping the fraction, so 12.9 gives 12 and not
// 13; --roostfrequency=40 then wins over the derived 250.
TEST(MainSettings, DirtSettingsReachTheDirt)
{
    struct Case {
        double density;
        std::vector<std::string> args;
        int roost_frequency;
        float erode_factor;
    } cases[] = {
        {250, {}, 250, 0},
        {12.9, {}, 12, 0},
        {250, {"--roostfrequency=40", "--erode", "0.5"}, 40, 0.5f},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "quellix");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // No case expects -1, so a setting that main_apply_options failed to write would show.
        roost_frequency = -1;
        erode_factor = -1;
        RenderDetailValues values = render_detail_defaults;
        values.roost_density = c.density;
        CmdlineOptions o;
        cmdline_defaults(&o);
        main_derive_render_settings(&o, &values);
        ASSERT_EQ(cmdline_parse(&o, (int)args.size(), argv.data(), stderr), CMDLINE_OK);
        main_apply_options(&o);
        EXPECT_EQ(roost_frequency, c.roost_frequency) << c.density;
        EXPECT_EQ(erode_factor, c.erode_factor) << c.density;
    }
    track_dir = nullptr;
    roost_frequency = 250;
    erode_factor = 0;
}

TEST(MainSettings, NolearnTurnsLineLearningOff)
{
    // The first pass runs without the option and expects 1, the second with it and expects 0.
    // Starting learn_lines at -1 makes both outcomes depend on a real write.
    for (int nolearn = 0; nolearn < 2; nolearn++) {
        std::vector<std::string> args = {"quellix"};
        if (nolearn)
            args.push_back("--nolearn");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        CmdlineOptions o;
        cmdline_defaults(&o);
        ASSERT_EQ(cmdline_parse(&o, (int)args.size(), argv.data(), stderr), CMDLINE_OK);
        learn_lines = -1;
        main_apply_options(&o);
        EXPECT_EQ(learn_lines, nolearn ? 0 : 1);
    }
    track_dir = nullptr;
    // The last pass leaves learning off, so it is turned on again here.
    learn_lines = 1;
}
