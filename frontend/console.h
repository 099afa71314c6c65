// The console (menu screen 15): the last fifty message lines over a dark veil and a
// one-line editor below them. Enter sends the line to the race server as chat or,
// after "/" or "\", runs a command. The editor keeps a history of 100 lines (arrow
// keys); Page Up and Page Down scroll the view.
#pragma once
#include <cstdint>

#include "ui/options.h"

enum {
    CONSOLE_HISTORY = 100,
    CONSOLE_LINE = 120,       // bytes of a history entry
    CONSOLE_VIEW_LINES = 50,
    CONSOLE_SCROLL_MAX = 950,
    CONSOLE_NAME_MAX = 1016,  // a replay name "namedemo" takes
};

extern TextOption opt_console_line;  // "> ", 119 characters, insert mode
extern char console_history[CONSOLE_HISTORY][CONSOLE_LINE];  // 0: the edit line
extern int32_t console_history_count;  // 1..100
extern int32_t console_history_pos;    // the entry shown, 0 = the edit line
extern int32_t console_scroll;         // lines back from the newest, 0..950
extern double last_chat_time;          // game_time of the last chat attempt
// The frame loop's eight frame-time counters, for "fpshist" (NULL before the loop).
extern int *console_frame_histogram;

void menu_draw_console(void);
void console_handle_key(int code);
// Runs the edit line as Enter does.
void console_run_line(void);
// The track summary "@<track_dir>.trackinfo"; 1 when written. Nothing without a track.
int console_save_track_info(void);
// The hit table of screen 15: the line editor.
PixelRect *const *console_hit_table(void);
