#include "platform/SessionAccessibility.h"

#include <QString>
#include <mutex>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace quorvane {

bool hasSessionInputAccess() {
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] {
        // A Wayland session may still offer an X server for old clients, but it neither shows
        // them other applications' keys nor lets synthetic keys reach native windows.
        if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")) {
            return;
        }
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            return;
        }
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        const bool xtest = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
        int opcode = 0;
        bool xinput2 = false;
        if (XQueryExtension(display, "XInputExtension", &opcode, &eventBase, &errorBase)) {
            int xiMajor = 2;
            int xiMinor = 0;
            xinput2 = XIQueryVersion(display, &xiMajor, &xiMinor) == Success && xiMajor >= 2;
        }
        XCloseDisplay(display);
        available = xtest && xinput2;
    });
    return available;
}

} // namespace quorvane
