// The modal error box: SDL's message box when there is a display, the text on
// standard error always. SDL's X11 box draws with the X core fonts (Debian's
// xfonts-base); without them it gives up and only standard error has the text.
#include "platform/kobl_log.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int kobl_message_box(const char *title, const char *format, ...)
{
    char text[1024];
    text[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (n < 0)
            text[0] = '\0';
    }
    if (!title)
        title = "";

    size_t len = std::strlen(text);
    std::fprintf(stderr, "%s: %s%s", title, text, len && text[len - 1] == '\n' ? "" : "\n");
    std::fflush(stderr);

    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0])
        return 0;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0 ? 1 : 0;
}
