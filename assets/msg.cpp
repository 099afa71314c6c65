// The notice service: every notice goes to the log and into the on-screen ring.
#include "assets/msg.h"
#include "platform/kobl_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// Sends each notice to the log and into a ring of fixed-width lines, and keeps count of how many
// recent ones are visible. msg_printf formats and passes on to msg_print, which fills the slot at
// message_head and restarts the hide time that msg_expire compares with game_time.
char message_ring[MESSAGE_LINES][MESSAGE_WIDTH];
int32_t message_head;
int32_t message_visible;
double message_hide_time;
double game_time;

void msg_print(const char *text)
{
    if (!text)
        text = "";
    size_t len = std::strlen(text);
    kobl_log(len && text[len - 1] == '\n' ? "%s" : "%s\n", text);

    if (message_head < 0 || message_head >= MESSAGE_LINES)
        message_head = 0;
    char *slot = message_ring[message_head];
    // Clearing first removes the remains of a longer old line and guarantees the terminator. At
    // most 127 bytes are copied, so a notice of 130 loses its last 3.
    std::memset(slot, 0, MESSAGE_WIDTH);
    std::memcpy(slot, text, len < MESSAGE_WIDTH - 1 ? len : MESSAGE_WIDTH - 1);
    message_head = (message_head + 1) % MESSAGE_LINES;
    if (message_visible < MESSAGE_MAX_VISIBLE)
        message_visible++;
    // A new notice holds the visible lines for 2 seconds; after that msg_expire drops one and
    // gives the rest 5 more.
    message_hide_time = game_time + 2.0;
}

void msg_printf(const char *format, ...)
{
    va_list args, copy;
    va_start(args, format);
    // A va_list can be walked only once, so the copy serves the first attempt and args is kept for
    // the second. small holds 511 characters, so a text of 512 already takes the long way.
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        va_end(args);
        msg_print("");
        return;
    }
    if ((size_t)n < sizeof small) {
        va_end(args);
        msg_print(small);
        return;
    }
    std::string text((size_t)n, '\0');
    std::vsnprintf(text.data(), (size_t)n + 1, format, args);
    va_end(args);
    msg_print(text.c_str());
}

void msg_expire(void)
{
    if (game_time > message_hide_time && message_visible > 0) {
        message_visible--;
        message_hide_time = game_time + 5.0;
    }
}

void msg_reset(void)
{
    std::memset(message_ring, 0, sizeof message_ring);
    message_head = 0;
    message_visible = 0;
    message_hide_time = 0.0;
}
