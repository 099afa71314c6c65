// The setup screens without a window: Bike Setup's appearance lists and rows
// reaching the local rider, Suspension and Gearing, Advanced Stability, the
// Graphics/Sound marks, the Multiplayer history and buttons, and Customize
// Controls with captures from keys, mouse buttons and a virtual joystick axis.
#include "frontend/menu.h"
#include "frontend/menu_loop.h"

#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "assets/fs.h"
#include "assets/msg.h"
#include "ui/config.h"
#include "ui/gear_lists.h"
#include "ui/gui_sink.h"
#include "ui/gui_values.h"
#include "frontend/main_routine.h"
#include "frontend/rider_sources.h"
#include "platform/kobl_input.h"
#include "platform/kobl_window_internal.h"
#include "race/net.h"
#include "render/gl_ext.h"
#include "sim/bikeinfo.h"
#include "sim/rider_settings.h"
#include "terrain/dirt.h"
#include "terrain/race_clock.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"
#include "tests/support/race_server.h"

namespace {

// SetUp hands these codes to the key_* globals, so the menu handlers compare against the same
// numbers the tests send. MOUSE and ESC also go straight into menu_capture_event, and MOUSE into
// kobl_code_name, so here the values have to be codes the input layer knows, not arbitrary ones.
enum { UP = 0x1148, DOWN = 0x1150, LEFT = 0x114B, RIGHT = 0x114D, ENTER = 0x101C, KP_ENTER = 0x111C, ESC = 0x1001,
       MOUSE = 0x2000, PGUP = 0x1149, PGDN = 0x1151 };

// Stands in for the user's data directory through XDG_DATA_HOME; the config is read and written
// below it in Quellix/config.
std::string home;
std::string defaults;  // the config as the records stood before any test

// A rider record with its bike and the settings of a new rider, no bodies.
struct BareRider {
    Rider r;
    BareRider()
    {
        // The zeroing has to come first: it would wipe the bike record and the settings if it ran
        // after them.
        std::memset(&r, 0, sizeof r);
        // The name must be in the bike table, as the result is dereferenced directly.
        r.info = *bikeinfo_find("tx250(2009)");
        rider_init_settings(&r);
    }
};
// The local_rider hook returns this pointer. Null means there is no local human, and a test points
// it at its own BareRider when rows are to reach a rider. SetUp clears it, so a rider on a
// finished test's stack is not used by the next test.
Rider *the_rider = nullptr;
int info_changes = 0, no_arcade = 0;

// The game's own network operations, before a test puts its stand-in in their place.
const MenuNetOps game_net_ops = menu_net;

// A network client stand-in the screen talks to.
struct FakeNet {
    // open and state answer the screen's questions, resets and restarts count its calls, and
    // send_ok set to 0 makes a restart request fail with an error text.
    int open = 0, state = 0, resets = 0, restarts = 0, send_ok = 1;
    std::string connected_to;
} net;

class Setup : public ::testing::Test {
protected:
    // Order matters here. The art files and the environment must be in place before the file layer
    // is reset, and the gear lists built from those files must exist before the config is saved as
    // the defaults.
    static void SetUpTestSuite()
    {
        std::string root = test_temp_dir("menusetup");
        home = root + "/home";
        // The names decide what the appearance lists offer; the content is one letter, so no test
        // can depend on decoding an image. The _norm and _spec files lie beside the blue graphics
        // to show that the list leaves them out.
        for (const char *name : {"art/tx250-red.png", "art/vx250f-blue.png", "art/vx250f-blue_norm.png",
                                 "art/vx250f-blue_spec.png", "art/rider_body-green.png", "art/wheels-gold.png"})
            test_write_file(root + "/data/" + name, "x");
        std::filesystem::create_directories(home + "/Quellix");
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        fs_reset_for_test();
        gear_lists_build();
        // Writes the options as they stand before any test has touched them; the text read back on
        // the next line is what SetUp restores.
        cfg_save();
        defaults = test_read_file(home + "/Quellix/config");
    }
    void SetUp() override
    {
        key_up = UP;
        key_down = DOWN;
        key_left = LEFT;
        key_right = RIGHT;
        key_enter = ENTER;
        key_keypad_enter = KP_ENTER;
        key_esc = ESC;
        key_mouse_left = MOUSE;
        key_page_up = PGUP;
        key_page_down = PGDN;
        // Off the screen, so a MOUSE key lands on no row until a test moves the pointer.
        mouse_x = mouse_y = -5;
        gui_view = GuiView{4.0f / 3.0f, 1.0f, 1024, 768};
        // Loading the default text over the options undoes whatever the previous test changed,
        // including a config file it left behind.
        test_write_file(home + "/Quellix/config", defaults);
        cfg_load();
        the_rider = nullptr;
        info_changes = no_arcade = 0;
        net = FakeNet{};
        menu_hooks.local_rider = [] { return the_rider; };
        menu_hooks.rider_info_changed = [] { info_changes++; };
        menu_hooks.server_no_arcade = [] { return no_arcade; };
        // The entries are matched to the members of MenuNetOps by position. The first two lambdas
        // have the same signature, so the compiler would not notice if they were swapped.
        menu_net = MenuNetOps{
            [] { return net.open; },
            [] { return net.state; },
            [](int s) { net.state = s; },
            [] {
                net.resets++;
                // Closing the connection here lets the label fall back to "Connect" after a reset,
                // which ConnectDisconnectAndRestart checks.
                net.open = 0;
            },
            [](const char *a) { net.connected_to = a; },
            [](const char **error) {
                // Counted before the outcome is known, so a request that fails to send still
                // raises restarts.
                net.restarts++;
                *error = net.send_ok ? nullptr : "WSAEHOSTUNREACH";
                return net.send_ok;
            },
            [](int slot, MenuNetRider *out) {
                // Slots 0 to 2 hold riders with pings of 64, 128 and 192 ticks; later slots come
                // back with null texts, which the rider table has to leave out.
                static const char *numbers[3] = {"7", "12", "999"};
                *out = slot < 3 ? MenuNetRider{slot == 1 ? 1 : 5, 64 * (slot + 1), numbers[slot], "sz125", "Rider"}
                                : MenuNetRider{0, 0, nullptr, nullptr, nullptr};
            },
        };
        menu_events_blocked = 0;
        // An entry is empty when its first character is zero.
        for (auto &line : server_history)
            line[0] = '\0';
        // -1 means no history entry is shown and the field holds the player's own text.
        server_history_pos = -1;
    }
    // This also runs after a failed ASSERT has left a test early, so a recording or a capture
    // still under way does not leak into the next test.
    void TearDown() override
    {
        gui_record_end();
        menu_capture_end();
        menu_screen = MENU_MAIN;
    }
    // Opening a screen puts the highlight on row 0, so the row can be set only afterwards.
    void at(int screen, int row)
    {
        menu_open(screen);
        menu_row = row;
    }
    // Drawing also fills in the rows' pixel rectangles, so tests that aim the mouse or compare
    // positions have to call this first.
    void draw()
    {
        gui_record_begin();
        menu_draw();
        gui_record_end();
    }
};

// message_head is the slot the next line will take, so the newest line is one before it. Adding
// MESSAGE_LINES keeps the index from going negative: with the head at 0 the result is the last
// slot.
std::string last_message() { return message_ring[(message_head + MESSAGE_LINES - 1) % MESSAGE_LINES]; }

} // namespace

TEST_F(Setup, HitTablesOfTheSetupScreens)
{
    // row1 is null where the second entry is not compared. The tables have to match the row
    // numbers the other tests pass to at(), since keys act on a row by its number.
    struct {
        int screen, rows;
        PixelRect *row1, *last;
    } cases[] = {
        {MENU_BIKE_SETUP, 24, &bike_setup_buttons[1].rect, &opt_lean_indicator.rect},
        {MENU_SUSPENSION, 17, &opt_fork_compression_adjustment.rect, &opt_rider_mass_distribution.rect},
        {MENU_STABILITY, 13, &opt_leveling.rect, &opt_land_damping_factor.rect},
        {MENU_CONTROLS, 21, &opt_throttle_key.rect, &opt_screenshot_key.rect},
        {MENU_GRAPHICS, 19, &opt_video_mode.rect, &opt_volume.rect},
        {MENU_MULTIPLAYER, 4, nullptr, &opt_server_name.rect},
    };
    for (auto &c : cases) {
        PixelRect *const *t = menu_hit_table(c.screen);
        int n = 0;
        // The table ends with a null pointer, so the count is the index of that entry.
        while (t[n])
            n++;
        EXPECT_EQ(n, c.rows) << c.screen;
        if (c.row1) {
            EXPECT_EQ(t[1], c.row1) << c.screen;
        }
        EXPECT_EQ(t[c.rows - 1], c.last) << c.screen;
    }
    // Two rows from the middle of the long screen, which a check of both ends would not place;
    // RowsReachTheLocalRiderOnly uses both numbers.
    EXPECT_EQ(menu_hit_table(MENU_BIKE_SETUP)[15], &opt_arcade.rect);
    EXPECT_EQ(menu_hit_table(MENU_BIKE_SETUP)[20], &opt_auto_dab.rect);
}

TEST_F(Setup, ChangingTheBikeOffersOnlyItsGraphics)
{
    // The graphics list depends on the selected bike's prefix, so it has to be rebuilt by hand
    // after the index is set directly. Entry 0 and "red" make the count of 2.
    opt_bike.index = 0;  // tx250(2009): "tx250-"
    gear_bike_rebuild();
    ASSERT_EQ(opt_bike_texture.count, 2);
    EXPECT_STREQ(opt_bike_texture.values[1], "red");
    // Both choices are moved off 0, so the test can tell the one that is reset from the one that
    // is kept.
    opt_bike_texture.index = 1;
    opt_rider_texture.index = 1;
    at(MENU_BIKE_SETUP, 3);
    menu_handle_key(RIGHT);  // vx250f(2009)
    EXPECT_STREQ(gui_choice_text(&opt_bike), "vx250f(2009)");
    EXPECT_EQ(opt_bike_texture.index, 0);
    ASSERT_EQ(opt_bike_texture.count, 2) << "the normal and specular maps are not offered";
    EXPECT_STREQ(opt_bike_texture.values[1], "blue");
    EXPECT_EQ(opt_rider_texture.index, 1) << "the other appearance choices keep their values";
    EXPECT_EQ(info_changes, 1);
    // From the last bike one more step right wraps round to index 0.
    opt_bike.index = OPTION_BIKES - 1;
    menu_handle_key(RIGHT);
    EXPECT_EQ(opt_bike.index, 0);
}

// The Bike choice: the 21 bikes in their order, each with its graphics prefix and a
// record in the bike table. The table's "125sx" is there for replays and peers only.
TEST_F(Setup, TheBikeChoiceOffersTheTwentyOneBikes)
{
    // Model years share a prefix: the 2007, 2008 and 2009 tx250 all use "tx250-". The m50 bikes
    // borrow the graphics of a 125, such as m50t with "tx125-".
    const struct {
        const char *name, *prefix;
    } want[] = {
        {"tx250(2009)", "tx250-"}, {"vx250f(2009)", "vx250f-"}, {"sz250(2009)", "sz250-"}, {"bz250f(2009)", "bz250f-"},
        {"tx250(2008)", "tx250-"}, {"vx250f(2008)", "vx250f-"}, {"sz250(2008)", "sz250-"}, {"bz250f(2008)", "bz250f-"},
        {"tx250(2007)", "tx250-"}, {"vx250f(2007)", "vx250f-"}, {"sz250(2007)", "sz250-"}, {"bz250f(2007)", "bz250f-"},
        {"bz250f_se(2006)", "bz250f_se-"}, {"tx125", "tx125-"}, {"vx125", "vx125-"}, {"sz125", "sz125-"},
        {"bz125", "bz125-"}, {"m50t", "tx125-"}, {"m50v", "vx125-"}, {"m50s", "sz125-"}, {"m50b", "bz125-"},
    };
    ASSERT_EQ(opt_bike.count, 21);
    for (int i = 0; i < 21; i++) {
        EXPECT_STREQ(opt_bike.values[i], want[i].name) << i;
        EXPECT_STREQ(bike_graphics_prefix[i], want[i].prefix) << i;
        EXPECT_NE(bikeinfo_find(want[i].name), nullptr) << want[i].name;
    }
    EXPECT_NE(bikeinfo_find("125sx"), nullptr);
    int before = opt_bike.index;
    // A name the choice does not offer returns 0 and leaves the index as it was, although the bike
    // table knows this bike.
    EXPECT_EQ(gui_choice_select(&opt_bike, "125sx"), 0);
    EXPECT_EQ(opt_bike.index, before);
}

TEST_F(Setup, AppearanceRowsOpenTheChooser)
{
    const char *titles[4] = {"Choose Riding Gear", "Choose Helmet", "Choose Bike Graphics", "Choose Wheel Graphics"};
    for (int i = 0; i < 4; i++) {
        // The four appearance rows are 6 to 9, in the order of the titles.
        at(MENU_BIKE_SETUP, 6 + i);
        // Rows 6 and 8 get Enter, rows 7 and 9 a click. The mouse is still at -5, outside the
        // rows, which shows that the click's position does not count here.
        menu_handle_key(i % 2 ? MOUSE : ENTER);  // a click anywhere opens it too
        EXPECT_EQ(menu_screen, MENU_CHOOSER) << i;
        EXPECT_STREQ(chooser_title, titles[i]);
        EXPECT_EQ(chooser_return_screen, MENU_BIKE_SETUP);
    }
    at(MENU_BIKE_SETUP, 9);
    opt_wheel_texture.index = 0;
    menu_handle_key(RIGHT);
    EXPECT_EQ(opt_wheel_texture.index, 1);
    // Five keys were pressed on appearance rows, four opening the chooser and one stepping the
    // wheels. The count is a lower bound, so extra notices do not fail the test.
    EXPECT_GE(info_changes, 5);
}

TEST_F(Setup, StabilityRewritesTheAssistsOnlyWhenItsWholeValueChanges)
{
    // 33 is a marker: it survives while the assists are left alone and is replaced as soon as they
    // are rewritten.
    opt_leveling.value = 33;
    at(MENU_BIKE_SETUP, 10);
    menu_handle_key(RIGHT);  // at 100 already
    EXPECT_EQ(opt_stability.value, 100.0);
    EXPECT_EQ(opt_leveling.value, 33.0);
    // 100 to 99 is a real change, so the assists are computed again: leveling goes from the marker
    // to 20 and roll damping to 79.75.
    menu_handle_key(LEFT);
    EXPECT_EQ(opt_stability.value, 99.0);
    EXPECT_EQ(opt_leveling.value, 20.0);
    EXPECT_FLOAT_EQ((float)opt_roll_damping.value, 79.75f);
    menu_handle_key('*');
    EXPECT_EQ(menu_screen, MENU_STABILITY);
    EXPECT_EQ(menu_row, 0);
}

TEST_F(Setup, RowsReachTheLocalRiderOnly)
{
    BareRider bare;
    Rider *r = &bare.r;
    // Not the local human: nothing reaches the rider.
    at(MENU_BIKE_SETUP, 18);
    // Starting from index 0, the press below moves the option to "Yes" even though no rider hears
    // of it. The first cases of the table further down count on that position.
    opt_stop_wheelies.index = 0;
    int before = rider_opt_stop_wheelies(r);
    menu_handle_key(RIGHT);  // "Yes", mode 3 for a local rider
    EXPECT_EQ(rider_opt_stop_wheelies(r), before);
    // Guards the check above it: had the rider already been in mode 3, an unchanged value would
    // prove nothing.
    EXPECT_NE(before, 3);

    the_rider = r;
    // The cases run in order and the options keep their state between them. Row 18 starts at "Yes"
    // and steps through "Front Only", "No" and "Yes" again, which the rider sees as 2, 0 and 3.
    struct {
        int row, presses;
        int (*read)(const Rider *);
        int want;
    } cases[] = {
        {18, 1, rider_opt_stop_wheelies, 2},  // "Front Only"
        {18, 1, rider_opt_stop_wheelies, 0},  // wraps to "No"
        {18, 1, rider_opt_stop_wheelies, 3},  // "Yes"
        {16, 1, rider_opt_front_abs, 0},      // "Antilock" -> "Normal"
        {17, 1, rider_opt_rear_abs, 1},
        {19, 1, rider_opt_auto_shift, 0},
        {20, 1, rider_opt_dab_stopped, 0},
    };
    for (auto &c : cases) {
        at(MENU_BIKE_SETUP, c.row);
        for (int i = 0; i < c.presses; i++)
            menu_handle_key(RIGHT);
        EXPECT_EQ(c.read(r), c.want) << c.row;
    }
    // Arcade physics stays off while the server forbids it.
    opt_arcade.index = 0;
    // The option itself still moves to 1 while the server forbids arcade physics; the rider is
    // given 0 instead.
    no_arcade = 1;
    at(MENU_BIKE_SETUP, 15);
    menu_handle_key(RIGHT);
    EXPECT_EQ(opt_arcade.index, 1);
    EXPECT_EQ(rider_opt_arcade(r), 0);
    no_arcade = 0;
    // The rider gets the option's value when the row changes, so lifting the ban needs a step away
    // and back before the rider shows 1.
    menu_handle_key(LEFT);
    menu_handle_key(RIGHT);
    EXPECT_EQ(rider_opt_arcade(r), 1);

    // Advanced Stability: every row calls its setter; the angle in radians.
    opt_roll_limit_angle.value = 179;
    at(MENU_STABILITY, 3);
    menu_handle_key(RIGHT);
    EXPECT_FLOAT_EQ(r->roll_limit_angle, (float)M_PI);
    at(MENU_STABILITY, 1);
    menu_handle_key(LEFT);
    EXPECT_FLOAT_EQ(r->leveling, (float)opt_leveling.value);
    at(MENU_STABILITY, 12);
    opt_land_damping_factor.value = 3;
    menu_handle_key(RIGHT);
    EXPECT_EQ(opt_land_damping_factor.value, 3.0) << "clamped at its maximum";
}

// Each Advanced Stability row sets its own assist of the local rider and no other.
TEST_F(Setup, EachStabilityRowSetsItsOwnAssist)
{
    BareRider bare;
    Rider *r = &bare.r;
    the_rider = r;
    // Pairs each option with the rider field it should set. factor turns the option's unit into
    // the field's: degrees to radians for the roll limit angle, 1 elsewhere. The order is that of
    // the screen, with rows[0] standing for menu row 1.
    struct Row {
        const NumberOption *option;
        float Rider::*field;
        float factor;
    } rows[12] = {
        {&opt_leveling, &Rider::leveling, 1},
        {&opt_roll_damping, &Rider::roll_damping, 1},
        {&opt_roll_limit_angle, &Rider::roll_limit_angle, (float)(M_PI / 180)},
        {&opt_roll_limit_factor, &Rider::roll_limit_factor, 1},
        {&opt_steering_damping, &Rider::steer_damping, 1},
        {&opt_steering_strength, &Rider::steer_strength, 1},
        {&opt_max_steering_force, &Rider::max_steer_force, 1},
        {&opt_direct_steering, &Rider::direct_steering, 1},
        {&opt_slow_damping_speed, &Rider::slow_damping_speed, 1},
        {&opt_slow_damping_factor, &Rider::slow_damping_factor, 1},
        {&opt_land_damping_falloff, &Rider::land_damping_falloff, 1},
        {&opt_land_damping_factor, &Rider::land_damping_factor, 1},
    };
    for (int row = 1; row <= 12; row++) {
        // Every field gets the marker -1 before the key, so one that a row should not touch shows
        // up if it changes.
        for (const Row &other : rows)
            r->*other.field = -1;
        at(MENU_STABILITY, row);
        menu_handle_key(LEFT);
        const Row &mine = rows[row - 1];
        // Compared with the option's value after the key press, so the test needs to know neither
        // the step nor the starting value.
        EXPECT_FLOAT_EQ(r->*mine.field, (float)mine.option->value * mine.factor) << mine.option->label;
        for (const Row &other : rows)
            if (&other != &mine) {
                EXPECT_EQ(r->*other.field, -1) << mine.option->label << " also set " << other.option->label;
            }
    }    the_rider = nullptr;
}

// Follows values through their whole life: changed by keys on the screens, gathered by
// main_bike_setup for the next rider, saved, replaced by the defaults, and read again. Each change
// is one step, such as fork preload from 50 to 51.
TEST_F(Setup, ScreenValuesReachTheNextRiderAndSurviveARestart)
{
    at(MENU_SUSPENSION, 4);  // Fork Preload
    menu_handle_key(RIGHT);
    at(MENU_SUSPENSION, 10);  // Countershaft Sprocket
    menu_handle_key(LEFT);
    at(MENU_BIKE_SETUP, 12);  // Braking Torque (Front)
    menu_handle_key(LEFT);
    at(MENU_BIKE_SETUP, 5);  // Number, overwrite mode
    // With the caret at 0 the typed 4 replaces the first character and the other two stay, which
    // gives "499".
    opt_number.caret = 0;
    menu_handle_key('4');
    at(MENU_STABILITY, 5);  // Steering Damping
    menu_handle_key(RIGHT);
    BikeSetup s;
    main_bike_setup(&s);
    EXPECT_EQ(s.fork_preload, 51.0f);
    EXPECT_EQ(s.countershaft_sprocket, -1.0f);
    EXPECT_EQ(s.front_brake_torque, 240.0f);
    EXPECT_EQ(s.steer_damping, 46.0f);
    EXPECT_STREQ(opt_number.text, "499");

    // Saved, the records back to their defaults, then read again.
    ASSERT_EQ(cfg_save(), 1);
    std::string saved = test_read_file(home + "/Quellix/config");
    // Going back to the defaults first proves that the values seen later come from the saved text
    // and not from options still in memory.
    test_write_file(home + "/Quellix/config", defaults);
    cfg_load();
    EXPECT_EQ(opt_fork_preload_adjustment.value, 50.0);
    // Bad and truncated lines among the saved ones keep every good line.
    test_write_file(home + "/Quellix/config", "no equals sign\nfov=wide\nvolume=\nnot_a_key=1\n" + saved +
                                                   "laps=1e999\nbike=nobike\nlean_indicator=Maybe\nname=Tru");
    cfg_load();
    main_bike_setup(&s);
    EXPECT_EQ(s.fork_preload, 51.0f);
    EXPECT_EQ(s.countershaft_sprocket, -1.0f);
    EXPECT_EQ(s.steer_damping, 46.0f);
    EXPECT_STREQ(opt_number.text, "499");
    EXPECT_EQ(opt_fov.value, 110.0);
    // 1e999 is too large for a double; the result is held at 50, the top of the Laps range.
    EXPECT_EQ(opt_laps.value, 50.0) << "an overflowing number clamps";
    EXPECT_STREQ(gui_choice_text(&opt_bike), "tx250(2009)");
    // "Maybe" is not one of the option's values, so the line is passed over and the index stays 1.
    EXPECT_EQ(opt_lean_indicator.index, 1);
    EXPECT_STREQ(opt_name.text, "Tru") << "the last line counts without its line feed";
}

TEST_F(Setup, SuspensionShowsPhysicalValuesForAKnownBike)
{
    opt_bike.index = 0;
    menu_open(MENU_SUSPENSION);
    draw();
    const BikeInfo *bike = bikeinfo_find("tx250(2009)");
    char want[64];
    // The sprocket adjustment is 0 by default, so the bike's own tooth count is expected
    // unchanged.
    std::snprintf(want, sizeof want, "%.2f teeth", bikeinfo_front_sprocket(bike) + 0.0f);
    const GuiRecord *teeth = gui_record_find_text(want);
    ASSERT_NE(teeth, nullptr);
    EXPECT_FALSE(teeth->flag) << "no shadow";
    EXPECT_FLOAT_EQ(teeth->color.a, 0.8f);
    std::snprintf(want, sizeof want, "%.3f kg/mm", bikeinfo_fork_rate_kgmm(bike, 0.5f));
    EXPECT_NE(gui_record_find_text(want), nullptr);
    // The extra gap before rows 6, 10, 12, 14 and 16.
    int step = opt_fork_rebound_adjustment.rect.y0 - opt_fork_compression_adjustment.rect.y0;
    int gap = opt_shock_compression_adjustment.rect.y0 - opt_fork_oil_level_adjustment.rect.y0;
    EXPECT_GT(gap, step);
    // An unknown bike hides them.
    const char *saved = bike_names[0];
    bike_names[0] = "nobike";
    draw();
    bike_names[0] = saved;
    for (const GuiRecord &r : gui_records)
        EXPECT_EQ(r.text.find("teeth"), std::string::npos);
}

TEST_F(Setup, GraphicsMarksAndRoostDensity)
{
    // These two flags are not part of the config that SetUp reloads, so the test has to put them
    // back itself.
    int saved_fbo = fbo_available, saved_shaders = shaders_available;
    struct {
        int method, fbo, shaders;
        int want7, want8;
    } cases[] = {{2, 0, 1, 0, 1}, {1, 0, 1, 1, 1}, {2, 1, 0, 1, 0}, {0, 0, 0, 1, 0}};
    // The four cases show that method 2 needs fbo_available while methods 0 and 1 do not, and that
    // the shaders mark follows shaders_available alone.
    for (auto &c : cases) {
        opt_render_texture.index = c.method;
        fbo_available = c.fbo;
        shaders_available = c.shaders;
        EXPECT_EQ(menu_render_method_available(), c.want7);
        EXPECT_EQ(menu_shaders_mark_available(), c.want8);
    }
    // Method 2 without its support, but with shaders, makes one mark of each kind appear in a
    // single draw.
    opt_render_texture.index = 2;
    fbo_available = 0;
    shaders_available = 1;
    menu_open(MENU_GRAPHICS);
    draw();
    const GuiRecord *no = gui_record_find_text("Not Available");
    ASSERT_NE(no, nullptr);
    EXPECT_NE(gui_record_find_text("Available"), nullptr);
    EXPECT_NE(gui_record_find_text("Some settings will not take effect until next restart"), nullptr);
    EXPECT_NE(gui_record_find_text("Driver info:"), nullptr);
    fbo_available = saved_fbo;
    shaders_available = saved_shaders;

    // One press from 245 has to reach roost_frequency at once, as 255, and not only the option.
    opt_roost_density.value = 245;
    at(MENU_GRAPHICS, 11);
    menu_handle_key(RIGHT);
    EXPECT_EQ(roost_frequency, 255);
    at(MENU_GRAPHICS, 5);
    menu_handle_key(LEFT);
    EXPECT_STREQ(gui_choice_text(&opt_ground_texture_dim), "64x64");
}

// The history holds 16 names with the newest at index 0. Page Up walks towards older entries and
// Page Down towards newer ones, with position -1 as the end for the player's own text.
TEST_F(Setup, ServerHistoryKeepsSixteenAndSkipsRepeats)
{
    // Seventeen names go into sixteen places, so host0 falls out and entry i holds host(16 - i).
    for (int i = 0; i < 17; i++)
        menu_server_history_push(("host" + std::to_string(i)).c_str());
    EXPECT_STREQ(server_history[0], "host16");
    EXPECT_STREQ(server_history[15], "host1") << "the oldest dropped";
    menu_server_history_push("host16");
    EXPECT_STREQ(server_history[1], "host15") << "entry 0 again stores nothing";
    menu_server_history_push("");
    EXPECT_STREQ(server_history[0], "host16");

    at(MENU_MULTIPLAYER, 3);
    // With the newest entry already in the field, Page Up would seem to do nothing if it stopped
    // at entry 0, so it goes on to entry 1.
    gui_textfield_set(&opt_server_name, "host16");
    menu_handle_key(PGUP);
    EXPECT_EQ(server_history_pos, 1) << "the text equals entry 0";
    EXPECT_STREQ(opt_server_name.text, "host15");
    // Many more presses than entries: the position stops at 15. One Page Down then gives entry 14,
    // which is host2.
    for (int i = 0; i < 20; i++)
        menu_handle_key(PGUP);
    EXPECT_EQ(server_history_pos, 15);
    EXPECT_STREQ(opt_server_name.text, "host1");
    menu_handle_key(PGDN);
    EXPECT_STREQ(opt_server_name.text, "host2");
    // Only the position is moved by hand; the field still shows host2, so the next check can tell
    // that Page Down to -1 does not write a text.
    server_history_pos = 0;
    menu_handle_key(PGDN);
    EXPECT_EQ(server_history_pos, -1);
    EXPECT_STREQ(opt_server_name.text, "host2") << "back at the own text the field keeps what it shows";
    menu_handle_key(PGDN);
    EXPECT_EQ(server_history_pos, -1);
    // Page Up over a short history stops at its last entry; the caret follows the text.
    for (auto &line : server_history)
        line[0] = '\0';
    std::strcpy(server_history[0], "a.example");
    gui_textfield_set(&opt_server_name, "my.own.server.name");
    // 18 is the end of the long name. "a.example" has 9 characters, so a caret left at 18 would
    // lie past the end of the new text.
    opt_server_name.caret = 18;
    menu_handle_key(PGUP);
    menu_handle_key(PGUP);
    EXPECT_EQ(server_history_pos, 0);
    EXPECT_STREQ(opt_server_name.text, "a.example");
    EXPECT_EQ(opt_server_name.caret, 9);
}

TEST_F(Setup, ConnectDisconnectAndRestart)
{
    gui_textfield_set(&opt_server_name, "race.example:19801");
    at(MENU_MULTIPLAYER, 1);
    menu_handle_key(ENTER);
    EXPECT_EQ(net.connected_to, "race.example:19801");
    EXPECT_STREQ(net_server_buf, "race.example:19801");
    EXPECT_STREQ(server_history[0], "race.example:19801");
    EXPECT_EQ(menu_screen, MENU_NONE);

    // An open connection in state 11 is what the screen treats as racing: the rider table is drawn
    // and a restart request is sent.
    net.open = 1;
    net.state = 11;
    EXPECT_STREQ(menu_connect_label(), "Disconnect");
    menu_open(MENU_MULTIPLAYER);
    draw();
    EXPECT_NE(gui_record_find_text("Disconnect"), nullptr);
    EXPECT_NE(gui_record_find_text("Ping"), nullptr) << "the rider table while racing";
    // The race runs at 128 ticks a second, so slot 0's ping of 64 ticks is half a second, shown as
    // 500 milliseconds.
    EXPECT_NE(gui_record_find_text("500"), nullptr) << "64 ticks of ping";
    EXPECT_NE(gui_record_find_text("999"), nullptr);
    EXPECT_EQ(gui_record_find_text("3"), nullptr) << "slots without a rider are not listed";

    // Restart request while racing, then one that fails to send.
    at(MENU_MULTIPLAYER, 2);
    menu_handle_key(ENTER);
    EXPECT_EQ(net.restarts, 1);
    EXPECT_EQ(last_message(), "Requesting restart\n");
    EXPECT_EQ(menu_screen, MENU_NONE);
    net.send_ok = 0;
    // A restart request closes the menu, so the screen has to be opened again before each further
    // press.
    at(MENU_MULTIPLAYER, 2);
    menu_handle_key(ENTER);
    EXPECT_EQ(last_message(), "sendto error (WSAEHOSTUNREACH)");

    // Disconnect while racing: the leave state, the menu stays.
    at(MENU_MULTIPLAYER, 1);
    menu_handle_key(ENTER);
    EXPECT_EQ(net.state, 15);
    EXPECT_EQ(menu_screen, MENU_MULTIPLAYER);
    // While still contacting: reset at once.
    net.state = 0;
    menu_handle_key(ENTER);
    EXPECT_EQ(net.resets, 1);
    EXPECT_EQ(last_message(), "Disconnected\n");
    EXPECT_STREQ(menu_connect_label(), "Connect");
    // Not racing: a restart request sends nothing but closes the menu.
    at(MENU_MULTIPLAYER, 2);
    menu_handle_key(ENTER);
    // Still 2, from the request that went out and the one that failed; this press added none.
    EXPECT_EQ(net.restarts, 2);
    EXPECT_EQ(menu_screen, MENU_NONE);
}

// Runs the real client against a test server on this machine, with game_time moved by hand. The
// leave packet must go out on the tick after Disconnect and not wait for the next client-info
// packet.
TEST_F(Setup, DisconnectSendsTheLeaveAtOnce)
{
    menu_net = game_net_ops;
    RaceServerConfig c;
    c.silent = 1;
    RaceServer *server = race_server_open(c, 0);
    ASSERT_NE(server, nullptr);
    char address[64];
    std::snprintf(address, sizeof address, "127.0.0.1:%d", race_server_port(server));
    net_reset();
    game_time = 1.0;
    // One tick of 1/128 second. The client goes first and the server polls after it, so what the
    // client sends in a step can show up in the server's log within that step.
    auto step = [server] {
        game_time += 1.0 / 128;
        net_tick();
        race_server_poll(server, game_time);
    };
    // Counts the logged packets of one kind since the server was opened.
    auto seen = [server](int kind) {
        int n = 0;
        for (int k : race_server_log(server).kinds)
            n += k == kind;
        return n;
    };
    gui_textfield_set(&opt_server_name, address);
    at(MENU_MULTIPLAYER, 1);
    menu_handle_key(ENTER);  // Connect
    step();
    ASSERT_NE(net_socket, -1);
    const uint8_t welcome[13] = {NETK_WELCOME, 0, 0, 0, 0, 5, 0, 0, 0, NET_SERVER_PROTOCOL, 0, 0, 0};
    // The server was opened silent, so the test sends the welcome itself.
    race_server_send_raw(server, std::vector<uint8_t>(welcome, welcome + sizeof welcome));
    // Just after a client-info packet: the next one is a second away.
    for (int i = 0; i < 300 && seen(NETK_CLIENT_INFO) < 2; i++)
        step();
    ASSERT_EQ(seen(NETK_CLIENT_INFO), 2);
    at(MENU_MULTIPLAYER, 1);
    menu_handle_key(ENTER);  // Disconnect
    EXPECT_EQ(net_state, NET_DISCONNECTING);
    // Only one step is allowed: a leave tied to the client-info interval would not be in the log
    // yet.
    step();
    EXPECT_EQ(seen(NETK_LEAVE), 1);
    net_reset();
    race_server_close(server);
}

TEST_F(Setup, BindingRowTexts)
{
    // Neither a key nor an axis is set, the state that is shown as "None".
    BindingOption b{"Throttle", nullptr, 0, nullptr, nullptr, 0.0f, 1.0f, GUI_NO_RECT};
    char text[1100];
    menu_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "None");
    b.axis_name = "Joystick1 axis 1";
    // The sign of the range gives the direction: both ends below zero read as Negative, both above
    // as Positive.
    b.axis_min = -0.0625f;
    b.axis_max = -0.9375f;
    menu_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "Joystick1 axis 1 (Negative)");
    b.axis_min = 0.0625f;
    b.axis_max = 0.9375f;
    menu_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "Joystick1 axis 1 (Positive)");
    b.axis_name = nullptr;
    b.key_name = "right ctrl";
    menu_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "right ctrl");
    // The prompt takes the place of the key name while this very binding is being captured.
    binding_capture = &b;
    menu_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "<<PRESS A KEY>>");
    // b is a local variable, so the global must not go on pointing at it after the test returns.
    binding_capture = nullptr;
}

TEST_F(Setup, CaptureAKeyOrAMouseButtonAndEscKeepsTheOld)
{
    // Without a window there are no input devices to watch, so the capture waits for keys and
    // buttons only.
    main_window = nullptr;
    at(MENU_CONTROLS, 1);
    menu_handle_key(' ');
    EXPECT_EQ(binding_capture, nullptr) << "space does not start a capture";
    menu_handle_key(ENTER);
    ASSERT_EQ(binding_capture, &opt_throttle_key);
    EXPECT_EQ(capture_axes, nullptr) << "no axes without devices";
    // The second argument is 1 for a press and 0 for a release. A result of 0 passes the event on,
    // 1 means the capture has used it up. The release of the key that started the capture must
    // therefore not end it.
    EXPECT_EQ(menu_capture_event(0x1010, 0), 0) << "releases go on";
    EXPECT_EQ(menu_capture_event('q', 1), 1) << "a character has no name: still waiting";
    EXPECT_EQ(binding_capture, &opt_throttle_key);
    EXPECT_EQ(menu_capture_event(0x1010, 1), 1);  // the Q key
    EXPECT_EQ(binding_capture, nullptr);
    EXPECT_EQ(opt_throttle_key.key_code, 0x1010);
    ASSERT_NE(opt_throttle_key.key_name, nullptr);
    uint32_t code = 0;
    EXPECT_EQ(kobl_key_code_from_name(&code, opt_throttle_key.key_name), 1) << "the saved name binds the key again";
    EXPECT_EQ(code, 0x1010u);

    at(MENU_CONTROLS, 2);
    menu_handle_key(ENTER);
    // Esc ends the capture without becoming the binding, so the front brake keeps "c".
    EXPECT_EQ(menu_capture_event(ESC, 1), 1);
    EXPECT_EQ(binding_capture, nullptr);
    EXPECT_STREQ(opt_front_brake_key.key_name, "c");

    at(MENU_CONTROLS, 3);
    // The row's rectangle is known only after a draw, and the click below is aimed at its middle.
    draw();
    mouse_x = (opt_rear_brake_key.rect.x0 + opt_rear_brake_key.rect.x1) / 2;
    mouse_y = (opt_rear_brake_key.rect.y0 + opt_rear_brake_key.rect.y1) / 2;
    menu_handle_key(MOUSE);
    ASSERT_EQ(binding_capture, &opt_rear_brake_key);
    draw();
    EXPECT_NE(gui_record_find_text("<<PRESS A KEY>>"), nullptr);
    // During a capture the left button is a candidate like any key, so this press binds it instead
    // of acting as a click.
    menu_capture_event(MOUSE, 1);
    EXPECT_STREQ(opt_rear_brake_key.key_name, kobl_code_name(nullptr, MOUSE));
    EXPECT_EQ(opt_rear_brake_key.key_code, MOUSE);
}

// Drives the axis capture with SDL's virtual joystick, so no hardware is needed. The stick must be
// attached before the input layer opens its devices, and the binding must give up its axis before
// they are closed.
TEST_F(Setup, CaptureAVirtualJoystickAxis)
{
    ASSERT_EQ(kobl_sdl_init(SDL_INIT_JOYSTICK), 1);
    int stick = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
    // Index 0 is required because the name "Joystick1" is checked below and the stick is detached
    // by index 0 at the end.
    ASSERT_EQ(stick, 0) << SDL_GetError();
    SDL_Joystick *js = SDL_JoystickOpen(stick);
    SDL_JoystickSetVirtualAxis(js, 0, 30000);  // held off centre: ignored for the whole capture
    // Only the window's record is made, which is enough for the input devices; no window appears.
    KoblWindow *window = kobl_window_alloc_record("menus");
    kobl_input_open(window);
    main_window = window;

    at(MENU_CONTROLS, 4);  // Left
    menu_handle_key(ENTER);
    ASSERT_EQ(binding_capture, &opt_left_key);
    ASSERT_EQ(capture_axis_count, 2);
    // Axis 0 was off centre when the capture began, so its place is null and it cannot be picked
    // by accident. Axis 1 was at rest and is watched.
    EXPECT_EQ(capture_axes[0], nullptr);
    ASSERT_NE(capture_axes[1], nullptr);
    menu_capture_axes_step();
    EXPECT_EQ(binding_capture, &opt_left_key) << "nothing moved far enough";
    // Of a full range of 32768, -12000 is about 37 percent and too little to count as a choice;
    // -25000 is about 76 percent and ends the capture.
    SDL_JoystickSetVirtualAxis(js, 1, -12000);
    menu_capture_axes_step();
    EXPECT_EQ(binding_capture, &opt_left_key);
    SDL_JoystickSetVirtualAxis(js, 1, -25000);
    menu_capture_axes_step();
    EXPECT_EQ(binding_capture, nullptr);
    // Binding an axis clears the key, so the row holds one or the other.
    EXPECT_EQ(opt_left_key.key_name, nullptr);
    EXPECT_EQ(opt_left_key.key_code, 0);
    // The joystick number starts at 1 and the axis number at 0, so this is the second axis of the
    // first stick.
    EXPECT_STREQ(opt_left_key.axis_name, "Joystick1 axis 1");
    EXPECT_FLOAT_EQ(opt_left_key.axis_min, -0.0625f);
    EXPECT_FLOAT_EQ(opt_left_key.axis_max, -0.9375f);
    ASSERT_NE(opt_left_key.axis, nullptr) << "the binding keeps the watched handle";
    EXPECT_EQ(kobl_axis_read(opt_left_key.axis), -25000);

    // The binding still holds an axis handle from this window's devices, so it lets go before they
    // are closed and the record is freed.
    binding_release_axis(&opt_left_key);
    main_window = nullptr;
    kobl_input_close(window);
    kobl_window_free_record(window);
    SDL_JoystickClose(js);
    SDL_JoystickDetachVirtual(0);
    kobl_sdl_quit(SDL_INIT_JOYSTICK);
}
