// The menus without a window: screens draw into the recording sink, keys and
// the mouse go through the handlers, starts are caught by the race hook.
#include "frontend/menu.h"
#include "frontend/menu_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/msg.h"
#include "ui/gui_sink.h"
#include "frontend/main_routine.h"
#include "race/series.h"

namespace {

// The values just have to differ from each other and from plain characters such as 'a'; SetUp
// makes the menu use them.
enum { UP = 400, DOWN, LEFT, RIGHT, ENTER, KP_ENTER, MOUSE, ESC };

// One call of the session hook, with the globals that may change once the call returns. Keeping
// copies lets a test check them after the key handler has finished.
struct Start {
    std::vector<int> grid;  // empty for no grid
    int play, record, length, laps, level;
    // The screen at the moment of the call, which shows whether the menu was closed before the
    // session began.
    int menu_at_start;
    // Copied as text, since playback_path is set only for the length of the call. An empty string
    // stands for a null path.
    std::string playback;
};
std::vector<Start> starts;
int connected = 0, leaves = 0;

void record_start(const int *grid, int play, int record, int length, int laps, int level)
{
    // A null grid becomes an empty vector, which is how a time trial is told from a race; any
    // other grid must have 40 entries.
    Start s{grid ? std::vector<int>(grid, grid + 40) : std::vector<int>(), play, record, length, laps, level,
            menu_screen, playback_path ? playback_path : ""};
    starts.push_back(s);
}

class Menu : public ::testing::Test {
protected:
    // The gates and the track choice are saved whole, not just their indexes, because RaceScreens
    // also replaces the track's list and count.
    ChoiceOption saved_gates[OPTION_GATES];
    ChoiceOption saved_track;
    void SetUp() override
    {
        key_up = UP;
        key_down = DOWN;
        key_left = LEFT;
        key_right = RIGHT;
        key_enter = ENTER;
        key_keypad_enter = KP_ENTER;
        key_mouse_left = MOUSE;
        key_esc = ESC;
        mouse_x = mouse_y = -5;
        gui_view = GuiView{4.0f / 3.0f, 1.0f, 1024, 768};
        menu_hooks.session_start = record_start;
        menu_hooks.net_connected = [] { return connected; };
        menu_hooks.net_leave = [] { leaves++; };
        starts.clear();
        connected = leaves = 0;
        quit_requested = 0;
        menu_events_blocked = 0;
        menu_open(MENU_MAIN);
        // The copies are taken here so that a derived fixture can change the options after calling
        // this SetUp, and TearDown still finds the originals.
        std::memcpy(saved_gates, opt_gates, sizeof saved_gates);
        saved_track = opt_track;
    }
    void TearDown() override
    {
        gui_record_end();
        std::memcpy(opt_gates, saved_gates, sizeof saved_gates);
        opt_track = saved_track;
        // Left on, the rotation would move the gates after each race started by a later test.
        main_options.rotate_lineup = 0;
        menu_screen = MENU_MAIN;
    }
    void keys(std::initializer_list<int> codes)
    {
        for (int c : codes)
            menu_handle_key(c);
    }
    // Draws the open screen into the recording sink.
    void draw()
    {
        gui_record_begin();
        menu_draw();
        gui_record_end();
    }
    // Puts the mouse in the middle of a row's rectangle as last drawn.
    void point_at(const PixelRect &r)
    {
        // The rectangle is valid only after the screen has been drawn, so draw() has to come
        // first.
        mouse_x = (r.x0 + r.x1) / 2;
        mouse_y = (r.y0 + r.y1) / 2;
    }
};

int table_size(int screen)
{
    PixelRect *const *t = menu_hit_table(screen);
    int n = 0;
    // A screen without rows has a null table, which counts as 0; otherwise a null entry ends the
    // table.
    while (t && t[n])
        n++;
    return n;
}

// Has static storage, so opt_track can point at it for as long as a test runs.
const char *track_values[] = {"Alpha Ridge", "Practice Oval", "Rabbit Hill"};

std::vector<std::string> value_texts(int n)
{
    std::vector<std::string> v;
    for (int i = 0; i < n; i++)
        v.push_back("value " + std::to_string(i));
    return v;
}

} // namespace

TEST_F(Menu, HitTablesHoldEveryRowInOrder)
{
    // A null row0 or last skips that comparison. The row counts come from the layout: New Race has
    // 7 rows before its 40 gates, which makes 47, and the chooser has 2 before and 1 after its 20
    // values, which makes 23.
    struct {
        int screen, rows;
        PixelRect *row0, *last;
    } cases[] = {
        {MENU_MAIN, 9, &menu_main_buttons[0].rect, &menu_main_buttons[8].rect},
        {MENU_NEW_RACE, 47, nullptr, &opt_gates[39].rect},
        {MENU_CHOOSER, 23, nullptr, nullptr},
        {MENU_PLAYBACK, 24, nullptr, nullptr},
        {MENU_TIME_TRIAL, 5, nullptr, &opt_time_trial_abort.rect},
        {MENU_SERIES_LIST, 23, nullptr, nullptr},
        {MENU_SERIES_EVENT, 4, nullptr, nullptr},
    };
    for (auto &c : cases) {
        EXPECT_EQ(table_size(c.screen), c.rows) << c.screen;
        PixelRect *const *t = menu_hit_table(c.screen);
        if (c.row0) {
            EXPECT_EQ(t[0], c.row0);
        }
        if (c.last) {
            EXPECT_EQ(t[c.rows - 1], c.last);
        }
    }
    EXPECT_EQ(menu_hit_table(MENU_NEW_RACE)[2], &opt_track.rect);
    // The first gate is row 7 and, on the playback screen, the first replay is row 3; later tests
    // add to these numbers to reach a given gate or replay.
    EXPECT_EQ(menu_hit_table(MENU_NEW_RACE)[7], &opt_gates[0].rect);
    EXPECT_EQ(menu_hit_table(MENU_PLAYBACK)[3], &demo_rows[0].rect);
    EXPECT_EQ(menu_hit_table(MENU_NONE), nullptr);
    EXPECT_EQ(menu_hit_table(MENU_QUIT), nullptr);
}

TEST_F(Menu, RowMovementClampsAtBothEnds)
{
    struct {
        int screen, last;
    } cases[] = {{MENU_MAIN, 8}, {MENU_NEW_RACE, 46}, {MENU_TIME_TRIAL, 4}, {MENU_SERIES_EVENT, 3}};
    for (auto &c : cases) {
        menu_open(c.screen);
        menu_handle_key(UP);
        EXPECT_EQ(menu_row, 0) << c.screen;
        // Five presses more than the screen has rows below the first, so a highlight that ran past
        // the end or wrapped would be caught.
        for (int i = 0; i < c.last + 5; i++)
            menu_handle_key(DOWN);
        EXPECT_EQ(menu_row, c.last) << c.screen;
        menu_handle_key(UP);
        EXPECT_EQ(menu_row, c.last - 1) << c.screen;
    }
}

TEST_F(Menu, MainMenuRowsOpenTheirScreensAtRowZero)
{
    // The screen number each row opens, indexed by row.
    const int want[9] = {1, 3, 4, 6, 12, 7, 11, 10, 17};
    for (int row = 0; row < 9; row++) {
        menu_open(MENU_MAIN);
        // The quit row sets this flag, so it is cleared before each round to let the last check
        // see only that round's effect.
        menu_events_blocked = 0;
        for (int i = 0; i < row; i++)
            menu_handle_key(DOWN);
        menu_handle_key(ENTER);
        EXPECT_EQ(menu_screen, want[row]) << row;
        EXPECT_EQ(menu_row, 0);
        EXPECT_EQ(menu_events_blocked, row == 8) << "only the quit screen blocks the rest of the frame";
    }
    // A click opens the row only when the mouse is inside it.
    menu_open(MENU_MAIN);
    menu_events_blocked = 0;
    draw();
    // The row is highlighted by hand while the mouse is elsewhere: a highlight alone is not enough
    // for a click on the main menu.
    menu_row = 3;
    mouse_x = mouse_y = -5;
    menu_handle_key(MOUSE);
    EXPECT_EQ(menu_screen, MENU_MAIN);
    point_at(menu_main_buttons[3].rect);
    menu_handle_key(MOUSE);
    EXPECT_EQ(menu_screen, MENU_TIME_TRIAL);
}

// Plays two events of one frame and then a new frame. Without the block, a key arriving together
// with the Enter that opens the quit screen would end the game before the player had seen it.
TEST_F(Menu, QuitNeedsAKeyInALaterFrame)
{
    MenuMouse mouse{};
    // The screen as last noted. menu_note_screen runs before each key, so it can tell that an
    // earlier key of the same step has changed the screen.
    int noted = menu_screen;
    for (int i = 0; i < 8; i++)
        menu_handle_key(DOWN);
    // Enter and a second key in the same step: the second finds the screen changed.
    menu_note_screen(&noted);
    menu_handle_key(ENTER);
    EXPECT_EQ(menu_screen, MENU_QUIT);
    menu_note_screen(&noted);
    menu_handle_key('a');
    EXPECT_EQ(quit_requested, 0);
    // The next frame clears the block; its first key quits.
    menu_mouse_frame(&mouse, 0, 0, 0);
    noted = menu_screen;
    menu_note_screen(&noted);
    menu_handle_key('a');
    EXPECT_EQ(quit_requested, 1);
}

TEST_F(Menu, EscOpensAndClosesTheMenu)
{
    menu_row = 4;
    menu_toggle_on_esc();
    EXPECT_EQ(menu_screen, MENU_NONE);
    EXPECT_EQ(menu_row, 0);
    menu_toggle_on_esc();
    EXPECT_EQ(menu_screen, MENU_MAIN);
    // Esc closes a deeper screen outright instead of going back one level.
    menu_open(MENU_SERIES_EVENT);
    menu_toggle_on_esc();
    EXPECT_EQ(menu_screen, MENU_NONE);
    // With no menu open nothing is drawn.
    draw();
    EXPECT_TRUE(gui_records.empty());
}

TEST_F(Menu, NoticeIsFullUntilNineSecondsAndGoneAfterTen)
{
    const char *line = "Although this software depicts real objects and places, it is not";
    struct {
        double time;
        // Between 9 and 10 seconds the notice fades as 10 minus the time, so 9.5 gives 0.5 and 9.9
        // gives 0.1.
        float alpha;  // < 0: not drawn
    } cases[] = {{0.0, 1.0f}, {8.99, 1.0f}, {9.5, 0.5f}, {9.9, 0.1f}, {10.0, -1}, {25.0, -1}};
    double saved = game_time;
    for (auto &c : cases) {
        game_time = c.time;
        draw();
        const GuiRecord *r = gui_record_find_text(line);
        if (c.alpha < 0) {
            EXPECT_EQ(r, nullptr) << c.time;
        } else {
            ASSERT_NE(r, nullptr) << c.time;
            EXPECT_NEAR(r->color.a, c.alpha, 1e-4) << c.time;
            EXPECT_TRUE(r->flag) << "drawn with its shadow";
            EXPECT_NE(gui_record_find_text("endorsed by or affiliated with any of the subjects depicted."), nullptr);
        }
        EXPECT_NE(gui_record_find_text("2011-09-16 snapshot"), nullptr);
    }
    game_time = saved;
}

TEST_F(Menu, MainMenuLayoutAndBackdrop)
{
    // Past the ten seconds of the notice, so that it is not part of the picture.
    game_time = 20.0;
    draw();
    // The backdrop covers the whole view at depth 1 first.
    ASSERT_FALSE(gui_records.empty());
    const GuiRecord &back = gui_records[0];
    EXPECT_EQ(back.kind, GuiRecord::QUAD);
    // The view runs from minus to plus the aspect ratio across and from -1 to 1 vertically, so 4:3
    // starts at -4/3.
    EXPECT_FLOAT_EQ(back.x0, -4.0f / 3.0f);
    EXPECT_FLOAT_EQ(back.y1, 1.0f);
    EXPECT_FLOAT_EQ(back.color.a, 0.5f);
    // Nine buttons, 1.375 units apart, 15 units wide; 1024 pixels for 128/3 units.
    float px = 1024.0f / (128.0f / 3.0f);
    for (int i = 0; i < 9; i++) {
        const PixelRect &r = menu_main_buttons[i].rect;
        EXPECT_EQ(r.x0, 0);
        EXPECT_NEAR(r.x1, 15.0f * px, 1.0f);
        EXPECT_NEAR(r.y0, (4.5f - 1.0f + 1.375f * i) * px, 1.0f) << i;
        EXPECT_NEAR(r.y1 - r.y0, px, 1.0f);
    }
    for (int i = 0; i < 9; i++)
        EXPECT_NE(gui_record_find_text(menu_main_buttons[i].label), nullptr);
}

TEST_F(Menu, MouseHoverMovesTheRowOnlyWhenOverARowAndNoCapture)
{
    draw();
    MenuMouse mouse{};
    const PixelRect &r = menu_main_buttons[5].rect;
    // mouse starts out at 0, 0, so this counts as a movement.
    menu_mouse_frame(&mouse, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, 0);
    EXPECT_EQ(menu_row, 5);
    menu_mouse_frame(&mouse, 1000, 700, 0);  // over no row: stays
    EXPECT_EQ(menu_row, 5);
    // As if a key had moved the highlight: a mouse at rest must not pull it back.
    menu_row = 2;
    menu_mouse_frame(&mouse, 1000, 700, 0);  // not moved: stays
    EXPECT_EQ(menu_row, 2);
    // While a binding waits for its key, moving the mouse over another row must not take the
    // highlight off the one being captured.
    BindingOption capture{};
    binding_capture = &capture;
    menu_mouse_frame(&mouse, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, 0);
    EXPECT_EQ(menu_row, 2);
    binding_capture = nullptr;
    menu_events_blocked = 1;
    menu_mouse_frame(&mouse, 3, 3, 0);
    EXPECT_EQ(menu_events_blocked, 0);
}

TEST_F(Menu, DragMovesTheHighlightedSlider)
{
    menu_open(MENU_NEW_RACE);
    draw();
    menu_row = 6;  // Laps
    NumberOption &laps = opt_laps;
    double saved = laps.value;
    MenuMouse mouse{};
    int y = (laps.rect.y0 + laps.rect.y1) / 2;
    // The first frame only brings the mouse to the bar. The second moves it with the button held,
    // which is what turns a movement into a drag.
    menu_mouse_frame(&mouse, laps.bar_x0, y, 0);
    menu_mouse_frame(&mouse, laps.bar_x1 - 1, y, 1);  // moved with the button held: code 16
    // The last pixel of the bar stands for the top of the range, 50, give or take one pixel's
    // worth.
    EXPECT_NEAR(laps.value, 50.0, 1.0);
    EXPECT_EQ(menu_row, 6);
    laps.value = saved;
}

class Chooser : public Menu {
protected:
    // texts owns the characters that values points to, so it must be complete and stay unchanged
    // while the option is in use.
    std::vector<std::string> texts;
    std::vector<const char *> values;
    ChoiceOption option{"Bike Graphics", nullptr, 0, 3, GUI_NO_RECT};
    void open(int n)
    {
        // All strings are in place before the first pointer is taken; a vector that still grew
        // could move them and leave the pointers dangling.
        texts = value_texts(n);
        values.clear();
        for (auto &t : texts)
            values.push_back(t.c_str());
        option.values = values.data();
        option.count = n;
        option.index = 3;
        // The chooser returns to the screen it was opened from, so a known one is opened first.
        menu_open(MENU_BIKE_SETUP);
        menu_open_chooser(&option, "Choose Bike Graphics");
        draw();
    }
};

TEST_F(Chooser, TwentyValuesMakeOnePage)
{
    open(20);
    EXPECT_EQ(menu_screen, MENU_CHOOSER);
    EXPECT_EQ(chooser_return_screen, MENU_BIKE_SETUP);
    EXPECT_NE(gui_record_find_text("Choose Bike Graphics"), nullptr);
    EXPECT_NE(gui_record_find_text("value 19"), nullptr);
    // Row 22 is Next Page and row 1 Previous Page. With a single page neither has anywhere to go,
    // and the page stays 0.
    menu_row = 22;
    menu_handle_key(ENTER);
    EXPECT_EQ(chooser_page, 0);
    menu_row = 1;
    menu_handle_key(ENTER);
    EXPECT_EQ(chooser_page, 0);
    EXPECT_EQ(menu_row, 1) << "the page buttons leave the row";
    menu_row = 21;
    menu_handle_key(DOWN);
    EXPECT_EQ(menu_row, 22);
}

TEST_F(Chooser, LastPageSkipsItsEmptyRows)
{
    // 20 values fill the first page, so the second holds values 20 to 22 in rows 2 to 4 and leaves
    // rows 5 to 21 empty.
    open(23);
    menu_row = 22;
    menu_handle_key(ENTER);
    EXPECT_EQ(chooser_page, 1);
    draw();
    EXPECT_STREQ(chooser_rows[0].label, "value 20");
    EXPECT_STREQ(chooser_rows[2].label, "value 22");
    EXPECT_EQ(chooser_rows[3].label, nullptr);
    EXPECT_EQ(chooser_rows[3].rect.x0, -1) << "an empty row's rectangle is reset";
    EXPECT_EQ(gui_record_find_text("value 3"), nullptr);
    menu_row = 4;
    // The next row down is empty, so the highlight jumps to Next Page, and Up comes back over the
    // same gap.
    menu_handle_key(DOWN);
    EXPECT_EQ(menu_row, 22);
    menu_handle_key(UP);
    EXPECT_EQ(menu_row, 4);
    // Next Page on the last page keeps it.
    menu_row = 22;
    menu_handle_key(ENTER);
    EXPECT_EQ(chooser_page, 1);
    // Reopening starts at page 0.
    menu_open_chooser(&option, "Choose Bike Graphics");
    EXPECT_EQ(chooser_page, 0);
}

TEST_F(Chooser, ChoosingReturnsWithRowZeroAndCancelChangesNothing)
{
    open(23);
    menu_row = 22;
    menu_handle_key(ENTER);
    // On page 1, row 3 is the second value row, so the index is 20 + (3 - 2) = 21.
    menu_row = 3;  // value 21
    menu_handle_key(ENTER);
    EXPECT_EQ(option.index, 21);
    EXPECT_EQ(menu_screen, MENU_BIKE_SETUP);
    EXPECT_EQ(menu_row, 0);

    open(23);
    // Row 0 leaves without choosing, so the index keeps the 3 that open() gave it.
    menu_row = 0;
    menu_handle_key(ENTER);
    EXPECT_EQ(option.index, 3);
    EXPECT_EQ(menu_screen, MENU_BIKE_SETUP);
    // A click on a value row chooses it.
    open(5);
    // Value rows start at row 2, so row 4 belongs to chooser_rows[2] and gives index 2.
    menu_row = 4;
    point_at(chooser_rows[2].rect);
    menu_handle_key(MOUSE);
    EXPECT_EQ(option.index, 2);
}

TEST_F(Chooser, AChoiceWithoutValuesShowsOnlyItsButtons)
{
    open(0);
    option.values = nullptr;
    // open() has already filled the rows from its own empty list, so they are filled again now
    // that the option has no list at all.
    menu_chooser_fill(0);
    draw();
    for (auto &row : chooser_rows)
        EXPECT_EQ(row.label, nullptr);
    menu_row = 22;
    // With no value rows to stop at, one press goes from Next Page up to Previous Page.
    menu_handle_key(UP);
    EXPECT_EQ(menu_row, 1);
    menu_handle_key(ENTER);
    EXPECT_EQ(menu_screen, MENU_CHOOSER);
}

class RaceScreens : public Menu {
protected:
    void SetUp() override
    {
        // The base class has to run first: it saves the track and the gates that the lines below
        // overwrite.
        Menu::SetUp();
        opt_track.values = track_values;
        opt_track.count = 3;
        opt_track.index = 1;
        for (auto &g : opt_gates)
            g.index = 0;
    }
};

TEST_F(RaceScreens, NewRaceStartsWithTheGatesAndTheRaceLength)
{
    struct {
        double minutes, laps;
        int record, skill;
        int want_length, want_laps;
    } cases[] = {{0, 5, 0, 0, 0, 5}, {2, 0, 1, 2, 2 * 60 * 128, 0}, {60, 50, 0, 1, 60 * 60 * 128, 50}};
    for (auto &c : cases) {
        starts.clear();
        opt_minutes.value = c.minutes;
        opt_laps.value = c.laps;
        opt_record.index = c.record;
        opt_skill.index = c.skill;
        // Different values at the first, second and twentieth gate show that the grid holds the
        // choice indexes in gate order.
        opt_gates[19].index = 1;
        opt_gates[0].index = 2;
        opt_gates[1].index = 4;
        menu_open(MENU_NEW_RACE);
        // Row 1 starts the race, one step below the row the screen opens on.
        keys({DOWN, ENTER});
        ASSERT_EQ(starts.size(), 1u);
        const Start &s = starts[0];
        EXPECT_EQ(s.menu_at_start, MENU_NONE) << "the menu closes before the session";
        ASSERT_EQ(s.grid.size(), 40u);
        EXPECT_EQ(s.grid[19], 1);
        EXPECT_EQ(s.grid[0], 2);
        EXPECT_EQ(s.grid[1], 4);
        EXPECT_EQ(s.play, 0);
        EXPECT_EQ(s.record, c.record);
        EXPECT_EQ(s.length, c.want_length);
        EXPECT_EQ(s.laps, c.want_laps);
        EXPECT_EQ(s.level, c.skill);
    }
    // The fixture does not save these options, so the test sets them back itself.
    opt_minutes.value = 0;
    opt_laps.value = 5;
    opt_record.index = opt_skill.index = 0;
    EXPECT_EQ(leaves, 0);
    connected = 1;
    menu_open(MENU_NEW_RACE);
    keys({DOWN, ENTER});
    EXPECT_EQ(leaves, 1) << "a connected client leaves the server first";
}

// The gates are moved on only after the race has got its grid, so the change shows in the next
// race. The last gate wraps to the first: the 3 from gate 40 ends up at gate 1.
TEST_F(RaceScreens, RotatedLineupMovesEveryGateOnePlace)
{
    main_options.rotate_lineup = 1;
    opt_gates[0].index = 1;   // Human at Gate 1
    opt_gates[39].index = 3;  // Gate 40
    menu_open(MENU_NEW_RACE);
    keys({DOWN, ENTER});
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].grid[0], 1) << "the race itself uses the gates as shown";
    EXPECT_EQ(opt_gates[1].index, 1);
    EXPECT_EQ(opt_gates[0].index, 3);
    EXPECT_EQ(race_grid[1], 1);
    int grid[40];
    for (int i = 0; i < 40; i++)
        grid[i] = i;
    // A shift of -41 is one whole turn of 40 and one place back, so entry 0 gets the old 1 and
    // entry 39 the old 0. This covers negative shifts and those larger than the grid.
    menu_rotate_gates(grid, -41);
    EXPECT_EQ(grid[0], 1);
    EXPECT_EQ(grid[39], 0);
}

TEST_F(RaceScreens, TrackRowOpensTheChooserOnAnyClick)
{
    menu_open(MENU_NEW_RACE);
    draw();
    menu_row = 2;
    mouse_x = mouse_y = -5;  // not over the row
    menu_handle_key(MOUSE);
    EXPECT_EQ(menu_screen, MENU_CHOOSER);
    EXPECT_STREQ(chooser_title, "Choose Track");
    EXPECT_EQ(chooser_option, &opt_track);
    // Row 2 is the first value, so row 4 is index 2.
    menu_row = 4;  // "Rabbit Hill"
    menu_handle_key(ENTER);
    EXPECT_EQ(menu_screen, MENU_NEW_RACE);
    EXPECT_EQ(opt_track.index, 2);
    menu_row = 2;
    menu_handle_key(LEFT);
    EXPECT_EQ(opt_track.index, 1);
    // Rows of the gates and the sliders.
    menu_row = 7 + 39;
    menu_handle_key(RIGHT);
    EXPECT_EQ(opt_gates[39].index, 1);
    draw();
    EXPECT_GT(opt_gates[20].rect.x0, opt_gates[19].rect.x1) << "gates 21..40 form a second column";
    EXPECT_EQ(opt_gates[20].rect.y0, opt_gates[0].rect.y0);
    EXPECT_EQ(opt_track.rect.y0, menu_hit_table(MENU_NEW_RACE)[0]->y0) << "Track stands beside the back button";
}

TEST_F(RaceScreens, TimeTrialStartsWithoutAGrid)
{
    opt_skill.index = 2;
    menu_open(MENU_TIME_TRIAL);
    keys({DOWN, ENTER});
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(starts[0].grid.empty());
    EXPECT_EQ(starts[0].play, 0);
    EXPECT_EQ(starts[0].record, 0);
    // A time trial has no time limit and takes neither minutes nor laps from the New Race options;
    // 1000 laps are passed instead.
    EXPECT_EQ(starts[0].length, 0);
    EXPECT_EQ(starts[0].laps, 1000);
    EXPECT_EQ(starts[0].level, 2);
    EXPECT_EQ(menu_screen, MENU_NONE);
    opt_skill.index = 0;
}

class Playback : public Menu {
protected:
    // These own the texts; the pointer lists below only refer to them, and the demo_* globals
    // refer to the pointer lists.
    std::vector<std::string> names, paths;
    std::vector<char *> name_ptrs, path_ptrs;
    void replays(int n, const char *first_path = nullptr)
    {
        names.clear();
        paths.clear();
        for (int i = 0; i < n; i++) {
            names.push_back("run" + std::to_string(i));
            paths.push_back(i == 0 && first_path ? first_path : "demos/run" + std::to_string(i) + ".qldemo");
        }
        name_ptrs.clear();
        path_ptrs.clear();
        // A second loop, because the first may still move the strings while the vectors grow;
        // pointers taken there could go stale.
        for (int i = 0; i < n; i++) {
            name_ptrs.push_back(names[i].data());
            path_ptrs.push_back(paths[i].data());
        }
        demo_names = name_ptrs.data();
        demo_paths = path_ptrs.data();
        demo_count = n;
        // The rows are filled from the globals set just above, so this has to come after them.
        menu_demo_fill(0);
        menu_open(MENU_PLAYBACK);
    }
    void TearDown() override
    {
        // The lists belong to this fixture and disappear with it, so the globals let go of them
        // and the rows are filled again from an empty list before the base class tidies up.
        demo_names = demo_paths = nullptr;
        demo_count = 0;
        menu_demo_fill(0);
        opt_playback_mode.index = 0;
        opt_record.index = 0;
        Menu::TearDown();
    }
};

TEST_F(Playback, FortyOneReplaysMakeThreePages)
{
    replays(41);
    menu_row = 23;
    // 41 replays take pages of 20, 20 and 1. The third press finds no further page and stays on
    // page 2, counted from 0.
    menu_handle_key(ENTER);
    menu_handle_key(ENTER);
    menu_handle_key(ENTER);
    EXPECT_EQ(demo_page, 2);
    draw();
    EXPECT_STREQ(demo_rows[0].label, "run40");
    EXPECT_EQ(demo_rows[1].label, nullptr);
    menu_row = 3;
    // The only replay on this page is in row 3, so Down jumps over the 19 empty rows to Next Page.
    menu_handle_key(DOWN);
    EXPECT_EQ(menu_row, 23);
    menu_handle_key(UP);
    EXPECT_EQ(menu_row, 3);
    menu_row = 2;
    menu_handle_key(ENTER);
    EXPECT_EQ(demo_page, 1);
    // The last row of page 1 is replay 20 + 19 = 39.
    EXPECT_STREQ(demo_rows[19].label, "run39");
}

TEST_F(Playback, ChoosingAReplayPlaysIt)
{
    replays(3);
    opt_record.index = 1;
    // Replays start at row 3, so row 4 is the second one.
    menu_row = 4;  // run1
    menu_handle_key(ENTER);
    ASSERT_EQ(starts.size(), 1u);
    const Start &s = starts[0];
    // The path handed to the session has an "@" put in front of the file's own path.
    EXPECT_EQ(s.playback, "@demos/run1.qldemo");
    EXPECT_EQ(playback_path, nullptr) << "set only while the session starts";
    // Nobody is placed at a gate when a replay is only watched.
    EXPECT_EQ(s.grid, std::vector<int>(40, 0));
    EXPECT_EQ(s.play, 1);
    EXPECT_EQ(s.record, 0) << "playback only records nothing";
    EXPECT_EQ(s.laps, 10);
    EXPECT_EQ(s.menu_at_start, MENU_NONE);
}

TEST_F(Playback, RaceAgainstPutsTheRiderAtTheFirstHumanGate)
{
    struct {
        // Every other gate is set to 2, so the search has to look for the human's value 1 and not
        // for any gate in use. Without a human gate the rider goes to gate 0.
        int human_gate;  // -1 none
        int want_gate;
    } cases[] = {{-1, 0}, {4, 4}, {39, 39}};
    for (auto &c : cases) {
        starts.clear();
        for (auto &g : opt_gates)
            g.index = 2;
        if (c.human_gate >= 0)
            opt_gates[c.human_gate].index = 1;
        replays(2);
        opt_playback_mode.index = 1;
        opt_record.index = 1;
        menu_row = 3;
        menu_handle_key(ENTER);
        ASSERT_EQ(starts.size(), 1u);
        // Only the rider is on the grid; the 2s of the other gates are not carried over.
        std::vector<int> want(40, 0);
        want[c.want_gate] = 1;
        EXPECT_EQ(starts[0].grid, want);
        EXPECT_EQ(starts[0].record, 1);
    }
}

// Racing against the default recording with recording switched on would write over the file being
// played. The session therefore starts with record 0, and a message tells the player.
TEST_F(Playback, TheDefaultRecordingIsPlayedButNotRecordedOver)
{
    replays(2, "demos/default.qldemo");
    opt_playback_mode.index = 1;
    opt_record.index = 1;
    // Kept to prove that a new message was added, and that the text found below is not an old one.
    int head = message_head;
    menu_row = 3;
    menu_handle_key(ENTER);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].playback, "@demos/default.qldemo");
    EXPECT_EQ(starts[0].record, 0);
    EXPECT_NE(message_head, head);
    EXPECT_NE(std::string(message_ring[(message_head + MESSAGE_LINES - 1) % MESSAGE_LINES]).find("recording disabled"),
              std::string::npos);
}

TEST_F(Playback, NoReplaysLeavesOnlyTheButtons)
{
    replays(0);
    draw();
    menu_row = 2;
    // All twenty replay rows are empty, so the highlight goes from Previous Page straight to Next
    // Page.
    menu_handle_key(DOWN);
    EXPECT_EQ(menu_row, 23);
    // Keys cannot reach an empty row, so it is set by hand; Enter there must start nothing.
    menu_row = 3;
    menu_handle_key(ENTER);
    EXPECT_TRUE(starts.empty());
}
