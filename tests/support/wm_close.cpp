/*
 * Asks a window to close over an X connection of its own, sending the message only if the window's
 * protocol list names it.
 */
#include "tests/support/wm_close.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace {

// Ignores errors (a bad window id) instead of ending the test program.
int quiet_errors(Display *, XErrorEvent *)
{
    return 0;
}

bool takes_delete(Display *display, Window window, Atom delete_atom)
{
    Atom *protocols = nullptr;
    int count = 0;
    // Zero also comes back when the window has no such property, and then there is no list to
    // free.
    if (!XGetWMProtocols(display, window, &protocols, &count))
        return false;
    bool found = false;
    for (int i = 0; i < count; i++)
        found = found || protocols[i] == delete_atom;
    XFree(protocols);
    return found;
}

} // namespace

bool wm_send_close(const std::string &window_id)
{
    char *end = nullptr;
    // Base 0 takes both 123 and 0x7b; the end check below then refuses trailing text.
    unsigned long id = std::strtoul(window_id.c_str(), &end, 0);
    if (window_id.empty() || !end || *end != '\0' || id == 0)
        return false;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XErrorHandler old = XSetErrorHandler(quiet_errors);
    Window window = (Window)id;
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom delete_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    bool sent = false;
    if (takes_delete(display, window, delete_atom)) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)delete_atom;
        event.xclient.data.l[1] = CurrentTime;
        sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    }
    // Waits until the server has handled the event, so an error for a window gone meanwhile still
    // meets quiet_errors and not the old handler.
    XSync(display, False);
    XSetErrorHandler(old);
    XCloseDisplay(display);
    return sent;
}
