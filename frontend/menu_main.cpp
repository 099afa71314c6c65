// The main menu with its start-up notice, and the quit screen.
#include "frontend/menu.h"

#include "assets/msg.h"
#include "ui/gui_sink.h"
#include "frontend/main_routine.h"

// Shows the main menu and the quit screen and opens whatever the chosen row leads to. The buttons,
// main_targets and menu_table_main share one order, so menu_row indexes each of them and a new
// entry has to go into the same place in all three. Choosing Quit takes its own path through
// menu_open_quit, which also blocks further menu events.
MenuButton menu_main_buttons[9] = {
    {"New Race", GUI_NO_RECT},     {"Playback Race", GUI_NO_RECT},        {"Points Series", GUI_NO_RECT},
    {"Time Trial", GUI_NO_RECT},   {"Multiplayer", GUI_NO_RECT},          {"Bike Setup", GUI_NO_RECT},
    {"Graphics/Sound Setup", GUI_NO_RECT}, {"Customize Controls", GUI_NO_RECT}, {"Quit", GUI_NO_RECT},
};

namespace {

const int main_targets[9] = {MENU_NEW_RACE,  MENU_PLAYBACK, MENU_SERIES_LIST, MENU_TIME_TRIAL, MENU_MULTIPLAYER,
                             MENU_BIKE_SETUP, MENU_GRAPHICS, MENU_CONTROLS,    MENU_QUIT};

} // namespace

extern PixelRect *const menu_table_main[] = {
    &menu_main_buttons[0].rect, &menu_main_buttons[1].rect, &menu_main_buttons[2].rect,
    &menu_main_buttons[3].rect, &menu_main_buttons[4].rect, &menu_main_buttons[5].rect,
    &menu_main_buttons[6].rect, &menu_main_buttons[7].rect, &menu_main_buttons[8].rect, nullptr,
};

void menu_draw_main(void)
{
    GuiPen pen;
    GuiScale scale;
    menu_draw_background();
    gui_begin_2d(32.0f, 0.0f, -4.5f, &pen, &scale);
    for (int i = 0; i < 9; i++) {
        if (i > 0)
            gui_translate(&pen, &scale, 0.0f, -MENU_ROW_STEP);
        gui_button_draw(&menu_main_buttons[i], menu_row == i, &pen, &scale, MENU_BUTTON_WIDTH, 0.0f);
    }
    gui_end_2d();
    if (game_time < 10.0) {
        // The notice stays opaque until nine seconds and fades over the tenth: a game_time of 9.25
        // leaves an alpha of 0.75.
        double a = 10.0 - game_time;
        float alpha = a > 1.0 ? 1.0f : a < 0.0 ? 0.0f : (float)a;
        GuiColor white{1.0f, 1.0f, 1.0f, alpha};
        gui_begin_2d_left(40.0f);
        gui_sink->translate(0.0f, -37.0f);
        gui_text_centered(white, 0.0f, 53.333332f,
                          "Although this software depicts real objects and places, it is not", 1);
        gui_sink->translate(0.0f, -1.0f);
        gui_text_centered(white, 0.0f, 53.333332f, "endorsed by or affiliated with any of the subjects depicted.", 1);
        gui_end_2d();
    }
}

void menu_key_main(int code)
{
    // 8 is the last row index, and the press is tested against the row the move has just chosen.
    menu_row_move(code, 8);
    if (!gui_button_pressed(&menu_main_buttons[menu_row], code))
        return;
    if (main_targets[menu_row] == MENU_QUIT)
        menu_open_quit();
    else
        menu_open(main_targets[menu_row]);
}

void menu_open_quit(void)
{
    menu_open(MENU_QUIT);
    // The press that picked Quit must not also count as the "any key" that confirms it, so menu
    // events are held back until menu_mouse_frame clears the block.
    menu_events_blocked = 1;
}

void menu_draw_quit(void)
{
    GuiPen pen;
    GuiScale scale;
    GuiColor white{1.0f, 1.0f, 1.0f, 1.0f};
    menu_draw_background();
    gui_begin_2d(25.0f, 16.666666f, -10.0f, &pen, &scale);
    gui_text_centered(white, -12.5f, 12.5f, "Quellix", 1);
    gui_translate(&pen, &scale, 0.0f, -4.0f);
    gui_text_centered(white, -12.5f, 12.5f, "Press any key to exit or ESC to keep playing", 1);
    gui_end_2d();
}
