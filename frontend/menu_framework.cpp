// The menu framework: the open screen, the highlighted row, the dispatch of
// drawing and keys, the hit tables, the paged-list helpers, the backdrop and the
// common layout.
#include "frontend/menu.h"

#include "frontend/console.h"
#include "ui/gui_sink.h"
#include "frontend/main_routine.h"
#include "platform/kobl_log.h"
#include "race/net.h"
#include "race/race.h"
#include "race/session.h"
#include "terrain/race_clock.h"

#include <cmath>

int32_t menu_screen = MENU_MAIN;
int32_t menu_row = 0;
int32_t menu_events_blocked = 0;

namespace {

void default_session_start(const int *grid, int play, int record, int length_ticks, int laps, int level)
{
    kobl_log("Race start: play %d, record %d, %d ticks, %d laps, level %d\n", play, record, length_ticks, laps,
             level);
    session_start(grid, play, record, length_ticks, laps, level);
}

int default_net_connected(void) { return net_socket != -1; }

void default_net_leave(void) { net_leave(); }

// The range test comes first because viewed_slot indexes both arrays. A viewed rider that is not
// under SLOT_HUMAN control gives null, which keeps the setup screens from changing it.
Rider *default_local_rider(void)
{
    if (viewed_slot < 0 || viewed_slot >= RACE_SLOTS || slot_control[viewed_slot] != SLOT_HUMAN)
        return nullptr;
    return rider_slots[viewed_slot];
}

// Only raises a flag; nothing is sent from inside the menu call.
void default_rider_info_changed(void) { net_rider_info_dirty = 1; }

int default_server_no_arcade(void) { return net_no_arcade; }

} // namespace

// Filled by position, so the order must follow the fields of MenuHooks.
MenuHooks menu_hooks = {default_session_start, default_net_connected,      default_net_leave,
                        default_local_rider,   default_rider_info_changed, default_server_no_arcade};

// The screens' hit tables, defined beside their screens.
extern PixelRect *const menu_table_main[];
// A const array has internal linkage in C++ by default, so each definition repeats extern to be
// reachable from here.
extern PixelRect *const menu_table_chooser[];
extern PixelRect *const menu_table_new_race[];
extern PixelRect *const menu_table_playback[];
extern PixelRect *const menu_table_time_trial[];
extern PixelRect *const menu_table_series_list[];
extern PixelRect *const menu_table_series_event[];
extern PixelRect *const menu_table_bike_setup[];
extern PixelRect *const menu_table_suspension[];
extern PixelRect *const menu_table_stability[];
extern PixelRect *const menu_table_controls[];
extern PixelRect *const menu_table_graphics[];
extern PixelRect *const menu_table_multiplayer[];

// Screens drawn and handled beside their tables.
void menu_draw_bike_setup(void);
void menu_key_bike_setup(int code);
void menu_draw_suspension(void);
void menu_key_suspension(int code);
void menu_draw_stability(void);
void menu_key_stability(int code);
void menu_draw_controls(void);
void menu_key_controls(int code);
void menu_draw_graphics_sound(void);
void menu_key_graphics(int code);
void menu_draw_multiplayer(void);
void menu_key_multiplayer(int code);

// The quit screen and MENU_NONE have no table and give null, so a caller must test the result
// before walking it.
PixelRect *const *menu_hit_table(int screen)
{
    switch (screen) {
    case MENU_MAIN: return menu_table_main;
    case MENU_NEW_RACE: return menu_table_new_race;
    case MENU_CHOOSER: return menu_table_chooser;
    case MENU_PLAYBACK: return menu_table_playback;
    case MENU_SERIES_LIST: return menu_table_series_list;
    case MENU_SERIES_EVENT: return menu_table_series_event;
    case MENU_TIME_TRIAL: return menu_table_time_trial;
    case MENU_BIKE_SETUP: return menu_table_bike_setup;
    case MENU_SUSPENSION: return menu_table_suspension;
    case MENU_STABILITY: return menu_table_stability;
    case MENU_CONTROLS: return menu_table_controls;
    case MENU_GRAPHICS: return menu_table_graphics;
    case MENU_MULTIPLAYER: return menu_table_multiplayer;
    case MENU_CONSOLE: return console_hit_table();
    default: return nullptr;
    }
}

void menu_draw(void)
{
    // With no menu open, menu_screen is -1 and falls to the default, which draws nothing.
    switch (menu_screen) {
    case MENU_MAIN: menu_draw_main(); break;
    case MENU_NEW_RACE: menu_draw_new_race(); break;
    case MENU_CHOOSER: menu_draw_chooser(); break;
    case MENU_PLAYBACK: menu_draw_playback(); break;
    case MENU_SERIES_LIST: menu_draw_series_list(); break;
    case MENU_SERIES_EVENT: menu_draw_series_event(); break;
    case MENU_TIME_TRIAL: menu_draw_time_trial(); break;
    case MENU_BIKE_SETUP: menu_draw_bike_setup(); break;
    case MENU_SUSPENSION: menu_draw_suspension(); break;
    case MENU_STABILITY: menu_draw_stability(); break;
    case MENU_CONTROLS: menu_draw_controls(); break;
    case MENU_GRAPHICS: menu_draw_graphics_sound(); break;
    case MENU_MULTIPLAYER: menu_draw_multiplayer(); break;
    case MENU_QUIT: menu_draw_quit(); break;
    case MENU_CONSOLE: menu_draw_console(); break;
    default: break;
    }
}

void menu_handle_key(int code)
{
    if (menu_events_blocked)
        return;
    switch (menu_screen) {
    case MENU_MAIN: menu_key_main(code); break;
    case MENU_NEW_RACE: menu_key_new_race(code); break;
    case MENU_CHOOSER: menu_key_chooser(code); break;
    case MENU_PLAYBACK: menu_key_playback(code); break;
    case MENU_SERIES_LIST: menu_key_series_list(code); break;
    case MENU_SERIES_EVENT: menu_key_series_event(code); break;
    case MENU_TIME_TRIAL: menu_key_time_trial(code); break;
    case MENU_BIKE_SETUP: menu_key_bike_setup(code); break;
    case MENU_SUSPENSION: menu_key_suspension(code); break;
    case MENU_STABILITY: menu_key_stability(code); break;
    case MENU_CONTROLS: menu_key_controls(code); break;
    case MENU_GRAPHICS: menu_key_graphics(code); break;
    case MENU_MULTIPLAYER: menu_key_multiplayer(code); break;
    // The code is not looked at: whatever event reaches the quit screen ends the frame loop. This
    // is why menu_events_blocked has to hold back the event that opened it.
    case MENU_QUIT: quit_requested = 1; break;
    case MENU_CONSOLE: console_handle_key(code); break;
    default: break;
    }
}

int menu_row_move(int code, int last)
{
    // Every code but key_up gives +1, even one that moves nothing, so menu_skip_empty_rows always
    // has a direction to step in.
    int dir = code == key_up ? -1 : 1;
    if (code == key_down)
        menu_row++;
    else if (code == key_up)
        menu_row--;
    if (menu_row > last)
        menu_row = last;
    if (menu_row < 0)
        menu_row = 0;
    return dir;
}

void menu_open(int screen)
{
    menu_screen = screen;
    menu_row = 0;
}

int menu_page_count(int count)
{
    // Rounds up, so 20 values need one page and 21 need two. An empty list still has one page,
    // which keeps page 0 valid.
    int pages = (count + MENU_PAGE_ROWS - 1) / MENU_PAGE_ROWS;
    return pages < 1 ? 1 : pages;
}

void menu_skip_empty_rows(int dir, int count, int page, int first, int last)
{
    // n counts the values from this page onward. At n = 20 or more the page is full and no row is
    // skipped; at n = 0 all twenty rows are. A step crosses at most 20 rows, so the guard of 64 is
    // not reached with a dir of +1 or -1, but it ends the loop if dir is 0.
    int n = count - page * MENU_PAGE_ROWS;
    if (n <= MENU_PAGE_ROWS)
        for (int guard = 0; guard < 64 && first + n <= menu_row && menu_row < first + MENU_PAGE_ROWS; guard++)
            menu_row += dir;
    // Clamped again because the skipping can leave the range: moving up through an empty list
    // whose first row is 0 ends at -1.
    if (menu_row > last)
        menu_row = last;
    if (menu_row < 0)
        menu_row = 0;
}

int menu_fill_page(MenuButton rows[MENU_PAGE_ROWS], const char *const *values, int count, int page)
{
    int pages = menu_page_count(count);
    // The upper limit is applied first, and as there is at least one page, the result lies in 0 to
    // pages - 1.
    if (page > pages - 1)
        page = pages - 1;
    if (page < 0)
        page = 0;
    for (int k = 0; k < MENU_PAGE_ROWS; k++) {
        int i = page * MENU_PAGE_ROWS + k;
        // Only the pointer is stored, so the strings must outlive the rows that show them. A null
        // label marks an empty row, which the screens neither draw nor accept a press on.
        rows[k].label = values && i < count ? values[i] : nullptr;
    }
    return page;
}

int menu_minutes_ticks(double minutes)
{
    // With a step of 1/128 second, 2 minutes give 120 * 128 = 15360 ticks.
    double ticks = minutes * 60.0 / SIM_STEP;
    // Written as a negated test so that NaN also gives 0 instead of reaching the conversion to
    // int.
    if (!(ticks > 0.0))
        return 0;
    // The cap keeps the value within a 32-bit int, as converting a larger double would be
    // undefined.
    return ticks < 2.0e9 ? (int)ticks : 2000000000;
}

void menu_leave_server(void)
{
    // Each hook is tested before its call, so a table with empty entries works, and net_leave runs
    // only while connected.
    if (menu_hooks.net_connected && menu_hooks.net_connected() && menu_hooks.net_leave)
        menu_hooks.net_leave();
}

void menu_draw_background(void)
{
    float hw = gui_view.half_width, hh = gui_view.half_height;
    gui_sink->push();
    gui_sink->frame(0.0f, 0.0f, 1.0f);
    gui_fill_rect(GuiColor{0.2f, 0.2f, 0.2f, 0.5f}, -hw, -hh, hw, hh);
    // The origin moves to the lower right corner and the unit becomes a sixteenth of the half
    // height, so the text keeps its proportion to the view.
    gui_sink->frame(hw, -hh, hh / 16.0f);
    gui_text_right(GuiColor{0.75f, 0.75f, 0.75f, 1.0f}, 0.0f, "2011-09-16 snapshot", 1);
    gui_sink->pop();
}

// Leaves the 2D frame open with the pen on the back button. The caller places its rows relative to
// that point and must finish with gui_end_2d. The backdrop comes first so that everything else is
// drawn over it.
void menu_begin_common(const char *title, MenuButton *back, GuiPen *pen, GuiScale *scale)
{
    menu_draw_background();
    gui_begin_2d(32.0f, 0.0f, -(1.0f + GUI_BORDER), pen, scale);
    gui_draw_label_box(title, GUI_LABEL.text, GUI_LABEL.box, MENU_BUTTON_WIDTH, 0.0f);
    gui_translate(pen, scale, 0.0f, -2.0f);
    gui_button_draw(back, menu_row == 0, pen, scale, MENU_BUTTON_WIDTH, 0.0f);
}

void menu_draw_go(MenuButton *button, int highlighted, const GuiPen *pen, const GuiScale *scale, float width)
{
    // gui_button_draw takes no colours, so the go colours are passed through gui_label_draw.
    const GuiColorPair &c = highlighted ? GUI_GO_HIGHLIGHT : GUI_GO;
    gui_label_draw(button, pen, scale, width, 0.0f, c.text, c.box);
}
