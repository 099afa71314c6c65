// The screens that start an offline race: New Race, Time Trial and Playback Race.
// Every start closes the menu first (so the loading frames draw without it),
// leaves a server when connected and builds the session.
#include "frontend/menu.h"

#include "assets/mem.h"
#include "assets/msg.h"
#include "frontend/main_routine.h"
#include "race/replay.h"

#include <cstdlib>
#include <cstring>

// Lets the player set up and start New Race, Time Trial and Playback Race, each with a draw
// function and a key function that number the rows alike. The key functions move menu_row first
// and then pass the code to the widget on that row. A start runs from the menu options to
// race_grid and on to menu_hooks.session_start, with Time Trial passing no grid. demo_page and
// demo_rows hold the visible page of recordings, and playback_path names the chosen one during
// session_start.
int32_t demo_page = 0;
MenuButton demo_rows[MENU_PAGE_ROWS];
const char *playback_path = nullptr;

namespace {

MenuButton new_race_back = {"Back to Main Menu", GUI_NO_RECT};
MenuButton new_race_start = {"Start", GUI_NO_RECT};
MenuButton time_trial_back = {"Back to Main Menu", GUI_NO_RECT};
MenuButton time_trial_start = {"Start", GUI_NO_RECT};
MenuButton playback_back = {"Back to Main Menu", GUI_NO_RECT};
MenuButton playback_prev = {"Prev Page", GUI_NO_RECT};
MenuButton playback_next = {"Next Page", GUI_NO_RECT};

const float RACE_ROW_WIDTH = 27.166668f;  // 128/3 less 15 less four borders
const float GATE_WIDTH = 18.666666f;

int is_activate(int code)
{
    return code == key_enter || code == key_keypad_enter || code == ' ' || code == key_mouse_left;
}

// The Track row of New Race and Time Trial: activating it opens the chooser.
void track_row_key(int code)
{
    if (is_activate(code))
        menu_open_chooser(&opt_track, "Choose Track");
    else
        gui_choice_key(&opt_track, code);
}

void start_new_race(void)
{
    menu_screen = MENU_NONE;
    for (int i = 0; i < MAIN_SLOTS; i++)
        race_grid[i] = opt_gates[i].index;
    menu_leave_server();
    menu_hooks.session_start(race_grid, 0, opt_record.index, menu_minutes_ticks(opt_minutes.value),
                             (int)opt_laps.value, opt_skill.index);
    // Turning the line-up only after session_start returns lets this race start with the gates as
    // chosen; the turned order goes back into the gate rows for the next race.
    menu_rotate_gates(race_grid, main_options.rotate_lineup);
    for (int i = 0; i < MAIN_SLOTS; i++)
        opt_gates[i].index = race_grid[i];
}

void start_playback(int j)
{
    // A row without a recording ends here, before the menu is closed, so the screen stays open.
    if (j < 0 || j >= demo_count || !demo_paths || !demo_paths[j])
        return;
    int grid[MAIN_SLOTS] = {0};
    int record = 0;
    size_t n = std::strlen(demo_paths[j]);
    // Two extra bytes hold the leading '@' and the terminator: "run" needs 5 bytes for "@run".
    char *path = (char *)mem_alloc(n + 2);
    path[0] = '@';
    std::memcpy(path + 1, demo_paths[j], n + 1);
    if (opt_playback_mode.index == 1) {
        // The rider takes the first gate whose choice is 1, or gate 0 when no gate has it.
        int g = 0;
        for (int i = 0; i < MAIN_SLOTS; i++)
            if (opt_gates[i].index == 1) {
                g = i;
                break;
            }
        grid[g] = 1;
        record = opt_record.index;
        // The comparison includes the '@' put in front above. On a match only the recording is
        // dropped; playback still starts.
        if (std::strcmp(path, DEMO_DEFAULT_NAME) == 0) {
            msg_print("Can't record and play from same file - recording disabled");
            record = 0;
        }
    }
    // The gates on the New Race screen stay as they are, because only race_grid is overwritten;
    // outside mode 1 it is all zeros.
    std::memcpy(race_grid, grid, sizeof grid);
    playback_path = path;
    menu_screen = MENU_NONE;
    menu_leave_server();
    menu_hooks.session_start(race_grid, 1, record, 0, 10, opt_skill.index);
    // Cleared before the free so that no dangling path is left behind; session_start must
    // therefore finish with the path or copy it before returning.
    playback_path = nullptr;
    std::free(path);
}

} // namespace

// The entry order is the row order menu_key_new_race relies on: options at 2 to 6, gates from 7,
// and a null at the end.
extern PixelRect *const menu_table_new_race[] = {
    &new_race_back.rect, &new_race_start.rect, &opt_track.rect,     &opt_record.rect,    &opt_skill.rect,
    &opt_minutes.rect,   &opt_laps.rect,       &opt_gates[0].rect,  &opt_gates[1].rect,  &opt_gates[2].rect,
    &opt_gates[3].rect,  &opt_gates[4].rect,   &opt_gates[5].rect,  &opt_gates[6].rect,  &opt_gates[7].rect,
    &opt_gates[8].rect,  &opt_gates[9].rect,   &opt_gates[10].rect, &opt_gates[11].rect, &opt_gates[12].rect,
    &opt_gates[13].rect, &opt_gates[14].rect,  &opt_gates[15].rect, &opt_gates[16].rect, &opt_gates[17].rect,
    &opt_gates[18].rect, &opt_gates[19].rect,  &opt_gates[20].rect, &opt_gates[21].rect, &opt_gates[22].rect,
    &opt_gates[23].rect, &opt_gates[24].rect,  &opt_gates[25].rect, &opt_gates[26].rect, &opt_gates[27].rect,
    &opt_gates[28].rect, &opt_gates[29].rect,  &opt_gates[30].rect, &opt_gates[31].rect, &opt_gates[32].rect,
    &opt_gates[33].rect, &opt_gates[34].rect,  &opt_gates[35].rect, &opt_gates[36].rect, &opt_gates[37].rect,
    &opt_gates[38].rect, &opt_gates[39].rect,  nullptr,
};

extern PixelRect *const menu_table_time_trial[] = {
    &time_trial_back.rect, &time_trial_start.rect, &opt_track.rect, &opt_ghost_fade_distance.rect,
    &opt_time_trial_abort.rect, nullptr,
};

// Row 2 is the previous-page button, rows 3 to 22 the twenty recordings and row 23 the next-page
// button.
extern PixelRect *const menu_table_playback[] = {
    &playback_back.rect,    &opt_playback_mode.rect, &playback_prev.rect,    &demo_rows[0].rect,
    &demo_rows[1].rect,     &demo_rows[2].rect,      &demo_rows[3].rect,     &demo_rows[4].rect,
    &demo_rows[5].rect,     &demo_rows[6].rect,      &demo_rows[7].rect,     &demo_rows[8].rect,
    &demo_rows[9].rect,     &demo_rows[10].rect,     &demo_rows[11].rect,    &demo_rows[12].rect,
    &demo_rows[13].rect,    &demo_rows[14].rect,     &demo_rows[15].rect,    &demo_rows[16].rect,
    &demo_rows[17].rect,    &demo_rows[18].rect,     &demo_rows[19].rect,    &playback_next.rect,
    nullptr,
};

void menu_rotate_gates(int *grid, int r)
{
    int turned[MAIN_SLOTS];
    // The second modulo brings negative turns into range: with 40 slots, r = -1 gives a shift of
    // 39, so slot 0 moves to 39 and slot 1 to 0. r = 0 changes nothing.
    int shift = ((r % MAIN_SLOTS) + MAIN_SLOTS) % MAIN_SLOTS;
    for (int i = 0; i < MAIN_SLOTS; i++)
        turned[(shift + i) % MAIN_SLOTS] = grid[i];
    std::memcpy(grid, turned, sizeof turned);
}

void menu_draw_new_race(void)
{
    GuiPen pen;
    GuiScale scale;
    menu_begin_common("New Race", &new_race_back, &pen, &scale);
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    menu_draw_go(&new_race_start, menu_row == 1, &pen, &scale, MENU_BUTTON_WIDTH);
    // Two steps up followed by the loop's first step down put Track one row above Start, in the
    // column to the right.
    gui_translate(&pen, &scale, 15.5f, MENU_ROW_STEP * 2.0f);
    ChoiceOption *choices[3] = {&opt_track, &opt_record, &opt_skill};
    for (int i = 0; i < 3; i++) {
        gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
        gui_choice_draw(choices[i], menu_row == 2 + i, &pen, &scale, RACE_ROW_WIDTH, 0.0f, 0.375f);
    }
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    gui_slider_draw(&opt_minutes, menu_row == 5, &pen, &scale, RACE_ROW_WIDTH, 0.0f, 0.375f);
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    gui_slider_draw(&opt_laps, menu_row == 6, &pen, &scale, RACE_ROW_WIDTH, 0.0f, 0.375f);
    gui_end_2d();

    gui_begin_2d(42.0f, 4.6666665f, -13.5f, &pen, &scale);
    for (int i = 0; i < OPTION_GATES; i++) {
        if (i > 0)
            gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
        // Gate 20 starts the second column. By then the pen has gone down twenty row steps, and
        // 27.5 takes it back level with gate 0 if a step is 1.375.
        if (i == 20)
            gui_translate(&pen, &scale, 28.0f, 27.5f);
        gui_choice_draw(&opt_gates[i], menu_row == 7 + i, &pen, &scale, GATE_WIDTH, 0.0f, 0.33f);
    }
    gui_end_2d();
}

void menu_key_new_race(int code)
{
    menu_row_move(code, 46);
    switch (menu_row) {
    case 0:
        if (gui_button_pressed(&new_race_back, code))
            menu_open(MENU_MAIN);
        break;
    case 1:
        if (gui_button_pressed(&new_race_start, code))
            start_new_race();
        break;
    case 2: track_row_key(code); break;
    case 3: gui_choice_key(&opt_record, code); break;
    case 4: gui_choice_key(&opt_skill, code); break;
    case 5: gui_slider_key(&opt_minutes, code); break;
    case 6: gui_slider_key(&opt_laps, code); break;
    // Rows 7 to 46 are gates 0 to 39, so row 30 edits gate 23.
    default: gui_choice_key(&opt_gates[menu_row - 7], code); break;
    }
}

void menu_draw_time_trial(void)
{
    GuiPen pen;
    GuiScale scale;
    menu_begin_common("Time Trial", &time_trial_back, &pen, &scale);
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    menu_draw_go(&time_trial_start, menu_row == 1, &pen, &scale, MENU_BUTTON_WIDTH);
    gui_translate(&pen, &scale, 0.33f, -(1.0f + MENU_ROW_STEP));
    gui_choice_draw(&opt_track, menu_row == 2, &pen, &scale, MENU_WIDE, 0.0f, 0.4f);
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    gui_slider_draw(&opt_ghost_fade_distance, menu_row == 3, &pen, &scale, MENU_WIDE, 0.0f, 0.4f);
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    gui_choice_draw(&opt_time_trial_abort, menu_row == 4, &pen, &scale, MENU_WIDE, 0.0f, 0.4f);
    gui_end_2d();
}

void menu_key_time_trial(int code)
{
    menu_row_move(code, 4);
    switch (menu_row) {
    case 0:
        if (gui_button_pressed(&time_trial_back, code))
            menu_open(MENU_MAIN);
        break;
    case 1:
        if (gui_button_pressed(&time_trial_start, code)) {
            menu_screen = MENU_NONE;
            menu_leave_server();
            // No grid, no recording and no time go in; 1000 stands where New Race passes its laps.
            menu_hooks.session_start(nullptr, 0, 0, 0, 1000, opt_skill.index);
        }
        break;
    case 2: track_row_key(code); break;
    case 3: gui_slider_key(&opt_ghost_fade_distance, code); break;
    case 4: gui_choice_key(&opt_time_trial_abort, code); break;
    }
}

void menu_demo_fill(int page)
{
    // Callers pass demo_page - 1 or + 1 without a range check, so the page menu_fill_page returns
    // is the one that counts.
    demo_page = menu_fill_page(demo_rows, (const char *const *)demo_names, demo_count, page);
}

void menu_draw_playback(void)
{
    GuiPen pen;
    GuiScale scale;
    menu_begin_common("Playback Race", &playback_back, &pen, &scale);
    gui_translate(&pen, &scale, 21.993334f, 0.0f);
    gui_choice_draw(&opt_playback_mode, menu_row == 1, &pen, &scale, MENU_HALF, 0.0f, 0.5f);
    // Moving 21.993334 right and 21.663334 back leaves the list indented by 0.33.
    gui_translate(&pen, &scale, -21.663334f, -2.0f);
    gui_button_draw(&playback_prev, menu_row == 2, &pen, &scale, MENU_WIDE, 0.0f);
    gui_translate(&pen, &scale, 0.0f, -0.125f);
    for (int k = 0; k < MENU_PAGE_ROWS; k++) {
        gui_translate(&pen, &scale, 0.0f, -1.25f);
        // A row without a label is not drawn, and its rectangle is reset so the one from a fuller
        // page does not linger as a mouse target.
        if (demo_rows[k].label)
            gui_list_row_draw(&demo_rows[k], menu_row == 3 + k, &pen, &scale, MENU_WIDE, 0.0f, k);
        else
            gui_rect_reset(&demo_rows[k].rect);
    }
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    gui_button_draw(&playback_next, menu_row == 23, &pen, &scale, MENU_WIDE, 0.0f);
    gui_end_2d();
}

void menu_key_playback(int code)
{
    int dir = menu_row_move(code, 23);
    // The last page can be partly filled, so the highlight has to pass over rows without a
    // recording in the direction it was moving.
    menu_skip_empty_rows(dir, demo_count, demo_page, 3, 23);
    switch (menu_row) {
    case 0:
        if (gui_button_pressed(&playback_back, code))
            menu_open(MENU_MAIN);
        break;
    case 1: gui_choice_key(&opt_playback_mode, code); break;
    case 2:
        if (gui_button_pressed(&playback_prev, code))
            menu_demo_fill(demo_page - 1);
        break;
    case 23:
        if (gui_button_pressed(&playback_next, code))
            menu_demo_fill(demo_page + 1);
        break;
    default: {
        // On page 2, row 5 gives k = 2 and recording 2 * 20 + 2 = 42. The label test keeps an
        // empty row from starting anything.
        int k = menu_row - 3;
        if (demo_rows[k].label && gui_button_pressed(&demo_rows[k], code))
            start_playback(demo_page * MENU_PAGE_ROWS + k);
        break;
    }
    }
}
