// The "Video Mode" values: "Default Fullscreen", "Windowed", then the display modes.
#pragma once
#include <cstdint>

#include "platform/kobl_util.h"

struct VideoModeSize {
    int32_t width;
    int32_t height;
};

// Parallel to video_mode_values; {0, 0} for the first two values.
extern VideoModeSize *video_mode_sizes;
extern const char **video_mode_values;
extern int video_mode_count;
// The "Video Mode" index the window was opened with.
extern int video_mode_at_open;

enum { VIDEO_MODE_DEFAULT_FULLSCREEN = 0, VIDEO_MODE_WINDOWED = 1 };

// Builds the table from a mode list ended by an all-zero entry: the modes with
// the first mode's bits per pixel, in list order. One allocation.
void video_modes_from_list(const DisplayMode *list);
// The same over kobl_list_modes().
void video_modes_build(void);
void video_modes_free(void);

// Windowed sizes the game opens: each side VIDEO_WINDOW_MIN..VIDEO_WINDOW_MAX.
enum { VIDEO_WINDOW_MIN = 160, VIDEO_WINDOW_MAX = 16384 };
// The windowed size for the stored xres and yres: as stored when both sides are in
// range, else the desktop's size (1 then, so the caller can say so).
int video_windowed_size(int xres, int yres, int desktop_w, int desktop_h, int *width, int *height);
