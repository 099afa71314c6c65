// The window under a virtual X server: GL drawing and read-back, frames refused
// while minimised, hidden or busy, mode requests applied after the frame, the
// close button, and fullscreen placing the X window itself at the mode's size.
#include <gtest/gtest.h>
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <spawn.h>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <vector>
#include "platform/kobl_input.h"
#include "platform/kobl_window.h"
#include "platform/kobl_window_internal.h"
#include "tests/support/files.h"
#include "tests/support/game_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/paths.h"

namespace {

// The whole run logs to one file, so lines written once per run (the mode list) can be checked.
std::string log_path;

// Starts the log once, before the first test of the program. The file isn't restarted between
// tests, so a test that wants its own lines must note the log's length first.
class LogToFile : public ::testing::Environment {
public:
    void SetUp() override
    {
        log_path = test_temp_dir("window_log") + "/kobl.log";
        test_log_restart(log_path);
    }
};
// Registered while globals are initialised, which is before the tests run. GoogleTest takes
// ownership of the object, so nothing here deletes it.
const ::testing::Environment *const log_environment = ::testing::AddGlobalTestEnvironment(new LogToFile);

// Reads the whole file again at each call, so the result includes what was logged since the last
// one.
std::string log_text()
{
    return test_read_file(log_path);
}

// The search goes on one character after each hit, so overlapping matches would be counted as
// well.
int count_of(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// Each expected piece appears after the one before it.
void expect_in_order(const std::string &text, const std::vector<std::string> &pieces)
{
    // The position moves past each piece found, so other lines may stand between the pieces but
    // none of them may come earlier than its predecessor.
    size_t at = 0;
    for (const std::string &piece : pieces) {
        size_t found = text.find(piece, at);
        EXPECT_NE(found, std::string::npos) << "'" << piece << "' missing or out of order in:\n" << text;
        // Without a position for this piece the order of the rest can't be judged, so the first
        // miss ends the check.
        if (found == std::string::npos)
            return;
        at = found + piece.size();
    }
}

// Drains what SDL has queued since the window opened.
void settle(KoblWindow *window)
{
    // Five rounds with a pause of 10 ms give the X server time to deliver late events. Each round
    // pumps them into the ring and empties it, so a test starts without leftovers.
    for (int i = 0; i < 5; i++) {
        kobl_pump_messages(window);
        uint32_t code;
        int pressed;
        // Pops from the ring directly and not through kobl_next_event, which would poll the
        // devices once the ring is empty. The time stamps aren't wanted, hence the null pointers.
        while (kobl_queue_pop(&window->queue, &code, &pressed, nullptr, nullptr)) {
        }
        SDL_Delay(10);
    }
}

// Another thread that takes the window lock once, so a test can see whether it is held.
struct LockProbe {
    explicit LockProbe(KoblWindow *window)
        : thread([this, window] {
              kobl_mutex_lock(window->window_lock);
              got = true;
              kobl_mutex_unlock(window->window_lock);
          })
    {
    }
    // The join waits until the probe has had the lock. Whoever holds it must therefore let go
    // before the probe leaves its scope, or the test hangs.
    ~LockProbe() { thread.join(); }
    bool got_within(int ms)
    {
        // Looks every 10 ms, so 200 ms means up to 20 looks, and returns early once the lock was
        // taken.
        for (int i = 0; i < ms / 10 && !got; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return got;
    }
    // Declared before the thread because members are initialised in this order: the thread starts
    // at once and may write the flag straight away.
    std::atomic<bool> got{false};
    std::thread thread;
};

// The handle from kobl_get_hwnd is an SDL_Window here, so SDL itself is asked for the size and not
// the window record.
void window_size(KoblWindow *window, int *w, int *h)
{
    SDL_GetWindowSize((SDL_Window *)kobl_get_hwnd(window), w, h);
}

TEST(Window, ModeListStartsWithTheDesktopMode)
{
    const DisplayMode *modes = kobl_list_modes();
    ASSERT_NE(modes, nullptr);
    // These numbers are those of the virtual screen, so the test needs a server with a screen of
    // 1280 x 1024 at 24 bits.
    EXPECT_EQ(modes[0].width, 1280);
    EXPECT_EQ(modes[0].height, 1024);
    EXPECT_EQ(modes[0].bits, 24);
    int n = 0;
    // The list ends with an entry whose three fields are all zero.
    while (modes[n].width || modes[n].height || modes[n].bits)
        n++;
    for (int i = 1; i <= n - 1; i++)
        EXPECT_FALSE(kobl_mode_seen(modes, i)) << i;
    EXPECT_EQ(kobl_list_modes(), modes); // built once

    // Xvfb lists its one mode, the desktop's: logged first, the duplicate skipped without a line.
    std::string log = log_text();
    EXPECT_EQ(count_of(log, "] Registry mode is 1280x1024x24@"), 1) << log;
    // Every mode line is a line of its own, ignored ones too.
    for (const char *start : {"] Registry mode is ", "] Found mode "})
        for (size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1)) {
            // Takes the text from the start of the entry up to its newline. If two entries shared
            // a line, the next check would still see one ending, but a line cut short would fail
            // it.
            std::string line = log.substr(at, log.find('\n', at) - at);
            EXPECT_TRUE(line.size() > 2 && (line.compare(line.size() - 2, 2, "hz") == 0 ||
                                            line.compare(line.size() - 12, 12, "hz (ignored)") == 0))
                << line;
        }
    EXPECT_EQ(count_of(log, "Found mode 1280x1024x24@"), 0) << log;
}

TEST(Window, OpeningAndClosingLogTheirSteps)
{
    // Earlier tests have logged the same steps to the same file, so only the part from here on is
    // searched.
    size_t start = log_text().size();
    KoblWindow *window = kobl_open_gl_window("Quellix test", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    kobl_close_gl_window(window);
    expect_in_order(log_text().substr(start),
                    {"] Creating window\n", "] Choosing pixel format\n", "] Setting pixel format ",
                     "] Creating OpenGL context\n", "] DirectInput roll call...\n", "] End of DirectInput roll call\n",
                     "] Deleting OpenGL context\n", "] Closing input devices\n", "] Destroying window\n",
                     "] Window shutdown complete\n"});
}

TEST(Window, ClearsAndReadsBackAColour)
{
    KoblWindow *window = kobl_open_gl_window("Quellix test", 640, 480, 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    settle(window);
    FrameInfo *frame = kobl_gl_begin_frame(window);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 640);
    EXPECT_EQ(frame->height, 480);
    // A GL frame offers no pixel memory to write to; drawing goes through GL calls.
    EXPECT_EQ(frame->pixels, nullptr);
    glViewport(0, 0, 640, 480);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    unsigned char pixel[3] = {};
    glReadPixels(320, 240, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel); // pack alignment 1: no overrun
    // 0.25, 0.5 and 0.75 of 255 are 63.75, 127.5 and 191.25, so the margin of 1 allows for either
    // way of rounding.
    EXPECT_NEAR(pixel[0], 64, 1);
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_NEAR(pixel[2], 191, 1);
    GLint depth = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    // The window was asked for 16 depth bits, and a driver may give more.
    EXPECT_GE(depth, 16);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(kobl_gl_end_frame(window), 1);
    EXPECT_EQ(kobl_gl_end_frame(window), 0); // no frame open
    kobl_close_gl_window(window);
}

TEST(Window, NoFrameWhileMinimisedHiddenOrBusy)
{
    KoblWindow *window = kobl_open_gl_window("Quellix test", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    settle(window);
    // Pointers to members let one loop put each of the three flags through the same steps.
    int32_t KoblWindow::*flags[] = {&KoblWindow::minimised, &KoblWindow::hidden, &KoblWindow::busy};
    for (auto flag : flags) {
        window->*flag = 1;
        EXPECT_EQ(kobl_gl_begin_frame(window), nullptr);
        EXPECT_EQ(window->in_frame, 0);
        // A refused frame must also give the window lock back. If it stayed held, the other thread
        // would wait for good and no later frame end would release it.
        LockProbe probe(window);
        EXPECT_TRUE(probe.got_within(5000));
        window->*flag = 0;
    }
    FrameInfo *frame = kobl_gl_begin_frame(window);
    ASSERT_NE(frame, nullptr);
    {
        LockProbe probe(window);
        EXPECT_FALSE(probe.got_within(200)) << "a frame holds the window lock";
        // Ended inside the probe's scope: its destructor joins a thread that is waiting for the
        // lock this frame holds.
        kobl_gl_end_frame(window);
        EXPECT_TRUE(probe.got_within(5000));
    }
    kobl_close_gl_window(window);
}

TEST(Window, ARequestMadeDuringAFrameIsAppliedAfterItsEnd)
{
    KoblWindow *window = kobl_open_gl_window("Quellix test", 640, 480, 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    settle(window);
    ASSERT_NE(kobl_gl_begin_frame(window), nullptr);
    EXPECT_EQ(kobl_request_mode(window, 800, 600, 0), 1);
    // The pump takes the request in but must leave the size alone, since the open frame has
    // already been handed out as 640 x 480. The switch count stays 0 until the frame ends.
    kobl_pump_messages(window); // the request arrives mid-frame
    int w, h;
    window_size(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(window->mode_switches, 0);
    EXPECT_EQ(kobl_gl_end_frame(window), 1);
    EXPECT_EQ(window->mode_switches, 1);
    window_size(window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // The next frame must report the new size, or drawing would go on with the old one.
    FrameInfo *frame = kobl_gl_begin_frame(window);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 800);
    EXPECT_EQ(frame->height, 600);
    kobl_gl_end_frame(window);

    // Outside a frame the pump applies it. Fullscreen picks the listed mode for the size.
    EXPECT_EQ(kobl_request_mode(window, 1024, 768, KOBL_WINDOW_FULLSCREEN), 1);
    kobl_pump_messages(window);
    EXPECT_EQ(window->mode_switches, 2);
    EXPECT_TRUE(window->flags & KOBL_WF_FULLSCREEN);
    // 1024 x 768 was asked for, but the one mode on this server is 1280 x 1024, which is large
    // enough and so is taken.
    EXPECT_EQ(window->fullscreen_width, 1280);
    EXPECT_EQ(window->fullscreen_height, 1024);
    EXPECT_EQ(kobl_request_mode(window, 640, 480, 0), 1);
    kobl_pump_messages(window);
    EXPECT_EQ(window->mode_switches, 3);
    EXPECT_FALSE(window->flags & KOBL_WF_FULLSCREEN);
    window_size(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    kobl_close_gl_window(window);
}

TEST(Window, AFixedWindowIgnoresModeRequests)
{
    KoblWindow *window = kobl_open_gl_window("Quellix test", 400, 300, 24 | KOBL_WINDOW_FIXED, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    settle(window);
    // A direct call is refused with 0. The two requests that follow are judged by their effect: no
    // switch, no fullscreen flag and the old size.
    EXPECT_EQ(kobl_enter_fullscreen(window, 0, 0), 0);
    kobl_request_mode(window, 800, 600, 0);
    kobl_request_mode(window, 0, 0, KOBL_WINDOW_FULLSCREEN);
    kobl_pump_messages(window);
    EXPECT_EQ(window->mode_switches, 0);
    EXPECT_FALSE(window->flags & KOBL_WF_FULLSCREEN);
    int w, h;
    window_size(window, &w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    kobl_close_gl_window(window);

    // Asked for at opening, fullscreen holds for a fixed window too; requests still do nothing.
    window = kobl_open_gl_window("Quellix test", 0, 0, 24 | KOBL_WINDOW_FIXED | KOBL_WINDOW_FULLSCREEN, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    settle(window);
    EXPECT_TRUE(window->flags & KOBL_WF_FULLSCREEN);
    // Asks SDL as well as the window record, so a flag that was set without a real change of the
    // window would be noticed.
    EXPECT_TRUE(SDL_GetWindowFlags((SDL_Window *)kobl_get_hwnd(window)) & SDL_WINDOW_FULLSCREEN);
    kobl_request_mode(window, 640, 480, 0);
    kobl_pump_messages(window);
    EXPECT_EQ(window->mode_switches, 0);
    EXPECT_TRUE(window->flags & KOBL_WF_FULLSCREEN);
    kobl_close_gl_window(window);
}

TEST(Window, OneCloseClickGivesOneCloseEventAndTheWindowStays)
{
    KoblWindow *window = kobl_open_gl_window("Quellix test", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    settle(window);
    // What SDL queues for one click on the close button.
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    // The close event names its window by SDL's id, as a real click would.
    e.window.windowID = SDL_GetWindowID((SDL_Window *)kobl_get_hwnd(window));
    SDL_PushEvent(&e);
    memset(&e, 0, sizeof e);
    // SDL adds this quit event when its last window is closed, so one click gives two events, and
    // together they must yield a single KOBL_CLOSE.
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    int closes = 0;
    uint32_t code;
    int pressed;
    while (kobl_next_event_untimed(window, &code, &pressed))
        closes += code == KOBL_CLOSE && pressed;
    EXPECT_EQ(closes, 1);
    // The close button is just a message to the game: the window stays usable until the game
    // closes it.
    EXPECT_NE(kobl_gl_begin_frame(window), nullptr);
    kobl_gl_end_frame(window);
    kobl_close_gl_window(window);
}

// Runs a program found through PATH and waits for it to end, so the input it sends has been issued
// when this returns. Gives its exit code, or -1 if it could not start or was ended by a signal.
int run(std::vector<const char *> argv)
{
    // posix_spawnp finds the end of the arguments by a null pointer.
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, (char *const *)argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Real key presses from the X server, through SDL, into the ring.
TEST(Window, KeysFromTheXServerArriveAsScanCodesAndCharacters)
{
    KoblWindow *window = kobl_open_gl_window("Quellix keys", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    SDL_Window *sdl = (SDL_Window *)kobl_get_hwnd(window);
    // No window manager hands out the focus on a plain virtual server, so the test raises the
    // window and takes the focus itself; key presses go to the focused window.
    SDL_RaiseWindow(sdl);
    SDL_SetWindowInputFocus(sdl);
    settle(window);
    ASSERT_EQ(run({"xdotool", "key", "--delay", "20", "Tab", "a", "Up", "KP_Enter"}), 0);
    ASSERT_EQ(run({"xdotool", "keydown", "Control_L", "keydown", "c", "keyup", "c", "keyup", "Control_L"}), 0);
    std::vector<std::pair<uint32_t, int>> got;
    // The list below has 16 events, fewer than the 18 that would end the loop early. It therefore
    // runs its 100 rounds, about two seconds, and a surplus event would be caught as well.
    for (int i = 0; i < 100 && got.size() < 18; i++) {
        uint32_t code;
        int pressed;
        while (kobl_next_event_untimed(window, &code, &pressed))
            got.push_back({code, pressed});
        SDL_Delay(20);
    }
    // A key with a character gives three events: scan code down, character, scan code up. The
    // character has no release of its own. Up has no character and gives two, and with Ctrl held c
    // gives 3 in place of 'c'.
    const std::vector<std::pair<uint32_t, int>> want = {
        {0x100F, 1}, {9, 1},      {0x100F, 0},                            // Tab
        {0x101E, 1}, {'a', 1},    {0x101E, 0},                            // a
        {0x1148, 1}, {0x1148, 0},                                         // Up
        {0x111C, 1}, {13, 1},     {0x111C, 0},                            // keypad Enter
        {0x101D, 1}, {0x102E, 1}, {3, 1},      {0x102E, 0}, {0x101D, 0}, // Ctrl+C
    };
    EXPECT_EQ(got, want);
    kobl_close_gl_window(window);
}

// The pointer from the X server: the cursor device's axes and the mouse buttons.
TEST(Window, ThePointerMovesTheCursorAxesAndClicksGiveMouseButtons)
{
    KoblWindow *window = kobl_open_gl_window("Quellix pointer", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    SDL_Window *sdl = (SDL_Window *)kobl_get_hwnd(window);
    SDL_RaiseWindow(sdl);
    SDL_SetWindowInputFocus(sdl);
    settle(window);
    AxisHandle *x = kobl_axis_open(window, "cursor-x");
    AxisHandle *y = kobl_axis_open(window, "cursor-y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    int left, top;
    SDL_GetWindowPosition(sdl, &left, &top);
    // xdotool takes screen positions, so the window's corner is added to reach the point (30, 40)
    // inside it.
    std::string px = std::to_string(left + 30), py = std::to_string(top + 40);
    ASSERT_EQ(run({"xdotool", "mousemove", px.c_str(), py.c_str(), "click", "1", "click", "3"}), 0);
    std::vector<std::pair<uint32_t, int>> got;
    for (int i = 0; i < 100 && got.size() < 4; i++) {
        uint32_t code;
        int pressed;
        while (kobl_next_event_untimed(window, &code, &pressed))
            got.push_back({code, pressed});
        SDL_Delay(20);
    }
    // X numbers the left button 1 and the right one 3, and they arrive as 0x2000 and 0x2002. Each
    // click is a press followed by its release.
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, int>>{{0x2000, 1}, {0x2000, 0}, {0x2002, 1}, {0x2002, 0}}));
    // The axes give the place within the window, not on the screen.
    EXPECT_EQ(kobl_axis_read(x), 30);
    EXPECT_EQ(kobl_axis_read(y), 40);
    kobl_axis_close(x);
    kobl_axis_close(y);
    kobl_close_gl_window(window);
}

// Where the X server has the window: its own geometry as xdotool reads it, after
// SDL's requests have reached the server.
struct XGeometry {
    // The -1 stays in a field that could not be read, and no test here expects it, so a failed
    // query shows as a mismatch.
    int x = -1, y = -1, width = -1, height = -1;
};
XGeometry x_geometry(KoblWindow *window)
{
    XGeometry g;
    SDL_SysWMinfo info;
    // SDL fills the structure according to the version found in it, so this must be set before the
    // call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo((SDL_Window *)kobl_get_hwnd(window), &info) || info.subsystem != SDL_SYSWM_X11)
        return g;
    // Gives SDL's requests time to take effect before another program asks the server. It also
    // empties the ring, so events a caller still wants must be read first.
    settle(window);
    ProcessResult r = run_process(
        {"/usr/bin/xdotool", "getwindowgeometry", "--shell", std::to_string((unsigned long)info.info.x11.window)}, {},
        30);
    const struct {
        // Each key starts with a newline so that it matches at the start of a line only; the
        // output opens with a WINDOW= line, so X= has a newline before it too.
        std::string key;
        int *value;
    } fields[] = {{"\nX=", &g.x}, {"\nY=", &g.y}, {"\nWIDTH=", &g.width}, {"\nHEIGHT=", &g.height}};
    for (const auto &f : fields) {
        size_t at = r.out.find(f.key);
        if (at != std::string::npos)
            *f.value = std::atoi(r.out.c_str() + at + f.key.size());
    }
    return g;
}

// Fullscreen without a window manager (plain Xvfb): the layer itself puts the window
// at (0, 0) with the mode's size, at opening and after a switch back from windowed.
TEST(Window, FullscreenPutsTheXWindowAtTheOriginWithTheModesSize)
{
    KoblWindow *window = kobl_open_gl_window("Quellix test", 800, 600, 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    XGeometry g = x_geometry(window);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    // The steps go back and forth between fullscreen and windowed, because a switch back must
    // restore origin and size as well. 0 x 0 in fullscreen means the desktop's mode.
    const struct {
        int width, height, flags;
        XGeometry want;
    } steps[] = {
        {0, 0, KOBL_WINDOW_FULLSCREEN, {0, 0, 1280, 1024}},  // "Default Fullscreen"
        {800, 600, 0, {0, 0, 800, 600}},
        {1280, 1024, KOBL_WINDOW_FULLSCREEN, {0, 0, 1280, 1024}},
        {640, 480, 0, {0, 0, 640, 480}},
        {0, 0, KOBL_WINDOW_FULLSCREEN, {0, 0, 1280, 1024}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + (s.flags ? " fullscreen" : ""));
        // Read before the request, since the pump may already count the change.
        int changes = kobl_window_geometry_changes(window);
        ASSERT_EQ(kobl_request_mode(window, s.width, s.height, s.flags), 1);
        kobl_pump_messages(window);
        g = x_geometry(window);
        // The frame loop's mouse takes the pointer's new place in the window after it.
        EXPECT_GT(kobl_window_geometry_changes(window), changes);
        EXPECT_EQ(g.x, s.want.x);
        EXPECT_EQ(g.y, s.want.y);
        EXPECT_EQ(g.width, s.want.width);
        EXPECT_EQ(g.height, s.want.height);
        FrameInfo *frame = kobl_gl_begin_frame(window);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width, s.want.width);
        EXPECT_EQ(frame->height, s.want.height);
        kobl_gl_end_frame(window);
    }
    kobl_close_gl_window(window);

    // The same result is wanted when fullscreen is asked for at opening, with no earlier windowed
    // size to switch from.
    window = kobl_open_gl_window("Quellix test", 0, 0, 24 | KOBL_WINDOW_FULLSCREEN, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    g = x_geometry(window);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, 1280);
    EXPECT_EQ(g.height, 1024);
    kobl_close_gl_window(window);
}

TEST(Window, WidthZeroOpensAtTheDesktopSize)
{
    // 0 x 0 without the fullscreen flag still takes the desktop's size, this time for an ordinary
    // window.
    KoblWindow *window = kobl_open_gl_window("Quellix test", 0, 0, 24, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    int w, h;
    window_size(window, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1024);
    kobl_close_gl_window(window);
}

} // namespace
