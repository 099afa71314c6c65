// Replays: recording and playing back byte for byte, the header's rules and edge
// cases, malformed files, the online frames from the history, renaming at the end
// and the time-trial ghost copy.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/msg.h"
#include "race/replay.h"
#include "race/state_history.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"

namespace fsys = std::filesystem;

namespace {

// Drives the replay recorder and player against files in a throwaway data folder and checks the
// exact bytes and the state left behind. A test either records through demo_record_begin,
// demo_record_frame and demo_record_end and reads the file back, or writes a hand-built file and
// opens it for playback. Rider states come from one formula over rider, tick and byte, so a record
// read from the wrong place shows up as a mismatch. Recorder, player, message ring and save name
// are global state: the fixture clears them before each test and closes what is open afterwards.
// The last tests need no files and check plain rules from tables of cases.
const char *const TRACKS[] = {"oval", "rabbithill"};

// The newest line sits one slot behind message_head. Adding MESSAGE_LINES - 1 before the modulo
// steps back without going negative: a head of 0 gives the last slot.
std::string last_message()
{
    return message_ring[(message_head + MESSAGE_LINES - 1) % MESSAGE_LINES];
}

// Builds a state whose bytes depend on rider, tick and position, wrapping at 256. Rider 2 at tick
// 4 has 2 * 71 + 4 * 13 + 7 = 201 in byte 1. As 13 is odd, one rider's patterns do not repeat
// within 256 ticks, which covers the 200 ticks of the history test.
PackedRiderState state_of(int rider, int tick)
{
    PackedRiderState s;
    for (int b = 0; b < BIKESTATE_SIZE; b++)
        s.bytes[b] = (uint8_t)(rider * 71 + tick * 13 + b * 7);
    return s;
}

// Lays records out as the file does: all riders of tick 0, then all riders of tick 1, and so on. A
// smaller size cuts each state short, which is how the version 4 records are made from the same
// pattern; size must not exceed BIKESTATE_SIZE.
std::string records(int riders, int ticks, int size)
{
    std::string out;
    for (int t = 0; t < ticks; t++)
        for (int r = 0; r < riders; r++)
            out.append((const char *)state_of(r, t).bytes, size);
    return out;
}

// Two lines for each rider: bike, body, bike skin, wheel skin and head split by "|", then the
// number. Rider r gets number r + 1, so rider 39 is "bike39" with number 40.
std::string rider_lines(int riders)
{
    std::string out;
    for (int r = 0; r < riders; r++)
        out += "bike" + std::to_string(r) + "|body|bskin|wskin|head\n" + std::to_string(r + 1) + "\n";
    return out;
}

class Replay : public ::testing::Test {
protected:
    // root is the test's own folder; home is where names starting with "@" are written, so
    // "@demos/x" ends up in home + "demos/x".
    std::string root, home;
    void SetUp() override
    {
        root = test_temp_dir("replay");
        home = root + "/xdg/Quellix/";
        fsys::create_directories(root + "/data");
        // Both variables must be set before fs_reset_for_test(), so that what the file layer works
        // out afterwards belongs to this test's folders.
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        fs_reset_for_test();
        msg_reset();
        hist_reset();
        // A name left over here would make demo_record_end() move the next test's default.qldemo
        // away.
        demo_save_name[0] = 0;
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test early, possibly with a recording or replay still open.
        // Tests that ended their recording themselves reach this as a second call, so ending twice
        // has to be harmless.
        demo_record_end();
        demo_play_close();
        fs_reset_for_test();
    }
    void put(const std::string &name, const std::string &bytes)
    {
        // ASSERT_TRUE returns from put() only; the test itself goes on, and a failed write then
        // also shows in the open that follows.
        ASSERT_TRUE(test_write_file(home + "demos/" + name, bytes));
        fs_reset_for_test();
    }
    int open(const std::string &name, DemoClock *clock)
    {
        // The 2 is the length of TRACKS; a replay naming a track outside that list is refused.
        return demo_play_open(("@demos/" + name).c_str(), TRACKS, 2, clock);
    }
};

TEST_F(Replay, RecordThenPlayBackByteForByte)
{
    DemoRiderInfo riders[3] = {};
    const char *bikes[3] = {"tx125", "vx125", "sz125"};
    for (int r = 0; r < 3; r++) {
        riders[r] = {.bike = bikes[r], .body = "red", .head = "white", .bike_skin = "", .wheel_skin = "black",
                     .number = "0"};
        // Turns the "0" into "1", "2" and "3", so each rider's number line differs. One digit is
        // enough for up to nine riders.
        riders[r].number[0] = (char)('1' + r);
    }
    // Length, laps and start tick, in that order. The header puts the rider count in front of
    // them, giving "QL05 3 7680 3 1800".
    DemoClock clock = {7680, 3, 1800};
    ASSERT_EQ(demo_record_begin(DEMO_DEFAULT_NAME, "rabbithill", &clock, riders, 3), 1);
    const int ticks = 6;
    for (int t = 0; t < ticks; t++) {
        PackedRiderState frame[3] = {state_of(0, t), state_of(1, t), state_of(2, t)};
        ASSERT_EQ(demo_record_frame(frame, 3), 1);
    }
    // Two states for a recording of three riders. Had any of it been written, each later record
    // would sit at the wrong offset; the comparison of the whole file below shows that nothing was
    // added.
    PackedRiderState two[2] = {state_of(0, 0), state_of(1, 0)};
    EXPECT_EQ(demo_record_frame(two, 2), 0); // not the recording's rider count
    demo_record_end();
    EXPECT_EQ(demo_rec_file, nullptr);

    std::string file = test_read_file(home + "demos/default.qldemo");
    std::string header = "QL05 3 7680 3 1800\nrabbithill\n"
                         "tx125|red||black|white\n1\nvx125|red||black|white\n2\nsz125|red||black|white\n3\n";
    // Nothing may follow the header but the records: 3 riders * 6 ticks * 39 bytes = 702 bytes.
    EXPECT_EQ(file, header + records(3, ticks, BIKESTATE_SIZE));

    DemoClock got = {};
    ASSERT_EQ(open("default.qldemo", &got), 1);
    EXPECT_EQ(got.length_ticks, 7680);
    EXPECT_EQ(got.laps, 3);
    EXPECT_EQ(got.start_tick, 1800);
    EXPECT_EQ(demo_play_riders, 3);
    EXPECT_EQ(demo_play_version, 5);
    EXPECT_STREQ(demo_play_track, "rabbithill");
    // The header's length is where frame 0 starts, so every frame offset is counted from it.
    EXPECT_EQ(demo_play_header_bytes, (int64_t)header.size());
    EXPECT_STREQ(demo_rider_info[1].bike, "vx125");
    EXPECT_STREQ(demo_rider_info[1].body, "red");
    EXPECT_STREQ(demo_rider_info[1].bike_skin, "");
    EXPECT_STREQ(demo_rider_info[1].wheel_skin, "black");
    EXPECT_STREQ(demo_rider_info[1].head, "white");
    EXPECT_STREQ(demo_rider_info[2].number, "3");

    for (int t = 0; t < ticks; t++) {
        PackedRiderState frame[3];
        int ok[3];
        // The return value counts the riders read, while ok tells it for each rider.
        ASSERT_EQ(demo_play_read_frame(frame, 3, ok), 3);
        for (int r = 0; r < 3; r++)
            EXPECT_EQ(memcmp(frame[r].bytes, state_of(r, t).bytes, BIKESTATE_SIZE), 0) << r << " " << t;
    }
    // Past the end: a short read keeps the rider's old state.
    PackedRiderState keep[3] = {state_of(9, 9), state_of(9, 9), state_of(9, 9)};
    // Preset to 1 so that the 0 checked below must come from the call. The pattern (9, 9) starts
    // with byte 244, which no recorded state starts with, so an overwritten state would be
    // noticed.
    int ok[3] = {1, 1, 1};
    EXPECT_EQ(demo_play_read_frame(keep, 3, ok), 0);
    EXPECT_EQ(ok[0], 0);
    EXPECT_EQ(memcmp(keep[0].bytes, state_of(9, 9).bytes, BIKESTATE_SIZE), 0);

    // Jumping back to a tick.
    ASSERT_EQ(demo_play_seek(4), 1);
    // The seek comes after a read past the end, so it also shows that a replay which ran out can
    // be used again.
    PackedRiderState frame[3];
    ASSERT_EQ(demo_play_read_frame(frame, 3, NULL), 3);
    // Rider 2 of tick 4 is record 4 * 3 + 2 = 14, which starts 14 * 39 = 546 bytes after the
    // header.
    EXPECT_EQ(memcmp(frame[2].bytes, state_of(2, 4).bytes, BIKESTATE_SIZE), 0);
}

TEST_F(Replay, VersionFourRecordsAndSurplusRidersAreSkippedBySize)
{
    // The header's values are rider count, length and laps; the records are 26 bytes each.
    put("v4.qldemo", "QL04 3 640 2\noval\n" + rider_lines(3) + records(3, 2, BIKESTATE_V4_SIZE));
    DemoClock clock = {};
    ASSERT_EQ(open("v4.qldemo", &clock), 1);
    EXPECT_EQ(clock.start_tick, DEMO_DEFAULT_START_TICK); // no start tick in the header
    EXPECT_EQ(clock.laps, 2);
    EXPECT_EQ(demo_state_size(demo_play_version), 26);
    for (int t = 0; t < 2; t++) {
        PackedRiderState frame[2];
        // Reading two riders must still move the stream by the whole frame of 3 * 26 = 78 bytes.
        // Moving by 52 would make the second read start at rider 2 of tick 0.
        ASSERT_EQ(demo_play_read_frame(frame, 2, NULL), 2); // the third rider is skipped
        for (int r = 0; r < 2; r++) {
            EXPECT_EQ(memcmp(frame[r].bytes, state_of(r, t).bytes, BIKESTATE_V4_SIZE), 0) << r << " " << t;
            // The frame starts uninitialised, so a 0 just past the 26 stored bytes means that the
            // reader clears what version 4 lacks.
            EXPECT_EQ(frame[r].bytes[BIKESTATE_V4_SIZE], 0);
        }
    }
}

TEST_F(Replay, HeaderEdgeCases)
{
    // Each header is paired with the clock it must give. "nolaps" stops after the length, so laps
    // become 0 and the start tick takes its default. "huge" has a one-digit version, a negative
    // length and start tick that become 0, and a lap count too big for 32 bits that is held at
    // DEMO_MAX_LAPS.
    struct Case {
        const char *name;
        std::string header;
        DemoClock clock;
    } cases[] = {
        {"nolaps", "QL05 0 500\noval\n", {500, 0, DEMO_DEFAULT_START_TICK}},
        {"huge", "QL5 0 -20 99999999999 -5\noval\n", {0, DEMO_MAX_LAPS, 0}},
        {"full", "QL05 0 100 4 10\nrabbithill\n", {100, 4, 10}},
    };
    for (const Case &k : cases) {
        put(std::string(k.name) + ".qldemo", k.header);
        // None of the cases expects -9, so a field that the open leaves untouched fails the
        // checks.
        DemoClock clock = {-9, -9, -9};
        ASSERT_EQ(open(std::string(k.name) + ".qldemo", &clock), 1) << k.name;
        EXPECT_EQ(clock.length_ticks, k.clock.length_ticks) << k.name;
        EXPECT_EQ(clock.laps, k.clock.laps) << k.name;
        EXPECT_EQ(clock.start_tick, k.clock.start_tick) << k.name;
    }

    // Three riders with uneven lines: one field too many and a long number, a lone bike name with
    // a blank number line, and two bare separators. The blank line still counts as rider 1's
    // number; if it were skipped, "||" would be taken for that number and rider 2 would be read
    // from the wrong line.
    put("fields.qldemo", "QL05 3 1 1 1\noval\n1234|a|b|c|d|e\n1234\nonly\n\n||\n7\n");
    ASSERT_EQ(open("fields.qldemo", NULL), 1);
    // The number keeps three characters, so "1234" becomes "123".
    EXPECT_STREQ(demo_rider_info[0].number, "123");
    EXPECT_STREQ(demo_rider_info[0].head, "d"); // ends at a further "|"
    EXPECT_STREQ(demo_rider_info[1].bike, "only");
    EXPECT_STREQ(demo_rider_info[1].head, "");
    EXPECT_STREQ(demo_rider_info[1].number, "");
    EXPECT_STREQ(demo_rider_info[2].body, "");
    EXPECT_STREQ(demo_rider_info[2].number, "7");
}

TEST_F(Replay, MoreThanFortyRidersKeepTheFrameStride)
{
    // The file has more riders than a frame can return. The count stays 45, because the distance
    // between frames is 45 * 39 = 1755 bytes; limiting it to DEMO_MAX_RIDERS would make tick 1
    // start among tick 0's surplus riders.
    const int n = 45;
    put("many.qldemo", "QL05 45 100 1 0\noval\n" + rider_lines(n) + records(n, 3, BIKESTATE_SIZE));
    ASSERT_EQ(open("many.qldemo", NULL), 1);
    EXPECT_EQ(demo_play_riders, n);
    EXPECT_STREQ(demo_rider_info[39].bike, "bike39");
    for (int t = 0; t < 3; t++) {
        PackedRiderState frame[DEMO_MAX_RIDERS];
        ASSERT_EQ(demo_play_read_frame(frame, DEMO_MAX_RIDERS, NULL), DEMO_MAX_RIDERS);
        EXPECT_EQ(memcmp(frame[0].bytes, state_of(0, t).bytes, BIKESTATE_SIZE), 0) << t;
        EXPECT_EQ(memcmp(frame[39].bytes, state_of(39, t).bytes, BIKESTATE_SIZE), 0) << t;
    }
    // Offsets are 64-bit; frames out of the stream's reach are refused.
    EXPECT_EQ(demo_frame_offset(1LL << 40), demo_play_header_bytes + (1LL << 40) * n * BIKESTATE_SIZE);
    // This tick times the frame size does not fit in 64 bits, so the answer is -1 and not a
    // wrapped offset.
    EXPECT_EQ(demo_frame_offset(INT64_MAX), -1);
    EXPECT_EQ(demo_frame_offset(-1), -1);
    // The offset itself is valid, but the file holds only three frames. The seek to tick 2, the
    // last one, then shows that the failure did no lasting harm.
    EXPECT_EQ(demo_play_seek(1LL << 40), 0);
    EXPECT_EQ(demo_play_seek(2), 1);
}

// A seek must land on a whole frame inside the data, in a loose file, an archive
// member or a gzip stream alike; one outside it fails and leaves the replay where
// it was.
TEST_F(Replay, SeekOutsideTheDataFailsAndKeepsThePlace)
{
    const int riders = 2, ticks = 6;
    // Six whole frames and the start of a seventh.
    std::string body = "QL05 2 100 1 0\noval\n" + rider_lines(riders) + records(riders, ticks, BIKESTATE_SIZE) +
                       std::string(10, 'x');
    ASSERT_TRUE(test_write_file(home + "demos/loose.qldemo", body));
    ASSERT_TRUE(test_write_file(home + "demos/loosegz.qldemo.gz", test_gzip(body)));
    // The text member after the replays holds proper-looking records. A seek running past its
    // member's end would therefore find data that reads well, and only the length check can stop
    // it.
    std::string saf = test_saf({{"demos/member.qldemo", body}, {"demos/membergz.qldemo.gz", test_gzip(body)},
                                {"demos/after.txt", records(riders, 4, BIKESTATE_SIZE)}});
    ASSERT_TRUE(test_write_file(root + "/data/replays.saf", saf));
    fs_reset_for_test();

    // Finds out where the replay stands from the content alone: it reads one frame and looks for
    // the tick whose two states both match. It gives false on a short read or when no tick fits.
    auto tick_of = [&](int *tick) {
        PackedRiderState frame[2];
        if (demo_play_read_frame(frame, riders, NULL) != riders)
            return false;
        for (int t = 0; t < ticks; t++)
            if (memcmp(frame[0].bytes, state_of(0, t).bytes, BIKESTATE_SIZE) == 0 &&
                memcmp(frame[1].bytes, state_of(1, t).bytes, BIKESTATE_SIZE) == 0) {
                *tick = t;
                return true;
            }
        return false;
    };
    // The gzip files are stored with an added ".gz" but opened without it.
    for (const char *name : {"loose.qldemo", "loosegz.qldemo", "member.qldemo", "membergz.qldemo"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(open(name, NULL), 1);
        int t = -1;
        ASSERT_TRUE(tick_of(&t));
        EXPECT_EQ(t, 0);
        const struct {
            int64_t seek;
            int ok;
            int next;  // the tick read afterwards
        } steps[] = {
            {3, 1, 3},  {6, 0, 4},   // the seventh frame is cut short
            {7, 0, 5},  {1000, 0, -1}, // past the end: still where it was
            {-1, 0, -1}, {1, 1, 1},  // and back
            {5, 1, 5},
        };
        // Tick 0 has just been read, so tick 1 is due. A seek that works sets the expected tick
        // and a failed one leaves it: after seek 3 tick 3 is read, seek 6 fails and tick 4 is
        // read, seek 7 fails and tick 5 is read.
        int expect_next = 1;
        for (const auto &st : steps) {
            EXPECT_EQ(demo_play_seek(st.seek), st.ok) << st.seek;
            if (st.ok)
                expect_next = (int)st.seek;
            // After tick 5 the replay stands at the cut-off seventh frame, where a read would come
            // up short, so the next two failing seeks are not followed by one.
            if (st.next < 0)
                continue;
            t = -1;
            ASSERT_TRUE(tick_of(&t)) << st.seek;
            EXPECT_EQ(t, expect_next) << st.seek;
            expect_next = t + 1;
        }
        demo_play_close();
    }
}

TEST_F(Replay, MalformedReplaysAreRefused)
{
    // Each case breaks one rule: a wrong mark or version, too few values, a negative rider count,
    // a track that is absent, unlisted or lacks its line end, rider lines that run out, or a
    // header line that is too long. "hugecount" claims two billion riders but has the lines of
    // one.
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"notql", "QX05 0 1 2 3\noval\n"},
        {"version6", "QL06 0 1 2 3\noval\n"},
        {"version3", "QL03 0 1 2 3\noval\n"},
        {"twovalues", "QL05 1\noval\n"},
        {"nonumber", "QL05 x 1 2\noval\n"},
        {"negative", "QL05 -1 100 1 0\noval\n"},
        {"notrack", "QL05 0 1 2 3\n"},
        {"tracknoline", "QL05 0 1 2 3\noval"},
        {"unknowntrack", "QL05 0 1 2 3\nswamp\n"},
        {"escapingtrack", "QL05 0 1 2 3\n../../etc\n"},
        {"fewerriders", "QL05 2 1 2 3\noval\nb|s|s|s|h\n1\n"},
        {"numbernoline", "QL05 1 1 2 3\noval\nb|s|s|s|h\n1"},
        {"hugecount", "QL05 2000000000 1 2 3\noval\nb|s|s|s|h\n1\n"},
        {"longline", "QL05 0 1 2 3" + std::string(2000, ' ') + "\noval\n"},
    };
    for (const Case &k : cases) {
        put(std::string(k.name) + ".qldemo", k.bytes);
        // Clears earlier messages, so that the one found below was written for this case.
        msg_reset();
        EXPECT_EQ(open(std::string(k.name) + ".qldemo", NULL), 0) << k.name;
        // A refused open must leave no half-open replay: file, track and rider count all go back
        // to none.
        EXPECT_EQ(demo_play_file, nullptr) << k.name;
        EXPECT_EQ(demo_play_track, nullptr) << k.name;
        EXPECT_EQ(demo_play_riders, 0) << k.name;
        EXPECT_NE(last_message(), "") << k.name;
    }
    EXPECT_EQ(open("missing.qldemo", NULL), 0);
    // With no replay open a read gives 0, even without any buffers.
    EXPECT_EQ(demo_play_read_frame(NULL, 0, NULL), 0);
}

TEST_F(Replay, UnknownTrackIsNamedInTheMessage)
{
    // The hex escape ends at "m", which is no hex digit, so the name holds a control byte. The
    // message must show it as "?".
    put("t.qldemo", "QL05 0 1 2 3\nsw\x01mp\n");
    msg_reset();
    EXPECT_EQ(open("t.qldemo", NULL), 0);
    bool named = false;
    // The whole ring is searched because other lines may follow this one; find() == 0 asks for a
    // message that starts with the text.
    for (int i = 0; i < MESSAGE_LINES; i++)
        named = named || std::string(message_ring[i]).find("Replay's track 'sw?mp' is not installed") == 0;
    EXPECT_TRUE(named);
}

TEST_F(Replay, OnlineFramesComeFromTheHistory127TicksLate)
{
    DemoRiderInfo riders[2] = {};
    DemoClock clock = {1000, 1, 0};
    ASSERT_EQ(demo_record_begin(DEMO_DEFAULT_NAME, "oval", &clock, riders, 2), 1);
    // Only slot 5 gets a history, ticks 0 to 199. Slot 6 has none, so its record must come from
    // the live state.
    for (int32_t t = 0; t < 200; t++) {
        PackedRiderState s = state_of(0, t);
        hist_store(5, t, &s);
    }
    int slots[2] = {5, 6};
    PackedRiderState live[2] = {state_of(8, 8), state_of(9, 9)};
    // 126 - 127 is below zero, so there is no tick to write yet; the file comparison shows that
    // nothing was added.
    EXPECT_EQ(demo_record_frame_history(slots, live, 2, 126), 0); // nothing before tick 127
    EXPECT_EQ(demo_record_frame_history(slots, live, 2, 199), 1);
    demo_record_end();
    std::string file = test_read_file(home + "demos/default.qldemo");
    std::string header = "QL05 2 1000 1 0\noval\n||||\n\n||||\n\n";
    // 199 - 127 = 72, so slot 5 is written as it was at tick 72 and its live state is not used.
    std::string frame = std::string((const char *)state_of(0, 72).bytes, BIKESTATE_SIZE) +
                        std::string((const char *)state_of(9, 9).bytes, BIKESTATE_SIZE);
    EXPECT_EQ(file, header + frame);
}

TEST_F(Replay, NamedRecordingIsMovedAtTheEndWithoutReplacing)
{
    DemoClock clock = {0, 0, 0};
    // demo_record_end() reads this name: the recording is made as default.qldemo and moved when it
    // is complete.
    strcpy(demo_save_name, "lap1.qldemo");
    ASSERT_EQ(demo_record_begin(DEMO_DEFAULT_NAME, "oval", &clock, NULL, 0), 1);
    demo_record_end();
    EXPECT_TRUE(fsys::exists(home + "demos/lap1.qldemo"));
    EXPECT_FALSE(fsys::exists(home + "demos/default.qldemo"));
    // The name serves one recording; if it stayed, the next one would be moved as well.
    EXPECT_STREQ(demo_save_name, "");

    // A second recording under the same name leaves the first one alone.
    clock.laps = 5;
    strcpy(demo_save_name, "lap1.qldemo");
    // Five laps make this header differ from the first, so the unchanged "QL05 0 0 0 0" below
    // shows which recording survived. The second one stays in default.qldemo and is not lost.
    ASSERT_EQ(demo_record_begin(DEMO_DEFAULT_NAME, "oval", &clock, NULL, 0), 1);
    demo_record_end();
    EXPECT_EQ(test_read_file(home + "demos/lap1.qldemo"), "QL05 0 0 0 0\noval\n");
    EXPECT_TRUE(fsys::exists(home + "demos/default.qldemo"));
    EXPECT_NE(last_message().find("lap1.qldemo"), std::string::npos);

    // Followed literally, this name would leave the demos folder and land in home.
    strcpy(demo_save_name, "../escape.qldemo");
    ASSERT_EQ(demo_record_begin(DEMO_DEFAULT_NAME, "oval", &clock, NULL, 0), 1);
    demo_record_end();
    EXPECT_FALSE(fsys::exists(home + "escape.qldemo"));
    EXPECT_TRUE(fsys::exists(home + "demos/default.qldemo"));
}

TEST_F(Replay, RecordingRefusals)
{
    DemoClock clock = {0, 0, 0};
    DemoRiderInfo riders[DEMO_MAX_RIDERS + 1] = {};
    EXPECT_EQ(demo_record_begin(DEMO_DEFAULT_NAME, "oval", &clock, riders, DEMO_MAX_RIDERS + 1), 0);
    EXPECT_EQ(demo_record_begin(DEMO_DEFAULT_NAME, "oval", &clock, riders, -1), 0);
    // A file that cannot be created: nothing records.
    ASSERT_TRUE(test_write_file(root + "/plain", "x"));
    // "plain" is an ordinary file, so no file can be created beneath it.
    EXPECT_EQ(demo_record_begin((root + "/plain/sub.qldemo").c_str(), "oval", &clock, riders, 0), 0);
    EXPECT_EQ(demo_rec_file, nullptr);
    EXPECT_EQ(demo_record_frame(NULL, 0), 0); // not recording

    // Separators in a name would break the header: written empty.
    riders[0] = {.bike = "a|b", .body = "x\ny", .head = "", .bike_skin = "", .wheel_skin = "", .number = "12"};
    // Taken as they are, "a|b" would add a field and the line break would add a line, shifting all
    // that follows. The good number is still written.
    ASSERT_EQ(demo_record_begin(DEMO_DEFAULT_NAME, "oval", &clock, riders, 1), 1);
    demo_record_end();
    EXPECT_EQ(test_read_file(home + "demos/default.qldemo"), "QL05 1 0 0 0\noval\n||||\n12\n");
}

TEST_F(Replay, GhostCopyReplacesThroughATemporaryFile)
{
    ASSERT_TRUE(test_write_file(home + "oval/lastlap.qldemo", "QL05 0 1 1 1\noval\nNEW"));
    ASSERT_TRUE(test_write_file(home + "oval/fastlap.qldemo", "OLD"));
    fs_reset_for_test();
    // The ghost is a copy of the last lap put over the fastest one; the temporary file must be
    // gone afterwards.
    EXPECT_EQ(demo_copy_replace("@oval/lastlap.qldemo", "@oval/fastlap.qldemo"), 1);
    EXPECT_EQ(test_read_file(home + "oval/fastlap.qldemo"), "QL05 0 1 1 1\noval\nNEW");
    EXPECT_FALSE(fsys::exists(home + "oval/fastlap.qldemo.tmp"));
    // Neither a missing source nor a target outside the data folder may touch the existing
    // fastlap.qldemo.
    EXPECT_EQ(demo_copy_replace("@oval/none.qldemo", "@oval/fastlap.qldemo"), 0);
    EXPECT_EQ(demo_copy_replace("@oval/lastlap.qldemo", "@../fastlap.qldemo"), 0);
    EXPECT_EQ(test_read_file(home + "oval/fastlap.qldemo"), "QL05 0 1 1 1\noval\nNEW");
}

TEST(ReplayRules, RecordedSlotsAndStateSizes)
{
    // An unoccupied slot is not recorded. Offline, controls 0 and 2 are recorded, 1 and 3 are not.
    // In an online race the occupied slots are recorded for each control tried; online without a
    // race, 1 and 2 are but 0 is not.
    struct Case {
        int control, occupied, online, racing, want;
    } cases[] = {
        {0, 1, 0, 0, 1}, {1, 1, 0, 0, 0}, {2, 1, 0, 0, 1}, {3, 1, 0, 0, 0}, {0, 0, 0, 0, 0},
        {0, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {3, 1, 1, 1, 1}, {3, 0, 1, 1, 0},
        {0, 1, 1, 0, 0}, {1, 1, 1, 0, 1}, {2, 1, 1, 0, 1},
    };
    for (const Case &k : cases)
        EXPECT_EQ(demo_slot_recorded(k.control, k.occupied, k.online, k.racing), k.want)
            << k.control << k.occupied << k.online << k.racing;
    EXPECT_EQ(demo_state_size(4), 26);
    EXPECT_EQ(demo_state_size(5), 39);
    // A size of 0 marks a version that cannot be read, so callers must check it before using it as
    // a record length.
    EXPECT_EQ(demo_state_size(6), 0);
    EXPECT_EQ(demo_state_size(-1), 0);
}

TEST(ReplayRules, FileNames)
{
    // A given playback path wins when playing, also in a time trial, and is ignored when
    // recording. Otherwise a time trial plays fastlap and records lastlap in the track's folder,
    // so recording does not overwrite the ghost being raced.
    struct Case {
        int for_play;
        const char *playback_path;
        int time_trial;
        const char *want;
    } cases[] = {
        {1, NULL, 0, "@demos/default.qldemo"},
        {0, NULL, 0, "@demos/default.qldemo"},
        {1, "/tmp/mine.qldemo", 0, "/tmp/mine.qldemo"},
        {1, "/tmp/mine.qldemo", 1, "/tmp/mine.qldemo"},
        {0, "/tmp/mine.qldemo", 0, "@demos/default.qldemo"},
        {1, "", 1, "@oval/fastlap.qldemo"},
        {0, NULL, 1, "@oval/lastlap.qldemo"},
    };
    for (const Case &k : cases) {
        char out[64];
        ASSERT_EQ(demo_file_name(out, sizeof out, k.for_play, k.playback_path, k.time_trial, "oval"), 1);
        EXPECT_STREQ(out, k.want);
    }
    char small[8];
    // "@demos/default.qldemo" needs 22 bytes with its terminator. The call fails and does not hand
    // back a shortened name that could match another file.
    EXPECT_EQ(demo_file_name(small, sizeof small, 1, NULL, 0, "oval"), 0);
}

} // namespace
