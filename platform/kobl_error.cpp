// The layer's last error text.
#include "platform/kobl_log.h"

#include <cstring>

// Keeps a truncated copy of the latest reported error in one static buffer, "Unknown" until the
// first report.
static char last_error[1024] = "Unknown";

void kobl_error(const char *text)
{
    if (!text)
        text = "";
    kobl_log("Error: %s\n", text);
    std::strncpy(last_error, text, sizeof last_error - 1);
    last_error[sizeof last_error - 1] = '\0';
}

const char *kobl_last_error(void)
{
    return last_error;
}
