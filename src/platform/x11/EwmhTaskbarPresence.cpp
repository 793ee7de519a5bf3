/*
 * Adds or removes the skip-taskbar and skip-pager states of one window over a private Xlib
 * connection. The window's map state picks the route: a message to the root window, a rewrite of
 * the window's own property, or nothing when the window cannot be queried. The work sits between
 * two XSync calls under a silent error handler, because Xlib reports errors late and through one
 * handler for the whole process.
 */
#include "EwmhTaskbarPresence.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <vector>

namespace quorvane {

// A failed open leaves m_display null, which turns setSkipsTaskbar() into a no-op.
EwmhTaskbarPresence::EwmhTaskbarPresence() : m_display(XOpenDisplay(nullptr)) {}

EwmhTaskbarPresence::~EwmhTaskbarPresence() {
    if (m_display != nullptr) {
        XCloseDisplay(m_display);
    }
}

void EwmhTaskbarPresence::setSkipsTaskbar(std::uint64_t windowID, bool skips) {
    if (m_display == nullptr || windowID == 0) {
        return;
    }
    const Window window = static_cast<Window>(windowID);
    const Atom state = XInternAtom(m_display, "_NET_WM_STATE", False);
    const Atom skipTaskbar = XInternAtom(m_display, "_NET_WM_STATE_SKIP_TASKBAR", False);
    const Atom skipPager = XInternAtom(m_display, "_NET_WM_STATE_SKIP_PAGER", False);

    // A window that vanished meanwhile raises BadWindow; the default handler would end the
    // program for a cosmetic change.
    XSync(m_display, False);
    // The sync before this has delivered the errors of earlier requests to the handler they belong
    // to.
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    XWindowAttributes attributes{};
    const bool known = XGetWindowAttributes(m_display, window, &attributes) != 0;
    // IsUnviewable takes this branch too: such a window is mapped, only an ancestor is not.
    if (known && attributes.map_state != IsUnmapped) {
        // EWMH: a mapped window's state belongs to the window manager; ask it.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = state;
        event.xclient.format = 32;
        event.xclient.data.l[0] = skips ? 1 : 0; // _NET_WM_STATE_ADD : _NET_WM_STATE_REMOVE
        event.xclient.data.l[1] = static_cast<long>(skipTaskbar);
        event.xclient.data.l[2] = static_cast<long>(skipPager);
        event.xclient.data.l[3] = 1; // source: a normal application
        XSendEvent(m_display, DefaultRootWindow(m_display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else if (known) {
        // Both states are filtered out first and appended again when wanted, so repeated calls
        // make no duplicates and other states survive. {ABOVE, SKIP_PAGER} becomes {ABOVE,
        // SKIP_TASKBAR, SKIP_PAGER} with skips set, and {ABOVE} without.
        std::vector<Atom> atoms;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, window, state, 0, 64, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success &&
            data != nullptr) {
            // Xlib returns 32-bit items as longs, the size of Atom, also where a long has 64 bits.
            const auto* existing = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                if (existing[i] != skipTaskbar && existing[i] != skipPager) {
                    atoms.push_back(existing[i]);
                }
            }
        }
        if (data != nullptr) {
            XFree(data);
        }
        if (skips) {
            atoms.push_back(skipTaskbar);
            atoms.push_back(skipPager);
        }
        XChangeProperty(m_display, window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    }
    // Brings in late errors while the silent handler is still set; without it a BadWindow could
    // reach the restored one.
    XSync(m_display, False);
    XSetErrorHandler(previous);
}

} // namespace quorvane
