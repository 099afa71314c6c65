// The notice service and its on-screen ring.
#include "assets/msg.h"
#include "platform/kobl_log.h"

#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {
// Sends text through msg_print and msg_printf and checks two results of the same call: the log
// file read back from disk, and the ring globals message_ring, message_head, message_visible and
// message_hide_time. Those globals outlive a test, so SetUp restarts the log, resets the ring and
// zeroes the clock before every case. The tests move game_time by hand and then call msg_expire,
// so expiry runs without real waiting.
struct Msg : ::testing::Test {
    std::string path;
    void SetUp() override
    {
        path = test_temp_dir("msg") + "/log.txt";
        test_log_restart(path);
        msg_reset();
        game_time = 0.0;
    }
    void TearDown() override { kobl_log_reset_for_test(); }
};
} // namespace

TEST_F(Msg, LongTextLoggedWholeAndCutTo127)
{
    // The marks sit on both sides of the cut: 'E' at index 126 is the last character a slot keeps,
    // 'X' at 127 the first one dropped. A cut one place off in either direction fails the
    // comparison.
    std::string text(200, 'q');
    text[126] = 'E';
    text[127] = 'X';
    msg_print(text.c_str());
    EXPECT_NE(test_read_file(path).find("] " + text + "\n"), std::string::npos);
    EXPECT_EQ(std::string(message_ring[0]), text.substr(0, 127));
    EXPECT_EQ(message_head, 1);
}

TEST_F(Msg, LineFeedsAndEmptyText)
{
    msg_print("Can't open 'billboards'\n");
    msg_print("no line feed");
    msg_print("");
    // Conversions in the text must come through literally; msg_print takes plain text, and only
    // msg_printf formats.
    msg_print("100% sure %s %n");
    std::string log = test_read_file(path);
    // The '[' that opens the next entry is part of the search, so a text with its own line feed
    // must not gain a second one.
    EXPECT_NE(log.find("] Can't open 'billboards'\n["), std::string::npos) << log;
    EXPECT_NE(log.find("] no line feed\n["), std::string::npos) << log;
    EXPECT_NE(log.find("] \n["), std::string::npos) << log;
    EXPECT_NE(log.find("] 100% sure %s %n\n"), std::string::npos) << log;
    EXPECT_STREQ(message_ring[0], "Can't open 'billboards'\n");  // the line feed stays in the slot
    EXPECT_STREQ(message_ring[1], "no line feed");
    EXPECT_STREQ(message_ring[2], "");
    EXPECT_EQ(message_head, 4);

    msg_printf("lap %d of %s", 3, "5");
    EXPECT_STREQ(message_ring[4], "lap 3 of 5");
    // The formatted text is 602 characters: the log gets all of it, the slot '<' and 126 times
    // 'w'.
    std::string long_arg(600, 'w');
    msg_printf("<%s>", long_arg.c_str());
    EXPECT_EQ(std::string(message_ring[5]), ("<" + long_arg).substr(0, 127));
    EXPECT_NE(test_read_file(path).find("] <" + long_arg + ">\n"), std::string::npos);
}

TEST_F(Msg, RingWrapsAfter1000)
{
    char text[32];
    for (int i = 0; i < 1000; i++) {
        std::snprintf(text, sizeof text, "message %d", i);
        msg_print(text);
    }
    EXPECT_EQ(message_head, 0);
    EXPECT_STREQ(message_ring[0], "message 0");
    EXPECT_STREQ(message_ring[999], "message 999");
    msg_print("message 1000");
    EXPECT_EQ(message_head, 1);
    EXPECT_STREQ(message_ring[0], "message 1000");
    EXPECT_STREQ(message_ring[1], "message 1");
    // A short line over a long one leaves no tail of the old text.
    std::string long_text(120, 'L');
    msg_print(long_text.c_str());
    // The long text went to slot 1. These 999 lines fill slots 2 to 999 and then 0, which brings
    // the head back to 1 for the "s".
    for (int i = 0; i < 999; i++)
        msg_print("x");
    msg_print("s");
    EXPECT_EQ(message_head, 2);
    // Building the string from MESSAGE_WIDTH bytes compares the whole slot, including what lies
    // behind the terminator.
    EXPECT_EQ(std::string(message_ring[1], MESSAGE_WIDTH), std::string("s") + std::string(MESSAGE_WIDTH - 1, '\0'));
}

TEST_F(Msg, VisibleAtMostFiveThenExpire)
{
    game_time = 10.0;
    for (int i = 0; i < 6; i++)
        msg_print("six in one frame");
    EXPECT_EQ(message_visible, 5);
    EXPECT_DOUBLE_EQ(message_hide_time, 12.0);

    // Frame by frame at 60 Hz: one line goes 2 s after the last message, then one every 5 s.
    struct Step {
        double until;
        int visible;
    } steps[] = {{12.0, 5}, {12.02, 4}, {17.0, 4}, {17.05, 3}, {22.0, 3}, {22.1, 2}, {40.0, 0}};
    for (const Step &s : steps) {
        while (game_time < s.until) {
            // 1/64 is exact in binary, so the clock lands on 12.0 without rounding, where five
            // lines still show; the next frame, 12.015625, drops one.
            game_time += 1.0 / 64;
            msg_expire();
        }
        EXPECT_EQ(message_visible, s.visible) << "at " << game_time;
    }
    // Expiring with nothing visible must leave the count at 0, not below it.
    msg_expire();
    EXPECT_EQ(message_visible, 0);

    // A new message brings back the 2 s wait.
    msg_print("again");
    EXPECT_EQ(message_visible, 1);
    EXPECT_DOUBLE_EQ(message_hide_time, game_time + 2.0);
    game_time += 2.0;
    msg_expire();
    EXPECT_EQ(message_visible, 1);  // not yet past
    game_time += 0.001;
    msg_expire();
    EXPECT_EQ(message_visible, 0);
}

TEST_F(Msg, NewestLinesWrapBelowSlotZero)
{
    // The old lines take slots 0 to 997, "a" and "b" 998 and 999, "c" and "d" 0 and 1. With the
    // head at 2, the five visible slots are 997, 998, 999, 0 and 1.
    for (int i = 0; i < 998; i++)
        msg_print("old");
    const char *texts[] = {"a", "b", "c", "d"};
    for (const char *t : texts)
        msg_print(t);
    ASSERT_EQ(message_head, 2);
    ASSERT_EQ(message_visible, 5);
    // The overlay's reading: slots head - k (+1000 when negative), oldest first.
    std::string shown;
    for (int k = message_visible; k >= 1; k--) {
        int slot = message_head - k;
        if (slot < 0)
            slot += MESSAGE_LINES;
        shown += message_ring[slot];
    }
    EXPECT_EQ(shown, "oldabcd");
}
