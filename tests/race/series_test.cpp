// Points series: reading ".series" files and standings, recording events, the points
// and tie rules of the rounds, and saving the standings without losing the old file.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/stream.h"
#include "race/series.h"
#include "tests/support/files.h"
#include "tests/support/paths.h"

namespace fsys = std::filesystem;

namespace {

// Checks points series from the text file to the saved standings, using small series files
// generated by the helpers below. The usual path is put() to write a file, load() to fill the
// global series_list, and record() to mark an event as started and store its finishing order.
// Recording updates the positions in memory and rewrites the standings file, which a second load()
// can read back. Riders are indexed as the robots in file order followed by the player; positions
// count from 0 in memory and from 1 in the file. The series, the active event and the message ring
// are global, so the fixture resets them around each test.
const char *const TRACKS[] = {"oval", "rabbithill"};

// A full line of SERIES_RIDERS values falling or rising by step and held at 0: table(10, -2) gives
// 10 8 6 4 2 0 0 and so on. The reader wants the full count, so a shorter line would make the
// series malformed.
std::string table(int first, int step)
{
    std::string t;
    for (int i = 0; i < SERIES_RIDERS; i++)
        t += std::to_string(first + step * i > 0 ? first + step * i : 0) + " ";
    return t + "\n";
}

// Used as round points, a table of zeros says that the event does not close a round.
std::string zeros()
{
    return table(0, 0);
}

// One event: name, track, minutes, laps, then the two tables.
std::string event(const std::string &name, const std::string &track, const std::string &points,
                  const std::string &round_points)
{
    // The name goes in without quotes, so it must be a single word. The 0 and 3 are minutes and
    // laps.
    return name + " " + track + " 0 3\n" + points + round_points;
}

// Steps back one slot from message_head, wrapping to the end of the ring when the head is 0.
std::string newest_message()
{
    return message_ring[(message_head + MESSAGE_LINES - 1) % MESSAGE_LINES];
}

class Series : public ::testing::Test {
protected:
    // data holds the series files the tests provide; home is where the game writes, so saved
    // standings appear there under their name without the "@".
    std::string root, home, data;
    void SetUp() override
    {
        root = test_temp_dir("series");
        home = root + "/xdg/Quellix/";
        data = root + "/data/";
        fsys::create_directories(data);
        // The environment has to be in place before the file layer is reset, or names could still
        // lead to the folders of the previous test.
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("QL_HOME", (root + "/data").c_str(), 1);
        fs_reset_for_test();
        msg_reset();
    }
    void TearDown() override
    {
        series_free_all();
        fs_reset_for_test();
    }
    // Writes without resetting the file layer, because load() does that before it reads.
    void put(const std::string &name, const std::string &text) { ASSERT_TRUE(test_write_file(data + name, text)); }
    int load()
    {
        // Files written or removed since the last load must be seen, so the file layer starts
        // afresh each time.
        fs_reset_for_test();
        return series_load_all(TRACKS, 2, 0);
    }
    // Starts event e of series 0, records the order, and returns that event.
    SeriesEvent &record(int e, std::vector<SeriesOrderEntry> order, int final_results = 1)
    {
        // Stands in for starting the race: series_record_event() takes the series and the event
        // from these two globals and sets them back to -1. Event e must be the next one not yet
        // completed, or the call refuses it.
        series_active = 0;
        series_active_event = e;
        EXPECT_EQ(series_record_event(order.data(), (int)order.size(), final_results), 1);
        // The reference points into the loaded list, so it must not be used after another load()
        // or after series_free_all().
        return series_list[0].events[e];
    }
};

// Three robots 7, 12, 3 and the player; points 10, 8, 6, 4 by finishing position.
std::string three_robots(int events, const std::string &round_points = "")
{
    // The robots get rider indices 0, 1 and 2 in the order 7, 12, 3, and the player gets 3. Many
    // checks below depend on this order. Events alternate between the two tracks, and by default
    // none of them closes a round.
    std::string text = "\"Spring Cup\"\n3 Amateur\n7 12 3\n" + std::to_string(events) + "\n";
    for (int e = 0; e < events; e++)
        text += event("Moto" + std::to_string(e + 1), e % 2 ? "rabbithill" : "oval", table(10, -2),
                      round_points.empty() ? zeros() : round_points);
    return text;
}

SeriesOrderEntry robot(const char *number)
{
    // Robots are entered as finished and without a penalty, and are found by their number.
    return {number, 0, 1, 0};
}

// The human flag marks the player, so the number given here is not what identifies him. The
// defaults describe a clean finish.
SeriesOrderEntry human(const char *number, int finished = 1, int cut_penalty = 0)
{
    return {number, 1, finished, cut_penalty};
}

TEST_F(Series, ReadsFieldsNamesAndClassWords)
{
    // Class words are matched with their case: "novice" is not "Novice" and ends as Expert, just
    // as "Pro" does.
    struct Case {
        const char *word;
        int robot_class;
    } cases[] = {{"Novice", SERIES_NOVICE}, {"Amateur", SERIES_AMATEUR}, {"Expert", SERIES_EXPERT},
                 {"Pro", SERIES_EXPERT},    {"novice", SERIES_EXPERT}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        // Mixes the accepted spellings: leading blanks, a bare name, names in quotes and a quoted
        // track folder. Line breaks count as blanks here, since the first line holds the name
        // alone.
        put("cup.series", std::string("  Word_Name\n1 ") + c.word + "\n42\n2\n\"Opening Moto\" \"oval\" 5 0\n" +
                              table(25, -1) + table(3, 0) + event("x", "rabbithill", zeros(), zeros()));
        ASSERT_EQ(load(), 1);
        const SeriesRec &s = series_list[0];
        EXPECT_STREQ(s.name, "Word_Name");
        EXPECT_EQ(s.robot_class, c.robot_class);
        EXPECT_EQ(s.robot_count, 1);
        EXPECT_EQ(s.robot_numbers[0], 42);
        ASSERT_EQ(s.event_count, 2);
        EXPECT_STREQ(s.events[0].name, "Opening Moto");
        EXPECT_EQ(s.events[0].track, 0);
        EXPECT_EQ(s.events[1].track, 1);
        EXPECT_EQ(s.events[0].minutes, 5);
        EXPECT_EQ(s.events[0].laps, 0);
        EXPECT_EQ(s.events[0].points[0], 25);
        // 25 - 39 is negative, so the helper wrote 0 for the last place.
        EXPECT_EQ(s.events[0].points[39], 0);
        EXPECT_EQ(s.events[0].round_points[5], 3);
        EXPECT_STREQ(s.standings_file, "@cup.series_standings");
        EXPECT_EQ(s.completed, 0);
        // Loading starts no event; until both are set, recording is refused.
        EXPECT_EQ(series_active, -1);
        EXPECT_EQ(series_active_event, -1);
    }
}

// Race lengths from the file are clamped at load, so a huge minute count cannot
// overflow the event's tick count.
TEST_F(Series, EventLengthsAreClampedAtLoad)
{
    // Lengths below zero become 0 and too large ones are held at the limit, each value on its own.
    // The last case stays as it is, so 1440 minutes and 999 laps are within the limits.
    const struct {
        const char *length;
        int minutes, laps;
    } cases[] = {
        {"5 3", 5, 3},
        {"2147483647 3", SERIES_MAX_MINUTES, 3},
        {"0 2147483647", 0, SERIES_MAX_LAPS},
        {"-5 -7", 0, 0},
        {"-2147483648 1000", 0, SERIES_MAX_LAPS},
        {"1440 999", 1440, 999},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        put("len.series", std::string("Lengths\n1 Novice\n42\n1\nm oval ") + c.length + "\n" + zeros() + zeros());
        ASSERT_EQ(load(), 1);
        EXPECT_EQ(series_list[0].events[0].minutes, c.minutes);
        EXPECT_EQ(series_list[0].events[0].laps, c.laps);
        // An event's ticks are minutes * 60 * 128, which passes INT32_MAX from 279621 minutes on.
        // The product is taken in 64 bits so that the check cannot overflow itself.
        EXPECT_LE((int64_t)series_list[0].events[0].minutes * 60 * 128, (int64_t)INT32_MAX);
        series_free_all();
    }
}

TEST_F(Series, MalformedFilesAreLeftOut)
{
    // The player is one more rider after the robots, so 39 robots make a field of forty and a
    // fortieth robot leaves no place for him.
    std::string robots39, robots40;
    for (int i = 0; i < 39; i++)
        robots39 += std::to_string(i + 1) + " ";
    robots40 = robots39 + "40 ";
    std::string ev = event("m", "oval", zeros(), zeros());
    // The points are complete but the round points stop after three values, so the file ends in
    // the middle of a table.
    std::string short_table = "m oval 0 3\n" + zeros() + "1 2 3\n";
    // loads is the number of series expected in the list. A series without events is accepted; a
    // count that is negative, too high or larger than the events that follow is not. A track must
    // be one of the listed folders, so a path is refused even if it leads to a real one.
    struct Case {
        const char *what;
        std::string text;
        int loads;
    } cases[] = {
        {"39 robots", "s 39 Expert " + robots39 + "1\n" + ev, 1},
        {"40 robots", "s 40 Expert " + robots40 + "1\n" + ev, 0},
        {"negative robot count", "s -1 Expert 1\n" + ev, 0},
        {"robot number not a number", "s 2 Expert 5 x 1\n" + ev, 0},
        {"no events", "s 0 Novice 0\n", 1},
        {"negative event count", "s 0 Novice -1\n", 0},
        {"event count over the cap", "s 0 Novice 100000\n" + ev, 0},
        {"fewer events than counted", "s 0 Novice 2\n" + ev, 0},
        {"unknown track folder", "s 0 Novice 1\n" + event("m", "moon", zeros(), zeros()), 0},
        {"track folder with a path", "s 0 Novice 1\n" + event("m", "../oval", zeros(), zeros()), 0},
        {"laps missing", "s 0 Novice 1\nm oval 0\n", 0},
        {"short round points", "s 0 Novice 1\n" + short_table, 0},
        {"short points", "s 0 Novice 1\nm oval 0 3\n1 2 3", 0},
        {"unterminated quote", "\"Never ends 0 Novice 0\n", 0},
        {"quoted name over 1023", "\"" + std::string(1100, 'a') + "\" 0 Novice 0\n", 0},
        {"empty file", "", 0},
        {"class missing", "s 0", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the folder so that bad.series is the only candidate and the count is 0 or 1 for
        // this case alone.
        fsys::remove_all(data);
        put("bad.series", c.text);
        EXPECT_EQ(load(), c.loads);
        // Count and pointer must agree: the list is null exactly when no series was loaded.
        EXPECT_EQ(series_count == 0, series_list == nullptr);
    }
}

TEST_F(Series, OnlyGoodSeriesAreListedInListingOrder)
{
    put("a.series", three_robots(1));
    put("b.series", "broken");
    put("sub/c.series", three_robots(2));
    put("d.series_standings", "1 2 3 4\n");
    // The broken file leaves no gap, the subfolder is searched as well, and a standings file is
    // not taken for a series.
    ASSERT_EQ(load(), 2);
    EXPECT_STREQ(series_list[0].standings_file, "@a.series_standings");
    // The standings name keeps the subfolder, so two series with the same file name in different
    // folders do not share their standings.
    EXPECT_STREQ(series_list[1].standings_file, "@sub/c.series_standings");
    EXPECT_EQ(series_list[1].event_count, 2);
}

TEST_F(Series, StandingsAreReadUpToTheFirstShortLineAndClamped)
{
    put("cup.series", three_robots(4));
    // The file counts places from 1: "2 1 4 3" is read as 1, 0, 3, 2. Values outside 1 to 4 are
    // held at the nearest end, so 0 and the smallest integer give 0 while 99 gives 3. A line with
    // fewer than four values ends the reading, and lines beyond the fourth event are ignored.
    struct Case {
        const char *what;
        const char *standings; // nullptr: no file
        int completed;
        std::vector<int> first; // positions of event 0
    } cases[] = {
        {"no file", nullptr, 0, {0, 0, 0, 0}},
        {"two lines", "2 1 4 3 \n1 2 3 4 \n", 2, {1, 0, 3, 2}},
        {"short second line", "2 1 4 3 \n1 2\n", 1, {1, 0, 3, 2}},
        {"garbage", "first\n", 0, {0, 0, 0, 0}},
        {"more lines than events", "1 2 3 4\n1 2 3 4\n1 2 3 4\n1 2 3 4\n1 2 3 4\n", 4, {0, 1, 2, 3}},
        {"out of range", "0 -2147483648 99 2147483647\n", 1, {0, 0, 3, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the file of the case before, which the case without a file depends on.
        fsys::remove(data + "cup.series_standings");
        if (c.standings)
            put("cup.series_standings", c.standings);
        ASSERT_EQ(load(), 1);
        EXPECT_EQ(series_list[0].completed, c.completed);
        for (int r = 0; r < 4; r++)
            EXPECT_EQ(series_list[0].events[0].positions[r], c.first[r]) << "rider " << r;
    }
}

TEST_F(Series, RecordingWritesTheStandingsThatLoadBack)
{
    put("cup.series", three_robots(2));
    ASSERT_EQ(load(), 1);
    // Robot 3 wins, the player second, robot 7 third; robot 12 never shows.
    SeriesEvent &ev = record(0, {robot("3"), human("99"), robot("7"), robot("55")});
    // Robot 55 is not in this series and gets no row. Robot 12 is absent from the order and
    // therefore keeps the last place, 3.
    EXPECT_EQ(ev.positions[2], 0);
    EXPECT_EQ(ev.positions[3], 1);
    EXPECT_EQ(ev.positions[0], 2);
    EXPECT_EQ(ev.positions[1], 3);
    EXPECT_EQ(series_list[0].completed, 1);
    EXPECT_EQ(series_active, -1);
    EXPECT_EQ(series_active_event, -1);
    // One line for the event with places in rider order 7, 12, 3 and player, each followed by a
    // space.
    EXPECT_EQ(test_read_file(home + "cup.series_standings"), "3 4 1 2 \n");
    EXPECT_FALSE(fsys::exists(home + "cup.series_standings.tmp"));

    // The list is not loaded again, so this continues from the first event in memory. The file
    // must then hold both lines, with the first unchanged.
    record(1, {robot("12"), robot("7"), robot("3"), human("99")});
    EXPECT_EQ(test_read_file(home + "cup.series_standings"), "3 4 1 2 \n2 1 3 4 \n");

    // The saved file wins over the one in the data folder and reads back the same.
    ASSERT_EQ(load(), 1);
    // The number of completed events is not stored as such; it follows from the number of full
    // lines.
    EXPECT_EQ(series_list[0].completed, 2);
    EXPECT_EQ(series_list[0].events[0].positions[2], 0);
    EXPECT_EQ(series_list[0].events[1].positions[1], 0);
    EXPECT_EQ(series_list[0].events[1].positions[3], 3);
}

TEST_F(Series, PlayerPlacementByOrderKind)
{
    put("cup.series", three_robots(1));
    // The player is second in the order in each case. If he counts, the robots behind him take
    // places 2 and 3; if not, he goes last and they move up. When the results are not final he
    // keeps his place only if he finished and has no cut penalty.
    struct Case {
        const char *what;
        SeriesOrderEntry player;
        int final_results;
        std::vector<int> positions; // robots 7, 12, 3, player
    } cases[] = {
        {"final results count the player as he stands", human("9", 0, 1), 1, {0, 2, 3, 1}},
        {"quit after finishing clean", human("9", 1, 0), 0, {0, 2, 3, 1}},
        {"quit before the finish", human("9", 0, 0), 0, {0, 1, 2, 3}},
        {"quit after finishing with a cut penalty", human("9", 1, 5), 0, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Standings saved by the case before would load as one completed event, and recording
        // event 0 again would then be refused.
        fsys::remove(home + "cup.series_standings");
        ASSERT_EQ(load(), 1);
        SeriesEvent &ev = record(0, {robot("7"), c.player, robot("12"), robot("3")}, c.final_results);
        for (int r = 0; r < 4; r++)
            EXPECT_EQ(ev.positions[r], c.positions[r]) << "rider " << r;
    }
}

TEST_F(Series, NumbersMatchAsPrintedAndTheFirstRobotTakesThePlace)
{
    put("cup.series", "s 3 Expert 5 5 -4\n1\n" + event("m", "oval", table(10, -2), zeros()));
    ASSERT_EQ(load(), 1);
    // Numbers are compared as text. "05" and the entry without a number match nobody and use up no
    // place, so -4 comes first, the first robot 5 second and the player third. The other robot 5
    // is never matched and stays last.
    SeriesEvent &ev = record(0, {robot("05"), robot("-4"), robot(nullptr), robot("5"), human("1")});
    EXPECT_EQ(ev.positions[0], 1); // "5" matches, "05" does not
    EXPECT_EQ(ev.positions[1], 3); // the second robot 5 stays last
    EXPECT_EQ(ev.positions[2], 0);
    EXPECT_EQ(ev.positions[3], 2);
}

TEST_F(Series, PositionsStayWithinTheField)
{
    put("cup.series", "s 1 Expert 5\n1\n" + event("m", "oval", table(10, -2), zeros()));
    ASSERT_EQ(load(), 1);
    // The same number three times, and the human twice: nothing goes past N.
    SeriesEvent &ev = record(0, {robot("5"), human("2"), robot("5"), robot("5"), human("2")});
    // The field has two riders, so the highest position is 1. Robot 5 is first placed at 0, but
    // its later entries place it again, beyond the field, and are held at 1. The player's second
    // entry is held in the same way.
    EXPECT_EQ(ev.positions[0], 1);
    EXPECT_EQ(ev.positions[1], 1);
    // Both places are still valid numbers for two riders, so the line can be read back.
    EXPECT_EQ(test_read_file(home + "cup.series_standings"), "2 2 \n");
}

TEST_F(Series, RecordsOnlyTheStartedEventOnce)
{
    put("cup.series", three_robots(2));
    ASSERT_EQ(load(), 1);
    SeriesOrderEntry order[] = {robot("3"), human("1")};
    EXPECT_EQ(series_record_event(order, 2, 1), 0); // nothing active

    series_active = 0;
    // Nothing is completed yet, so only event 0 may be recorded. The refusal also clears the
    // active series, and a stale start cannot be counted later.
    series_active_event = 1; // not the next event
    EXPECT_EQ(series_record_event(order, 2, 1), 0);
    EXPECT_EQ(series_active, -1);
    EXPECT_EQ(series_list[0].completed, 0);

    series_active = 0;
    series_active_event = 0;
    EXPECT_EQ(series_record_event(order, 2, 1), 1);
    // The first call cleared the active series, so a second one for the same race changes nothing.
    EXPECT_EQ(series_record_event(order, 2, 1), 0); // shutdown after the race ended
    EXPECT_EQ(series_list[0].completed, 1);

    // Only one series is loaded, so index 5 has to be caught before the list is accessed.
    series_active = 5; // no such series
    series_active_event = 0;
    EXPECT_EQ(series_record_event(order, 2, 1), 0);
    EXPECT_EQ(series_active, -1);

    // Here the active event equals the completed count, as it should, but lies past the last of
    // the two events. The check against the event count must stop it.
    series_list[0].completed = 2; // every event done
    series_active = 0;
    series_active_event = 2;
    EXPECT_EQ(series_record_event(order, 2, 1), 0);
    EXPECT_EQ(series_list[0].completed, 2);
}

TEST_F(Series, RoundRanksTheSumOfItsMotosWithTiesToTheLastMoto)
{
    // Three motos, only the third closes the round. Points 10, 8, 6, 4.
    std::string text = "s 3 Expert 1 2 3\n3\n" + event("a", "oval", table(10, -2), zeros()) +
                       event("b", "oval", table(10, -2), zeros()) +
                       event("c", "oval", table(10, -2), table(25, -3));
    // The first two motos have zeros for round points and the third does not, which makes all
    // three one round.
    put("cup.series", text);
    ASSERT_EQ(load(), 1);
    // Moto sums: robot 1: 10+4+8 = 22, robot 2: 8+10+4 = 22, robot 3: 6+6+10 = 22,
    // player: 4+8+6 = 18. The tie of 22 goes by the third moto: 3, 1, 2.
    record(0, {robot("1"), robot("2"), robot("3"), human("9")});
    // The orders give the sums worked out above, so three riders are level and only the tie rule
    // can separate them.
    record(1, {robot("2"), human("9"), robot("3"), robot("1")});
    // The player beats robot 2 in this moto and still ranks last in the round: the last moto
    // decides between equal sums only, and 18 is less than 22.
    SeriesEvent &c = record(2, {robot("3"), robot("1"), human("9"), robot("2")});
    EXPECT_EQ(c.round_positions[2], 0);
    EXPECT_EQ(c.round_positions[0], 1);
    EXPECT_EQ(c.round_positions[1], 2);
    EXPECT_EQ(c.round_positions[3], 3);
    // The standings file gives the same rounds when read again.
    ASSERT_EQ(load(), 1);
    // The file holds moto positions and no round ranks, so loading must work the rounds out again.
    EXPECT_EQ(series_list[0].events[2].round_positions[2], 0);
    EXPECT_EQ(series_list[0].events[2].round_positions[3], 3);
}

TEST_F(Series, EachRoundStartsEven)
{
    // Two rounds of one moto each: the second round ranks its own moto only.
    std::string closing = table(1, 0);
    // The first moto gives 50 and 1 point, the second 2 and 1. If points were carried over, the
    // robot would lead the second round by 51 to 3; counted alone, the player wins it by 2 to 1.
    put("cup.series", "s 1 Expert 1\n2\n" + event("a", "oval", table(50, -49), closing) +
                          event("b", "oval", table(2, -1), closing));
    // The robot wins the first moto and the player, rider 1, wins the second.
    put("cup.series_standings", "1 2\n2 1\n");
    ASSERT_EQ(load(), 1);
    ASSERT_EQ(series_list[0].completed, 2);
    EXPECT_EQ(series_list[0].events[0].round_positions[0], 0);
    EXPECT_EQ(series_list[0].events[1].round_positions[1], 0);
    EXPECT_EQ(series_list[0].events[1].round_positions[0], 1);
}

TEST_F(Series, FailedSaveKeepsTheOldStandings)
{
    put("cup.series", three_robots(2));
    // One full line makes the first event completed, so the test records event 1 next.
    ASSERT_TRUE(test_write_file(home + "cup.series_standings", "1 2 3 4 \n"));
    ASSERT_EQ(load(), 1);
    ASSERT_EQ(series_list[0].completed, 1);
    // The temporary file cannot be made: a folder stands in its place.
    fsys::create_directories(home + "cup.series_standings.tmp");
    // record() expects a 1 here too: the call reports that the event was recorded, not that the
    // file was saved.
    SeriesEvent &ev = record(1, {robot("12"), robot("7"), robot("3"), human("1")});
    EXPECT_EQ(ev.positions[1], 0);
    EXPECT_EQ(series_list[0].completed, 2); // kept in memory
    // The new standings go to the temporary file first, so a failure there never reaches the old
    // file.
    EXPECT_EQ(test_read_file(home + "cup.series_standings"), "1 2 3 4 \n");
    EXPECT_EQ(newest_message(), "Can't open 'cup.series_standings'\n");
}

TEST_F(Series, FailedRenameDropsTheTemporaryFile)
{
    put("cup.series", three_robots(2));
    ASSERT_EQ(load(), 1);
    // A folder holding a file where the standings go: the rename cannot replace it.
    ASSERT_TRUE(test_write_file(home + "cup.series_standings/keep", "kept"));
    // The temporary file can be written this time and the failure comes at the rename, because a
    // folder with something in it cannot be replaced by a file. The temporary file must then be
    // removed.
    SeriesEvent &ev = record(0, {robot("3"), human("1")});
    // As with the failed open, the result stays in memory.
    EXPECT_EQ(ev.positions[2], 0);
    EXPECT_EQ(series_list[0].completed, 1);
    EXPECT_EQ(test_read_file(home + "cup.series_standings/keep"), "kept");
    EXPECT_FALSE(fsys::exists(home + "cup.series_standings.tmp"));
    EXPECT_EQ(newest_message(), "Can't write 'cup.series_standings'\n");
}

// A record with every field set, for the writer.
struct Made {
    SeriesRec rec{};
    SeriesEvent events[3]{};
    // rec.events points at this object's own array. A copied Made would still point at the events
    // of the original, so the tests build one in place and pass its address.
    Made()
    {
        // The blanks at both ends and the double one in the middle survive only if the name is
        // written in quotes.
        rec.name = " Winter  Series ";
        rec.robot_class = SERIES_NOVICE;
        rec.robot_count = 39;
        // Runs from 100 down to 100 - 3 * 38 = -14, so negative numbers are covered too.
        for (int i = 0; i < 39; i++)
            rec.robot_numbers[i] = 100 - 3 * i;
        rec.event_count = 3;
        rec.events = events;
        const char *names[] = {"", "Moto 2", "Final: the big one"};
        for (int e = 0; e < 3; e++) {
            events[e].name = names[e];
            events[e].track = (e + 1) % 2;
            events[e].minutes = e == 2 ? 12 : 0;
            events[e].laps = 4 + e;
            for (int i = 0; i < SERIES_RIDERS; i++) {
                // Falls below zero at the end of the third event's table: 40 - 39 - 2 = -1. The
                // value must come back as it was written.
                events[e].points[i] = 40 - i - e;
                // Only the middle event closes a round.
                events[e].round_points[i] = e == 1 ? 60 - i : 0;
            }
        }
    }
};

// Keeps two kinds of failure apart: -1 when the file cannot be opened or closed, 0 when
// series_write() refuses the record. The close is checked because buffered bytes may be written
// only then.
int write_to(const std::string &path, const SeriesRec &rec)
{
    Stream *s = fs_fopen(path.c_str(), "wb");
    if (!s)
        return -1;
    int ok = series_write(s, &rec, TRACKS, 2);
    return fs_fclose(s) == 0 ? ok : -1;
}

TEST_F(Series, WrittenSeriesReadsBackTheSame)
{
    Made m;
    for (int robot_class : {SERIES_NOVICE, SERIES_AMATEUR, SERIES_EXPERT}) {
        SCOPED_TRACE(robot_class);
        m.rec.robot_class = robot_class;
        // Each pass writes over the same file, so exactly one series is loaded and it carries the
        // current class.
        ASSERT_EQ(write_to(data + "made.series", m.rec), 1);
        ASSERT_EQ(load(), 1);
        const SeriesRec &r = series_list[0];
        EXPECT_STREQ(r.name, m.rec.name);
        EXPECT_EQ(r.robot_class, robot_class);
        ASSERT_EQ(r.robot_count, 39);
        for (int i = 0; i < 39; i++)
            EXPECT_EQ(r.robot_numbers[i], m.rec.robot_numbers[i]);
        ASSERT_EQ(r.event_count, 3);
        // Compares the second table as well as the first; swapping the two would otherwise pass
        // unnoticed.
        for (int e = 0; e < 3; e++) {
            EXPECT_STREQ(r.events[e].name, m.events[e].name);
            EXPECT_EQ(r.events[e].track, m.events[e].track);
            EXPECT_EQ(r.events[e].minutes, m.events[e].minutes);
            EXPECT_EQ(r.events[e].laps, m.events[e].laps);
            for (int i = 0; i < SERIES_RIDERS; i++) {
                EXPECT_EQ(r.events[e].points[i], m.events[e].points[i]);
                EXPECT_EQ(r.events[e].round_points[i], m.events[e].round_points[i]);
            }
        }
    }
}

TEST_F(Series, WriterRefusesWhatTheFormatCannotHold)
{
    // The second folder name has a line break, so an event that points at index 1 cannot be
    // written.
    const char *const bad_dirs[] = {"oval", "two\nlines"};
    struct Case {
        const char *what;
        // A plain function pointer is enough because the lambdas capture nothing. Each one damages
        // a single field of an otherwise good record, so a refusal can be put down to that field.
        void (*spoil)(Made *);
        const char *const *dirs;
    } cases[] = {
        {"quote in the series name", [](Made *m) { m->rec.name = "say \"cheese\""; }, TRACKS},
        {"newline in an event name", [](Made *m) { m->events[1].name = "a\nb"; }, TRACKS},
        {"forty robots", [](Made *m) { m->rec.robot_count = 40; }, TRACKS},
        {"negative robot count", [](Made *m) { m->rec.robot_count = -1; }, TRACKS},
        {"too many events", [](Made *m) { m->rec.event_count = SERIES_EVENTS_MAX + 1; }, TRACKS},
        {"track index outside the list", [](Made *m) { m->events[2].track = 2; }, TRACKS},
        {"class out of range", [](Made *m) { m->rec.robot_class = 3; }, TRACKS},
        {"track folder with a newline", [](Made *m) { m->events[0].track = 1; }, bad_dirs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record for each case, or the damage of earlier ones would remain and hide a rule
        // that is not checked.
        Made m;
        c.spoil(&m);
        Stream *s = fs_fopen((data + "bad.series").c_str(), "wb");
        ASSERT_NE(s, nullptr);
        // The answer must be 0 although the stream itself is fine, so the refusal comes from the
        // record or the folder names.
        EXPECT_EQ(series_write(s, &m.rec, c.dirs, 2), 0);
        fs_fclose(s);
    }
}

} // namespace
