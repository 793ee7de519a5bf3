/*
 * Finds the process behind an X window and the top-level window around it, and opens display
 * connections with an error handler that does not end the program. The lookups turn a failed
 * request into an answer, either no process or the last window reached. They need such a handler
 * in place, since Xlib's default one exits when a window has vanished.
 */
#include "platform/x11/X11ClientIdentity.h"

#include <X11/extensions/XRes.h>

namespace quorvane::x11 {

std::optional<std::int64_t> clientProcessIdentifier(Display* display, Window window) {
    if (!display || window == None) {
        return std::nullopt;
    }
    int eventBase = 0;
    int errorBase = 0;
    if (!XResQueryExtension(display, &eventBase, &errorBase)) {
        return std::nullopt;
    }
    XResClientIdSpec spec;
    // Any resource id of a client identifies that client, so the window's id will do.
    spec.client = window;
    spec.mask = XRES_CLIENT_ID_PID_MASK;
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success) {
        return std::nullopt;
    }
    std::optional<std::int64_t> pid;
    // The answer may hold other kinds of id, so the type is checked and only a positive pid
    // counts.
    for (long i = 0; i < count; ++i) {
        if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) {
            const pid_t found = XResGetClientPid(&values[i]);
            if (found > 0) {
                pid = found;
            }
        }
    }
    XResClientIdsDestroy(count, values);
    return pid;
}

// Climbs parent by parent until the parent is the root. For window 30 in frame 20 under root 1 it
// visits 30, then 20, and returns 20. The root itself comes back unchanged, as it has no parent.
// The limit of 64 steps ends the climb even if windows are reparented meanwhile.
Window topLevelWindow(Display* display, Window window) {
    Window current = window;
    for (int depth = 0; depth < 64 && current != None; ++depth) {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count)) {
            return current;
        }
        // The child list is allocated by the call although just the parent is wanted.
        if (children) {
            XFree(children);
        }
        if (parent == root || parent == None) {
            return current;
        }
        current = parent;
    }
    return current;
}

} // namespace quorvane::x11

#include <mutex>

namespace quorvane::x11 {
namespace {
XErrorHandler previousHandler = nullptr;
// Windows of other clients may disappear between two requests; such errors are answers
// ("absent"), never a reason to end the program.
int tolerantErrorHandler(Display*, XErrorEvent*) {
    return 0;
}
} // namespace

Display* openDisplay() {
    // The handler is process-wide, so one installation serves all connections. It is set before
    // the display is opened and so covers the first request too.
    static std::once_flag once;
    std::call_once(once, [] { previousHandler = XSetErrorHandler(tolerantErrorHandler); });
    return XOpenDisplay(nullptr);
}
} // namespace quorvane::x11
