/*
 * Builds the mode table in one block, counting the entries in a first pass over the list and
 * filling them in a second, so both passes must skip the same modes. A rebuild frees the old block
 * first, which ends the life of pointers taken from it.
 */
#include "frontend/video_modes.h"

#include "assets/mem.h"
#include "platform/kobl_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

VideoModeSize *video_mode_sizes = nullptr;
const char **video_mode_values = nullptr;
int video_mode_count = 0;
int video_mode_at_open = 0;

namespace {

// Per value: its size, its text pointer and its text; 22 characters hold any
// "%dx%d" of two int32 values.
constexpr int VALUE_BYTES = (int)(sizeof(VideoModeSize) + sizeof(char *));
// 2147483647x2147483647 is 21 characters, 22 with the terminator.
constexpr int TEXT_BYTES = 22;
constexpr int BYTES_PER_VALUE = VALUE_BYTES + TEXT_BYTES;
void *mode_block = nullptr;

} // namespace

void video_modes_from_list(const DisplayMode *list)
{
    video_modes_free();
    int n = 2;
    for (int i = 0; list && list[i].width; i++)
        if (list[i].bits == list[0].bits)
            n++;
    // The block holds n sizes, then n text pointers, then n texts. With 8-byte pointers and three
    // matching modes, n is 5: pointers start at byte 40, texts at 80, and the block ends at 190.
    char *block = (char *)mem_alloc((size_t)n * BYTES_PER_VALUE);
    mode_block = block;
    video_mode_sizes = (VideoModeSize *)block;
    video_mode_values = (const char **)(block + n * sizeof(VideoModeSize));
    char *text = block + (size_t)n * VALUE_BYTES;
    std::memset(video_mode_sizes, 0, 2 * sizeof(VideoModeSize));
    std::snprintf(text, TEXT_BYTES, "Default Fullscreen");
    video_mode_values[0] = text;
    text += TEXT_BYTES;
    std::snprintf(text, TEXT_BYTES, "Windowed");
    video_mode_values[1] = text;
    text += TEXT_BYTES;
    int k = 2;
    for (int i = 0; list && list[i].width; i++) {
        if (list[i].bits != list[0].bits)
            continue;
        video_mode_sizes[k].width = list[i].width;
        video_mode_sizes[k].height = list[i].height;
        std::snprintf(text, TEXT_BYTES, "%dx%d", list[i].width, list[i].height);
        video_mode_values[k] = text;
        text += TEXT_BYTES;
        k++;
    }
    video_mode_count = n;
    // opt_video_mode takes video_mode_values and video_mode_count once the option records exist.
}

void video_modes_free(void)
{
    // Freeing null does nothing, so this also works before the first build.
    std::free(mode_block);
    mode_block = nullptr;
    video_mode_sizes = nullptr;
    video_mode_values = nullptr;
    video_mode_count = 0;
}

void video_modes_build(void)
{
    video_modes_from_list(kobl_list_modes());
}

int video_windowed_size(int xres, int yres, int desktop_w, int desktop_h, int *width, int *height)
{
    // The desktop fallback is judged per side: a 20000x1080 desktop gives 640x1080.
    auto fits = [](int v) { return v >= VIDEO_WINDOW_MIN && v <= VIDEO_WINDOW_MAX; };
    if (fits(xres) && fits(yres)) {
        *width = xres;
        *height = yres;
        return 0;
    }
    *width = fits(desktop_w) ? desktop_w : 640;
    *height = fits(desktop_h) ? desktop_h : 480;
    return 1;
}
