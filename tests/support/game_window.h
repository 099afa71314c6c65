// The real game's window under the virtual X server, driven by xdotool: start the
// game and wait for its window, send keys and mouse strokes, and look at the screen.
#pragma once
#include "tests/support/game_process.h"
#include "tests/support/xdo.h"

#include <string>
#include <vector>

struct GameWindow {
    RunningProcess process{-1, "", ""};
    std::string id;            // X window id, empty when it never showed
    int left = 0, top = 0;     // on the X screen
    int width = 0, height = 0;
};

// Starts the game (argv after the program), waits until its log names the GL version
// and its window titled "Quellix" shows, parks the pointer in the screen's corner and
// focuses the window. process.pid -1 or an empty id when it did not come up.
GameWindow game_window_start(const std::vector<std::string> &args, const std::vector<std::string> &env,
                             const std::string &dir, const std::string &log, double seconds);

// Key names for xdotool, delay_ms apart, then a pause of settle_ms.
bool game_keys(const std::vector<std::string> &names, int delay_ms = 120, int settle_ms = 400);
// The same key n times.
bool game_key_repeat(const char *name, int n, int delay_ms = 100, int settle_ms = 300);

// A screen dump's pixels inside the window's rectangle x0..x1, y0..y1 (window
// coordinates): how many distinct colours, quantised to 5 bits per channel.
int xwd_distinct_colours(const std::string &xwd, const GameWindow &w, int x0, int y0, int x1, int y1);
