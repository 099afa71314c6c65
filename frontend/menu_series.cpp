// The points series screens: the list of series, and one series with its
// standings table, starting its next event for points or as practice.
#include "frontend/menu.h"

#include "assets/sort.h"
#include "ui/gui_sink.h"
#include "frontend/main_routine.h"
#include "race/series.h"

#include <cstdio>
#include <cstring>

// Shows the points series page by page, then one series with its standings, and starts its next
// event. series_shown picks the series, and its completed count picks the next event, the events
// that score and the result that sets the next grid. menu_series_block builds the table in blocks
// of rounds and menu_draw_series_event prints them one under another. menu_series_grid turns the
// last result into gates for menu_start_series_event. Rider indexes 0 to n - 1 are robots and n is
// the player.
int32_t series_page = 0;
int32_t series_shown = 0;
MenuButton series_rows[MENU_PAGE_ROWS];

namespace {

MenuButton list_back = {"Back to Main Menu", GUI_NO_RECT};
MenuButton list_prev = {"Prev Page", GUI_NO_RECT};
MenuButton list_next = {"Next Page", GUI_NO_RECT};
MenuButton event_back = {"Back to Points Series List", GUI_NO_RECT};
MenuButton event_enter = {"Enter Next Event", GUI_NO_RECT};
MenuButton event_practice = {"Practice Next Event", GUI_NO_RECT};
MenuButton event_reset = {"Reset Points", GUI_NO_RECT};

// Gate orders of a later event: every second gate from 6 for up to 15 riders,
// else from the middle outwards and then the rest in order.
const int small_order[15] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34};
const int large_order[40] = {10, 9,  11, 8,  12, 7,  13, 6,  14, 5,  15, 4,  16, 3,  17, 2,  18, 1,  19, 0,
                             20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};

const GuiColor WHITE = {1.0f, 1.0f, 1.0f, 1.0f};
const GuiColor BAR = {0.0f, 0.0f, 0.0f, 0.5f};

// With 20 rows a page, 20 series give 19 / 20 = 0 and end on page 0, while 21 give 1. No series at
// all gives -1 / 20 = 0, so page 0 is still the last.
int last_list_page(void) { return (series_count - 1) / MENU_PAGE_ROWS == series_page; }

SeriesRec *shown_series(void)
{
    if (!series_list || series_shown < 0 || series_shown >= series_count)
        return nullptr;
    return &series_list[series_shown];
}

int clamp_index(int v, int hi)
{
    return v < 0 ? 0 : v > hi ? hi : v;
}

// A position read from the standings, kept to the series' riders.
int position_of(const SeriesEvent *e, int rider, int n) { return clamp_index(e->positions[rider], n); }

} // namespace

extern PixelRect *const menu_table_series_list[] = {
    &list_back.rect,          &list_prev.rect,          &series_rows[0].rect,     &series_rows[1].rect,
    &series_rows[2].rect,     &series_rows[3].rect,     &series_rows[4].rect,     &series_rows[5].rect,
    &series_rows[6].rect,     &series_rows[7].rect,     &series_rows[8].rect,     &series_rows[9].rect,
    &series_rows[10].rect,    &series_rows[11].rect,    &series_rows[12].rect,    &series_rows[13].rect,
    &series_rows[14].rect,    &series_rows[15].rect,    &series_rows[16].rect,    &series_rows[17].rect,
    &series_rows[18].rect,    &series_rows[19].rect,    &list_next.rect,          nullptr,
};

extern PixelRect *const menu_table_series_event[] = {
    &event_back.rect, &event_enter.rect, &event_practice.rect, &event_reset.rect, nullptr,
};

void menu_series_fill(int page)
{
    const char *names[MENU_PAGE_ROWS];
    int pages = menu_page_count(series_count);
    int p = page > pages - 1 ? pages - 1 : page < 0 ? 0 : page;
    for (int k = 0; k < MENU_PAGE_ROWS; k++) {
        int i = p * MENU_PAGE_ROWS + k;
        names[k] = series_list && i < series_count ? series_list[i].name : nullptr;
    }
    // The names of page p sit at 0..19 of names, so fill "page 0" of that window.
    menu_fill_page(series_rows, names, MENU_PAGE_ROWS, 0);
    series_page = p;
}

void menu_draw_series_list(void)
{
    GuiPen pen;
    GuiScale scale;
    menu_begin_common("Points Series", &list_back, &pen, &scale);
    gui_translate(&pen, &scale, 0.33f, -2.0f);
    if (series_page > 0)
        gui_button_draw(&list_prev, menu_row == 1, &pen, &scale, MENU_WIDE, 0.0f);
    else
        gui_rect_reset(&list_prev.rect);
    gui_translate(&pen, &scale, 0.0f, -0.125f);
    for (int k = 0; k < MENU_PAGE_ROWS; k++) {
        gui_translate(&pen, &scale, 0.0f, -1.25f);
        if (series_rows[k].label)
            gui_button_draw(&series_rows[k], menu_row == k + 2, &pen, &scale, MENU_WIDE, 0.0f);
        else
            gui_rect_reset(&series_rows[k].rect);
    }
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    if (!last_list_page())
        gui_button_draw(&list_next, menu_row == 22, &pen, &scale, MENU_WIDE, 0.0f);
    else
        gui_rect_reset(&list_next.rect);
    gui_end_2d();
}

void menu_key_series_list(int code)
{
    int dir = menu_row_move(code, 22);
    // Counts the series from the first one on this page to the end; 45 series on page 2 leave 5,
    // in rows 2 to 6.
    int n = series_count - series_page * MENU_PAGE_ROWS;
    int last = last_list_page();
    // A move can land on a hidden row, so the highlight walks on until it finds a usable one. With
    // 5 series, moving down from row 6 runs from 7 to 22, is turned back at 21 and climbs to 6
    // again, after 31 passes. The guard ends the walk if dir is 0.
    for (int guard = 0; guard < 64; guard++) {
        if (menu_row == 1 && series_page == 0) {
            menu_row += dir;
        } else if (last && menu_row == 22) {
            menu_row = 21;
            dir = -1;
        } else if (last && n <= MENU_PAGE_ROWS && n + 2 <= menu_row && menu_row <= 21) {
            menu_row += dir;
        } else {
            break;
        }
    }
    menu_row = clamp_index(menu_row, 22);
    if (menu_row == 0) {
        if (gui_button_pressed(&list_back, code))
            menu_open(MENU_MAIN);
    } else if (menu_row == 1) {
        if (series_page > 0 && gui_button_pressed(&list_prev, code))
            menu_series_fill(series_page - 1);
    } else if (menu_row == 22) {
        if (!last && gui_button_pressed(&list_next, code))
            menu_series_fill(series_page + 1);
    } else {
        int k = menu_row - 2;
        int i = series_page * MENU_PAGE_ROWS + k;
        if (series_rows[k].label && i < series_count && gui_button_pressed(&series_rows[k], code)) {
            series_shown = i;
            menu_open(MENU_SERIES_EVENT);
        }
    }
}

int menu_cmp_standings(const void *a, const void *b)
{
    const MenuStanding *x = (const MenuStanding *)a, *y = (const MenuStanding *)b;
    // Higher totals come first and equal ones put the lower rider index first; without that tie
    // rule a heap sort could order them either way.
    if (x->total != y->total)
        return x->total > y->total ? -1 : 1;
    return x->rider < y->rider ? -1 : x->rider > y->rider ? 1 : 0;
}

void menu_series_block(const SeriesRec *s, int block, MenuStandingsBlock *out)
{
    std::memset(out, 0, sizeof *out);
    // The player is one more rider after the robots, with index n, so the robots may fill at most
    // SERIES_RIDERS - 1 places.
    int n = clamp_index(s->robot_count, SERIES_RIDERS - 1);
    out->riders = n + 1;
    int totals[SERIES_RIDERS] = {0};
    int closing[MENU_BLOCK_ROUNDS], motos[MENU_BLOCK_ROUNDS];
    // If a block held 8 rounds, block 0 would cover rounds 1 to 8 and block 1 rounds 9 to 16.
    int first_round = block * MENU_BLOCK_ROUNDS + 1, last_round = first_round + MENU_BLOCK_ROUNDS - 1;
    int round = 0, since = 0, e = 0;
    for (; e < s->event_count; e++) {
        const SeriesEvent *ev = &s->events[e];
        // An event that gives its winner 0 points does not close a round; it is counted in since
        // as an earlier run of the round that the next scoring event closes.
        if (ev->round_points[0] == 0) {
            since++;
            continue;
        }
        round++;
        if (round >= first_round && out->rounds < MENU_BLOCK_ROUNDS) {
            closing[out->rounds] = e;
            motos[out->rounds] = since;
            out->round_number[out->rounds++] = round;
        }
        since = 0;
        // The walk starts at event 0 for every block, so totals also hold the points of earlier
        // blocks. Events not yet run add nothing.
        if (e < s->completed)
            for (int r = 0; r <= n; r++)
                totals[r] += ev->round_points[clamp_index(ev->round_positions[r], SERIES_RIDERS - 1)];
        if (round == last_round) {
            // Steps past the closing event, so out->last comes out true when that event was the
            // final one.
            e++;
            break;
        }
    }
    out->last = e >= s->event_count;

    for (int r = 0; r <= n; r++) {
        int last_pos = s->completed > 0 && s->completed <= s->event_count
                           ? position_of(&s->events[s->completed - 1], r, n)
                           : n;
        out->rows[r] = MenuStanding{r, totals[r], last_pos};
    }
    sort_heap(out->rows, n + 1, (int)sizeof(MenuStanding), menu_cmp_standings);

    // Cells are filled after the sort because they are stored by table line, while results are
    // stored by rider.
    for (int line = 0; line <= n; line++) {
        int r = out->rows[line].rider;
        for (int c = 0; c < out->rounds; c++) {
            char *cell = out->cells[line][c];
            const size_t size = sizeof out->cells[line][c];
            int ce = closing[c], j = motos[c];
            const SeriesEvent *ev = &s->events[ce];
            int done = ce < s->completed;
            int points = ev->round_points[clamp_index(ev->round_positions[r], SERIES_RIDERS - 1)];
            // Positions count from 0 and print from 1. A round of two events shows as "25 (3-1)":
            // 25 points, third in the earlier event and first in the closing one.
            if (j == 1 && done) {
                std::snprintf(cell, size, "%d (%d-%d)", points, position_of(&s->events[ce - 1], r, n) + 1,
                              position_of(ev, r, n) + 1);
            } else if (j == 1 && ce - 1 < s->completed) {
                // Here the earlier event is run but the closing one is not, so a third place shows
                // as "- (3-)".
                std::snprintf(cell, size, "- (%d-)", position_of(&s->events[ce - 1], r, n) + 1);
            } else if (j == 2 && done) {
                std::snprintf(cell, size, "%d (%d-%d-%d)", points, position_of(&s->events[ce - 2], r, n) + 1,
                              position_of(&s->events[ce - 1], r, n) + 1, position_of(ev, r, n) + 1);
            } else if (done) {
                // Single-event rounds, and rounds with three or more earlier events, show just the
                // points and the round position.
                std::snprintf(cell, size, "%d (%d)", points, clamp_index(ev->round_positions[r], n) + 1);
            } else {
                std::snprintf(cell, size, "-");
            }
        }
    }
}

void menu_draw_series_event(void)
{
    GuiPen pen;
    GuiScale scale;
    const SeriesRec *s = shown_series();
    menu_begin_common(s ? s->name : "", &event_back, &pen, &scale);
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    menu_draw_go(&event_enter, menu_row == 1, &pen, &scale, MENU_BUTTON_WIDTH);
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    gui_button_draw(&event_practice, menu_row == 2, &pen, &scale, MENU_BUTTON_WIDTH, 0.0f);
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    gui_button_draw(&event_reset, menu_row == 3, &pen, &scale, MENU_BUTTON_WIDTH, 0.0f);
    if (!s) {
        gui_end_2d();
        return;
    }
    gui_translate(&pen, &scale, 2.333334f, -2.0f);
    gui_fill_rect(BAR, 0.0f, 1.0f, 38.0f, 0.0f);
    char text[1024];
    if (s->completed < s->event_count)
        std::snprintf(text, sizeof text, "Next Event: %.900s", s->events[s->completed].name);
    else
        std::snprintf(text, sizeof text, "%.900s Final Standings", s->name);
    gui_text_centered(WHITE, 0.0f, 38.0f, text, 1);

    // At two thirds of the size, 57 units are as wide as the 38 of the title bar; the 1.5 at the
    // end undoes this.
    gui_sink->scale(2.0f / 3.0f);
    gui_sink->translate(0.0f, -1.0f);
    // One static block is reused for each pass, as menu_series_block clears it first.
    static MenuStandingsBlock b;
    for (int block = 0; block < 64; block++) {
        menu_series_block(s, block, &b);
        gui_fill_rect(BAR, 0.0f, 1.0f, 57.0f, 0.0f);
        gui_text_centered(WHITE, 0.0f, 3.0f, "No.", 1);
        gui_text_centered(WHITE, 3.0f, 6.0f, "Total", 1);
        for (int c = 0; c < b.rounds; c++) {
            std::snprintf(text, sizeof text, "Rd %d", b.round_number[c]);
            gui_text_centered(WHITE, c * 6.0f + 6.0f, c * 6.0f + 12.0f, text, 1);
        }
        gui_sink->translate(0.0f, -1.0f);
        for (int line = 0; line < b.riders; line++) {
            int r = b.rows[line].rider;
            if (line % 2 == 1)
                gui_fill_rect(GuiColor{1.0f, 1.0f, 1.0f, 0.25f}, 0.0f, 1.0f, 57.0f, 0.0f);
            // The player's number comes from the options, since robot_numbers is indexed by robots
            // only.
            if (r == b.riders - 1) {
                gui_text_centered(GuiColor{0.75f, 0.75f, 1.0f, 1.0f}, 0.0f, 3.0f, opt_number.text, 1);
            } else {
                std::snprintf(text, sizeof text, "%d", s->robot_numbers[r]);
                gui_text_centered(WHITE, 0.0f, 3.0f, text, 1);
            }
            for (int c = 0; c < b.rounds; c++)
                gui_text_centered(WHITE, c * 6.0f + 6.0f, c * 6.0f + 12.0f, b.cells[line][c], 1);
            std::snprintf(text, sizeof text, "%d", b.rows[line].total);
            gui_text_centered(WHITE, 3.0f, 6.0f, text, 1);
            gui_sink->translate(0.0f, -1.0f);
        }
        if (b.last)
            break;
        gui_sink->translate(0.0f, -0.5f);
    }
    gui_sink->scale(1.5f);
    gui_end_2d();
}

void menu_series_grid(const SeriesRec *s, int grid[40])
{
    for (int i = 0; i < SERIES_RIDERS; i++)
        grid[i] = 0;
    int n = clamp_index(s->robot_count, SERIES_RIDERS - 1);
    // Before the first result there is no order to go by, so robots fill the gates in list order
    // and the player takes gate n. Robots go in as 1000 plus their number, the player as 1.
    if (s->completed <= 0 || s->completed > s->event_count) {
        for (int i = 0; i < n; i++)
            grid[i] = 1000 + s->robot_numbers[i];
        grid[n] = 1;
        return;
    }
    const int *order = n <= 14 ? small_order : large_order;
    int order_len = n <= 14 ? 15 : 40;
    const SeriesEvent *prev = &s->events[s->completed - 1];
    int k = 0;
    // Gates are dealt from last place to first. With two robots at positions 0 and 2 and the
    // player at 1, robot 1 gets gate 6, the player gate 8 and robot 0 gate 10. Equal positions are
    // served by rider index, and the clamping in position_of means each rider is found once.
    for (int p = n; p >= 0; p--) {
        for (int r = 0; r <= n && k < order_len; r++)
            if (position_of(prev, r, n) == p)
                grid[order[k++]] = r == n ? 1 : 1000 + s->robot_numbers[r];
    }
}

int menu_start_series_event(void)
{
    SeriesRec *s = shown_series();
    if (!s || s->completed >= s->event_count)
        return 0;
    const SeriesEvent *e = &s->events[s->completed];
    int grid[SERIES_RIDERS];
    menu_series_grid(s, grid);
    // A track index outside the list leaves the current track chosen.
    if (e->track >= 0 && e->track < opt_track.count)
        opt_track.index = e->track;
    menu_leave_server();
    // grid lives on this stack frame, so session_start must not hold on to the pointer.
    menu_hooks.session_start(grid, 0, opt_record.index, menu_minutes_ticks(e->minutes), e->laps, s->robot_class);
    return 1;
}

void menu_key_series_event(int code)
{
    menu_row_move(code, 3);
    SeriesRec *s = shown_series();
    switch (menu_row) {
    case 0:
        if (gui_button_pressed(&event_back, code))
            menu_open(MENU_SERIES_LIST);
        break;
    case 1:
        // The series already being raced for points cannot be entered again; practice has no such
        // bar.
        if (gui_button_pressed(&event_enter, code) && series_shown != series_active) {
            menu_screen = MENU_NONE;
            // Read before the start so it names the event about to be run, and stored only if the
            // start succeeds.
            int event = s ? s->completed : -1;
            if (menu_start_series_event()) {
                series_active = series_shown;
                series_active_event = event;
            }
        }
        break;
    case 2:
        if (gui_button_pressed(&event_practice, code)) {
            menu_screen = MENU_NONE;
            // series_active is left alone here, and that is what sets practice apart from an event
            // for points.
            menu_start_series_event();
        }
        break;
    case 3:
        // With completed at 0 the totals are empty, the next event is the first and the grid
        // returns to list order.
        if (gui_button_pressed(&event_reset, code) && s)
            s->completed = 0;
        break;
    }
}
