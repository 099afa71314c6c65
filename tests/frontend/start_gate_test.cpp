// The start gate against the player, on the game's own road without a window: the
// hooks start-up installs, a New Race started from its menu screen with the default
// grid (the player on gate 20), the throttle key through the game's bindings, and
// the controls the frame loop gives the player's rider every step.
#include "frontend/controls.h"
#include "frontend/main_routine.h"
#include "frontend/menu.h"
#include "frontend/menu_loop.h"
#include "frontend/race_hooks.h"
#include "frontend/rider_sources.h"
#include "ui/options.h"
#include "ui/ui_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/kobl_input.h"
#include "sim/packed_state.h"
#include "sim/rider.h"
#include "sim/rider_contacts.h"
#include "sim/rider_crash.h"
#include "sim/rider_settings.h"
#include "terrain/object_grid.h"
#include "terrain/track_objects.h"
#include "tests/support/paths.h"
#include "tests/support/session_world.h"

namespace {

char track_oval[] = "oval", track_rabbithill[] = "rabbithill";
char *game_tracks[] = {track_oval, track_rabbithill};

int key(const char *name)
{
    uint32_t code = 0;
    kobl_button_code_from_name(nullptr, &code, name);
    return (int)code;
}

class StartGate : public ::testing::Test {
protected:
    SessionWorld world;
    ChoiceOption saved_gates[OPTION_GATES];
    ChoiceOption saved_track;
    GateHooks saved_gate_hooks = gate_hooks;
    ObjgridHooks saved_objgrid_hooks = objgrid_hooks;
    RiderHooks saved_rider_hooks = rider_hooks;
    BikeStateHooks saved_bikestate_hooks = bikestate_hooks;

    void SetUp() override
    {
        world.open(test_data_dir(), test_temp_dir("start-gate"));
        // Only the hooks the game itself installs.
        track_hooks = TrackHooks{};
        gate_hooks = GateHooks{};
        objgrid_hooks = ObjgridHooks{};
        rider_hooks = RiderHooks{};
        bikestate_hooks = BikeStateHooks{};
        race_hooks_install();
        main_install_rider_sources();
        track_dirs = game_tracks;
        track_count = 2;
        std::memcpy(saved_gates, opt_gates, sizeof saved_gates);
        saved_track = opt_track;
        std::memcpy(main_bindings, control_bindings, sizeof main_bindings);
        for (ControlBinding &b : main_bindings) {
            if (b.option)
                binding_resolve(nullptr, b.option);
            b.value = 0.0f;
        }
        key_up = key("up");
        key_down = key("down");
        key_enter = key("enter");
        key_esc = key("esc");
    }
    void TearDown() override
    {
        world.close();
        gate_hooks = saved_gate_hooks;
        objgrid_hooks = saved_objgrid_hooks;
        rider_hooks = saved_rider_hooks;
        bikestate_hooks = saved_bikestate_hooks;
        std::memcpy(opt_gates, saved_gates, sizeof saved_gates);
        opt_track = saved_track;
        track_dirs = nullptr;
        track_count = 0;
        menu_screen = MENU_MAIN;
    }

    // New Race from the main menu: its first row, then Start.
    void start_new_race(int track)
    {
        opt_track.index = track;
        menu_open(MENU_MAIN);
        menu_row = 0;
        menu_handle_key(key_enter);
        ASSERT_EQ(menu_screen, MENU_NEW_RACE);
        menu_handle_key(key_down);
        menu_handle_key(key_enter);
        ASSERT_EQ(menu_screen, MENU_NONE);
    }
};

// The player's gate, and a body's distance ahead of that gate's pivot beam along the
// riding direction (negative behind it).
struct PlayerGate {
    int gate;
    const Statue *statue;
    float forward[2];
    float ahead(dBodyID body) const
    {
        const dReal *p = dBodyGetPosition(body);
        return (float)((p[0] - statue->x) * forward[0] + (p[2] - statue->z) * forward[1]);
    }
};

PlayerGate gate_of(int slot)
{
    PlayerGate g;
    g.gate = slot % start_gate_count;
    g.statue = &((const Statue *)statues.items)[start_gate_statue[g.gate]];
    g.forward[0] = -std::sin(start_gate_angle[g.gate]);
    g.forward[1] = -std::cos(start_gate_angle[g.gate]);
    return g;
}

// One fixed step as the frame loop runs it for the player: the channels from the
// bindings, the player's controls, the race step.
void game_step(StickyDab *sticky)
{
    float channels[CHANNEL_COUNT];
    controls_sum(main_bindings, MAIN_BINDING_ROWS, channels);
    if (Rider *r = rider_slots[viewed_slot])
        controls_drive_rider(r, channels, sticky);
    race_step();
}

void hold(BindingOption *option, int pressed)
{
    controls_key_event(main_bindings, MAIN_BINDING_ROWS, option->key_code, pressed);
}

// The throttle held from the first step: the raised gate stops the bike where it rides
// into it (from a place right behind it, or from a row further back at speed) and
// stays up. Backed off before the drop, the gate swings down with the others within
// 16 steps, and the player rides over it after the robots.
TEST_F(StartGate, RaisedGateHoldsThePlayerThenDrops)
{
    struct Case {
        int track;
        int player_gate;  // of the New Race screen, 1..40
        int row;          // the player's row behind the gates
    } cases[] = {
        {0, 20, 1},  // the oval, the default grid: a row back, behind an empty place
        {1, 8, 0},   // Rabbit Hill: right behind the gate, its own place behind left empty
        {1, 38, 3},  // Rabbit Hill, three rows back, with nobody ahead
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(game_tracks[c.track]) + " gate " + std::to_string(c.player_gate));
        if (c.player_gate != 20) {
            opt_gates[19].index = 0;
            opt_gates[c.player_gate - 1].index = 1;
        }
        start_new_race(c.track);
        ASSERT_STREQ(track_dir, game_tracks[c.track]);
        int slot = viewed_slot;
        ASSERT_EQ(slot, c.player_gate - 1);
        ASSERT_EQ(slot_control[slot], SLOT_HUMAN);
        ASSERT_EQ(slot / start_gate_count, c.row);
        Rider *r = rider_slots[slot];
        PlayerGate g = gate_of(slot);
        dBodyID wheel = r->front_wheel.body;
        StickyDab sticky{};

        hold(&opt_throttle_key, 1);
        float fastest = 0, nearest = -1e9f, highest = 0;
        int touched = 0;
        while (race_tick < race_start_tick - 576) {
            game_step(&sticky);
            fastest = std::fmax(fastest, (float)std::sqrt(dCalcVectorLengthSquare3(dBodyGetLinearVel(wheel))));
            nearest = std::fmax(nearest, g.ahead(wheel));
            highest = std::fmax(highest, (float)(dBodyGetPosition(wheel)[1] - g.statue->y));
            touched |= g.statue->last_contact_tick == race_tick - 1;
            ASSERT_EQ(start_gate_drop[g.gate], 1.0f) << "tick " << race_tick;
        }
        EXPECT_TRUE(touched) << "the bike rode into its gate";
        if (c.row > 0) {
            EXPECT_GT(fastest, 15.0f) << "ft/s, a run-up";
        }
        // Raised, the gate's end stands about 2.6 to 2.9 ft ahead of the beam and above the
        // hub: a wheel stopped by it keeps its hub well behind and on the ground.
        EXPECT_LT(nearest, -3.5f) << "ft ahead of the gate's beam: the front hub got under the gate";
        EXPECT_LT(highest, 2.2f) << "ft: the front wheel climbed the gate";

        // Off the throttle and backed away: nothing holds the gate, which drops on time.
        hold(&opt_throttle_key, 0);
        hold(&opt_back_up_key, 1);
        // Before the start, backing up walks the bike in the first 128 of every 512 ticks.
        while (race_tick < race_start_tick - 64)
            game_step(&sticky);
        hold(&opt_back_up_key, 0);
        while (race_tick <= race_start_tick + 16)
            game_step(&sticky);
        EXPECT_EQ(start_gate_drop[g.gate], 0.0f);
        for (int i = 0; i < RACE_SLOTS; i++) {
            if (rider_slots[i]) {
                EXPECT_EQ(start_gate_drop[gate_of(i).gate], 0.0f) << "slot " << i;
            }
        }

        // Over the dropped gate and away.
        hold(&opt_throttle_key, 1);
        // Five seconds: held on for longer, the straight bike meets the oval's first turn.
        while (race_tick < race_start_tick + 5 * 128)
            game_step(&sticky);
        hold(&opt_throttle_key, 0);
        EXPECT_GT(g.ahead(r->body[RIDER_BODY_FRAME]), 40.0f) << "ft past the gate";
        EXPECT_EQ(r->crash_timer, 0);
        for (int i = 0; i < RACE_SLOTS; i++) {
            if (rider_slots[i] && slot_control[i] == SLOT_ROBOT) {
                EXPECT_GT(gate_of(i).ahead(rider_slots[i]->body[RIDER_BODY_FRAME]), 40.0f) << "robot " << i;
            }
        }
        std::memcpy(opt_gates, saved_gates, sizeof saved_gates);
    }
}

// A start as a player rides it: the throttle held from the race's first step, through
// the drop and away. The raised gate holds the bike (no front hub passes its gate's
// line, the gate point 3 ft short of the beam), every gate is down 16 steps after the
// drop with the player's wheel pushing against its own, and five seconds later the
// player is well clear of the grid. The same with the throttle let go and pressed
// again, before and after the drop.
TEST_F(StartGate, ThrottleHeldThroughTheDropRidesAway)
{
    struct Case {
        int track;
        int player_gate;  // of the New Race screen, 1..40
        int release;      // ticks from the drop the throttle is let go (0: never)
        int press;        // ticks from the drop it is pressed again
    } cases[] = {
        {0, 20, 0, 0},       // the oval, the default grid: a row back
        {0, 8, 0, 0},        // the oval, the first row
        {1, 20, 0, 0},       // Rabbit Hill, the default grid
        {1, 8, 0, 0},        // Rabbit Hill, the first row
        {1, 20, 16, 64},     // let go just after the drop, on again half a second later
        {0, 8, -128, 32},    // let go a second before the drop, on again after it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(game_tracks[c.track]) + " gate " + std::to_string(c.player_gate) + " release " +
                     std::to_string(c.release));
        std::memcpy(opt_gates, saved_gates, sizeof saved_gates);
        if (c.player_gate != 20) {
            opt_gates[19].index = 0;
            opt_gates[c.player_gate - 1].index = 1;
        }
        start_new_race(c.track);
        int slot = viewed_slot;
        ASSERT_EQ(slot, c.player_gate - 1);
        ASSERT_EQ(slot_control[slot], SLOT_HUMAN);
        Rider *r = rider_slots[slot];
        PlayerGate g = gate_of(slot);
        dBodyID frame = r->body[RIDER_BODY_FRAME], wheel = r->front_wheel.body;
        const float spot = g.ahead(frame);
        StickyDab sticky{};

        hold(&opt_throttle_key, 1);
        float nearest = -1e9f, nearest_robot = -1e9f;
        while (race_tick < race_start_tick) {
            if (c.release < 0 && race_tick == race_start_tick + c.release)
                hold(&opt_throttle_key, 0);
            game_step(&sticky);
            nearest = std::fmax(nearest, g.ahead(wheel));
            for (int i = 0; i < RACE_SLOTS; i++) {
                if (i != slot && rider_slots[i])
                    nearest_robot = std::fmax(nearest_robot, gate_of(i).ahead(rider_slots[i]->front_wheel.body));
            }
            ASSERT_EQ(start_gate_drop[g.gate], 1.0f) << "tick " << race_tick;
        }
        const float at_drop = g.ahead(frame) - spot;
        EXPECT_LT(nearest, -3.0f) << "ft ahead of the gate's beam: the front hub passed the gate's line";
        EXPECT_LT(nearest_robot, -3.0f) << "ft ahead of the gate's beam: a robot passed its gate's line";
        while (race_tick < race_start_tick + 5 * 128) {
            if (race_tick == race_start_tick + c.release)
                hold(&opt_throttle_key, 0);
            if (race_tick == race_start_tick + c.press)
                hold(&opt_throttle_key, 1);
            game_step(&sticky);
            if (race_tick == race_start_tick + 17) {
                EXPECT_EQ(start_gate_drop[g.gate], 0.0f) << "the player's gate 16 steps after the drop";
                for (int i = 0; i < RACE_SLOTS; i++) {
                    if (rider_slots[i]) {
                        EXPECT_EQ(start_gate_drop[gate_of(i).gate], 0.0f) << "slot " << i;
                    }
                }
            }
        }
        hold(&opt_throttle_key, 0);
        const float after = g.ahead(frame) - spot;
        std::printf("%s gate %d (row %d), release %d: %.2f ft before the drop, %.1f ft 5 s after it\n",
                    game_tracks[c.track], c.player_gate, slot / start_gate_count, c.release, at_drop, after);
        EXPECT_GE(after, 40.0f) << "ft past the grid spot 5 s after the drop";
        EXPECT_EQ(r->crash_timer, 0);
    }
    std::memcpy(opt_gates, saved_gates, sizeof saved_gates);
}

// Right behind its gate the bike reaches the raised gate within a second of the
// throttle, at a speed and in a state that depend on the tick the throttle comes
// (the engine and clutch run their own cycles): from every tick of a quarter second,
// with the bike settled on the grid, the gate holds the front wheel down and back.
TEST_F(StartGate, TheThrottleFromAnyTickMeetsAHoldingGate)
{
    const int first = 224, last = 256;  // ticks after the session start: 1.75 s to 2 s
    opt_gates[19].index = 0;  // the player at gate 8, in the first row
    opt_gates[7].index = 1;
    for (int onset = first; onset < last; onset++) {
        SCOPED_TRACE("throttle from tick " + std::to_string(onset));
        start_new_race(1);
        ASSERT_STREQ(track_dir, "rabbithill");
        ASSERT_EQ(viewed_slot / start_gate_count, 0);
        Rider *r = rider_slots[viewed_slot];
        PlayerGate g = gate_of(viewed_slot);
        dBodyID wheel = r->front_wheel.body;
        StickyDab sticky{};
        while (race_tick < onset)
            game_step(&sticky);
        hold(&opt_throttle_key, 1);
        float nearest = -1e9f, highest = 0;
        while (race_tick < onset + 384) {
            game_step(&sticky);
            nearest = std::fmax(nearest, g.ahead(wheel));
            highest = std::fmax(highest, (float)(dBodyGetPosition(wheel)[1] - g.statue->y));
        }
        hold(&opt_throttle_key, 0);
        ASSERT_LT(race_tick, race_start_tick);
        EXPECT_LT(nearest, -3.5f) << "ft ahead of the gate's beam";
        EXPECT_LT(highest, 2.2f) << "ft: the front wheel climbed the gate";
    }
}

// The player's frame ahead of the line through the gate points (negative behind it).
float ahead_of_gate_line(const Rider *r, int slot)
{
    int g = slot % start_gate_count;
    float a = start_gate_angle[g];
    const dReal *p = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    return (float)((p[0] - start_gates[g][0]) * -std::sin(a) + (p[2] - start_gates[g][2]) * -std::cos(a));
}

// A straight start waits with its frame about 3.5 ft behind the gate line (its front tyre
// against the raised skirt): held is no further forward than that plus 3 ft.
const float HELD_LIMIT = -3.5f + 3.0f;

// After the drop, a player turned away from the straight steers back to it with the keys:
// towards a point 150 ft down the straight in its own lane.
void steer_for_the_straight(const Rider *r, int slot)
{
    int g = slot % start_gate_count;
    float a = start_gate_angle[g];
    float tx = start_gates[g][0] - std::sin(a) * 150.0f, tz = start_gates[g][2] - std::cos(a) * 150.0f;
    const dReal *p = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
    const dReal *R = dBodyGetRotation(r->body[RIDER_BODY_FRAME]);
    double fx = -R[2], fz = -R[10], dx = tx - p[0], dz = tz - p[2];
    double err = std::atan2(fx * dz - fz * dx, fx * dx + fz * dz);  // positive: the point lies to the left
    hold(&opt_left_key, err > 0.15);
    hold(&opt_right_key, err < -0.15);
}

// A player waiting at 0.3 throttle (a trigger half pressed: the throttle row's value as an
// axis gives it) through the drop: the lowered gate is no step, and the bike rides over it
// and away.
TEST_F(StartGate, PartThrottleRidesOverTheLoweredGate)
{
    ControlBinding *throttle = nullptr;
    for (ControlBinding &b : main_bindings)
        if (b.option == &opt_throttle_key)
            throttle = &b;
    ASSERT_NE(throttle, nullptr);
    for (int track = 0; track < 2; track++) {
        for (int gate : {8, 20}) {
            SCOPED_TRACE(std::string(game_tracks[track]) + " gate " + std::to_string(gate));
            std::memcpy(opt_gates, saved_gates, sizeof saved_gates);
            if (gate != 20) {
                opt_gates[19].index = 0;
                opt_gates[gate - 1].index = 1;
            }
            start_new_race(track);
            int slot = viewed_slot;
            Rider *r = rider_slots[slot];
            StickyDab sticky{};
            throttle->value = 0.3f;
            while (race_tick < race_start_tick)
                game_step(&sticky);
            EXPECT_LT(ahead_of_gate_line(r, slot), HELD_LIMIT);
            int across = -1;
            while (race_tick < race_start_tick + 8 * 128) {
                game_step(&sticky);
                if (across < 0 && ahead_of_gate_line(r, slot) > 0.0f)
                    across = race_tick - race_start_tick;
            }
            throttle->value = 0.0f;
            std::printf("%s gate %d at 0.3 throttle: over the gate line %.2f s after the drop, %.1f ft past it 8 s "
                        "after\n",
                        game_tracks[track], gate, across / 128.0, ahead_of_gate_line(r, slot));
            EXPECT_GE(across, 0) << "the bike never rode over its lowered gate";
            EXPECT_GT(ahead_of_gate_line(r, slot), 30.0f) << "ft past the gate line 8 s after the drop";
            EXPECT_EQ(r->crash_timer, 0);
        }
    }
    std::memcpy(opt_gates, saved_gates, sizeof saved_gates);
}

// A player in the first row who steers into the gates while rolling up, and lets go of the
// key two seconds before the drop: held, with every gate down a quarter of a second after
// the drop, and away. (The raised row, edge to edge and closed at its ends, leaves no gap to
// wedge a wheel in; the steps in which a part other than a tyre touched a gate are counted
// and printed.)
TEST_F(StartGate, SteeredIntoTheGatesThenLetGoLeaves)
{
    struct Case {
        int track, gate;
        BindingOption *key;
    } cases[] = {
        {0, 1, &opt_right_key}, {0, 6, &opt_left_key}, {0, 12, &opt_left_key},
        {1, 1, &opt_right_key}, {1, 8, &opt_right_key}, {1, 12, &opt_left_key},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(game_tracks[c.track]) + " gate " + std::to_string(c.gate) +
                     (c.key == &opt_left_key ? " left" : " right"));
        std::memcpy(opt_gates, saved_gates, sizeof saved_gates);
        opt_gates[19].index = 0;
        opt_gates[c.gate - 1].index = 1;
        start_new_race(c.track);
        int slot = viewed_slot;
        Rider *r = rider_slots[slot];
        StickyDab sticky{};
        hold(&opt_throttle_key, 1);
        int leaned = 0;  // steps a part other than a tyre touched a gate
        while (race_tick < race_start_tick - 256) {
            hold(c.key, race_tick >= 115);
            game_step(&sticky);
            for (int g = 0; g < start_gate_count; g++) {
                const Statue *st = &((const Statue *)statues.items)[start_gate_statue[g]];
                leaned += st->last_contact_tick == race_tick - 1 &&
                          (st->last_contact_parts & ~(RIDER_PART_FRONT_TYRE | RIDER_PART_REAR_TYRE)) != 0;
            }
        }
        hold(c.key, 0);
        float farthest = -1e9f;
        while (race_tick < race_start_tick) {
            game_step(&sticky);
            farthest = std::fmax(farthest, ahead_of_gate_line(r, slot));
        }
        EXPECT_LT(farthest, HELD_LIMIT);
        EXPECT_EQ(r->gates_passed, 0);
        while (race_tick <= race_start_tick + 32)
            game_step(&sticky);
        for (int g = 0; g < start_gate_count; g++)
            EXPECT_EQ(start_gate_drop[g], 0.0f) << "gate " << g << " a quarter second after the drop";
        while (race_tick < race_start_tick + 6 * 128) {
            steer_for_the_straight(r, slot);
            game_step(&sticky);
        }
        hold(&opt_left_key, 0);
        hold(&opt_right_key, 0);
        hold(&opt_throttle_key, 0);
        std::printf("%s gate %d: %d steps leaning on a gate; %.1f ft past the gate line 6 s after the drop\n",
                    game_tracks[c.track], c.gate, leaned, ahead_of_gate_line(r, slot));
        EXPECT_GT(ahead_of_gate_line(r, slot), 40.0f) << "ft past the gate line 6 s after the drop";
    }
    std::memcpy(opt_gates, saved_gates, sizeof saved_gates);
}

} // namespace
