// The menus: one immediate-mode screen at a time, chosen by menu_screen. Each
// frame the frame loop calls menu_draw, which draws the open screen over the
// scene from the option records; every pressed event goes to menu_handle_key
// while a screen is open. A screen is a fixed list of rows; menu_row is the
// highlighted one, an index into the screen's hit table (its rows' rectangles in
// row order, NULL-terminated), which the frame loop uses to follow the mouse.
//
// Every screen but the main menu, the chooser lists and the quit screen uses the
// common layout: the backdrop, a 32-unit frame at (0, -1.125), the title as a
// label box, 2 units down row 0 (the back button), further rows 1.375 apart.
#pragma once
#include <cstdint>

#include "ui/gui.h"
#include "ui/options.h"

enum MenuScreen {
    MENU_NONE = -1,
    MENU_MAIN = 0,
    MENU_NEW_RACE = 1,
    MENU_CHOOSER = 2,
    MENU_PLAYBACK = 3,
    MENU_SERIES_LIST = 4,
    MENU_SERIES_EVENT = 5,
    MENU_TIME_TRIAL = 6,
    MENU_BIKE_SETUP = 7,
    MENU_SUSPENSION = 8,
    MENU_STABILITY = 9,
    MENU_CONTROLS = 10,
    MENU_GRAPHICS = 11,
    MENU_MULTIPLAYER = 12,
    MENU_CONSOLE = 15,
    MENU_QUIT = 17,
};

extern int32_t menu_screen;          // -1 = no menu open
extern int32_t menu_row;             // the highlighted row
// Set by the frame loop when an event finds another screen than the previous
// event of the frame left (and by the main menu when it opens the quit screen);
// cleared at the start of each frame's input. While set, menu_handle_key ignores
// events, so the key that opened a screen does not act on it.
extern int32_t menu_events_blocked;

constexpr float MENU_BUTTON_WIDTH = 15.0f;
constexpr float MENU_ROW_STEP = 1.375f;      // three border widths plus one line
constexpr float MENU_WIDE = 41.99667f;       // rows across the 4:3 area
constexpr float MENU_HALF = 20.333334f;      // rows of a half column
enum { MENU_PAGE_ROWS = 20 };

void menu_draw(void);
void menu_handle_key(int code);
// The rectangles of a screen's rows in row order, NULL-terminated; NULL for a
// screen without one.
PixelRect *const *menu_hit_table(int screen);

// Row movement: down adds one, up subtracts one, clamped to 0..last. Returns the
// direction (+1, or -1 for key_up).
int menu_row_move(int code, int last);
// Opens a screen at row 0.
void menu_open(int screen);
// Pages of a paged list of count values: (count + 19) / 20, at least 1.
int menu_page_count(int count);
// A paged list's row movement: on the last page the empty rows between the last
// value (row first + n - 1) and the row after the list (first + 20) are skipped in
// the direction of travel; then clamp to 0..last.
void menu_skip_empty_rows(int dir, int count, int page, int first, int last);
// Fills 20 list rows from page of values (clamped to the pages); returns the page.
int menu_fill_page(MenuButton rows[MENU_PAGE_ROWS], const char *const *values, int count, int page);

// The backdrop and the common layout's frame, title and back button.
void menu_draw_background(void);
void menu_begin_common(const char *title, MenuButton *back, GuiPen *pen, GuiScale *scale);
// A "Start" style label in the go colours.
void menu_draw_go(MenuButton *button, int highlighted, const GuiPen *pen, const GuiScale *scale, float width);

// Main menu and quit screen.
extern MenuButton menu_main_buttons[9];
void menu_draw_main(void);
void menu_key_main(int code);
void menu_draw_quit(void);
// Opens the quit screen; the rest of the frame's events do not reach it.
void menu_open_quit(void);

// The list chooser (screen 2): one value of a long choice, 20 a page.
extern ChoiceOption *chooser_option;
extern int32_t chooser_page;
extern int32_t chooser_return_screen;
extern const char *chooser_title;
extern MenuButton chooser_rows[MENU_PAGE_ROWS];
void menu_open_chooser(ChoiceOption *option, const char *title);
void menu_chooser_fill(int page);
void menu_draw_chooser(void);
void menu_key_chooser(int code);

// New Race, Time Trial, Playback Race.
extern int32_t demo_page;
extern MenuButton demo_rows[MENU_PAGE_ROWS];
extern const char *playback_path;  // the replay to play, set only while a session starts
void menu_demo_fill(int page);
void menu_draw_new_race(void);
void menu_key_new_race(int code);
void menu_draw_time_trial(void);
void menu_key_time_trial(int code);
void menu_draw_playback(void);
void menu_key_playback(int code);
// The gate kinds turned by r places: the kind of gate i moves to gate (r + i) mod 40.
void menu_rotate_gates(int *grid, int r);

// Points series.
extern int32_t series_page;
extern int32_t series_shown;
extern MenuButton series_rows[MENU_PAGE_ROWS];
void menu_series_fill(int page);
void menu_draw_series_list(void);
void menu_key_series_list(int code);
void menu_draw_series_event(void);
void menu_key_series_event(int code);
int menu_start_series_event(void);
// The grid of the series' next event (40 kinds: 0 empty, 1 the human, 1000 + number).
void menu_series_grid(const struct SeriesRec *series, int grid[40]);
// Standings row: rider index, total points, last position.
struct MenuStanding {
    int32_t rider, total, last;
};
int menu_cmp_standings(const void *a, const void *b);
// One block of the standings table: up to 8 round columns, the riders sorted by
// their totals through the block's last round, and each cell's text.
enum { MENU_BLOCK_ROUNDS = 8 };
struct MenuStandingsBlock {
    int rounds;                            // columns in this block
    int round_number[MENU_BLOCK_ROUNDS];   // numbered from 1
    int last;                              // the walk reached the end of the events
    int riders;                            // N + 1
    MenuStanding rows[40];                 // sorted
    char cells[40][MENU_BLOCK_ROUNDS][48]; // by sorted line, then column
};
void menu_series_block(const struct SeriesRec *series, int block, MenuStandingsBlock *out);

// What the menus call above themselves: the race and the network client. The game
// installs the real calls; tests record them.
struct Rider;
struct MenuHooks {
    void (*session_start)(const int *grid, int play, int record, int length_ticks, int laps, int level);
    int (*net_connected)(void);  // the socket is open
    void (*net_leave)(void);
    // The viewed rider when the local human drives it, else NULL: the setup
    // screens change no other rider.
    Rider *(*local_rider)(void);
    // The own rider's description changed (sent to the server when online).
    void (*rider_info_changed)(void);
    // The connected server forbids arcade physics.
    int (*server_no_arcade)(void);
};
extern MenuHooks menu_hooks;
// Leaves the server when connected (every offline start does).
void menu_leave_server(void);
// Setup screens (Bike Setup, Suspension and Gearing, Advanced Stability).
extern MenuButton bike_setup_buttons[3];  // back, "Suspension and Gearing", "Advanced Stability Setup"
// The row of Bike Setup's "Stop Wheelies" index as the rider's mode: 0 No, 3 Yes, 2 Front Only.
int menu_stop_wheelies_mode(int index);
// Graphics/Sound Setup: whether row 7 or 8 shows "Available".
int menu_render_method_available(void);
int menu_shaders_mark_available(void);
// Multiplayer: the "Connect" button's text for the socket's state.
const char *menu_connect_label(void);
// Multiplayer: the server history and what the screen asks of the network client.
extern int32_t server_history_pos;  // -1 = the field shows the user's own text
extern char net_server_buf[128];     // the address handed to the network client
struct MenuNetRider {
    int kind;  // 0 none, 1 own, 5 remote
    int ping_ticks;
    const char *number, *bike, *name;
};
struct MenuNetOps {
    int (*socket_open)(void);
    int (*state)(void);
    void (*set_state)(int state);
    void (*reset)(void);                 // socket closed, every client value reset
    void (*connect)(const char *address);
    // Sends the restart request; 0 on failure with the socket layer's error name (or NULL).
    int (*send_restart)(const char **error);
    void (*rider)(int slot, MenuNetRider *out);
};
extern MenuNetOps menu_net;
// Stores a connected-to server as history entry 0 unless it is empty or already entry 0.
void menu_server_history_push(const char *text);

// Customize Controls: one binding row's value text into out.
void menu_binding_text(const BindingOption *binding, char *out, int size);
// Starts a capture of binding: the axes to watch (those that read near centre).
void menu_watch_axes(BindingOption *binding);

// Race length in ticks of a number of minutes: minutes x 60 / SIM_STEP, truncated.
int menu_minutes_ticks(double minutes);
