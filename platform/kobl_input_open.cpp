// The devices a window gets when it opens, its axis-name array and the aliases.
#include <SDL2/SDL.h>
#include <cstdlib>
#include <cstring>
#include "platform/kobl_input.h"
#include "platform/kobl_log.h"
#include "platform/kobl_util.h"
#include "platform/kobl_window_internal.h"

// Gives a window its input devices, axis names and aliases, and takes the devices and names away
// when it closes. The joystick roll call runs first, since its result decides on the mouse device
// and the device aliases. An alias is added only where the lookup hands the name back unchanged,
// so one already defined keeps its target.
void kobl_install_aliases(int joysticks)
{
    static const char *const always[][2] = {
        {"cursor-left", "Mouse Left"}, {"cursor-middle", "Mouse Middle"}, {"cursor-right", "Mouse Right"},
        {"cursor-x", "cursor.axis[0]"}, {"cursor-y", "cursor.axis[1]"},
    };
    static const char *const devices[][2] = {
        {"mouse-x", "Mouse.axis[0]"}, {"mouse-y", "Mouse.axis[1]"},
        {"mouse-left", "Mouse.key[0]"}, {"mouse-right", "Mouse.key[1]"}, {"mouse-middle", "Mouse.key[2]"},
        {"joystick-a-x", "Joystick1.axis[0]"}, {"joystick-a-y", "Joystick1.axis[1]"},
        {"joystick-a-1", "Joystick1.key[0]"}, {"joystick-a-2", "Joystick1.key[1]"},
        {"joystick-b-x", "Joystick2.axis[0]"}, {"joystick-b-y", "Joystick2.axis[1]"},
        {"joystick-b-1", "Joystick2.key[0]"}, {"joystick-b-2", "Joystick2.key[1]"},
    };
    // Aliases live for the run: a second window finds them already there.
    for (const auto &a : always)
        if (strcmp(kobl_alias_lookup(a[0]), a[0]) == 0)
            kobl_alias_add(a[0], a[1]);
    if (!joysticks)
        return;
    for (const auto &a : devices)
        if (strcmp(kobl_alias_lookup(a[0]), a[0]) == 0)
            kobl_alias_add(a[0], a[1]);
}

void kobl_input_open(KoblWindow *window)
{
    int joysticks = kobl_joystick_roll_call(window);
    // The roll call gives 1 even when it finds no joystick, so this asks whether it ran, not what
    // it found.
    if (joysticks && !kobl_option_bool("dinputsticksonly", 1))
        kobl_add_mouse_device(window);
    kobl_add_cursor_device(window);

    // The finished NULL-terminated array of axis names, as long as the list.
    int count = window->axis_list.count;
    // The extra zeroed slot is the terminator: 3 names take 4 slots, and no names still give a
    // valid empty array.
    const char **names = (const char **)calloc((size_t)count + 1, sizeof(const char *));
    if (names && count > 0)
        memcpy(names, window->axis_list.items, (size_t)count * sizeof(const char *));
    // Only the list's pointer array goes; the strings stay in use through the copy.
    free(window->axis_list.items);
    window->axis_list.items = nullptr;
    window->axis_list.count = window->axis_list.capacity = 0;
    window->axis_names = names;

    kobl_install_aliases(joysticks);
}

void kobl_input_close(KoblWindow *window)
{
    kobl_log("Closing input devices\n");
    kobl_close_devices(window);
    free(window->axis_names);
    window->axis_names = nullptr;
    free(window->axis_list.items);
    window->axis_list.items = nullptr;
    window->axis_list.count = window->axis_list.capacity = 0;
    // Set only after the subsystem came up, so a disabled or failed roll call releases nothing
    // here.
    if (window->joysticks_up) {
        kobl_sdl_quit(SDL_INIT_JOYSTICK);
        window->joysticks_up = 0;
    }
}
