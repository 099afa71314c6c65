// The game window over SDL2 with a compatibility OpenGL context; frames under
// the window lock; mode requests applied outside frames.
//
// The option "threaded" is read and logged, but the window and its events stay
// on the game thread: SDL on X11 wants its events pumped on the thread that made
// the window, and the GL context is current there. Mode requests still go through
// the one request path (a private SDL event, applied by the pump or after a frame).
#include <SDL2/SDL.h>
#include <GL/gl.h>
#include <cstdlib>
#include <cstring>
#include "platform/kobl_log.h"
#include "platform/kobl_window_internal.h"

// Owns a game window from allocation to teardown: opening starts SDL video, then makes the record,
// the SDL window and the GL context, and closing undoes them in reverse. A frame holds window_lock
// from kobl_gl_begin_frame to kobl_gl_end_frame, and a mode switch raises busy so that no frame
// begins during it. A recorded window goes through the same frame calls with no SDL window or
// context, which is why many steps test sdl_window.
KoblWindow *kobl_window_alloc_record(const char *title)
{
    size_t length = strlen(title);
    KoblWindow *window = (KoblWindow *)calloc(1, sizeof(KoblWindow) + length + 1);
    if (!window)
        return nullptr;
    // The title lives in the same block, right behind the record, and goes away with it.
    window->title = (char *)(window + 1);
    memcpy(window->title, title, length + 1);
    window->axis_list.elem_size = (int32_t)sizeof(const char *);
    window->axis_list.capacity = 16;
    window->axis_list.items = calloc(16, sizeof(const char *));
    window->window_lock = kobl_mutex_create();
    window->queue_lock = kobl_mutex_create();
    // calloc left the members not yet made null, so the free function can clean up after any of
    // these failures.
    if (!window->axis_list.items || !window->window_lock || !window->queue_lock) {
        kobl_window_free_record(window);
        return nullptr;
    }
    return window;
}

// Frees the record alone. The SDL window, cursor and context must already be gone, and neither
// lock may be held, since destroying a locked mutex is undefined.
void kobl_window_free_record(KoblWindow *window)
{
    if (!window)
        return;
    if (window->window_lock)
        kobl_mutex_close(window->window_lock);
    if (window->queue_lock)
        kobl_mutex_close(window->queue_lock);
    free(window->axis_list.items);
    free(window->axis_names);
    free(window);
}

static void read_window_options(void)
{
    // Bit 0 marks the options as read, so they are read and logged once per process; 2 stands for
    // fullscreen and 4 for threaded.
    if (kobl_option_flags & 1)
        return;
    int fullscreen = kobl_option_bool("fullscreen", 0);
    int threaded = kobl_option_bool("threaded", 0);
    kobl_option_flags |= 1;
    if (fullscreen)
        kobl_option_flags |= 2;
    if (threaded)
        kobl_option_flags |= 4;
    kobl_log("Options:\n");
    kobl_log("%10s [%s]\n", "threaded:", threaded ? "on" : "off");
    if (threaded)
        kobl_log("The window stays on the game thread\n");
}

// Has to run before SDL_CreateWindow, because SDL uses these attributes when it makes the window
// and the context.
static void set_pixel_format(int colour_bits, int alpha_bits, int depth_bits, int stencil_bits, int accum_bits)
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Depths 15 and 16 ask for 5/6/5 bits; any other depth asks for 8/8/8.
    int low = colour_bits == 16 || colour_bits == 15;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, low ? 5 : 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, low ? 6 : 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, low ? 5 : 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha_bits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil_bits);
    // The total is shared by four channels, so 32 asks for 8 bits each.
    int accum = accum_bits / 4;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum);
    // No profile is asked for: the game draws with fixed-function GL.
}

// Needs a current context, and shows what the driver granted, which can differ from what was asked
// for.
static void log_pixel_format(void)
{
    int r = 0, g = 0, b = 0, a = 0, depth = 0, stencil = 0, doubled = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &a);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &doubled);
    kobl_log("Pixel format %d/%d/%d alpha %d depth %d stencil %d%s\n", r, g, b, a, depth, stencil,
             doubled ? " double-buffered" : "");
}

// The mode for the size, then fullscreen (also for a fixed window that opens fullscreen).
static void go_fullscreen(KoblWindow *window, int width, int height)
{
    SDL_Window *sdl = (SDL_Window *)window->sdl_window;
    window->flags &= (unsigned char)~KOBL_WF_FULLSCREEN;
    kobl_set_display_mode(window, width, height);
    // The layer places the window itself, at (0, 0) with the mode's size: SDL leaves
    // that to the window manager, and with none the window keeps its windowed size.
    // SDL moves a window only while it is not fullscreen, so this comes first.
    if (!(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN)) {
        SDL_SetWindowPosition(sdl, 0, 0);
        SDL_SetWindowSize(sdl, window->fullscreen_width, window->fullscreen_height);
    }
    // A zero width or height asks for the desktop's own mode; otherwise SDL makes a real mode
    // change.
    Uint32 mode = (width && height) ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (SDL_SetWindowFullscreen(sdl, mode) != 0)
        kobl_log("Can't go fullscreen: %s\n", SDL_GetError());
    window->flags |= KOBL_WF_FULLSCREEN;
}

// Refuses fixed windows, while opening one fullscreen calls go_fullscreen directly. A result of 1
// means the switch was attempted; an SDL error goes to the log only.
int kobl_enter_fullscreen(KoblWindow *window, int width, int height)
{
    if (!window->sdl_window || !(window->flags & KOBL_WF_RESIZABLE))
        return 0;
    go_fullscreen(window, width, height);
    return 1;
}

static void enter_windowed(KoblWindow *window, int width, int height)
{
    SDL_Window *sdl = (SDL_Window *)window->sdl_window;
    window->flags &= (unsigned char)~KOBL_WF_FULLSCREEN;
    // Leaving fullscreen comes first so that the size and position below apply to a windowed
    // window.
    SDL_SetWindowFullscreen(sdl, 0);
    // One zero is enough to replace both sizes with the desktop's.
    if (width == 0 || height == 0)
        kobl_desktop_size(&width, &height);
    SDL_SetWindowSize(sdl, width, height);
    SDL_SetWindowPosition(sdl, 0, 0);
}

void kobl_apply_mode_request(KoblWindow *window, int32_t request, int width, int height)
{
    // A fixed-style window never switches.
    if (!window->sdl_window || !(window->flags & KOBL_WF_RESIZABLE))
        return;
    if (request != KOBL_MSG_FULLSCREEN && request != KOBL_MSG_WINDOWED)
        return;
    // The lock is held only to change busy, not during the switch. kobl_gl_begin_frame sees busy
    // under the same lock and returns null instead of waiting. Callers must be outside a frame:
    // the mutex is re-entrant, so it would not stop the thread that is drawing.
    kobl_mutex_lock(window->window_lock);
    window->busy = 1;
    kobl_mutex_unlock(window->window_lock);
    kobl_log("Switching to %s %dx%d\n", request == KOBL_MSG_FULLSCREEN ? "fullscreen" : "windowed", width,
             height);
    if (request == KOBL_MSG_FULLSCREEN)
        kobl_enter_fullscreen(window, width, height);
    else
        enter_windowed(window, width, height);
    kobl_mutex_lock(window->window_lock);
    window->busy = 0;
    window->mode_switches++;
    kobl_mutex_unlock(window->window_lock);
}

void kobl_destroy_window(KoblWindow *window)
{
    // Input is closed while the SDL window still exists.
    kobl_input_close(window);
    if (window->sdl_window) {
        kobl_log("Destroying window\n");
        SDL_DestroyWindow((SDL_Window *)window->sdl_window);
        // Cleared so that a second call skips this block and video is not shut down twice.
        window->sdl_window = nullptr;
        if (window->cursor)
            SDL_FreeCursor((SDL_Cursor *)window->cursor);
        window->cursor = nullptr;
        kobl_log("Window shutdown complete\n");
        // Balances the kobl_sdl_init made on opening, as SDL counts starts and stops per
        // subsystem. A recorded window never started video and doesn't get here.
        kobl_sdl_quit(SDL_INIT_VIDEO);
    }
}

// The pointer is dead after this call. Any GL context must have been deleted before it, as
// kobl_close_gl_window does.
void kobl_close_window(KoblWindow *window)
{
    window->close_flag = 1;
    kobl_destroy_window(window);
    kobl_window_free_record(window);
}

static int record_windows = 0;

void kobl_window_record_for_test(int on)
{
    record_windows = on;
}

KoblWindow *kobl_open_record_window(const char *title, int width, int height)
{
    KoblWindow *window = kobl_window_alloc_record(title ? title : "");
    if (!window)
        return nullptr;
    // Lets kobl_gl_begin_frame accept a window without a context. Sizes that are not positive
    // become 640 and 480 separately.
    window->recorded = 1;
    window->width = width > 0 ? width : 640;
    window->height = height > 0 ? height : 480;
    kobl_log("Record window %dx%d\n", (int)window->width, (int)window->height);
    return window;
}

long kobl_window_frames(const KoblWindow *window)
{
    return window ? window->frames : 0;
}

// Returns null on failure with whatever was acquired so far released. With recording on it
// branches off before touching the display or SDL.
KoblWindow *kobl_open_gl_window(const char *title, int width, int height, int flags, int alpha_bits,
                                int depth_bits, int stencil_bits, int accum_bits)
{
    if (record_windows)
        return kobl_open_record_window(title, width, height);
    kobl_list_modes();
    read_window_options();
    if (!kobl_display_available()) {
        kobl_message_box("Can't create window", "No display found: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
        kobl_error("Can't create window!\n");
        return nullptr;
    }
    if (!kobl_sdl_init(SDL_INIT_VIDEO)) {
        kobl_error("Can't create window!\n");
        return nullptr;
    }
    KoblWindow *window = kobl_window_alloc_record(title ? title : "");
    if (!window) {
        // From here on each failure has to give back the video start as well.
        kobl_sdl_quit(SDL_INIT_VIDEO);
        return nullptr;
    }
    // The low byte of flags is the colour depth, and the window style bits are tested separately.
    window->colour_bits = flags & 0xff;
    window->option_flags = kobl_option_flags;
    if (!(flags & KOBL_WINDOW_FIXED))
        window->flags |= KOBL_WF_RESIZABLE;
    if (width == 0 || height == 0)
        kobl_desktop_size(&width, &height);
    window->width = width;
    window->height = height;

    set_pixel_format(window->colour_bits, alpha_bits, depth_bits, stencil_bits, accum_bits);
    kobl_log("Creating window\n");
    Uint32 sdl_flags = SDL_WINDOW_OPENGL | ((window->flags & KOBL_WF_RESIZABLE) ? SDL_WINDOW_RESIZABLE : 0);
    SDL_Window *sdl = SDL_CreateWindow(window->title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                       height, sdl_flags);
    if (!sdl) {
        kobl_log("SDL: %s\n", SDL_GetError());
        kobl_error("Can't create window!\n");
        kobl_window_free_record(window);
        kobl_sdl_quit(SDL_INIT_VIDEO);
        return nullptr;
    }
    window->sdl_window = sdl;
    window->cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    if (window->cursor)
        SDL_SetCursor((SDL_Cursor *)window->cursor);
    SDL_StartTextInput();
    if (flags & KOBL_WINDOW_FULLSCREEN)
        go_fullscreen(window, width, height);

    // SDL chose the visual with the window; its format number stands for the pixel format.
    kobl_log("Choosing pixel format\n");
    kobl_log("Setting pixel format %d\n", (int)SDL_GetWindowPixelFormat(sdl));
    kobl_log("Creating OpenGL context\n");
    SDL_GLContext context = SDL_GL_CreateContext(sdl);
    if (!context) {
        kobl_log("SDL: %s\n", SDL_GetError());
        kobl_error("Couldn't create OpenGL context\n");
        // This also destroys the SDL window, stops video and frees the record, so nothing more is
        // released here.
        kobl_close_window(window);
        return nullptr;
    }
    window->gl_context = context;
    SDL_GL_MakeCurrent(sdl, context);
    log_pixel_format();
    // Rows are packed without padding: 5 RGB pixels take 15 bytes, where GL's default alignment of
    // 4 would step 16. This is context state, so the context must be current first.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    // Takes the starting state straight from SDL, because kobl_gl_begin_frame relies on these two
    // fields from the first frame on.
    Uint32 state = SDL_GetWindowFlags(sdl);
    window->minimised = (state & SDL_WINDOW_MINIMIZED) ? 1 : 0;
    window->hidden = (state & SDL_WINDOW_SHOWN) ? 0 : 1;
    kobl_input_open(window);
    return window;
}

void kobl_close_gl_window(KoblWindow *window)
{
    if (!window)
        return;
    if (window->in_frame) {
        // Closed from inside a frame (the fatal path): let go of the frame's lock.
        window->in_frame = 0;
        // The record's mutex is destroyed further down, and it must not be locked then. This has
        // to run on the thread that began the frame.
        kobl_mutex_unlock(window->window_lock);
    }
    kobl_log("Deleting OpenGL context\n");
    if (window->gl_context) {
        // The context is detached and deleted while its window still exists.
        SDL_GL_MakeCurrent((SDL_Window *)window->sdl_window, nullptr);
        SDL_GL_DeleteContext((SDL_GLContext)window->gl_context);
        window->gl_context = nullptr;
    }
    kobl_close_window(window);
}

// A non-null result means window_lock is held until kobl_gl_end_frame; null means no frame began
// and no lock is held.
FrameInfo *kobl_gl_begin_frame(KoblWindow *window)
{
    if (!window || !(window->gl_context || window->recorded))
        return nullptr;
    if (window->minimised || window->hidden) {
        // Nothing else may pump while the game waits for a drawable window.
        kobl_pump_messages(window);
        // The pump may have brought the window back, so the state is tested again before giving
        // up.
        if (window->minimised || window->hidden)
            return nullptr;
    }
    kobl_mutex_lock(window->window_lock);
    if (window->busy) {
        kobl_mutex_unlock(window->window_lock);
        return nullptr;
    }
    int width = 0, height = 0;
    // The drawable can be larger than the window on a high-density display. If SDL gives no size,
    // the window's stored one is used.
    if (window->sdl_window)
        SDL_GL_GetDrawableSize((SDL_Window *)window->sdl_window, &width, &height);
    // Drawing goes through GL, so the frame carries a size but no pixel memory.
    window->frame.pixels = nullptr;
    window->frame.width = width > 0 ? width : window->width;
    window->frame.height = height > 0 ? height : window->height;
    window->frame.pitch = 0;
    window->frame.reserved = 0;
    window->in_frame = 1;
    return &window->frame;
}

int kobl_gl_end_frame(KoblWindow *window)
{
    if (!window || !window->in_frame)
        return 0;
    // SDL's swap reports nothing, so a failed swap cannot be seen here.
    if (window->sdl_window)
        SDL_GL_SwapWindow((SDL_Window *)window->sdl_window);
    window->frames++;
    window->in_frame = 0;
    // Released before a waiting mode request is applied, so the switch runs outside the frame.
    kobl_mutex_unlock(window->window_lock);
    if (window->pending_request) {
        int32_t request = window->pending_request;
        // Cleared before the switch, so a request stored while it runs is kept for the next
        // frame's end.
        window->pending_request = 0;
        kobl_apply_mode_request(window, request, window->pending_width, window->pending_height);
    }
    return 1;
}

int kobl_window_geometry_changes(const KoblWindow *window)
{
    return window ? window->geometry_changes : 0;
}

// Only queues the request: 1 means SDL accepted the event, not that the mode has changed.
int kobl_request_mode(KoblWindow *window, int width, int height, int flags)
{
    uint32_t type = kobl_private_event_type();
    if (!window || !window->sdl_window || !type)
        return 0;
    SDL_Event event;
    memset(&event, 0, sizeof event);
    event.type = type;
    event.user.code = (flags & KOBL_WINDOW_FULLSCREEN) ? KOBL_MSG_FULLSCREEN : KOBL_MSG_WINDOWED;
    // The sizes travel as pointer values, so there is nothing to allocate or free; 1280 becomes a
    // pointer holding 1280, and the receiver casts it back.
    event.user.data1 = (void *)(intptr_t)width;
    event.user.data2 = (void *)(intptr_t)height;
    return SDL_PushEvent(&event) == 1 ? 1 : 0;
}

// Hands out the SDL_Window pointer, not a native handle; a recorded window gives null.
void *kobl_get_hwnd(KoblWindow *window)
{
    return window ? window->sdl_window : nullptr;
}
