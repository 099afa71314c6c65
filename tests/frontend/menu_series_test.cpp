// The points series screens without a window: the list's paging and hidden
// buttons, the gate order of later events, the standings table and the starts.
#include "frontend/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/gui_sink.h"
#include "frontend/main_routine.h"
#include "race/series.h"

namespace {

// Key codes for the bindings set in SetUp. Starting at 400 keeps them clear of character codes, so
// a plain 'x' matches none of them.
enum { UP = 400, DOWN, LEFT, RIGHT, ENTER, KP_ENTER, MOUSE };

// One call of the session_start hook. The grid is copied out of the caller's array, so it can
// still be checked after the menu has returned.
struct Start {
    std::vector<int> grid;
    int record, length, laps, level;
};
std::vector<Start> starts;

// Stands in for the real session start: menu code that would begin a race only adds an entry to
// starts. The unnamed second argument is not kept. The grid must have at least 40 entries.
void record_start(const int *grid, int, int record, int length, int laps, int level)
{
    starts.push_back(Start{std::vector<int>(grid, grid + 40), record, length, laps, level});
}

const char *tracks[] = {"Alpha Ridge", "Practice Oval"};

// A series of n robots (numbers 10, 11, ...) and the given events; every event
// is a round of its own unless closes[i] is 0.
struct Fixture {
    // rec.events points into the events vector, so a Fixture must not be copied, nor its events
    // resized, once it is built.
    SeriesRec rec{};
    std::vector<SeriesEvent> events;
    std::vector<std::string> names;
    Fixture(int robots, int event_count, std::vector<int> closes = {})
    {
        rec.name = "Dirt Cup";
        rec.robot_count = robots;
        rec.robot_class = SERIES_AMATEUR;
        for (int i = 0; i < robots; i++)
            rec.robot_numbers[i] = 10 + i;
        events.resize(event_count);
        for (int e = 0; e < event_count; e++) {
            SeriesEvent &ev = events[e];
            ev = SeriesEvent{};
            ev.name = "Moto";
            ev.track = 1;
            ev.minutes = 3;
            ev.laps = 4;
            // Motos pay 40 down to 1 by position. Round points stay zero here, and non-zero ones
            // further down mark the event that closes a round.
            for (int p = 0; p < 40; p++) {
                ev.points[p] = 40 - p;
                ev.round_points[p] = 0;
            }
            // With an empty list every event closes its own round; otherwise closes needs one
            // entry for each event.
            int closing = closes.empty() ? 1 : closes[e];
            if (closing)
                for (int p = 0; p < 40; p++)
                    ev.round_points[p] = 25 - p > 0 ? 25 - p : 1;
        }
        rec.events = events.data();
        rec.event_count = event_count;
    }
    // Every rider's finishing position in event e (and the round position).
    void result(int e, std::vector<int> positions)
    {
        // The index is the rider: robots first, then the human at index robot_count. Positions
        // count from 0. rec.completed is left alone, so a test must raise it for the result to
        // count.
        for (size_t r = 0; r < positions.size(); r++) {
            events[e].positions[r] = positions[r];
            events[e].round_positions[r] = positions[r];
        }
    }
};

// The menu works on global state, so each test gets the same bindings, hooks and track choice, and
// no active series.
class Series : public ::testing::Test {
protected:
    void SetUp() override
    {
        key_up = UP;
        key_down = DOWN;
        key_left = LEFT;
        key_right = RIGHT;
        key_enter = ENTER;
        key_keypad_enter = KP_ENTER;
        key_mouse_left = MOUSE;
        gui_view = GuiView{4.0f / 3.0f, 1.0f, 1024, 768};
        menu_hooks.session_start = record_start;
        menu_hooks.net_connected = [] { return 0; };
        menu_hooks.net_leave = [] {};
        starts.clear();
        menu_events_blocked = 0;
        series_active = series_active_event = -1;
        opt_track.values = tracks;
        opt_track.count = 2;
        // Starts on the track the fixture's events do not use (they have track 1), so a start that
        // takes over the event's track shows as a change.
        opt_track.index = 0;
    }
    void TearDown() override
    {
        gui_record_end();
        // The list points at locals of the test body, which are gone by now. It is cleared before
        // the refill, so that the rows are rebuilt from an empty list.
        series_list = nullptr;
        series_count = 0;
        series_active = series_active_event = -1;
        menu_series_fill(0);
    }
    // Opens the event screen on f as the only series. Only a pointer is stored, so f must outlive
    // the use of the menu.
    void show(Fixture &f)
    {
        series_list = &f.rec;
        series_count = 1;
        series_shown = 0;
        menu_open(MENU_SERIES_EVENT);
    }
};

} // namespace

TEST_F(Series, ListPagesHideTheirMissingButtons)
{
    std::vector<SeriesRec> many(23);
    std::vector<std::string> names;
    for (int i = 0; i < 23; i++)
        names.push_back("Series " + std::to_string(i));
    // Pointers are taken only once names has stopped growing, since a reallocation moves the
    // strings and can leave earlier c_str() results dangling.
    for (int i = 0; i < 23; i++)
        many[i].name = names[i].c_str();
    series_list = many.data();
    series_count = 23;
    menu_series_fill(0);
    menu_open(MENU_SERIES_LIST);
    gui_record_begin();
    menu_draw();
    gui_record_end();
    EXPECT_EQ(gui_record_find_text("Prev Page"), nullptr) << "page 0 hides Prev Page";
    EXPECT_NE(gui_record_find_text("Next Page"), nullptr);
    PixelRect *const *table = menu_hit_table(MENU_SERIES_LIST);
    // A hidden row has -1 as its left edge in the hit table.
    EXPECT_EQ(table[1]->x0, -1);
    menu_row = 2;
    menu_handle_key(UP);
    EXPECT_EQ(menu_row, 0) << "up from the first series skips the hidden button";
    menu_handle_key(DOWN);
    EXPECT_EQ(menu_row, 2);
    // Rows 2 to 21 hold the page's 20 series and row 22 is Next Page, so page 1 is left with
    // series 20 to 22 on rows 2 to 4.
    menu_row = 22;
    menu_handle_key(ENTER);
    EXPECT_EQ(series_page, 1);
    gui_record_begin();
    menu_draw();
    gui_record_end();
    EXPECT_NE(gui_record_find_text("Prev Page"), nullptr);
    EXPECT_EQ(gui_record_find_text("Next Page"), nullptr) << "the last page hides Next Page";
    EXPECT_NE(gui_record_find_text("Series 22"), nullptr);
    EXPECT_EQ(series_rows[3].label, nullptr);
    // Down from the last series stays on it; any event on a hidden row moves off it.
    menu_row = 4;
    menu_handle_key(DOWN);
    EXPECT_EQ(menu_row, 4);
    menu_row = 22;
    menu_handle_key('x');
    EXPECT_EQ(menu_row, 4);
    menu_handle_key(ENTER);
    EXPECT_EQ(menu_screen, MENU_SERIES_EVENT);
    // Page 1, row 4: 20 + (4 - 2) = 22.
    EXPECT_EQ(series_shown, 22);
    EXPECT_EQ(menu_row, 0);
}

TEST_F(Series, FirstEventGridAndStartArguments)
{
    Fixture f(3, 2);
    show(f);
    menu_row = 1;
    menu_handle_key(ENTER);
    ASSERT_EQ(starts.size(), 1u);
    std::vector<int> want(40, 0);
    // A robot's grid entry is 1000 plus its number, the human is 1 and an empty gate is 0. Before
    // any result the robots line up in index order with the human after them.
    want[0] = 1010;
    want[1] = 1011;
    want[2] = 1012;
    want[3] = 1;
    EXPECT_EQ(starts[0].grid, want);
    // The event's 3 minutes as race steps at 128 a second: 23040.
    EXPECT_EQ(starts[0].length, 3 * 60 * 128);
    EXPECT_EQ(starts[0].laps, 4);
    EXPECT_EQ(starts[0].level, SERIES_AMATEUR);
    EXPECT_EQ(opt_track.index, 1) << "the Track choice takes the event's track";
    EXPECT_EQ(menu_screen, MENU_NONE);
    EXPECT_EQ(series_active, 0);
    EXPECT_EQ(series_active_event, 0);
    // A second Enter while that event runs does nothing.
    menu_open(MENU_SERIES_EVENT);
    menu_row = 1;
    menu_handle_key(ENTER);
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_EQ(menu_screen, MENU_SERIES_EVENT);
    // Practice starts it again without making it active.
    series_active = -1;
    menu_row = 2;
    menu_handle_key(ENTER);
    EXPECT_EQ(starts.size(), 2u);
    EXPECT_EQ(series_active, -1);
}

TEST_F(Series, LaterEventsGridFromTheLastResult)
{
    struct {
        int robots;
        int last_gate, winner_gate;
    } cases[] = {
        {9, 6, 24},   // 10 riders: every second gate from 6
        {14, 6, 34},  // 15 riders: the last small order
        {19, 10, 0},  // 20 riders: from the middle outwards
        {39, 10, 39}, // 40 riders
    };
    for (auto &c : cases) {
        Fixture f(c.robots, 2);
        int n = c.robots;
        std::vector<int> pos(n + 1);
        // Runs to n inclusive because the human is rider n.
        for (int r = 0; r <= n; r++)
            pos[r] = r;  // robot 0 won, the human last
        f.result(0, pos);
        // One completed event makes event 1 the next, so its grid comes from the result of event
        // 0.
        f.rec.completed = 1;
        int grid[40];
        menu_series_grid(&f.rec, grid);
        EXPECT_EQ(grid[c.last_gate], 1) << n << ": the last finisher takes the first gate of the order";
        EXPECT_EQ(grid[c.winner_gate], 1010) << n;
        int placed = 0;
        // Counting the filled gates shows that no rider was lost or overwritten by another on the
        // same gate.
        for (int g : grid)
            placed += g != 0;
        EXPECT_EQ(placed, n + 1) << n;
    }
    // Out-of-range positions from a standings file are kept to the field.
    Fixture f(2, 2);
    // With three riders 7 becomes 2 and -3 becomes 0. The last finisher takes the first gate, so
    // robot 0 is at gate 6, the human (position 1) at 8 and robot 1, now the winner, at 10.
    f.result(0, {7, -3, 1});
    f.rec.completed = 1;
    int grid[40];
    menu_series_grid(&f.rec, grid);
    EXPECT_EQ(grid[6], 1010);
    EXPECT_EQ(grid[8], 1);
    EXPECT_EQ(grid[10], 1011);
}

TEST_F(Series, CompleteSeriesClosesTheMenuAndStartsNothing)
{
    Fixture f(2, 1);
    f.rec.completed = 1;
    show(f);
    menu_row = 1;
    menu_handle_key(ENTER);
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(menu_screen, MENU_NONE);
    EXPECT_EQ(series_active, -1);
    gui_record_begin();
    menu_open(MENU_SERIES_EVENT);
    menu_draw();
    gui_record_end();
    EXPECT_NE(gui_record_find_text("Dirt Cup Final Standings"), nullptr);
    // Reset Points forgets the results.
    menu_row = 3;
    menu_handle_key(ENTER);
    EXPECT_EQ(f.rec.completed, 0);
    EXPECT_EQ(menu_screen, MENU_SERIES_EVENT);
}

TEST_F(Series, StandingsSortByTotalThenRider)
{
    MenuStanding rows[] = {{2, 10, 0}, {0, 5, 0}, {1, 10, 0}, {3, 10, 0}};
    // qsort is not stable, so the comparison itself must break ties by rider index to give a fixed
    // order.
    std::qsort(rows, 4, sizeof rows[0], menu_cmp_standings);
    EXPECT_EQ(rows[0].rider, 1);
    EXPECT_EQ(rows[1].rider, 2);
    EXPECT_EQ(rows[2].rider, 3) << "the human (rider N) comes after robots with the same total";
    EXPECT_EQ(rows[3].rider, 0);
}

TEST_F(Series, TableCellsOfMotosAndRounds)
{
    // Round 1: a moto and its closing event; round 2: two motos and a closing event.
    Fixture f(1, 5, {0, 1, 0, 0, 1});
    f.result(0, {1, 0});
    f.rec.completed = 1;  // only the first moto run
    MenuStandingsBlock b;
    menu_series_block(&f.rec, 0, &b);
    EXPECT_EQ(b.rounds, 2);
    EXPECT_TRUE(b.last);
    // Nothing closed yet: equal totals, listed by rider index.
    EXPECT_EQ(b.rows[0].rider, 0);
    // The brackets list the round's finishing positions counted from 1, with nothing after the
    // dash for the event not yet run. The leading dash stands for round points not yet awarded,
    // and a round with no event run is a lone dash.
    EXPECT_STREQ(b.cells[0][0], "- (2-)");
    EXPECT_STREQ(b.cells[1][0], "- (1-)");
    EXPECT_STREQ(b.cells[0][1], "-");

    f.result(1, {0, 1});
    f.result(2, {0, 1});
    f.result(3, {1, 0});
    f.result(4, {1, 0});
    f.rec.completed = 5;
    menu_series_block(&f.rec, 0, &b);
    // Totals: round 1 robot 25 + human 24; round 2 robot 24, human 25: 49 each.
    EXPECT_EQ(b.rows[0].total, 49);
    EXPECT_EQ(b.rows[1].total, 49);
    EXPECT_EQ(b.rows[0].rider, 0);
    EXPECT_STREQ(b.cells[0][0], "25 (2-1)");
    // The robot was 1st, 2nd and 2nd in events 2 to 4. Only the closing event pays round points,
    // 25 - 1 = 24; the moto points do not enter the total.
    EXPECT_STREQ(b.cells[0][1], "24 (1-2-2)");
    EXPECT_STREQ(b.cells[1][1], "25 (2-1-1)");
}

TEST_F(Series, MoreThanEightRoundsDrawASecondBlock)
{
    Fixture f(1, 10);
    for (int e = 0; e < 10; e++)
        f.result(e, {0, 1});
    f.rec.completed = 10;
    MenuStandingsBlock b;
    menu_series_block(&f.rec, 0, &b);
    EXPECT_EQ(b.rounds, 8);
    EXPECT_FALSE(b.last);
    // A block's totals stop at its own last round: 8 wins at 25 give 200 here, and the second
    // block reaches 250.
    EXPECT_EQ(b.rows[0].total, 8 * 25);
    menu_series_block(&f.rec, 1, &b);
    EXPECT_EQ(b.rounds, 2);
    EXPECT_EQ(b.round_number[0], 9);
    EXPECT_TRUE(b.last);
    EXPECT_EQ(b.rows[0].total, 10 * 25) << "the totals include both blocks";
    EXPECT_STREQ(b.cells[1][0], "24 (2)");

    show(f);
    gui_record_begin();
    menu_draw();
    gui_record_end();
    const GuiRecord *rd9 = gui_record_find_text("Rd 9");
    const GuiRecord *rd1 = gui_record_find_text("Rd 1");
    ASSERT_NE(rd9, nullptr);
    ASSERT_NE(rd1, nullptr);
    // A smaller y0 is lower on the screen, as y grows upwards here.
    EXPECT_LT(rd9->y0, rd1->y0) << "the second block is drawn below the first";
    EXPECT_NE(gui_record_find_text("Dirt Cup Final Standings"), nullptr);
    // The human's row is found by the text of the player's number option, and its colour is what
    // is checked.
    const GuiRecord *human = gui_record_find_text(opt_number.text);
    ASSERT_NE(human, nullptr);
    EXPECT_FLOAT_EQ(human->color.r, 0.75f);
}
