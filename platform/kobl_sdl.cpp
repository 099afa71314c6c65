// SDL start-up for the layer, and SDL event times on the layer's clock.
#include <SDL2/SDL.h>
#include "platform/kobl_log.h"
#include "platform/kobl_time.h"
#include "platform/kobl_window_internal.h"

#include <cstdlib>
#include <initializer_list>

static bool clock_offset_taken;
static int64_t clock_offset_ms; // layer clock minus SDL ticks
static uint32_t private_type;

int kobl_display_available(void)
{
    for (const char *name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *v = std::getenv(name);
        if (v && v[0])
            return 1;
    }
    return 0;
}

int kobl_sdl_init(uint32_t subsystems)
{
    // Without a display SDL would fall back to its offscreen driver and the game
    // would run unseen; a driver asked for by name is the user's choice.
    if ((subsystems & SDL_INIT_VIDEO) && !kobl_display_available()) {
        kobl_log("No display found (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
        return 0;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
    // An unfocused window (as under a bare X server) still gets joystick input.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(subsystems) != 0) {
        kobl_log("SDL: %s\n", SDL_GetError());
        return 0;
    }
    if (!clock_offset_taken) {
        clock_offset_ms = kobl_time_ms() - (int64_t)SDL_GetTicks64();
        clock_offset_taken = true;
    }
    return 1;
}

void kobl_sdl_quit(uint32_t subsystems)
{
    SDL_QuitSubSystem(subsystems);
}

int64_t kobl_sdl_stamp(uint32_t sdl_timestamp)
{
    int64_t now = kobl_time_ms();
    if (!clock_offset_taken)
        return now;
    // Widen the 32-bit stamp by its distance back from the present tick count.
    uint64_t ticks = SDL_GetTicks64();
    uint32_t behind = (uint32_t)ticks - sdl_timestamp;
    if (behind > ticks)
        return now;
    int64_t stamp = (int64_t)(ticks - behind) + clock_offset_ms;
    return stamp < now ? stamp : now;
}

uint32_t kobl_private_event_type(void)
{
    if (!private_type) {
        uint32_t type = SDL_RegisterEvents(1);
        if (type != (uint32_t)-1)
            private_type = type;
    }
    return private_type;
}
