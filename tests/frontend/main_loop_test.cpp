// The game's own frame loop, run in this process on a record window (no display,
// no GL context) with the build's data: start-up as the command line asks, then
// passes of the loop with key events posted to the window, then the shutdown road.
// Pause and its frames, the engine-sound mix and its factor, the --warp restart,
// switching bikes and reversed steering, each seen through the loop's own road.
#include "frontend/main_routine.h"

#include "ui/gui_sink.h"
#include "frontend/menu.h"
#include "ui/options.h"
#include "platform/kobl_audio.h"
#include "platform/kobl_input.h"
#include "platform/kobl_mixer.h"
#include "race/race.h"
#include "sim/engsnd.h"
#include "sim/rider.h"
#include "terrain/race_clock.h"
#include "tests/support/files.h"
#include "tests/support/game_inproc.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string video_path;

class MainLoopGame : public ::testing::Test {
protected:
    static inline int started = 0;

    static void SetUpTestSuite()
    {
        GameInprocFolders f = game_inproc_folders("main-loop");
        video_path = f.root + "/video.ppm";
        // One step per pass: --lock-fps at the step rate.
        started = game_inproc_start(
            {"quellix", "--track", "oval", "--lock-fps", "128", "--record-audio", f.root + "/audio.raw"}, 1);
    }
    static void TearDownTestSuite() { game_inproc_stop(); }
    void SetUp() override
    {
        ASSERT_TRUE(started) << "the game did not start";
        ASSERT_NE(main_window, nullptr);
    }

    // Passes of the loop; video frames go to the video file, not to the test's output.
    static void passes(int n)
    {
        std::fflush(stdout);
        int saved = dup(1);
        int fd = open(video_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(fd, 1);
        for (int i = 0; i < n; i++)
            ASSERT_EQ(main_loop_pass(), 1);
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        close(fd);
    }
    // Video frames written so far (each begins with its header).
    static int video_frames(void)
    {
        std::string data = test_read_file(video_path);
        int n = 0;
        for (size_t at = data.find("P6\n640 480\n255\n"); at != std::string::npos;
             at = data.find("P6\n640 480\n255\n", at + 1))
            n++;
        return n;
    }
    static void post(int code, int pressed) { kobl_post_event_now(main_window, (uint32_t)code, pressed); }
    // A key pressed and released within one pass.
    static void key(int code)
    {
        post(code, 1);
        post(code, 0);
        passes(1);
    }
    // The New Race screen's road: a session over race_grid, on the oval, no menu open.
    static void start_race(std::initializer_list<int> kinds)
    {
        game_inproc_new_race(kinds);
        passes(2);
        if (main_loop_paused())
            key(opt_pause_key.key_code);
    }
};

} // namespace

TEST_F(MainLoopGame, PauseFreezesTheRaceAndItsVideo)
{
    start_race({2});
    main_options.record_video = 1;
    int frames = video_frames();
    int32_t tick = race_tick;
    passes(4);
    EXPECT_EQ(race_tick, tick + 4);
    EXPECT_EQ(video_frames(), frames + 4);

    key(opt_pause_key.key_code);
    ASSERT_EQ(main_loop_paused(), 1);
    tick = race_tick;
    frames = video_frames();
    gui_record_begin();
    passes(4);
    EXPECT_NE(gui_record_find_text("Paused"), nullptr);
    gui_record_end();
    EXPECT_EQ(race_tick, tick);
    EXPECT_EQ(video_frames(), frames);

    // The Step key runs one step while paused.
    key(opt_step_key.key_code);
    EXPECT_EQ(race_tick, tick + 1);

    // The pass that takes the key still draws paused; the race and video go on after.
    key(opt_pause_key.key_code);
    EXPECT_EQ(main_loop_paused(), 0);
    passes(3);
    EXPECT_EQ(video_frames(), frames + 3);
    EXPECT_EQ(race_tick, tick + 1 + 4);
    main_options.record_video = 0;
}

TEST_F(MainLoopGame, EngineSoundGainByMenuAndPause)
{
    // Louder with no menu, a quarter under one over a rider not ours, silent under
    // one over our own (the race is frozen there) and when paused.
    struct Case {
        const char *what;
        int viewed_kind;  // the rider at gate 0: 2 a robot, 1 our own
        int menu;
        int pause;
        float factor;
    };
    const Case cases[] = {
        {"no menu", 2, 0, 0, 1.0f},
        {"menu over a rider not ours", 2, 1, 0, 0.25f},
        {"paused", 2, 0, 1, 0.0f},
        {"no menu again", 2, 0, 0, 1.0f},
        {"own rider, no menu", 1, 0, 0, 1.0f},
        {"menu over our own rider", 1, 1, 0, 0.0f},
    };
    int kind = 0;
    for (const Case &c : cases) {
        if (c.viewed_kind != kind) {
            start_race({c.viewed_kind});
            kind = c.viewed_kind;
            viewed_slot = 0;
        }
        ASSERT_NE(kobl_audio_current_handle(), nullptr);
        menu_screen = MENU_NONE;  // the Pause key works with no menu open
        if (c.pause != main_loop_paused())
            key(opt_pause_key.key_code);
        ASSERT_EQ(main_loop_paused(), c.pause) << c.what;
        menu_screen = c.menu ? MENU_MAIN : MENU_NONE;
        Rider *r = rider_slots[0];
        ASSERT_NE(r, nullptr);
        ASSERT_NE(engine_sounds[0].sound, nullptr);
        // The mix comes before the pass's steps: the rider where the last pass left it.
        const dReal *p = dBodyGetPosition(r->body[RIDER_BODY_FRAME]);
        const dReal *v = dBodyGetLinearVel(r->body[RIDER_BODY_FRAME]);
        float pos[3] = {(float)p[0], (float)p[1], (float)p[2]};
        float vel[3] = {(float)v[0], (float)v[1], (float)v[2]};
        passes(1);
        float gain = c.factor * (float)opt_volume.value * 0.1f;
        EngsndPlacement want = engsnd_place(pos, vel, &engsnd_listener, gain, engine_sounds[0].presence);
        const MixVoice *voice = (const MixVoice *)engine_sounds[0].sound;
        EXPECT_EQ(voice->volume, want.volume) << c.what;
        if (c.factor > 0) {
            EXPECT_GT(voice->volume, 0) << c.what;
        }
    }
    menu_screen = MENU_NONE;
}

TEST_F(MainLoopGame, WarpRestartTurnsTheGridOneGateOn)
{
    start_race({2, 0, 0, 0, 0, 2});
    // What the New Race screen left at the last gate goes round to the first.
    race_grid[39] = 2;
    main_options.warp = 1;
    // The leader has the race's laps.
    race_finish_laps = 0;
    passes(1);
    main_options.warp = 0;
    std::vector<int> want(MAIN_SLOTS, 0);
    want[0] = want[1] = want[6] = 2;
    EXPECT_EQ(std::vector<int>(race_grid, race_grid + MAIN_SLOTS), want);
    // The new session holds those riders.
    for (int slot : {0, 1, 6})
        EXPECT_NE(rider_slots[slot], nullptr) << slot;
    EXPECT_EQ(rider_slots[5], nullptr);
    EXPECT_EQ(race_finish_laps, (int32_t)opt_laps.value);
}

TEST_F(MainLoopGame, SwitchingBikesIsForSpectatorsOrSpies)
{
    start_race({1, 2, 2});
    ASSERT_EQ(slot_control[0], SLOT_HUMAN);
    ASSERT_GE(running_order_count, 3);
    auto index_of = [](int slot) {
        for (int i = 0; i < running_order_count; i++)
            if (running_order[i].slot == slot)
                return i;
        return running_order_count;
    };
    // Viewing the own rider, Next Bike does nothing...
    viewed_slot = 0;
    spy = 0;
    key(opt_next_key.key_code);
    EXPECT_EQ(viewed_slot, 0);
    key(opt_prev_key.key_code);
    EXPECT_EQ(viewed_slot, 0);
    // ...unless spying.
    spy = 1;
    int i = index_of(0);
    int next = running_order[i + 1 < running_order_count ? i + 1 : i].slot;
    key(opt_next_key.key_code);
    spy = 0;
    EXPECT_EQ(viewed_slot, next);
    ASSERT_NE(viewed_slot, 0);
    // Viewing a robot, the keys move along the running order.
    i = index_of(viewed_slot);
    int prev = running_order[i > 0 ? i - 1 : 0].slot;
    key(opt_prev_key.key_code);
    EXPECT_EQ(viewed_slot, prev);
    viewed_slot = 0;
}

TEST_F(MainLoopGame, SteeringKeysAndReversedSteering)
{
    start_race({1, 2});
    viewed_slot = 0;
    ASSERT_EQ(slot_control[0], SLOT_HUMAN);
    struct Case {
        int reversed;
        BindingOption *key;
        float steer;
    };
    const Case cases[] = {
        {0, &opt_left_key, 1.0f},
        {0, &opt_right_key, -1.0f},
        {1, &opt_left_key, -1.0f},
        {1, &opt_right_key, 1.0f},
    };
    for (const Case &c : cases) {
        opt_reverse_steering.index = c.reversed;
        ASSERT_NE(c.key->key_code, 0);
        post((int)c.key->key_code, 1);
        passes(1);
        EXPECT_FLOAT_EQ(rider_slots[0]->steer, c.steer) << c.key->label << " reversed " << c.reversed;
        post((int)c.key->key_code, 0);
        passes(1);
        EXPECT_FLOAT_EQ(rider_slots[0]->steer, 0.0f);
    }
    opt_reverse_steering.index = 0;
}
