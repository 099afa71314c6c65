// The list chooser: one value of a long choice (the track, the appearance
// variants), twenty a page, returning to the screen that opened it.
#include "frontend/menu.h"

#include "frontend/main_routine.h"

ChoiceOption *chooser_option = nullptr;
int32_t chooser_page = 0;
int32_t chooser_return_screen = MENU_MAIN;
const char *chooser_title = "";
MenuButton chooser_rows[MENU_PAGE_ROWS];

namespace {

MenuButton chooser_cancel = {"Cancel", GUI_NO_RECT};
MenuButton chooser_prev = {"Prev Page", GUI_NO_RECT};
MenuButton chooser_next = {"Next Page", GUI_NO_RECT};

// Gives 0 without an option or a value list, so paging and row skipping see one empty page.
int chooser_count(void) { return chooser_option && chooser_option->values ? chooser_option->count : 0; }

} // namespace

// The position in this table is the menu_row value: 0 cancel, 1 previous page, 2 to 21 the values,
// 22 next page. Drawing and key handling use the same numbers, so the three must change together.
extern PixelRect *const menu_table_chooser[] = {
    &chooser_cancel.rect,      &chooser_prev.rect,        &chooser_rows[0].rect,     &chooser_rows[1].rect,
    &chooser_rows[2].rect,     &chooser_rows[3].rect,     &chooser_rows[4].rect,     &chooser_rows[5].rect,
    &chooser_rows[6].rect,     &chooser_rows[7].rect,     &chooser_rows[8].rect,     &chooser_rows[9].rect,
    &chooser_rows[10].rect,    &chooser_rows[11].rect,    &chooser_rows[12].rect,    &chooser_rows[13].rect,
    &chooser_rows[14].rect,    &chooser_rows[15].rect,    &chooser_rows[16].rect,    &chooser_rows[17].rect,
    &chooser_rows[18].rect,    &chooser_rows[19].rect,    &chooser_next.rect,        nullptr,
};

void menu_chooser_fill(int page)
{
    const char *const *values = chooser_option ? chooser_option->values : nullptr;
    // menu_fill_page clamps the page, so the page buttons may ask for one before the first or past
    // the last.
    chooser_page = menu_fill_page(chooser_rows, values, chooser_count(), page);
}

void menu_open_chooser(ChoiceOption *option, const char *title)
{
    // Saved before menu_screen changes, otherwise the chooser would return to itself.
    chooser_return_screen = menu_screen;
    chooser_title = title;
    chooser_option = option;
    menu_row = 0;
    menu_screen = MENU_CHOOSER;
    menu_chooser_fill(0);
}

void menu_draw_chooser(void)
{
    GuiPen pen;
    GuiScale scale;
    menu_begin_common(chooser_title, &chooser_cancel, &pen, &scale);
    gui_translate(&pen, &scale, 0.33f, -2.0f);
    gui_button_draw(&chooser_prev, menu_row == 1, &pen, &scale, MENU_WIDE, 0.0f);
    gui_translate(&pen, &scale, 0.0f, -0.125f);
    for (int k = 0; k < MENU_PAGE_ROWS; k++) {
        gui_translate(&pen, &scale, 0.0f, -1.25f);
        // A short page resets its unused rectangles, so those of a fuller page do not linger under
        // the mouse.
        if (chooser_rows[k].label)
            gui_list_row_draw(&chooser_rows[k], menu_row == k + 2, &pen, &scale, MENU_WIDE, 0.0f, k);
        else
            gui_rect_reset(&chooser_rows[k].rect);
    }
    gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
    gui_button_draw(&chooser_next, menu_row == 22, &pen, &scale, MENU_WIDE, 0.0f);
    gui_end_2d();
}

void menu_key_chooser(int code)
{
    int dir = menu_row_move(code, 22);
    // With 45 values, page 2 holds 5, in rows 2 to 6. Down from row 6 lands on 22, and up from 22
    // lands on 6.
    menu_skip_empty_rows(dir, chooser_count(), chooser_page, 2, 22);
    if (menu_row == 0) {
        if (gui_button_pressed(&chooser_cancel, code))
            menu_open(chooser_return_screen);
    } else if (menu_row == 1) {
        if (gui_button_pressed(&chooser_prev, code))
            menu_chooser_fill(chooser_page - 1);
    } else if (menu_row == 22) {
        if (gui_button_pressed(&chooser_next, code))
            menu_chooser_fill(chooser_page + 1);
    } else {
        int k = menu_row - 2;
        // Row 5 on page 2 has k = 3 and so picks value 2 * 20 + 3 = 43.
        int value = chooser_page * MENU_PAGE_ROWS + k;
        if (chooser_rows[k].label && value < chooser_count() && gui_button_pressed(&chooser_rows[k], code)) {
            menu_open(chooser_return_screen);
            chooser_option->index = value;
        }
    }
}
