// The console's commands, chat throttle, history, scrolling and input bounds, and the
// track summary file.
#include "frontend/console.h"

#include "assets/msg.h"
#include "frontend/frame_clock.h"
#include "frontend/hud.h"
#include "frontend/main_routine.h"
#include "render/camera.h"
#include "ui/gui.h"
#include "ui/gui_sink.h"
#include "ui/options.h"
#include "race/race.h"
#include "race/replay.h"
#include "sim/rider.h"
#include "terrain/track.h"
#include "terrain/track_load.h"
#include "terrain/track_objects.h"
#include "tests/support/data_folders.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Looks for a whole-line match anywhere in the message ring, whatever its age. A message left by
// an earlier command also counts, so a test that expects the same text again, or its absence,
// calls msg_reset() first.
bool shown(const std::string &text)
{
    for (int i = 0; i < MESSAGE_LINES; i++)
        if (text == message_ring[i])
            return true;
    return false;
}

// Console state lives in globals, so this fixture puts it back to a known start before each test.
// The tests act as a player would, sending one key at a time through console_handle_key().
class Console : public ::testing::Test {
protected:
    std::string root;
    void SetUp() override
    {
        root = test_temp_dir("console");
        // The home folder lies inside the test's own temporary folder, so files written by
        // commands land there.
        test_use_data_folders(root + "/data/", root + "/home");
        msg_reset();
        // The codes are all above 255. type_line() sends single bytes, so typed text can never be
        // taken for one of these keys.
        key_up = 0x1148;
        key_down = 0x1150;
        key_page_up = 0x1149;
        key_page_down = 0x1151;
        key_enter = 0x101c;
        key_keypad_enter = 0x111c;
        // The count starts at 1, not 0. In this state key up finds nothing older and the position
        // stays 0.
        console_history_count = 1;
        console_history_pos = 0;
        console_scroll = 0;
        // Far enough in the past that the first chat line of a test is not throttled at a game
        // time of 100.
        last_chat_time = -1e9;
        game_time = 100;
        opt_console_line.text[0] = '\0';
        opt_console_line.caret = 0;
        track_dir = nullptr;
    }
    // Key bindings and track_dir are globals that other tests in the same program would see, so
    // they are cleared again.
    void TearDown() override
    {
        key_up = key_down = key_page_up = key_page_down = key_enter = key_keypad_enter = 0;
        track_dir = nullptr;
    }
    // Empties the editor first, so the result does not depend on a line that an earlier command
    // left there.
    void type_line(const char *text)
    {
        opt_console_line.text[0] = '\0';
        opt_console_line.caret = 0;
        // The cast keeps bytes from 128 up positive where char is signed; otherwise they would
        // arrive as negative key codes.
        for (const char *p = text; *p; p++)
            console_handle_key((unsigned char)*p);
    }
    void enter(const char *text)
    {
        type_line(text);
        console_handle_key(key_enter);
    }
};

} // namespace

// An accepted command empties the editor, and an unknown one leaves its line there to be
// corrected. Bad arguments must leave the setting as it was.
TEST_F(Console, CommandsAndTheirArguments)
{
    opt_fov.value = 110;
    enter("/fov 90");
    EXPECT_EQ(opt_fov.value, 90);
    EXPECT_TRUE(shown("fov set"));
    EXPECT_STREQ(opt_console_line.text, "");
    enter("/fov abc");
    EXPECT_EQ(opt_fov.value, 90);
    EXPECT_TRUE(shown("Usage: fov <degrees>"));
    // A number out of range is limited, not refused: 500 becomes 170.
    enter("/fov 500");
    EXPECT_EQ(opt_fov.value, 170);

    billboard_optimize_lookahead = 8;
    enter("/bbopt 12");
    EXPECT_EQ(billboard_optimize_lookahead, 12);
    EXPECT_TRUE(shown("Billboard optimization window is now 12"));
    // The next command prints the same text as the last one, so the ring is cleared to prove that
    // it was printed again.
    msg_reset();
    enter("/bbopt");
    EXPECT_EQ(billboard_optimize_lookahead, 12);
    EXPECT_TRUE(shown("Billboard optimization window is now 12"));
    // Unlike the field of view, a window that is too large is refused and the old value of 12
    // stays.
    enter("/bbopt 99999999");
    EXPECT_EQ(billboard_optimize_lookahead, 12);

    // An exact-match command with a letter more is no command: it stays in the editor.
    int count = console_history_count;
    enter("/savetrackinfox");
    EXPECT_STREQ(opt_console_line.text, "/savetrackinfox");
    EXPECT_EQ(console_history_count, count);

    spy = 0;
    enter("/togglespy");
    EXPECT_EQ(spy, 1);
    EXPECT_TRUE(shown("Spy mode ON"));

    // Commands that need a viewed rider do nothing without one.
    enter("/pipe 1 2 3");
    EXPECT_STREQ(opt_console_line.text, "/pipe 1 2 3");
}

TEST_F(Console, NamedemoTakesOnePlainName)
{
    // Without a running recording there is nothing to rename, so this must come before
    // demo_record_begin().
    enter("/namedemo first");
    EXPECT_TRUE(shown("Not currently recording a demo"));
    DemoClock clock = {0, 3, DEMO_DEFAULT_START_TICK};
    ASSERT_EQ(demo_record_begin(DEMO_DEFAULT_NAME, "oval", &clock, nullptr, 0), 1);
    // The name ends at the first space, so "second" is dropped, and the extension is added when it
    // is missing.
    enter("/namedemo first second");
    EXPECT_STREQ(demo_save_name, "first.qldemo");
    EXPECT_TRUE(shown("Demo name updated"));
    // Leading spaces are skipped, and an extension already typed is not added twice.
    enter("/namedemo   done.qldemo");
    EXPECT_STREQ(demo_save_name, "done.qldemo");
    // A name with folder parts is refused, and the last accepted name stays in place.
    enter("/namedemo ../../escape");
    EXPECT_STREQ(demo_save_name, "done.qldemo");
    demo_save_name[0] = '\0';
    demo_record_end();
}

// Lines are entered at game times 100, 101.5 and 102.5. The second is refused and the third goes
// through, although it comes only 1.0 after the refused one. The wait is therefore counted from
// the last accepted line, and a refused try does not restart it.
TEST_F(Console, ChatIsThrottled)
{
    enter("hello");
    EXPECT_TRUE(shown("Not connected to server"));
    EXPECT_STREQ(opt_console_line.text, "");
    game_time += 1.5;
    enter("again");
    EXPECT_TRUE(shown("No one likes a spammer"));
    EXPECT_STREQ(opt_console_line.text, "again");
    game_time += 1.0;
    // The earlier warning is still in the ring and would make the check for its absence fail.
    msg_reset();
    // The refused line stayed in the editor, so pressing enter alone sends it again.
    console_handle_key(key_enter);
    EXPECT_FALSE(shown("No one likes a spammer"));
    EXPECT_STREQ(opt_console_line.text, "");
}

TEST_F(Console, HistoryUpAndDown)
{
    console_handle_key(key_up);
    EXPECT_EQ(console_history_pos, 0);
    const char *lines[] = {"/fov 100", "/fov 101", "/fov 102"};
    for (const char *l : lines)
        enter(l);
    // Three steps back go through 102 and 101 to 100. The fourth, below, finds nothing older and
    // must leave the line alone.
    for (int i = 0; i < 3; i++)
        console_handle_key(key_up);
    EXPECT_STREQ(opt_console_line.text, "/fov 100");
    console_handle_key(key_up);
    EXPECT_STREQ(opt_console_line.text, "/fov 100");
    console_handle_key(key_down);
    EXPECT_STREQ(opt_console_line.text, "/fov 101");
    EXPECT_EQ(opt_console_line.caret, (int)std::strlen("/fov 101"));
    // More steps than there are entries: the position must stop at 0 and not go negative.
    for (int i = 0; i < 5; i++)
        console_handle_key(key_down);
    EXPECT_EQ(console_history_pos, 0);
}

TEST_F(Console, ScrollAndInputStayInBounds)
{
    for (int i = 0; i < 2000; i++)
        console_handle_key(key_page_up);
    EXPECT_EQ(console_scroll, CONSOLE_SCROLL_MAX);
    for (int i = 0; i < 2000; i++)
        console_handle_key(key_page_down);
    EXPECT_EQ(console_scroll, 0);

    // Far more text than the editor holds. strlen() does not count the closing zero, so the buffer
    // needs room for max_len characters and one more.
    type_line(std::string(10000, 'x').c_str());
    EXPECT_EQ((int)std::strlen(opt_console_line.text), opt_console_line.max_len);
    // Sends each control code to a full line. Some may edit it, so the length is only required to
    // stay within the limit, not to equal it.
    for (int c = 1; c < 32; c++)
        console_handle_key(c);
    EXPECT_LE((int)std::strlen(opt_console_line.text), opt_console_line.max_len);
    EXPECT_LE(opt_console_line.caret, opt_console_line.max_len);
}

TEST_F(Console, SaveTrackInfo)
{
    // With no track loaded there is nothing to describe: the function returns 0 and the command
    // writes no file.
    EXPECT_EQ(console_save_track_info(), 0);
    enter("/savetrackinfo");
    EXPECT_FALSE(std::filesystem::exists(root + "/home/Quellix/oval.trackinfo"));

    track_dir = "oval";
    // The track lists hold char pointers that are not const, so the names need writable arrays.
    static char dir[] = "oval", name[] = "Practice Oval";
    static char *dirs[] = {dir}, *names[] = {name};
    track_dirs = dirs;
    track_names = names;
    track_count = 1;
    firstlap_count = 2;
    normallap_count = 5;
    // Bytes a0 to b3, twenty in all, which the file must show as forty lowercase hex digits in the
    // same order.
    for (int i = 0; i < 20; i++)
        track_hash[i] = (uint8_t)(0xa0 + i);
    enter("/savetrackinfo");
    EXPECT_TRUE(shown("Track info saved to oval.trackinfo"));
    EXPECT_EQ(test_read_file(root + "/home/Quellix/oval.trackinfo"),
              "dir=oval\nlongname=Practice Oval\nfirstlap=2\nnormallap=5\n"
              "hash=a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3\n");
    // The lists point at this test's own arrays, so the globals are emptied before other tests
    // run.
    track_dirs = track_names = nullptr;
    track_count = 0;
    firstlap_count = normallap_count = 0;
}

// The view shows the fifty newest ring lines, newest at the bottom; each scroll step
// moves it one line back, and a scrolled view ends with the marker. Over the ring's
// wrap as well.
TEST_F(Console, ViewShowsTheNewestFiftyRingLines)
{
    gui_view = GuiView{4.0f / 3, 1, 800, 600};
    struct Case {
        int printed, scroll;
        // With 60 lines printed and no scroll, the fifty newest are 10 to 59. A scroll of 3 moves
        // the window to 7 to 56, and the marker takes the place of the bottom line, which leaves
        // 55 as the last one.
        int first, last;  // the line numbers shown at the top and at the bottom
    } cases[] = {
        {60, 0, 10, 59},
        {60, 3, 7, 55},
        {1030, 0, 980, 1029},  // the ring has wrapped
        {1030, 2, 978, 1026},
    };
    for (const Case &c : cases) {
        msg_reset();
        for (int i = 0; i < c.printed; i++)
            msg_printf("line %d", i);
        console_scroll = c.scroll;
        // Between begin and end the drawing calls are kept as records, so the test can read the
        // text without a window.
        gui_record_begin();
        menu_draw_console();
        gui_record_end();
        std::vector<std::string> lines;
        bool marker = false;
        for (const GuiRecord &r : gui_records) {
            if (r.kind != GuiRecord::TEXT)
                continue;
            // Matches only at the start of the text, which leaves out the marker and whatever else
            // the console draws.
            if (r.text.rfind("line ", 0) == 0)
                lines.push_back(r.text);
            marker |= r.text == "^    ^    ^    ^    ^";
        }
        int shown_lines = c.scroll > 0 ? CONSOLE_VIEW_LINES - 1 : CONSOLE_VIEW_LINES;
        // This has to stop the test on a mismatch, because front() and back() below are undefined
        // on an empty vector.
        ASSERT_EQ((int)lines.size(), shown_lines) << c.printed << " scroll " << c.scroll;
        EXPECT_EQ(lines.front(), "line " + std::to_string(c.first)) << c.printed << " scroll " << c.scroll;
        EXPECT_EQ(lines.back(), "line " + std::to_string(c.last)) << c.printed << " scroll " << c.scroll;
        EXPECT_EQ(marker, c.scroll > 0);
    }
    console_scroll = 0;
}

namespace {

// A scripted clock for the frame pacer: each frame ends a given time after the last.
struct ScriptClock {
    double t = 0;
};
double script_now(void *ctx) { return ((ScriptClock *)ctx)->t; }
// Moves the scripted time forward instead of waiting, so frames of up to two seconds cost no real
// time.
void script_sleep(void *ctx, double seconds) { ((ScriptClock *)ctx)->t += seconds; }
int no_event(void *, double, int *, int *) { return 0; }
int no_event_untimed(void *, int *, int *) { return 0; }

} // namespace

// The commands "fpshist" (twice in a row), "renderstats" and "camangle", each with
// good and bad arguments, typed key by key and entered. The frame-time counters are
// the frame pacer's, filled by frames of a scripted clock as the frame loop paces
// them; the free camera's turn is set by a command, left by a refused one.
TEST_F(Console, FrameHistogramRenderStatsAndCameraAngle)
{
    ScriptClock clock;
    LoopIO io = {&clock, script_now, script_sleep, no_event, no_event_untimed};
    FramePacer pacer;
    frame_pacer_init(&pacer, 0);
    PaceSettings pace = {};
    // Frames of 10 ms (two), 20 ms, 50 ms, 200 ms and 2 s: buckets 64, 32, 16, 4 and 1.
    for (double frame : {0.01, 0.01, 0.02, 0.05, 0.2, 2.0}) {
        // The time moves before the pacer is called, so the pacer sees a frame of that length. The
        // bucket is the largest power of two not above the frame rate: 10 ms is 100 frames a
        // second and counts under 64, and 200 ms is 5 and counts under 4. Two seconds is below one
        // frame a second and falls in the last bucket.
        clock.t += frame;
        double now;
        frame_pace(&pacer, &pace, &io, &now);
    }
    int *saved_histogram = console_frame_histogram;
    // The console reads the counters through this pointer. The pacer is local to the test, so the
    // old pointer must be put back before the end.
    console_frame_histogram = pacer.frame_histogram;

    // A zeroed rider is enough, since "camangle" is only tested for whether the viewed slot holds
    // one.
    Rider *rider = (Rider *)std::calloc(1, sizeof(Rider));
    int32_t saved_viewed = viewed_slot;
    viewed_slot = 3;
    rider_slots[viewed_slot] = rider;

    struct Case {
        const char *line;
        const char *shown;  // the message it shows; NULL: none
        bool kept;          // left in the editor (no command)
        std::function<void(void)> check;
    } cases[] = {
        {"/fpshist", "128=0 64=2 32=1 16=1 8=0 4=1 2=0 1=1 ", false,
         [&] {
             // Printing the histogram also clears it, which is why the next row, the same command,
             // shows only zeros. These rows depend on their order.
             for (int i = 0; i < 8; i++)
                 EXPECT_EQ(pacer.frame_histogram[i], 0) << i;
         }},
        {"/fpshist", "128=0 64=0 32=0 16=0 8=0 4=0 2=0 1=0 ", false, [] {}},
        // A prefix command: what follows the name is ignored.
        {"/fpshist 9", "128=0 64=0 32=0 16=0 8=0 4=0 2=0 1=0 ", false, [] {}},
        {"/renderstats", nullptr, false,
         [] {
             EXPECT_EQ(draw_render_stats, 1);
             for (int i = 0; i < HUD_STAT_COUNT; i++)
                 EXPECT_EQ(hud_render_max[i], 0) << i;
         }},
        // An exact command: a letter more and it is none.
        {"/renderstats 0", nullptr, true,
         [] {
             EXPECT_EQ(draw_render_stats, 0);
             // The 77 put there before each row is still present, so the refused line did not
             // clear the maxima.
             EXPECT_EQ(hud_render_max[0], 77);
         }},
        {"/camangle 90 -45", "Camera aimed", false,
         [] {
             // Angles are typed in degrees and stored in radians. Aiming also stops any turn in
             // progress, or the camera would drift away from the angle just set.
             EXPECT_FLOAT_EQ(free_camera_yaw, (float)M_PI / 2);
             EXPECT_FLOAT_EQ(free_camera_pitch, -(float)M_PI / 4);
             EXPECT_EQ(free_camera_yaw_rate, 0.0f);
             EXPECT_EQ(free_camera_pitch_rate, 0.0f);
         }},
        {"/camangle -180 12.5", "Camera aimed", false,
         [] {
             // -180 stays at minus pi and is not turned into plus pi.
             EXPECT_FLOAT_EQ(free_camera_yaw, -(float)M_PI);
             EXPECT_FLOAT_EQ(free_camera_pitch, 12.5f * (float)M_PI / 180);
         }},
        {"/camangle 30", "Usage: camangle <yaw> <pitch>", false, [] {}},
        {"/camangle", "Usage: camangle <yaw> <pitch>", false, [] {}},
        {"/camangle yaw pitch", "Usage: camangle <yaw> <pitch>", false, [] {}},
        {"/camangle nan 10", "Usage: camangle <yaw> <pitch>", false, [] {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        msg_reset();
        // Each row starts from values that no command here would produce, so both a change and the
        // lack of one can be seen.
        draw_render_stats = 0;
        for (int i = 0; i < HUD_STAT_COUNT; i++)
            hud_render_max[i] = 77;
        free_camera_yaw = 0.25f;
        free_camera_pitch = 0.5f;
        free_camera_yaw_rate = free_camera_pitch_rate = 1.5f;
        int history = console_history_count;
        enter(c.line);
        if (c.shown) {
            // The newest message is in the slot before the head. Adding MESSAGE_LINES first keeps
            // the index from going negative when the head is 0.
            EXPECT_STREQ(message_ring[(message_head + MESSAGE_LINES - 1) % MESSAGE_LINES], c.shown);
        } else {
            EXPECT_STREQ(message_ring[(message_head + MESSAGE_LINES - 1) % MESSAGE_LINES], "");
        }
        EXPECT_STREQ(opt_console_line.text, c.kept ? c.line : "");
        // A known command enters the history even when its arguments are bad, while a line that is
        // no command does not.
        EXPECT_EQ(console_history_count, history + (c.kept ? 0 : 1));
        if (c.shown && std::strncmp(c.shown, "Usage", 5) == 0) {
            EXPECT_EQ(free_camera_yaw, 0.25f);
            EXPECT_EQ(free_camera_pitch, 0.5f);
            EXPECT_EQ(free_camera_yaw_rate, 1.5f);
        }
        c.check();
    }

    // Without a rider in the viewed slot "camangle" is no command.
    rider_slots[viewed_slot] = nullptr;
    enter("/camangle 10 10");
    EXPECT_STREQ(opt_console_line.text, "/camangle 10 10");
    // Still the value set before the last row, whose "nan" was refused, so this line changed
    // nothing either.
    EXPECT_EQ(free_camera_yaw, 0.25f);

    // The slot was set to null above, so no global still points at the rider when it is freed.
    std::free(rider);
    viewed_slot = saved_viewed;
    console_frame_histogram = saved_histogram;
    draw_render_stats = 0;
}
