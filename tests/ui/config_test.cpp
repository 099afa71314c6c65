// The option records and "@config": the defaults and the write order, a round
// trip, hostile lines, the stability presets, and bindings resolved by name.
#include "assets/fs.h"
#include "assets/msg.h"
#include "ui/config.h"
#include "ui/gear_lists.h"
#include "ui/gui_values.h"
#include "ui/options.h"
#include "platform/kobl_input.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the option records through their saved text: a test changes records or writes a config
// file, runs cfg_save or cfg_load, and compares the file or the records. The suite's set-up builds
// a private data folder and home, resets the file layer, builds the gear lists and only then saves
// once, and that text becomes default_text. The records are globals shared by all the tests, so
// SetUp loads default_text back before each fixture test. The GuiValues test works on records of
// its own and needs none of this.
std::string home_dir;      // <XDG_DATA_HOME>/Quellix
std::string default_text;  // what cfg_save writes before any test changed a record

std::string config_path() { return home_dir + "/config"; }

// A final newline adds no empty entry, so the size equals the number of lines written. A '\r'
// would stay at the end of its line.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Reads the file back from disk, so the tests see what was really stored. The save is checked with
// EXPECT because a function returning a string can't use ASSERT.
std::string saved_text()
{
    EXPECT_EQ(cfg_save(), 1);
    return test_read_file(config_path());
}

// A failed ASSERT here leaves only this function; the calling test carries on with the records as
// they were.
void load_text(const std::string &text)
{
    ASSERT_TRUE(test_write_file(config_path(), text));
    cfg_load();
}

// Every record back to its default: the default file holds every stored record.
void restore_defaults() { load_text(default_text); }

std::string text_of(const TextOption &t) { return t.text; }

class Config : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, while the records still hold their built-in
    // values. That is what makes the text saved at its end the default text.
    static void SetUpTestSuite()
    {
        std::string root = test_temp_dir("config");
        home_dir = root + "/home/Quellix";
        // The folder is made here, before the first save writes config into it.
        fs::create_directories(home_dir);
        // Appearance files for the variant lists: two bike graphics of "vx250f-",
        // one normal map that does not count, a helmet, and a "tx250-" bike.
        for (const char *name : {"bikes/vx250f-red.png", "bikes/vx250f-blue.png", "bikes/vx250f-red_norm.png",
                                 "gear/rider_head-star.png", "bikes/tx250-plain.png", "bikes/vx250f-.ppm"})
            test_write_file(root + "/data/" + name, "x");
        setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        fs_reset_for_test();
        // Has to come after the files are written and the environment is set, since the lists come
        // from that folder. Later tests count on the result: default, blue and red for vx250f,
        // default and plain for tx250, and star as helmet 1.
        gear_lists_build();
        default_text = saved_text();
    }
    // Restoring goes through cfg_load, so a broken loader can make tests fail that are not about
    // loading.
    void SetUp() override { restore_defaults(); }
};

} // namespace

TEST_F(Config, DefaultsAreWrittenInTheFixedOrder)
{
    std::vector<std::string> keys;
    for (const char *k : {"xres", "yres", "draw_fps", "draw_time", "draw_ping", "spy", "record", "skill", "minutes",
                          "laps"})
        keys.push_back(k);
    // The index has two digits, slot00 to slot39; the loader is expected to ignore a key such as
    // slot5.
    for (int i = 0; i < 40; i++) {
        char k[16];
        std::snprintf(k, sizeof k, "slot%02d", i);
        keys.push_back(k);
    }
    // The order carries meaning when the file is read from top to bottom. Loading stability sets a
    // whole group of assists, so it stands before leveling, roll_damping and the others, whose own
    // lines then override the preset. In the same way bike rebuilds the list of graphics that
    // bike_texture is looked up in.
    for (const char *k :
         {"ghost_fade_distance", "time_trial_abort", "bike", "name", "number", "rider_texture", "head_texture",
          "bike_texture", "wheel_texture", "stability", "leveling", "roll_damping", "roll_limit_angle",
          "roll_limit_factor", "steering_damping", "steering_strength", "max_steering_force", "direct_steering",
          "slow_damping_speed", "slow_damping_factor", "land_damping_falloff", "land_damping_factor", "arcade",
          "front_brake", "rear_brake", "stop_wheelies", "auto_shift", "auto_dab", "sticky_dab", "reverse_steering",
          "lean_indicator", "auto_clutch_rpms", "brake_torque", "rear_brake_torque", "max_dab_speed",
          "front_sprocket_adjustment", "rear_sprocket_adjustment", "fork_compression_adjustment",
          "fork_rebound_adjustment", "fork_spring_rate_adjustment", "fork_preload_adjustment",
          "fork_oil_level_adjustment", "shock_compression_adjustment", "shock_rebound_adjustment",
          "shock_spring_rate_adjustment", "shock_preload_adjustment", "rider_yspring", "rider_ydamping",
          "rider_zspring", "rider_zdamping", "rider_mass_distribution", "video_mode", "server_name"})
        keys.push_back(k);
    for (int i = 0; i < 16; i++) {
        // Larger than the buffer for the slots because server_name_hist15 needs 18 characters and
        // the terminator.
        char k[32];
        std::snprintf(k, sizeof k, "server_name_hist%02d", i);
        keys.push_back(k);
    }
    for (const char *k :
         {"ground_detail", "ground_texture_detail", "ground_texture_dim", "ground_mipmaps", "render_texture",
          "use_shader", "roost_density", "lens_flare", "hide_rider", "rigid_camera", "model_detail",
          "model_texture_detail", "fov", "first_person_height", "first_person_angle", "volume", "playback_mode",
          "billboard_optimize_lookahead", "throttle_key", "front_brake_key", "rear_brake_key", "left_key",
          "right_key", "clutch_key", "upshift_key", "downshift_key", "dab_key", "back_up_key", "lean_forward_key",
          "lean_backward_key", "pause_key", "step_key", "rewind_key", "skip_key", "prev_key", "next_key",
          "console_key", "screenshot_key"})
        keys.push_back(k);

    std::vector<std::string> lines = lines_of(default_text);
    // ASSERT, because the loop below indexes lines by the number of keys; with fewer lines it
    // would read past the end.
    ASSERT_EQ(lines.size(), keys.size());
    // Compares only the part before '='; the values are checked separately further down.
    for (size_t i = 0; i < keys.size(); i++)
        EXPECT_EQ(lines[i].substr(0, lines[i].find('=')), keys[i]) << "line " << i;
    EXPECT_EQ(default_text.find('\r'), std::string::npos);
    // The save goes through config.tmp, which must be gone once it has been renamed into place.
    EXPECT_FALSE(fs::exists(home_dir + "/config.tmp"));

    // Default values as written: numbers "%f", choices as their value text.
    std::set<std::string> have(lines.begin(), lines.end());
    // Whole lines are looked up, so the format counts too: xres, a plain int, is 640, while laps,
    // a number option, is 5.000000.
    for (const char *line :
         {"xres=640", "yres=480", "draw_ping=1", "spy=0", "record=No", "skill=Novice", "minutes=0.000000",
          "laps=5.000000", "slot00=Empty", "slot17=Robot", "slot18=Robot", "slot19=Human", "slot20=Robot",
          "slot22=Robot", "slot23=Empty", "slot39=Empty", "ghost_fade_distance=10.000000", "time_trial_abort=Yes",
          "bike=tx250(2009)", "name=Pat Grindlo", "number=999", "rider_texture=default", "stability=100.000000",
          "direct_steering=1.000000", "land_damping_falloff=0.250000", "arcade=Yes", "front_brake=Antilock",
          "rear_brake=Normal", "stop_wheelies=No", "reverse_steering=Yes", "auto_clutch_rpms=5000.000000",
          "max_dab_speed=20.000000", "front_sprocket_adjustment=0.000000", "rider_mass_distribution=0.330000",
          "server_name_hist00=", "server_name_hist15=", "ground_texture_detail=9.000000",
          "ground_texture_dim=128x128", "ground_mipmaps=Yes", "render_texture=Hardware/Direct", "use_shader=Yes",
          "roost_density=250.000000", "rigid_camera=No", "fov=110.000000", "first_person_height=0.000000",
          "volume=10.000000", "playback_mode=Playback Only", "billboard_optimize_lookahead=8",
          "throttle_key=(k)x", "left_key=(k)left", "dab_key=(k)right ctrl", "rewind_key=(k)\\", "skip_key=(k)/",
          "prev_key=(k)[", "next_key=(k)]", "console_key=(k)t", "screenshot_key=(k)s", "step_key=(k).",
          "pause_key=(k)pause"})
        EXPECT_TRUE(have.count(line)) << line;
    // These two old names may still appear in a file being read, but a save must not write them.
    EXPECT_EQ(default_text.find("use_fbo"), std::string::npos);
    EXPECT_EQ(default_text.find("ground_texture_distance"), std::string::npos);
}

TEST_F(Config, RoundTripKeepsEveryRecord)
{
    // The values from here on differ from the defaults, so a record that is not saved or not
    // loaded shows up after the restore below.
    xres = 1024;
    draw_fps = 1;
    spy = 1;
    billboard_optimize_lookahead = 3;
    opt_skill.index = 2;
    opt_laps.value = 12;
    opt_gates[0].index = 4;
    opt_gates[19].index = 0;
    opt_gates[39].index = 3;
    opt_bike.index = 5;
    // Setting the index by hand does not refresh the graphics list, so it is rebuilt here; reading
    // a bike line does this by itself.
    gear_bike_rebuild();
    // ASSERT, because the next statement picks entry 2, which exists only if the list has three
    // entries.
    ASSERT_EQ(opt_bike_texture.count, 3);  // default, blue, red
    opt_bike_texture.index = 2;
    // The value contains '=', so the loader has to split a line at the first one only.
    gui_textfield_set(&opt_name, "Kim = Racer");
    gui_textfield_set(&opt_number, "7");
    opt_stability.value = 40;
    opt_roll_damping.value = 61.5;
    opt_front_sprocket_adjustment.value = -2;
    opt_rider_mass_distribution.value = 0.41;
    // 5/32, which the six decimals of "%f" hold exactly as 0.156250.
    opt_first_person_height.value = 0.15625;
    gui_textfield_set(&opt_server_name, "race.example.org:19800");
    std::strcpy(server_history[0], "old.example.org");
    std::strcpy(server_history[15], "last.example.org");
    opt_ground_texture_dim.index = 5;
    opt_render_texture.index = 0;
    cfg_parse_binding(&opt_lean_forward_key, "(-0.0625,-0.9375)Joystick1 axis 1");
    cfg_parse_binding(&opt_step_key, "");   // unbound: an empty value
    cfg_parse_binding(&opt_throttle_key, "(k)Keypad 8");

    std::string first = saved_text();
    // An unbound control is still written, with nothing after '='. Without that line a load could
    // not tell it from a control that was never changed.
    EXPECT_NE(first.find("\nstep_key=\n"), std::string::npos);
    EXPECT_NE(first.find("lean_forward_key=(-0.062500,-0.937500)Joystick1 axis 1\n"), std::string::npos);
    EXPECT_NE(first.find("slot19=Empty\n"), std::string::npos);
    EXPECT_NE(first.find("bike_texture=red\n"), std::string::npos);

    restore_defaults();
    // Proves that the restore really undid the changes; otherwise the reload below could pass
    // without doing anything.
    ASSERT_EQ(xres, 640);
    ASSERT_EQ(opt_bike.index, 0);
    load_text(first);
    // Saving what was just loaded must give the same text, which covers every stored record,
    // including those not checked one by one below.
    EXPECT_EQ(saved_text(), first);

    EXPECT_EQ(xres, 1024);
    EXPECT_EQ(spy, 1);
    EXPECT_EQ(billboard_optimize_lookahead, 3);
    EXPECT_EQ(opt_skill.index, 2);
    EXPECT_EQ(opt_gates[39].index, 3);
    EXPECT_EQ(opt_bike.index, 5);
    EXPECT_EQ(opt_bike_texture.index, 2);
    EXPECT_EQ(text_of(opt_name), "Kim = Racer");
    // The file also holds stability=40, whose preset sets this record as well. 61.5 survives only
    // because the line for roll_damping comes later.
    EXPECT_DOUBLE_EQ(opt_roll_damping.value, 61.5);  // after the stability preset
    EXPECT_FLOAT_EQ((float)opt_rider_mass_distribution.value, 0.41f);
    EXPECT_EQ(std::string(server_history[15]), "last.example.org");
    // Both names must be null: the empty value cleared the default key instead of being skipped.
    EXPECT_EQ(opt_step_key.key_name, nullptr);
    EXPECT_EQ(opt_step_key.axis_name, nullptr);
    ASSERT_NE(opt_lean_forward_key.axis_name, nullptr);
    EXPECT_EQ(std::string(opt_lean_forward_key.axis_name), "Joystick1 axis 1");
    EXPECT_EQ(opt_lean_forward_key.key_name, nullptr);
    EXPECT_FLOAT_EQ(opt_lean_forward_key.axis_max, -0.9375f);
    EXPECT_EQ(std::string(opt_throttle_key.key_name), "Keypad 8");
    EXPECT_FALSE(fs::exists(home_dir + "/config.tmp"));
}

TEST_F(Config, HostileLinesAreSkippedOrClamped)
{
    // 1105 characters with the key, more than the 1023 a line may have. The cases expect the whole
    // line to be dropped, with no part of it read as a new line.
    std::string long_name = "name=" + std::string(1100, 'L');
    // The key and '=' take 12 characters, so 1011 letters make exactly 1023, the longest line that
    // is read. The text field then keeps 127 of them.
    std::string exact = "server_name=" + std::string(1023 - 12, 'S');  // 1023 characters: read
    // check reads the global records and not a result, so it has to run straight after the load
    // and before the next case restores the defaults.
    struct Case {
        const char *what;
        std::string text;
        std::function<bool()> check;
    };
    // Numbers are read up to the first character that does not fit and then clamped: fov runs from
    // 10 to 170, so 200 gives 170. NaN and plain words leave the default of 110. Choices need the
    // exact text. Long text is cut to fit its field, but a server history entry of 127 characters
    // is dropped whole. The case with a NUL passes its length, 17, because the string would
    // otherwise end at the NUL.
    const Case cases[] = {
        {"fov over the range", "fov=200\n", [] { return opt_fov.value == 170; }},
        {"fov below", "fov=-1e30\n", [] { return opt_fov.value == 10; }},
        {"fov not a number", "fov=wide\n", [] { return opt_fov.value == 110; }},
        {"fov nan", "fov=nan\n", [] { return opt_fov.value == 110; }},
        {"fov -nan", "fov=-NAN(123)\n", [] { return opt_fov.value == 110; }},
        {"fov inf", "fov=inf\n", [] { return opt_fov.value == 170; }},
        {"fov leading blank, trailing text", "fov= 120.5deg\n", [] { return opt_fov.value == 120.5; }},
        {"later line wins", "fov=100\nfov=90\n", [] { return opt_fov.value == 90; }},
        {"over-long line skipped whole, next line read", long_name + "\nfov=100\n",
         [] { return text_of(opt_name) == "Pat Grindlo" && opt_fov.value == 100; }},
        {"over-long line at the end", "fov=100\n" + long_name,
         [] { return text_of(opt_name) == "Pat Grindlo" && opt_fov.value == 100; }},
        {"1023 characters are a line", exact + "\n",
         [] { return text_of(opt_server_name) == std::string(127, 'S'); }},
        {"no '='", "fov 50\nxres\n", [] { return opt_fov.value == 110 && xres == 640; }},
        {"keys are case-sensitive", "FOV=50\nfovx=50\n fov=50\n", [] { return opt_fov.value == 110; }},
        {"int unreadable", "xres=wide\n", [] { return xres == 640; }},
        {"int with trailing text", "xres=800px\nyres=-5\n", [] { return xres == 800 && yres == -5; }},
        {"int overflow saturates", "xres=99999999999999\n", [] { return xres == 2147483647; }},
        {"choice exact text only", "skill=expert\n", [] { return opt_skill.index == 0; }},
        {"choice", "skill=Expert\nrecord=Yes\n", [] { return opt_skill.index == 2 && opt_record.index == 1; }},
        {"choice with a trailing blank", "skill=Expert \n", [] { return opt_skill.index == 0; }},
        {"number text truncated", "number=12345\n", [] { return text_of(opt_number) == "123"; }},
        {"empty name", "name=\n", [] { return text_of(opt_name).empty(); }},
        {"CR LF endings, '=' in a value", "name=a=b\r\r\nfov=99\r\n",
         [] { return text_of(opt_name) == "a=b" && opt_fov.value == 99; }},
        {"trailing blank kept", "name=Bob \n", [] { return text_of(opt_name) == "Bob "; }},
        {"NUL inside a value", std::string("name=Bo\0b\nfov=98\n", 17),
         [] { return text_of(opt_name) == "Bo" && opt_fov.value == 98; }},
        {"gates by two-digit index", "slot05=Robot (2 stroke)\nslot39=Human\n",
         [] { return opt_gates[5].index == 3 && opt_gates[39].index == 1; }},
        {"gate keys that are not exact", "slot5=Human\nslot40=Human\nslot-1=Human\nslot050=Human\n",
         [] { return opt_gates[5].index == 0 && opt_gates[0].index == 0; }},
        {"server history", "server_name_hist03=host.example\nserver_name_hist16=x\n",
         [] { return std::string(server_history[3]) == "host.example"; }},
        {"history line of 126 characters kept", "server_name_hist01=" + std::string(126, 'h') + "\n",
         [] { return std::string(server_history[1]) == std::string(126, 'h'); }},
        {"history line of 127 characters ignored", "server_name_hist01=" + std::string(127, 'h') + "\n",
         [] { return server_history[1][0] == '\0'; }},
        {"old use_fbo No", "use_fbo=No\n", [] { return opt_render_texture.index == 1 && opt_use_fbo.index == 0; }},
        {"old use_fbo Yes", "render_texture=Software\nuse_fbo=Yes\n", [] { return opt_render_texture.index == 2; }},
        {"old ground_texture_distance ignored", "ground_texture_distance=5\nfov=100\n",
         [] {
             // These are the defaults, and fov=100 shows that reading went on after the ignored
             // key.
             return opt_ground_texture_detail.value == 9 && opt_ground_texture_dim.index == 2 &&
                    opt_ground_detail.value == 50 && opt_fov.value == 100;
         }},
        {"lookahead is an int", "billboard_optimize_lookahead=12.7\n",
         [] { return billboard_optimize_lookahead == 12; }},
        {"stability 50 then leveling 30", "stability=50\nleveling=30\n",
         [] {
             // The preset for 50 sets the group, then the second line replaces leveling alone; the
             // other values still have to be the preset's.
             return opt_leveling.value == 30 && opt_roll_damping.value == 65 && opt_roll_limit_angle.value == 42.5 &&
                    opt_roll_limit_factor.value == 21 && opt_slow_damping_factor.value == 1.75;
         }},
        {"stability nan", "stability=nan\n", [] { return opt_stability.value == 100; }},
        {"old bike name", "bike=vx250f\n",
         [] { return opt_bike.index == 5 && opt_bike_texture.index == 0 && opt_bike_texture.count == 3; }},
        {"unknown bike keeps the bike, rebuilds the list", "bike=bogus\n",
         [] { return opt_bike.index == 0 && opt_bike_texture.count == 2; }},
        {"appearance variant that no longer exists", "head_texture=star\nrider_texture=gone\n",
         [] { return opt_head_texture.index == 1 && opt_rider_texture.index == 0; }},
        {"empty file", "", [] { return opt_fov.value == 110 && xres == 640; }},
    };
    for (const Case &c : cases) {
        // Restored before each case, because the cases name the default as the expected value for
        // input that is refused.
        restore_defaults();
        load_text(c.text);
        // EXPECT with the case's name, so one failure does not hide the cases after it.
        EXPECT_TRUE(c.check()) << c.what;
    }

    // No file at all: nothing changes.
    restore_defaults();
    // Neither the default nor a limit of the range, so both a reset and a clamp would be noticed.
    opt_fov.value = 77;
    fs::remove(config_path());
    cfg_load();
    EXPECT_EQ(opt_fov.value, 77);
}

TEST_F(Config, StabilityPresets)
{
    // level is the expected return value; the doubles are the records expected after the call.
    struct Case {
        int stability;
        int level;
        double roll_damping, roll_limit_angle, direct_steering, land_damping_falloff;
    };
    // Values between the presets are blended, not switched: direct_steering is 1 at 50, 0.5 at 90
    // and 0 at 100. Input outside 0 to 100 is clamped, so -30 acts as 0 and 1000 as 100.
    const Case cases[] = {
        {100, 4, 80, 35, 0, 0.25}, {0, 0, 40, 90, 1, 0},       {50, 2, 65, 42.5, 1, 0.25},
        {10, 0, 45, 67.5, 1, 0.0625}, {-30, 0, 40, 90, 1, 0},     {1000, 4, 80, 35, 0, 0.25},
        {90, 4, 77.5, 35, 0.5, 0.25},
    };
    for (const Case &c : cases) {
        // For 100 the return is 4 although the values are those of level 5, so the return alone
        // does not tell which preset is in force.
        EXPECT_EQ(cfg_apply_stability(c.stability), c.level) << c.stability;
        // Blended values may carry rounding, hence the small tolerance.
        EXPECT_NEAR(opt_roll_damping.value, c.roll_damping, 1e-5) << c.stability;
        EXPECT_NEAR(opt_roll_limit_angle.value, c.roll_limit_angle, 1e-5) << c.stability;
        EXPECT_NEAR(opt_direct_steering.value, c.direct_steering, 1e-6) << c.stability;
        EXPECT_NEAR(opt_land_damping_falloff.value, c.land_damping_falloff, 1e-6) << c.stability;
        // steering_strength comes out as 75 for each stability tried here.
        EXPECT_EQ(opt_steering_strength.value, 75) << c.stability;
    }
    // The built-in 100 applied before any config: level 5 everywhere.
    cfg_apply_stability(100);
    // In the order of stability_presets, which differs from the file's: direct_steering's 0 comes
    // before the 400 of max_steering_force. Changing that table means changing this one too.
    const double level5[STABILITY_ASSISTS] = {20, 80, 35, 32, 45, 75, 0, 400, 40, 2, 0.25, 2};
    for (int i = 0; i < STABILITY_ASSISTS; i++)
        EXPECT_EQ(stability_presets[i].option->value, level5[i]) << stability_presets[i].option->label;
}

TEST_F(Config, BindingTextsAndResolutionByName)
{
    // An axis range of 0 to 1 is what a text without a usable range is expected to give.
    struct Case {
        const char *text;
        const char *key_name;   // expected, NULL = none
        const char *axis_name;
        float axis_min, axis_max;
        uint32_t code;          // resolved with no window
    };
    // A text with "(k)" or no prefix names a key, and "(min,max)" before a name makes it an axis.
    // An unclosed "(1,2" is taken as a key name, and a range that is not finite falls back to 0
    // and 1. A range without a name keeps its numbers but binds nothing. Names keep the case they
    // were typed in, yet "Right Ctrl" and "right ctrl" resolve to the same code.
    const Case cases[] = {
        {"(k)x", "x", nullptr, 0, 1, 0x102D},
        {"x", "x", nullptr, 0, 1, 0x102D},
        {"  (k)right ctrl", "right ctrl", nullptr, 0, 1, 0x111D},
        {"Right Ctrl", "Right Ctrl", nullptr, 0, 1, 0x111D},
        {"(k)\\", "\\", nullptr, 0, 1, 0x102B},
        {"pause", "pause", nullptr, 0, 1, 0x1045},
        {"(k)Mouse Left", "Mouse Left", nullptr, 0, 1, 0x2000},
        {"(k)no such key", "no such key", nullptr, 0, 1, 0},
        {"(0.0625,0.9375)Joystick1 axis 2", nullptr, "Joystick1 axis 2", 0.0625f, 0.9375f, 0},
        {"(-1, 1)cursor-x", nullptr, "cursor-x", -1, 1, 0},
        {"(nan,inf)Joystick1 axis 0", nullptr, "Joystick1 axis 0", 0, 1, 0},
        {"(0.5,0.75)", nullptr, nullptr, 0.5f, 0.75f, 0},
        {"(1,2", "(1,2", nullptr, 0, 1, 0},
        {"(k)", nullptr, nullptr, 0, 1, 0},
        {"", nullptr, nullptr, 0, 1, 0},
    };
    for (const Case &c : cases) {
        // Starts with a key, a code, an axis and an odd range already set, so a field that the
        // parser fails to overwrite or clear is caught.
        BindingOption o = {"Test", "z", 0x102C, "old axis", nullptr, 0.25f, 0.5f, {-1, -1, -1, -1}};
        // 1 is expected even for texts that bind nothing, so the return can't be used to tell
        // whether a control is bound.
        EXPECT_EQ(cfg_parse_binding(&o, c.text), 1);
        // A null name is swapped for "(none)", because building a std::string from a null pointer
        // is undefined.
        EXPECT_EQ(std::string(o.key_name ? o.key_name : "(none)"), c.key_name ? c.key_name : "(none)") << c.text;
        EXPECT_EQ(std::string(o.axis_name ? o.axis_name : "(none)"), c.axis_name ? c.axis_name : "(none)")
            << c.text;
        EXPECT_EQ(o.key_code, 0) << c.text;  // resolved only at start-up
        EXPECT_EQ(o.axis_min, c.axis_min) << c.text;
        EXPECT_EQ(o.axis_max, c.axis_max) << c.text;
        // Without a window key names still resolve, while an unknown name gives code 0 and an axis
        // finds no device.
        binding_resolve(nullptr, &o);
        EXPECT_EQ((uint32_t)o.key_code, c.code) << c.text;
        EXPECT_EQ(o.axis, nullptr) << c.text;  // no such device without a window
    }

    // Every default binding names a key, and they are twenty different keys whose
    // names lead back to the same codes (as a captured key is saved).
    std::set<int32_t> codes;
    // SetUp has just loaded the default text, so these records hold the default keys. Their codes
    // are filled in by the resolve call, which is why it comes first.
    for (const BindingKey &b : binding_keys) {
        ASSERT_EQ(binding_resolve(nullptr, b.option), 1) << b.key;
        codes.insert(b.option->key_code);
        // Goes from code to name and back to code, the way a captured key passes through the file;
        // a name shared by two codes would fail here.
        const char *name = kobl_code_name(nullptr, (uint32_t)b.option->key_code);
        ASSERT_NE(name, nullptr) << b.key;
        uint32_t again = 0;
        EXPECT_TRUE(kobl_button_code_from_name(nullptr, &again, name)) << name;
        EXPECT_EQ((int32_t)again, b.option->key_code) << name;
    }
    // A set drops duplicates, so two controls on the same default key would make it smaller than
    // twenty.
    EXPECT_EQ(codes.size(), 20u);
    EXPECT_EQ(opt_dab_key.key_code, 0x111D);
    EXPECT_EQ(opt_left_key.key_code, 0x114B);
}

TEST(GuiValues, SettersGuardTheirInput)
{
    // No list and an index outside it: selecting must fail without following the null pointer, and
    // must leave the index at 3.
    ChoiceOption empty = {"Empty", nullptr, 0, 3, {-1, -1, -1, -1}};
    EXPECT_EQ(gui_choice_select(&empty, "x"), 0);
    EXPECT_EQ(empty.index, 3);
    const char *vals[] = {"A", "B"};
    ChoiceOption two = {"Two", vals, 2, 0, {-1, -1, -1, -1}};
    EXPECT_EQ(gui_choice_select(&two, "B"), 1);
    EXPECT_EQ(two.index, 1);
    // Matching is by exact case, and a failed selection keeps the earlier choice.
    EXPECT_EQ(gui_choice_select(&two, "b"), 0);
    EXPECT_EQ(two.index, 1);

    // Value 5 in a range of 0 to 10. Text that reads as a number is accepted and clamped, so 1e9
    // gives 10 and -inf gives 0; nan and empty text are refused.
    NumberOption n = {"N", 5, 1, 0, 10, {-1, -1, -1, -1}, 0, 0};
    struct Case {
        const char *text;
        int ok;
        double value;
    };
    const Case cases[] = {{"3.5", 1, 3.5}, {"  -4", 1, 0}, {"1e9", 1, 10}, {"nan", 0, 5}, {"", 0, 5},
                          {"x1", 0, 5},    {"-inf", 1, 0}};
    for (const Case &c : cases) {
        // Set back each time, so a refused text can be recognised by the 5 it leaves behind.
        n.value = 5;
        EXPECT_EQ(gui_slider_parse(&n, c.text), c.ok) << c.text;
        EXPECT_EQ(n.value, c.value) << c.text;
    }

    char buf[4] = "abc";
    // At most 3 characters, which with the terminator fill buf exactly; a fourth would be written
    // past its end.
    TextOption t = {"T", 3, buf, 2, 0, {-1, -1, -1, -1}};
    EXPECT_EQ(gui_textfield_set(&t, "wxyz"), 1);
    EXPECT_STREQ(buf, "wxy");
    // The caret stays at 2 because that position still lies within the new text.
    EXPECT_EQ(t.caret, 2);
    gui_textfield_set(&t, "");
    EXPECT_STREQ(buf, "");
}

TEST_F(Config, FailedSaveKeepsThePreviousFile)
{
    // Differs from what cfg_save would write, so a replaced file can't be mistaken for the old
    // one.
    const std::string before = "fov=99\n";
    ASSERT_TRUE(test_write_file(config_path(), before));
    // The temporary file cannot be created: nothing is replaced.
    fs::create_directories(home_dir + "/config.tmp/x");
    EXPECT_EQ(cfg_save(), 0);
    EXPECT_EQ(test_read_file(config_path()), before);
    // message_head is the slot after the newest message. Adding MESSAGE_LINES before taking 1 off
    // keeps the index from going negative when the head is 0; it then gives the last slot.
    EXPECT_STREQ(message_ring[(message_head + MESSAGE_LINES - 1) % MESSAGE_LINES], "Can't open 'config'\n");
    fs::remove_all(home_dir + "/config.tmp");
    // ... and it did not land in the data folder instead.
    EXPECT_FALSE(fs::exists(fs::path(home_dir).parent_path().parent_path() / "data" / "config.tmp"));
    // The rename cannot replace a folder: reported, and the folder is untouched.
    fs::remove(config_path());
    // Now the temporary file can be written, but a file can't be renamed over a folder, so the
    // failure comes one step later.
    fs::create_directories(config_path() + "/x");
    EXPECT_EQ(cfg_save(), 0);
    EXPECT_TRUE(fs::is_directory(config_path() + "/x"));
    // After the failed rename the temporary file has to be removed as well, or it would stay
    // behind in the home folder.
    EXPECT_FALSE(fs::exists(home_dir + "/config.tmp"));
    EXPECT_STREQ(message_ring[(message_head + MESSAGE_LINES - 1) % MESSAGE_LINES], "Can't write 'config'\n");
    fs::remove_all(config_path());
    // With the obstacle gone saving works again, so the earlier failures left nothing behind that
    // blocks it.
    EXPECT_EQ(cfg_save(), 1);
}
