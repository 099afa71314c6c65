// Display modes: the list, the choice of a mode for a size, fullscreen set-up.
#include <SDL2/SDL.h>
#include "platform/kobl_log.h"
#include "platform/kobl_util.h"
#include "platform/kobl_window_internal.h"

namespace {

// Builds a list of display modes once from SDL and picks from it the closest mode that holds a
// requested size. kobl_set_display_mode drives the rest: it takes the desktop size as the
// fallback, has kobl_choose_mode search the cached list, stores the result in the window and
// passes it to SDL if an SDL window exists. The list ends at an all-zero entry, which the search
// relies on to stop.
constexpr int MAX_MODES = 256;
DisplayMode mode_list[MAX_MODES + 2];
bool modes_built;

bool usable_depth(int bits)
{
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

int depth_of(const SDL_DisplayMode &mode)
{
    // This counts colour bits, not storage: SDL's RGB888 reports 24 though each pixel takes four
    // bytes.
    return (int)SDL_BITSPERPIXEL(mode.format);
}

} // namespace

void kobl_desktop_size(int *width, int *height)
{
    SDL_DisplayMode desktop;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 &&
        desktop.h > 0) {
        *width = desktop.w;
        *height = desktop.h;
    } else {
        *width = 640;
        *height = 480;
    }
}

const DisplayMode *kobl_list_modes(void)
{
    if (modes_built)
        return mode_list;
    // Set before video is tried, so a failure is remembered and later calls return the same list,
    // empty because static storage starts as zeros.
    modes_built = true;
    int n = 0;
    // The list is kept for the run, so video stays up once it is asked for.
    if (!kobl_sdl_init(SDL_INIT_VIDEO)) {
        kobl_log("No display modes\n");
        return mode_list;
    }
    int count = SDL_GetNumDisplayModes(0);
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        int bits = depth_of(mode);
        if (usable_depth(bits)) {
            kobl_log("Registry mode is %dx%dx%d@%dhz\n", mode.w, mode.h, bits, mode.refresh_rate);
            // The desktop mode goes in first, so it wins ties in kobl_choose_mode.
            mode_list[n++] = DisplayMode{mode.w, mode.h, bits};
        } else {
            kobl_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", mode.w, mode.h, bits, mode.refresh_rate);
        }
    }
    // A negative count from a failed SDL call skips the loop. The limit includes the desktop
    // entry, leaving room for the terminator.
    for (int i = 0; i < count && n < MAX_MODES; i++) {
        if (SDL_GetDisplayMode(0, i, &mode) != 0)
            continue;
        int bits = depth_of(mode);
        if (!usable_depth(bits)) {
            kobl_log("Found mode %dx%dx%d@%dhz (ignored)\n", mode.w, mode.h, bits, mode.refresh_rate);
            continue;
        }
        // Written before the duplicate test but counted only after it, so the next mode or the
        // terminator overwrites a repeat. The refresh rate is not stored, so modes differing only
        // in rate give equal entries.
        mode_list[n] = DisplayMode{mode.w, mode.h, bits};
        if (kobl_mode_seen(mode_list, n))
            continue;
        kobl_log("Found mode %dx%dx%d@%dhz\n", mode.w, mode.h, bits, mode.refresh_rate);
        n++;
    }
    mode_list[n] = DisplayMode{0, 0, 0};
    return mode_list;
}

void kobl_choose_mode(const DisplayMode *list, int width, int height, int desktop_width, int desktop_height,
                      int *chosen_width, int *chosen_height)
{
    *chosen_width = desktop_width;
    *chosen_height = desktop_height;
    if (width == 0 || height == 0 || !list)
        return;
    long best = -1;
    for (const DisplayMode *m = list; m->width || m->height || m->bits; m++) {
        if (m->width < width || m->height < height)
            continue;
        // For 700x500, a 1024x768 mode has an excess of 592 and 800x600 has 200, so 800x600 wins.
        // Depth plays no part, and if nothing is large enough the desktop size stands.
        long excess = (long)m->width + m->height - width - height;
        if (best < 0 || excess < best) {
            best = excess;
            *chosen_width = m->width;
            *chosen_height = m->height;
        }
    }
}

int kobl_set_display_mode(KoblWindow *window, int width, int height)
{
    int desktop_width, desktop_height;
    kobl_desktop_size(&desktop_width, &desktop_height);
    if (width == 0 || height == 0) {
        window->fullscreen_width = desktop_width;
        window->fullscreen_height = desktop_height;
        return 1;
    }
    int w, h;
    kobl_choose_mode(kobl_list_modes(), width, height, desktop_width, desktop_height, &w, &h);
    window->fullscreen_width = w;
    window->fullscreen_height = h;
    // Without an SDL window the size is only remembered, and that counts as success.
    if (!window->sdl_window)
        return 1;
    // Width and height only: SDL keeps the depth and picks the rate.
    SDL_DisplayMode mode = {0, w, h, 0, nullptr};
    if (SDL_SetWindowDisplayMode((SDL_Window *)window->sdl_window, &mode) != 0) {
        kobl_log("Can't set display mode %dx%d: %s\n", w, h, SDL_GetError());
        return 0;
    }
    return 1;
}
