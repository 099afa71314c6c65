/*
 * Routes ODE's three kinds of report through one formatter, which expands the text and writes it
 * to the log with its kind and number.
 */
#include "frontend/ode_log.h"

#include "platform/kobl_log.h"

#include <ode/ode.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

void log_ode(const char *kind, int num, const char *msg, va_list ap)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, msg ? msg : "", ap);
    size_t n = std::strlen(text);
    // kobl_log is given its own newline below, so trailing line ends are cut: "bad\r\n" becomes
    // "bad".
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        text[--n] = '\0';
    kobl_log("%s %d: %s\n", kind, num, text);
}

void on_error(int num, const char *msg, va_list ap) { log_ode("ODE Error", num, msg, ap); }
void on_debug(int num, const char *msg, va_list ap) { log_ode("ODE INTERNAL ERROR", num, msg, ap); }
void on_message(int num, const char *msg, va_list ap) { log_ode("ODE Message", num, msg, ap); }

} // namespace

void main_ode_handlers_install(void)
{
    dSetErrorHandler(on_error);
    dSetDebugHandler(on_debug);
    dSetMessageHandler(on_message);
}
