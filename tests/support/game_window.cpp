/*
 * Starts the game as a subprocess, finds its window with xdotool, sends it keys and examines
 * screen dumps. The start records where the window lies on the screen, and the pixel check adds
 * that offset to turn window coordinates into screen ones.
 */
#include "tests/support/game_window.h"

#include "tests/support/files.h"
#include "tests/support/xwd.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>

GameWindow game_window_start(const std::vector<std::string> &args, const std::vector<std::string> &env,
                             const std::string &dir, const std::string &log, double seconds)
{
    GameWindow w;
    std::vector<std::string> argv = args;
    w.process = start_process(argv, env, dir);
    if (w.process.pid <= 0)
        return w;
    std::string ids;
    for (int i = 0; i < (int)(seconds * 10) && ids.empty(); i++) {
        // xdotool is not asked for the window until the log shows that OpenGL is up.
        if (test_read_file(log).find("GL_VERSION: ") != std::string::npos)
            ids = xdo_out({"search", "--name", "^Quellix$"});
        if (ids.empty())
            usleep(100000);
    }
    if (ids.empty())
        return w;
    // The search prints one id per line; the first is taken.
    w.id = ids.substr(0, ids.find('\n'));
    std::string geometry = xdo_out({"getwindowgeometry", "--shell", w.id});
    // Picks a number out of lines such as "WIDTH=640"; atoi stops at the line's end, and a missing
    // key gives -1.
    auto field = [&](const char *key) {
        size_t at = geometry.find(key);
        return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + std::strlen(key));
    };
    w.left = field("X=");
    w.top = field("Y=");
    w.width = field("WIDTH=");
    w.height = field("HEIGHT=");
    xdo_run({"mousemove", std::to_string(w.left + w.width - 1), std::to_string(w.top + w.height - 1)});
    xdo_run({"windowfocus", w.id});
    usleep(500000);
    return w;
}

bool game_keys(const std::vector<std::string> &names, int delay_ms, int settle_ms)
{
    std::vector<std::string> args = {"key", "--delay", std::to_string(delay_ms)};
    args.insert(args.end(), names.begin(), names.end());
    bool ok = xdo_run(args) == 0;
    usleep(settle_ms * 1000);
    return ok;
}

bool game_key_repeat(const char *name, int n, int delay_ms, int settle_ms)
{
    return game_keys(std::vector<std::string>(n, name), delay_ms, settle_ms);
}

int xwd_distinct_colours(const std::string &xwd, const GameWindow &w, int x0, int y0, int x1, int y1)
{
    std::set<int> seen;
    // Samples every second pixel both ways, about a quarter of the rectangle, with x1 and y1
    // excluded.
    for (int y = y0; y < y1; y += 2)
        for (int x = x0; x < x1; x += 2) {
            Rgb p{};
            if (!xwd_pixel(xwd, w.left + x, w.top + y, &p))
                continue;
            // Packs the top five bits of each channel into one number, so reds of 200 and 207 both
            // become 25 and count as the same colour.
            seen.insert((p.r >> 3) << 10 | (p.g >> 3) << 5 | (p.b >> 3));
        }
    return (int)seen.size();
}
