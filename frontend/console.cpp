// The console screen: drawing, keys, the history, chat and the commands.
#include "frontend/console.h"

#include "assets/fs.h"
#include "assets/msg.h"
#include "assets/stream.h"
#include "ui/gui.h"
#include "ui/gui_sink.h"
#include "ui/gui_values.h"
#include "frontend/hud.h"
#include "frontend/main_routine.h"
#include "frontend/track_list.h"
#include "race/net.h"
#include "race/race.h"
#include "race/replay.h"
#include "render/camera.h"
#include "sim/engsnd.h"
#include "sim/rider_settings.h"
#include "terrain/track.h"
#include "terrain/track_load.h"
#include "terrain/track_objects.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One byte longer than the limit given to opt_console_line, so a line of 119 characters still has
// its terminating NUL.
char console_text[CONSOLE_LINE];

constexpr int kLookaheadMax = 1024;
const GuiColor kGrey = {0.75f, 0.75f, 0.75f, 1.0f};
constexpr float kWidth = 70.666664f;  // 53 units at 4:3

// The arguments after a command's name and one more character; "" when the line
// ends before them.
const char *args_after(const char *name, size_t length)
{
    // The skipped character is the separator: for "fov 90" and length 3 the result is "90". A bare
    // "fov" has nothing beyond its name, and the length test keeps the pointer from passing the
    // NUL.
    size_t n = std::strlen(name);
    return n > length ? name + length + 1 : "";
}

int prefix(const char *name, const char *command)
{
    // Only the command's own length is compared, so arguments may follow the name. A new command
    // whose name begins with an existing one must be tested before it in run_command.
    return std::strncmp(name, command, std::strlen(command)) == 0;
}

// The caret is measured on the option's own text after the set, so it sits at the end of what the
// editor really holds.
void set_edit_text(const char *text)
{
    gui_textfield_set(&opt_console_line, text);
    opt_console_line.caret = (int32_t)std::strlen(opt_console_line.text);
}

// The line becomes history entry 1, the edit line empties.
void remember_line(void)
{
    // Runs from the oldest entry down so that each one is copied before it is overwritten; entry
    // 99 falls out. Entry 0 is left alone because it stands for the edit line.
    for (int i = CONSOLE_HISTORY - 1; i > 1; i--)
        std::memcpy(console_history[i], console_history[i - 1], CONSOLE_LINE);
    std::snprintf(console_history[1], CONSOLE_LINE, "%s", opt_console_line.text);
    // The count includes entry 0, so it goes from 1 to 2 with the first remembered line and stays
    // at 100 once the table is full.
    if (console_history_count < CONSOLE_HISTORY)
        console_history_count++;
    opt_console_line.text[0] = '\0';
    opt_console_line.caret = 0;
    console_history[0][0] = '\0';
    console_history_pos = 0;
}

// Null when the slot is out of range or empty. The commands that need a rider then return 0, which
// leaves the typed line in the editor.
Rider *viewed_rider(void)
{
    return viewed_slot >= 0 && viewed_slot < RACE_SLOTS ? rider_slots[viewed_slot] : nullptr;
}

// The current window is printed whether or not a new one was accepted, so a bare "bbopt" works as
// a query and a refused value shows up as an unchanged number.
int command_bbopt(const char *name)
{
    int v;
    // The window is a count of billboards looked ahead; keep it to what a frame can use.
    if (std::sscanf(args_after(name, 5), "%d", &v) == 1 && v >= 0 && v <= kLookaheadMax)
        billboard_optimize_lookahead = v;
    msg_printf("Billboard optimization window is now %d", (int)billboard_optimize_lookahead);
    return 1;
}

// The defaults depend on the viewed rider's bike class, and arguments replace them from the left.
// For a bike other than the "250f", "pipe 2" changes only the first value to 2 and keeps 0.3,
// -0.75, 0 and 15.
int command_pipe(const char *name)
{
    Rider *r = viewed_rider();
    if (!r)
        return 0;
    int four_stroke = std::strcmp(rider_get_bike_class(r), "250f") == 0;
    float l = four_stroke ? 5.0f : 1.75f, l2 = four_stroke ? 0.9182072f : 0.3f, g = four_stroke ? -0.85f : -0.75f;
    int first = 0, last = 15;
    float rl = l, rl2 = l2, rg = g;
    int rf = first, rlast = last;
    // sscanf returns the number of leading fields it converted, or a negative value for an empty
    // string, so each test below holds only if its field was really read.
    int got = std::sscanf(args_after(name, 4), "%f %f %f %d %d", &rl, &rl2, &rg, &rf, &rlast);
    // Fields read replace the defaults; values that are not finite are refused.
    if (got >= 1 && std::isfinite(rl))
        l = rl;
    if (got >= 2 && std::isfinite(rl2))
        l2 = rl2;
    if (got >= 3 && std::isfinite(rg))
        g = rg;
    if (got >= 4)
        first = rf;
    if (got >= 5)
        last = rlast;
    // viewed_slot is a valid index here because viewed_rider() has returned a rider for it.
    engsnd_pipe_setup(&engine_sounds[viewed_slot].desc, l, l2, g, first, last);
    msg_print("Pipe updated");
    return 1;
}

// Takes one word as the name the running recording is saved under: "namedemo lap1" stores
// "lap1.qldemo". Every outcome returns 1, so a rejected line also moves to the history.
int command_namedemo(const char *name)
{
    if (time_trial_mode || !demo_rec_file) {
        msg_print("Not currently recording a demo");
        return 1;
    }
    // Points just past the eight letters of the command, at the NUL at the earliest. Blanks are
    // skipped here, and anything after the first word is ignored.
    const char *p = name + 8;
    while (*p == ' ' || *p == '\t')
        p++;
    size_t n = std::strcspn(p, " \t");
    std::string file(p, n);
    const char suffix[] = ".qldemo";
    // The size test comes first because the subtraction would wrap around for names shorter than
    // the seven characters of the suffix.
    bool has_suffix = file.size() >= 7 && file.compare(file.size() - 7, 7, suffix) == 0;
    if (!has_suffix)
        file += suffix;
    // Measured after the suffix is added, so that the snprintf below cannot cut the suffix off.
    // The strict comparison leaves a byte for the NUL.
    if (n > CONSOLE_NAME_MAX || file.size() >= sizeof demo_save_name) {
        msg_print("Name too long");
        return 1;
    }
    // A plain file name in the replay folder: no folders, nothing outside it.
    if (n == 0 || file.find_first_of("/\\") != std::string::npos || file[0] == '.' || !fs_name_is_safe(file.c_str())) {
        msg_print("Not a plain file name");
        return 1;
    }
    std::snprintf(demo_save_name, sizeof demo_save_name, "%s", file.c_str());
    msg_print("Demo name updated");
    return 1;
}

int command_camangle(const char *name)
{
    if (!viewed_rider())
        return 0;
    float yaw, pitch;
    // Both angles must be present and finite; otherwise the camera keeps its angles and its rates.
    if (std::sscanf(args_after(name, 8), "%f %f", &yaw, &pitch) == 2 && std::isfinite(yaw) && std::isfinite(pitch)) {
        // Clears the turn rates along with setting the angles, so no earlier rate remains with the
        // new aim. The angles are typed in degrees and stored in radians: 90 becomes about 1.571.
        free_camera_yaw_rate = free_camera_pitch_rate = 0;
        free_camera_yaw = yaw * (float)M_PI / 180.0f;
        free_camera_pitch = pitch * (float)M_PI / 180.0f;
        msg_print("Camera aimed");
    } else {
        msg_print("Usage: camangle <yaw> <pitch>");
    }
    return 1;
}

int command_fov(const char *name)
{
    msg_print(gui_slider_parse(&opt_fov, args_after(name, 3)) ? "fov set" : "Usage: fov <degrees>");
    return 1;
}

// Prints the eight counters labelled 128, 64, 32 and so on down to 1, and zeroes each as it is
// read, so the next call shows only what was counted since. Without a counter array it prints
// zeros.
int command_fpshist(void)
{
    char text[256];
    int at = 0;
    for (int i = 0; i < 8; i++) {
        int *counter = console_frame_histogram ? &console_frame_histogram[i] : nullptr;
        // An entry takes at most 16 characters, so eight need at most 128 and the remaining size
        // passed here cannot wrap.
        at += std::snprintf(text + at, sizeof text - (size_t)at, "%d=%d ", 128 >> i, counter ? *counter : 0);
        if (counter)
            *counter = 0;
    }
    msg_print(text);
    return 1;
}

// A command after the slash; 1 when it was recognised and run.
int run_command(const char *name)
{
    // Commands without arguments must match in full; those tested with prefix() below parse the
    // rest of the line themselves.
    if (std::strcmp(name, "savetrackinfo") == 0) {
        console_save_track_info();
        return 1;
    }
    if (std::strcmp(name, "renderstats") == 0) {
        hud_reset_render_maxima();
        draw_render_stats = 1;
        return 1;
    }
    if (std::strcmp(name, "togglespy") == 0) {
        spy = !spy;
        msg_print(spy ? "Spy mode ON" : "Spy mode OFF");
        return 1;
    }
    if (prefix(name, "bbopt"))
        return command_bbopt(name);
    if (prefix(name, "pipe"))
        return command_pipe(name);
    if (prefix(name, "namedemo"))
        return command_namedemo(name);
    if (prefix(name, "camangle"))
        return command_camangle(name);
    if (prefix(name, "fov"))
        return command_fov(name);
    if (prefix(name, "fpshist"))
        return command_fpshist();
    return 0;
}

} // namespace

TextOption opt_console_line = {"> ", CONSOLE_LINE - 1, console_text, 0, 1, GUI_NO_RECT};
char console_history[CONSOLE_HISTORY][CONSOLE_LINE];
int32_t console_history_count = 1;
int32_t console_history_pos = 0;
int32_t console_scroll = 0;
// Far enough in the past that the first chat line passes the two-second test even at game time 0.
double last_chat_time = -1e9;
int *console_frame_histogram = nullptr;

namespace {
// The table ends with a null pointer.
PixelRect *const console_table[] = {&opt_console_line.rect, nullptr};
}

PixelRect *const *console_hit_table(void)
{
    return console_table;
}

// Writes a temporary file and then puts it in place of the real one, so a failed write leaves an
// earlier summary as it was.
int console_save_track_info(void)
{
    if (!track_dir)
        return 0;
    // A track the list doesn't know is saved with its folder as the long name.
    const char *listed = track_list_display_name(track_dir);
    const char *longname = listed ? listed : track_dir;
    std::string name = std::string("@") + track_dir + ".trackinfo";
    std::string temp = name + ".tmp";
    Stream *s = fs_fopen(temp.c_str(), "wb");
    if (!s)
        return 0;
    fs_printf(s, "dir=%s\n", track_dir);
    fs_printf(s, "longname=%s\n", longname);
    fs_printf(s, "firstlap=%d\n", firstlap_count);
    fs_printf(s, "normallap=%d\n", normallap_count);
    fs_printf(s, "hash=");
    for (int i = 0; i < 20; i++)
        fs_printf(s, "%02x", track_hash[i]);
    fs_printf(s, "\n");
    // The close is checked first because buffered data may fail to be written only then; the
    // replacement is not attempted after such a failure.
    if (fs_fclose(s) != 0 || !fs_replace(temp.c_str(), name.c_str()))
        return 0;
    msg_printf("Track info saved to %.900s.trackinfo", track_dir);
    return 1;
}

void console_run_line(void)
{
    // Points into the edit buffer, which remember_line() empties, so the line must be used before
    // that call.
    const char *line = opt_console_line.text;
    if (line[0] == '/' || line[0] == '\\') {
        // A command that returns 0 stays in the editor, where it can be corrected and run again.
        if (run_command(line + 1))
            remember_line();
        return;
    }
    // After a message at time 10, one at 12 is still refused and one just after it passes. A
    // refused line stays in the editor and doesn't restart the wait.
    if (game_time <= last_chat_time + 2.0) {
        msg_print("No one likes a spammer");
        return;
    }
    last_chat_time = game_time;
    // Offline the queue says "Not connected to server".
    net_queue_reliable(NETR_TEXT, line, (int)std::strlen(line));
    remember_line();
}

void console_handle_key(int code)
{
    if (code == key_up || code == key_down) {
        // Stores the text before moving, so an unfinished line waits in entry 0 and edits to an
        // older entry survive browsing. The move stops at both ends; with a count of 1, Up stays
        // on entry 0.
        std::snprintf(console_history[console_history_pos], CONSOLE_LINE, "%s", opt_console_line.text);
        if (code == key_up)
            console_history_pos = console_history_pos + 1 < console_history_count ? console_history_pos + 1
                                                                                     : console_history_count - 1;
        else
            console_history_pos = console_history_pos > 0 ? console_history_pos - 1 : 0;
        set_edit_text(console_history[console_history_pos]);
    } else if (code == key_page_up) {
        if (console_scroll < CONSOLE_SCROLL_MAX)
            console_scroll++;
    } else if (code == key_page_down) {
        if (console_scroll > 0)
            console_scroll--;
    } else if (code == key_enter || code == key_keypad_enter) {
        console_run_line();
    } else {
        gui_textfield_key(&opt_console_line, code);
    }
}

void menu_draw_console(void)
{
    gui_sink->frame(0, 0, 1);
    gui_sink->quad(GuiColor{0, 0, 0, 0.75f}, -gui_view.half_width, gui_view.half_height, gui_view.half_width,
                   -gui_view.half_height, 0);
    GuiPen pen;
    GuiScale scale;
    gui_begin_2d(53, 0.67f, -1, &pen, &scale);
    for (int i = 0; i < CONSOLE_VIEW_LINES; i++) {
        // While the view is scrolled back, the bottom row shows this marker in place of a message.
        if (console_scroll > 0 && i == CONSOLE_VIEW_LINES - 1) {
            gui_text_centered(kGrey, 0, kWidth, "^    ^    ^    ^    ^", 1);
        } else {
            // The remainder of a negative number is negative in C++, hence the second addition and
            // remainder. Unscrolled, the bottom row (i = 49) reads message_head - 1, the newest
            // line; with message_head 10 the top row reads MESSAGE_LINES - 40.
            int at = ((message_head + i - console_scroll - CONSOLE_VIEW_LINES) % MESSAGE_LINES + MESSAGE_LINES) %
                     MESSAGE_LINES;
            gui_text_at(kGrey, 0, message_ring[at], 1);
        }
        gui_translate(&pen, &scale, 0, -1);
    }
    gui_translate(&pen, &scale, -0.67f, -3 * GUI_BORDER);
    gui_textfield_draw(&opt_console_line, 1, &pen, &scale, kWidth, 1, 0.009481132f);
    gui_end_2d();
}
