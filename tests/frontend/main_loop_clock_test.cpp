// The game's own frame loop over many frames, on a record window, with the
// platform clock scripted: it moves only when a frame's work is said to take time
// and when the loop sleeps. Message expiry in the title view and in a race, the
// frames of --lock-fps, and online (a real client of the test race server): the
// catch-up rates before and after the gate drop, and a race that never pauses,
// not even after a pause begun offline.
#include "frontend/main_routine.h"

#include "assets/msg.h"
#include "frontend/menu.h"
#include "frontend/track_list.h"
#include "platform/kobl_input.h"
#include "platform/kobl_time.h"
#include "race/net.h"
#include "race/race.h"
#include "sim/packed_state.h"
#include "sim/rider.h"
#include "terrain/race_clock.h"
#include "terrain/track.h"
#include "terrain/track_load.h"
#include "tests/support/game_inproc.h"
#include "tests/support/race_server.h"
#include "ui/gui_sink.h"
#include "ui/gui_values.h"
#include "ui/options.h"
#include "ui/ui_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The platform clock of this process: milliseconds that pass only when the test
// says so or when the game sleeps (a yield lasts one tick).
struct ScriptClock {
    int64_t ms = 5000000;
    int waits = 0;
} script;

const KoblClockSource script_source = {
    &script,
    [](void *c) { return ((ScriptClock *)c)->ms; },
    [](void *c, int64_t ms) {
        ScriptClock *s = (ScriptClock *)c;
        s->ms += ms > 0 ? ms : 1;
        s->waits++;
    },
};

double script_seconds(void) { return (double)script.ms / 1000.0; }

// The remote rider's state: the pose of the robot that stood at gate 1 offline.
PackedRiderState remote_pose;
void remote_state(int, int32_t, uint8_t out[39]) { std::memcpy(out, remote_pose.bytes, 39); }

class MainLoopClock : public ::testing::Test {
protected:
    static inline int started = 0;
    static inline int64_t first_pass_ms = -1;
    static inline RaceServer *server = nullptr;

    static void SetUpTestSuite()
    {
        game_inproc_folders("main-loop-clock");
        kobl_time_set_source_for_test(&script_source);
        // No track: the title screen under the main menu.
        started = game_inproc_start({"quellix", "--lock-fps", "32", "--nosound"}, 1);
        if (!started)
            return;
        // The loop's clock starts at the present: the first frame sleeps out its 1/32 s.
        int64_t before = script.ms;
        main_loop_pass();
        first_pass_ms = script.ms - before;
    }
    static void TearDownTestSuite()
    {
        game_inproc_stop();
        race_server_close(server);
        server = nullptr;
        kobl_time_set_source_for_test(nullptr);
    }
    void SetUp() override
    {
        ASSERT_TRUE(started) << "the game did not start";
        ASSERT_NE(main_window, nullptr);
    }

    // One pass whose drawing and the rest take work_ms of the clock.
    static void pass(int64_t work_ms = 0)
    {
        script.ms += work_ms;
        ASSERT_EQ(main_loop_pass(), 1);
    }
    static void passes(int n, int64_t work_ms = 0)
    {
        for (int i = 0; i < n; i++)
            pass(work_ms);
    }
    static void post(int code, int pressed) { kobl_post_event_now(main_window, (uint32_t)code, pressed); }
    static void key(int code)
    {
        post(code, 1);
        post(code, 0);
        pass();
    }
    // The New Race screen's road: a session on the oval over race_grid, no menu
    // open, not paused.
    static void start_race(std::initializer_list<int> kinds)
    {
        int oval = track_list_index("oval");
        ASSERT_GE(oval, 0);
        opt_track.index = oval;
        game_inproc_new_race(kinds);
        passes(2);
        if (main_loop_paused())
            key(opt_pause_key.key_code);
        ASSERT_EQ(main_loop_paused(), 0);
    }
};

} // namespace

TEST_F(MainLoopClock, TheFirstFrameIsPacedFromTheLoopsStart)
{
    // 31.25 ms to sleep, on a millisecond clock.
    EXPECT_EQ(first_pass_ms, 32);
}

TEST_F(MainLoopClock, MessagesExpireOnTheLoopsClockButNotOnTheTitleScreen)
{
    ASSERT_EQ(track_dir, nullptr) << "the game started without a track";
    msg_print("on the title screen");
    int visible = message_visible;
    ASSERT_GE(visible, 1);
    double shown_at = game_time;
    passes(32 * 4);
    EXPECT_DOUBLE_EQ(game_time, shown_at + 4.0);
    EXPECT_EQ(message_visible, visible) << "the title screen hides no line";

    start_race({1});
    // The lines left over hide one by one.
    for (int i = 0; i < 32 * 5 * 6 && message_visible > 0; i++)
        pass();
    ASSERT_EQ(message_visible, 0);

    // Three lines at once: all stay 2 s (64 frames of 1/32 s) and the oldest goes in
    // the frame after; each next one stays 5 s (160 frames) from there and goes in
    // the frame after.
    int32_t head = message_head;
    msg_print("one");
    msg_print("two");
    msg_print("three");
    ASSERT_EQ(message_visible, 3);
    struct Check {
        int frames;  // since the lines were shown
        int visible;
    };
    const Check checks[] = {{1, 3}, {64, 3}, {65, 2}, {65 + 160, 2}, {65 + 161, 1}, {65 + 321, 1}, {65 + 322, 0}};
    int done = 0;
    for (const Check &c : checks) {
        passes(c.frames - done);
        done = c.frames;
        EXPECT_EQ(message_visible, c.visible) << c.frames << " frames";
    }
    EXPECT_EQ(message_head, (head + 3) % MESSAGE_LINES) << "no other message came meanwhile";
}

TEST_F(MainLoopClock, LockedFramesTakeTheirShareOfTheClock)
{
    start_race({1, 2});
    struct Case {
        float fps;
        int frames;
        int64_t work_ms;  // each frame's own time before the pacing
    };
    const Case cases[] = {
        {32, 96, 0},     // three seconds
        {32, 40, 10},    // sleeps the rest of each frame
        {60, 100, 3},    // 2.1333 steps a frame
        {50, 77, 0},     // 20 ms frames on the millisecond clock
        {24, 50, 30},    // more than half the frame's time its own
        {128, 200, 1},   // one step a frame
        {20, 31, 80},    // slower than the lock: no sleep, and still 1/20 s a frame
    };
    for (const Case &c : cases) {
        main_options.lock_fps = c.fps;
        int64_t wall = script.ms;
        int waits = script.waits;
        double clock = game_time;
        int32_t tick = race_tick;
        passes(c.frames, c.work_ms);
        double seconds = c.frames / (double)c.fps;
        double owed = seconds / SIM_STEP;
        EXPECT_NEAR(game_time - clock, seconds, 1e-9) << c.fps << " fps";
        // The steps follow the paced clock; what is left of a step carries over.
        EXPECT_GE(race_tick - tick, (int32_t)std::floor(owed + 1e-9)) << c.fps << " fps";
        EXPECT_LE(race_tick - tick, (int32_t)std::ceil(owed - 1e-9)) << c.fps << " fps";
        double frame_ms = 1000.0 / c.fps;
        if (c.work_ms < frame_ms) {
            // Each frame sleeps out the rest; the sleep ends on the next whole millisecond.
            EXPECT_GE(script.ms - wall, (int64_t)std::ceil(c.frames * frame_ms - 1e-6)) << c.fps << " fps";
            EXPECT_LE(script.ms - wall, (int64_t)(c.frames * std::ceil(frame_ms))) << c.fps << " fps";
        } else {
            EXPECT_EQ(script.ms - wall, c.frames * c.work_ms) << c.fps << " fps";
            EXPECT_EQ(script.waits, waits) << "a slow frame does not sleep";
        }
    }
    main_options.lock_fps = 32;
}

TEST_F(MainLoopClock, OnlineTheClockFollowsTheServerAndTheRaceNeverPauses)
{
    start_race({1, 2});
    ASSERT_STREQ(track_dir, "oval");
    ASSERT_NE(rider_slots[1], nullptr);
    bikestate_pack(rider_slots[1], remote_pose.bytes);

    // Paused offline: the race stands.
    key(opt_pause_key.key_code);
    ASSERT_EQ(main_loop_paused(), 1);
    int32_t tick = race_tick;
    passes(16);
    EXPECT_EQ(race_tick, tick);

    RaceServerConfig config;
    config.track_dir = "oval";
    std::memcpy(config.track_hash, track_hash, 20);
    config.client_slot = 0;
    config.countdown_ticks = 640;
    config.remotes = {{1, "tx250(2009)||||\n77\nRemy Far"}};
    config.remote_state = remote_state;
    server = race_server_open(config, 0);
    ASSERT_NE(server, nullptr);
    char address[64];
    std::snprintf(address, sizeof address, "127.0.0.1:%d", race_server_port(server));

    // The Multiplayer screen's Connect, still paused.
    gui_textfield_set(&opt_server_name, address);
    menu_open(MENU_MULTIPLAYER);
    menu_row = 1;
    key(key_enter);
    ASSERT_NE(net_server_address, nullptr);
    EXPECT_STREQ(net_server_address, address);
    EXPECT_EQ(main_loop_paused(), 0) << "online the race never pauses";

    // Frames of 16 ms, the server looking at the same clock before each.
    for (int i = 0; i < 128 * 10 && net_state != NET_RACING; i++) {
        race_server_poll(server, script_seconds());
        pass(16);
    }
    ASSERT_EQ(net_state, NET_RACING) << "socket " << net_socket;
    ASSERT_EQ(race_start_tick, 640);
    ASSERT_LT(race_tick, 200);
    ASSERT_EQ(slot_control[0], SLOT_HUMAN);
    viewed_slot = 0;

    // Neither the Pause key nor a menu stops it.
    for (int i = 0; i < 2; i++) {
        tick = race_tick;
        if (i == 0)
            key(opt_pause_key.key_code);
        else
            key(key_esc);
        race_server_poll(server, script_seconds());
        passes(4, 16);
        EXPECT_EQ(main_loop_paused(), 0) << i;
        EXPECT_GT(race_tick, tick + 4) << i;
    }
    ASSERT_GE(menu_screen, 0);
    key(key_esc);
    ASSERT_EQ(menu_screen, MENU_NONE);
    gui_record_begin();
    pass(16);
    EXPECT_EQ(gui_record_find_text("Paused"), nullptr);
    gui_record_end();

    // From here the server's clock is set by the test: one states packet names the
    // frame f. The client takes it in the next frame's first step and both clocks
    // step on together, so in the frame after that the lag is f - race_tick - 2, as
    // race_tick stood before the frame that took it.
    RaceServerLog log = race_server_log(server);
    double frame_zero = -1;
    for (size_t i = 0; i < log.kinds.size(); i++)
        if (log.kinds[i] == 9) {
            frame_zero = log.times[i];
            break;
        }
    ASSERT_GE(frame_zero, 0);
    int32_t last_frame = race_server_frame(server);
    enum { BEFORE, AT, AFTER };  // the drop, as race_tick stands when the frame is paced
    struct Case {
        int when;
        int lag;  // net_server_tick - race_tick - 1
        double factor;
    };
    const Case cases[] = {
        {BEFORE, 64, 2.5}, {BEFORE, 0, 1.0}, {BEFORE, -64, 0.75},
        {AT, 64, 1.125},
        {AFTER, 8, 1.0625}, {AFTER, 0, 1.0}, {AFTER, -64, 0.75}, {AFTER, 64, 1.125},
    };
    const char *const when_names[] = {"before", "at", "after"};
    for (const Case &c : cases) {
        int32_t took_at;  // race_tick as the step that takes the frame begins
        if (c.when == AT) {
            // Ahead of the server the frames run slower than a step, so frames of 8 ms
            // bring the race to the tick before the drop, and the next step to the drop.
            ASSERT_LT(net_server_tick - race_tick - 1, -8);
            for (int i = 0; i < 4000 && race_tick < race_start_tick - 16; i++)
                pass(24);
            for (int i = 0; i < 4000 && race_tick < race_start_tick - 1; i++)
                pass(8);
            ASSERT_EQ(race_tick, race_start_tick - 1);
            took_at = race_tick;
        } else {
            // The frame must be newer than the last one the client took, and the race
            // on its side of the drop.
            for (int i = 0; i < 4000 && (race_tick + 2 + c.lag < last_frame + 4 ||
                                         (c.when == AFTER && race_tick < race_start_tick + 8));
                 i++)
                pass(24);
            took_at = race_tick;
        }
        int32_t f = took_at + 2 + c.lag;
        ASSERT_GE(f, last_frame + 4);
        race_server_poll(server, frame_zero + (f - 0.5) / 128.0);
        ASSERT_EQ(race_server_frame(server), f);
        last_frame = f;
        if (c.when == AT) {
            for (int i = 0; i < 8 && race_tick == took_at; i++)
                pass(8);
            ASSERT_EQ(race_tick, race_start_tick);
        } else {
            pass(16);
            ASSERT_EQ(race_tick >= race_start_tick, c.when == AFTER);
        }
        ASSERT_EQ(net_server_tick - race_tick - 1, c.lag) << "lag " << c.lag;
        for (int i = 0; i < 3; i++) {
            double before = game_time;
            int32_t t = race_tick;
            pass(24);
            EXPECT_NEAR(game_time - before, 0.024 * c.factor, 1e-9)
                << "lag " << c.lag << ", " << when_names[c.when] << " the drop, frame " << i;
            // The steps run on the scaled clock: about 3 steps' worth times the factor.
            EXPECT_NEAR(race_tick - t, 0.024 * 128 * c.factor, 1.0) << "lag " << c.lag;
            EXPECT_EQ(net_server_tick - race_tick - 1, c.lag) << "lag " << c.lag;
        }
    }

    // Online the Pause key changes nothing, so the Step key after it in the same step
    // runs no extra race step: the race and the server's clock step on together.
    int32_t lag = net_server_tick - race_tick - 1;
    tick = race_tick;
    post(opt_pause_key.key_code, 1);
    post(opt_pause_key.key_code, 0);
    post(opt_step_key.key_code, 1);
    post(opt_step_key.key_code, 0);
    passes(3, 16);
    EXPECT_EQ(main_loop_paused(), 0);
    EXPECT_GT(race_tick, tick + 3);
    EXPECT_EQ(net_server_tick - race_tick - 1, lag);

    // The Multiplayer screen's Disconnect: the leave goes out, the server answers it.
    menu_open(MENU_MULTIPLAYER);
    menu_row = 1;
    key(key_enter);
    double server_now = frame_zero + (last_frame + 0.5) / 128.0;
    for (int i = 0; i < 128 && net_socket != -1; i++) {
        server_now += 0.016;
        race_server_poll(server, server_now);
        pass(16);
    }
    EXPECT_EQ(net_socket, -1);
    EXPECT_GE(race_server_log(server).leaves, 1);
    menu_screen = MENU_NONE;
}
