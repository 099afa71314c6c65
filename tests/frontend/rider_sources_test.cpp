// The front end's sources for the rider and the track: every setup option lands in
// its own BikeSetup field, the server's ban on arcade physics holds at session start
// and on setup changes, the race answers the finish test, and the terrain rendering
// choice becomes the track's method.
#include "frontend/menu.h"
#include "frontend/rider_sources.h"
#include "race/net.h"
#include "sim/rider_settings.h"
#include "terrain/track_load.h"
#include "race/race.h"
#include "tests/support/paths.h"
#include "tests/support/session_world.h"
#include "ui/options.h"
#include "ui/ui_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

// Works from tables that pair an option with a BikeSetup member: it overwrites each listed option
// with a marker value, calls the installed hook once, and looks for each marker in the paired
// field. The options are globals, so the old values are saved first and put back at the end.
TEST(RiderSources, EverySetupOptionReachesItsOwnField)
{
    main_install_rider_sources();
    // These are fatal checks because the hook is called through this pointer further down, and
    // they run before any option has been changed. The finish hook is only compared here, not
    // called.
    ASSERT_EQ(rider_settings_hooks.bike_setup, &main_bike_setup);
    ASSERT_EQ(rider_settings_hooks.finish_view, &race_finish_view);

    // The pointer to member lets one loop set and check all the float fields; a new numeric option
    // needs only a new row.
    struct Row {
        NumberOption *option;
        float BikeSetup::*field;
    };
    const Row rows[] = {
        {&opt_leveling, &BikeSetup::leveling},
        {&opt_roll_damping, &BikeSetup::roll_damping},
        {&opt_roll_limit_angle, &BikeSetup::roll_limit_angle},
        {&opt_roll_limit_factor, &BikeSetup::roll_limit_factor},
        {&opt_steering_damping, &BikeSetup::steer_damping},
        {&opt_steering_strength, &BikeSetup::steer_strength},
        {&opt_max_steering_force, &BikeSetup::max_steer_force},
        {&opt_direct_steering, &BikeSetup::direct_steering},
        {&opt_slow_damping_speed, &BikeSetup::slow_damping_speed},
        {&opt_slow_damping_factor, &BikeSetup::slow_damping_factor},
        {&opt_land_damping_falloff, &BikeSetup::land_damping_falloff},
        {&opt_land_damping_factor, &BikeSetup::land_damping_factor},
        {&opt_auto_clutch_rpms, &BikeSetup::auto_clutch_rpm},
        {&opt_brake_torque, &BikeSetup::front_brake_torque},
        {&opt_rear_brake_torque, &BikeSetup::rear_brake_torque},
        {&opt_max_dab_speed, &BikeSetup::max_dab_speed},
        {&opt_front_sprocket_adjustment, &BikeSetup::countershaft_sprocket},
        {&opt_rear_sprocket_adjustment, &BikeSetup::rear_sprocket},
        {&opt_fork_compression_adjustment, &BikeSetup::fork_compression},
        {&opt_fork_rebound_adjustment, &BikeSetup::fork_rebound},
        {&opt_fork_spring_rate_adjustment, &BikeSetup::fork_spring},
        {&opt_fork_preload_adjustment, &BikeSetup::fork_preload},
        {&opt_fork_oil_level_adjustment, &BikeSetup::fork_oil},
        {&opt_shock_compression_adjustment, &BikeSetup::shock_compression},
        {&opt_shock_rebound_adjustment, &BikeSetup::shock_rebound},
        {&opt_shock_spring_rate_adjustment, &BikeSetup::shock_spring},
        {&opt_shock_preload_adjustment, &BikeSetup::shock_preload},
        {&opt_rider_yspring, &BikeSetup::rider_vspring},
        {&opt_rider_zspring, &BikeSetup::rider_fspring},
        {&opt_rider_ydamping, &BikeSetup::rider_vdamping},
        {&opt_rider_zdamping, &BikeSetup::rider_fdamping},
        {&opt_rider_mass_distribution, &BikeSetup::mass_distribution},
    };
    // A distinct value per option shows any two fields swapped.
    std::vector<double> saved;
    // The marker is 1000 plus the row number, so roll_limit_angle in row 2 must come back as 1002.
    // Whole numbers this small convert from double to float exactly.
    for (size_t i = 0; i < std::size(rows); i++) {
        saved.push_back(rows[i].option->value);
        rows[i].option->value = 1000 + (double)i;
    }
    // Choice options carry an integer index instead of a double value, so they need their own
    // table type.
    struct Choice {
        ChoiceOption *option;
        int32_t BikeSetup::*field;
    };
    const Choice choices[] = {
        {&opt_arcade, &BikeSetup::arcade},         {&opt_front_brake, &BikeSetup::front_brake},
        {&opt_rear_brake, &BikeSetup::rear_brake}, {&opt_stop_wheelies, &BikeSetup::stop_wheelies},
        {&opt_auto_shift, &BikeSetup::auto_shift}, {&opt_auto_dab, &BikeSetup::dab_stopped},
    };
    std::vector<int32_t> saved_index;
    // Markers run from 10 to 15, so a field left at 0 or 1, or reduced to a yes/no flag, fails the
    // check.
    for (size_t i = 0; i < std::size(choices); i++) {
        saved_index.push_back(choices[i].option->index);
        choices[i].option->index = 10 + (int32_t)i;
    }

    BikeSetup s;
    rider_settings_hooks.bike_setup(&s);
    for (size_t i = 0; i < std::size(rows); i++)
        EXPECT_FLOAT_EQ(s.*rows[i].field, 1000.0f + (float)i) << rows[i].option->label;
    for (size_t i = 0; i < std::size(choices); i++)
        EXPECT_EQ(s.*choices[i].field, 10 + (int32_t)i) << choices[i].option->label;
    EXPECT_EQ(s.server_no_arcade, 0);
    // The flag is read on each call of the hook: the same options gave 0 above and must give 1
    // now.
    net_no_arcade = 1;  // the race server forbids arcade physics
    rider_settings_hooks.bike_setup(&s);
    EXPECT_EQ(s.server_no_arcade, 1);
    net_no_arcade = 0;

    // The checks since the options were changed are EXPECTs, which do not leave the test, so this
    // restore is reached even after a mismatch.
    for (size_t i = 0; i < std::size(rows); i++)
        rows[i].option->value = saved[i];
    for (size_t i = 0; i < std::size(choices); i++)
        choices[i].option->index = saved_index[i];
    rider_settings_hooks.bike_setup = nullptr;
}

// Indexes 0 to 2 map to methods 1 to 3, and the out-of-range indexes -1 and 7 both give method 3.
TEST(RiderSources, RenderingChoiceBecomesTheTrackMethod)
{
    int saved = opt_render_texture.index;
    const struct {
        int index, method;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {-1, 3}, {7, 3}};
    for (const auto &c : cases) {
        opt_render_texture.index = c.index;
        // No case expects 0, so a sync that writes nothing is caught. Without the reset, the last
        // two cases would pass on the 3 left by the case before them.
        track_render_method = 0;
        main_sync_render_method();
        EXPECT_EQ(track_render_method, c.method) << c.index;
    }
    opt_render_texture.index = saved;
}

// Keeps the player's arcade option at "Yes" throughout and varies only the server's flag, then
// reads the rider's effective setting after a session start and again after a menu key.
TEST(RiderSources, TheServersNoArcadeHoldsAtSessionStartAndOnSetupChanges)
{
    std::string data = test_data_dir();
    // The terrain may be stored plain or gzipped, so either name will do. The skip comes before
    // any global is changed, which leaves nothing to undo.
    if (!std::filesystem::exists(data + "/oval/terrain.hf") && !std::filesystem::exists(data + "/oval/terrain.hf.gz"))
        GTEST_SKIP() << "no sample tracks in " << data;
    SessionWorld sw;
    sw.open(data, test_temp_dir("no-arcade"));
    session_world_track = "oval";
    session_hooks.track_option_dir = session_world_choice;
    session_hooks.track_dirs = session_world_tracks;
    main_install_rider_sources();
    int saved = opt_arcade.index;
    opt_arcade.index = 1;  // "Yes"
    key_right = 0x114D;
    // With flag 0 the rider gets the arcade setting the option asks for; with flag 1 the rider
    // gets 0 although the option still says "Yes".
    const struct {
        int no_arcade, arcade;
    } cases[] = {{0, 1}, {1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.no_arcade);
        // Must be set before session_start, since the first check below reads the setting the
        // rider got from that start.
        net_no_arcade = c.no_arcade;
        // Only the first element is 1; the remaining slots are zero-initialised.
        int grid[RACE_SLOTS] = {1};
        session_start(grid, 0, 0, 0, 3, 0);
        ASSERT_NE(rider_slots[0], nullptr);
        EXPECT_EQ(rider_opt_arcade(rider_slots[0]), c.arcade);
        // A setup change on Bike Setup applies the whole setup again.
        menu_open(MENU_BIKE_SETUP);
        // The row is chosen after the menu is opened and before the key is sent, so that the key
        // press acts on this row.
        menu_row = 11;
        menu_handle_key(key_right);
        EXPECT_EQ(rider_opt_arcade(rider_slots[0]), c.arcade);
    }
    // The flag, the option, the menu screen, the hook and the track name outlive this test, so
    // they are reset for whatever runs next in the same process.
    net_no_arcade = 0;
    opt_arcade.index = saved;
    menu_screen = MENU_MAIN;
    rider_settings_hooks.bike_setup = nullptr;
    session_world_track = "rabbithill";
    sw.close();
}
