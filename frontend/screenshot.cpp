/*
 * Reads the window's pixels through OpenGL, writes them as a numbered PNG and reports the result.
 * The calling thread needs a current GL context.
 */
#include "frontend/screenshot.h"

#include "assets/fs.h"
#include "assets/img.h"
#include "assets/msg.h"
#include "frontend/main_routine.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

void screenshot_save(void)
{
    // The number is taken before the checks below, so an attempt that fails still uses it up.
    int number = screenshot_number(fs_list_names(), &screenshot_next);
    int w = window_width, h = window_height;
    if (w <= 0 || h <= 0)
        return;
    uint8_t *pixels = (uint8_t *)std::malloc((size_t)w * h * 3);
    if (!pixels)
        return;
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    char name[40];
    std::snprintf(name, sizeof name, "@screenshot%03d.png", number);
    int written = img_write_png_rgb(name, pixels, w, h);
    std::free(pixels);
    if (written)
        msg_printf("Saved \"screenshot%03d.png\"", number);
    else
        msg_printf("Can't write \"screenshot%03d.png\"", number);
}
