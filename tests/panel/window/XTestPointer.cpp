/*
 * Feeds pointer input to the X server and asks it about focus, stacking, grabs and window state.
 * Both classes keep their own display connection behind a private struct, and when it could not be
 * opened their calls return false, 0, -1 or an empty value instead of reaching Xlib. Input and
 * messages are followed by a sync, which means that the server has handled them, not that a window
 * manager or application has reacted. Requests to the window manager go out as client messages to
 * the root window, and only the desktop switch waits for its effect.
 */
#include "XTestPointer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

namespace quorvane::test::x11 {

struct XTestPointer::Impl {
    // Null when the display named by the environment cannot be opened; everything below checks for
    // that.
    Display* display = XOpenDisplay(nullptr);
    ~Impl() {
        if (display) {
            XCloseDisplay(display);
        }
    }
    // Turns an Xlib status into the result of a step. A status of zero means the request was not
    // sent, so there is nothing to sync. The sync makes the steps of a click or drag take effect
    // one after another.
    bool done(int status) {
        if (!display || !status) {
            return false;
        }
        XSync(display, False);
        return true;
    }
};

XTestPointer::XTestPointer() : m_impl(std::make_unique<Impl>()) {}
// Defined here because destroying the `unique_ptr` needs the complete `Impl`, which the header
// only declares.
XTestPointer::~XTestPointer() = default;
bool XTestPointer::isOpen() const {
    return m_impl->display != nullptr;
}

bool XTestPointer::moveTo(QPoint screen) {
    return m_impl->display &&
           m_impl->done(XTestFakeMotionEvent(m_impl->display, -1, screen.x(), screen.y(), CurrentTime));
}
bool XTestPointer::press(unsigned button) {
    return m_impl->display && m_impl->done(XTestFakeButtonEvent(m_impl->display, button, True, CurrentTime));
}
bool XTestPointer::release(unsigned button) {
    return m_impl->display && m_impl->done(XTestFakeButtonEvent(m_impl->display, button, False, CurrentTime));
}
bool XTestPointer::click(QPoint screen, unsigned button) {
    // Stops at the first step that fails: without a successful move no button goes down at the
    // wrong place.
    return moveTo(screen) && press(button) && release(button);
}
bool XTestPointer::drag(QPoint from, QPoint to, int steps) {
    bool ok = moveTo(from) && press();
    for (int i = 1; i <= steps && ok; ++i) {
        // Multiplying before dividing keeps the steps even and ends exactly on `to`: from 0 to 25
        // in 10 steps, step 4 is at 10 and step 10 at 25.
        ok = moveTo(from + (to - from) * i / steps);
    }
    // The release comes first in the expression so that it is sent even after a failed move;
    // otherwise the button would stay down for whatever runs next.
    return release() && ok;
}

struct WindowFacts::Impl {
    Display* display = XOpenDisplay(nullptr);
    ~Impl() {
        if (display) {
            XCloseDisplay(display);
        }
    }
    // Reads a list of window ids from a root window property, at most 4096 of them. A property
    // that is absent or of another type yields no items, and so an empty list.
    std::vector<unsigned long> windows(const char* property) {
        std::vector<unsigned long> result;
        if (!display) {
            return result;
        }
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, property, False), 0,
                               4096, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            data && format == 32) {
            // Xlib hands out 32-bit property items as an array of longs, which take 8 bytes each
            // on 64-bit Linux. Reading them as 32-bit integers would split every id in two.
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            result.assign(values, values + count);
        }
        if (data) {
            XFree(data);
        }
        return result;
    }
};

WindowFacts::WindowFacts() : m_impl(std::make_unique<Impl>()) {}
WindowFacts::~WindowFacts() = default;

unsigned long WindowFacts::inputFocus() {
    if (!m_impl->display) {
        return 0;
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_impl->display, &focus, &revert);
    // Not always a window id: the server may also answer None (0) or PointerRoot (1).
    return focus;
}

unsigned long WindowFacts::activeWindow() {
    const auto active = m_impl->windows("_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : active.front();
}

std::vector<unsigned long> WindowFacts::stacking() {
    return m_impl->windows("_NET_CLIENT_LIST_STACKING");
}

int WindowFacts::rootStackingIndex(unsigned long window) {
    Display* display = m_impl->display;
    if (!display) {
        return -1;
    }
    const Window root = DefaultRootWindow(display);
    Window current = window;
    // A window manager usually puts a client inside a frame, and only the frame is a child of the
    // root. The loop climbs until it reaches that child. With root children A, F, B and the client
    // inside F, the result is 1.
    while (true) {
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, current, &rootReturn, &parent, &children, &count)) {
            return -1;
        }
        // The list is allocated on each pass even though only the parent is needed here.
        if (children) {
            XFree(children);
        }
        if (parent == root || parent == None) {
            break;
        }
        current = parent;
    }
    Window rootReturn = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    int index = -1;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
        // The server lists children from bottom to top, so the position in the list is the
        // stacking index.
        for (unsigned i = 0; i < count; ++i) {
            if (children[i] == current) {
                index = static_cast<int>(i);
            }
        }
    }
    if (children) {
        XFree(children);
    }
    return index;
}

bool WindowFacts::isPointerHeldByAnother() {
    Display* display = m_impl->display;
    if (!display) {
        return false;
    }
    // The grab is only a probe. One that succeeds proves that nobody else held the pointer and is
    // given back at once. Other refusals, such as a frozen pointer, do not count as held.
    const int status = XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask,
                                    GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (status == GrabSuccess) {
        XUngrabPointer(display, CurrentTime);
    }
    // Makes sure the server has handled the ungrab before the caller goes on to send input.
    XSync(display, False);
    return status == AlreadyGrabbed;
}

bool WindowFacts::isKeyboardHeldByAnother() {
    Display* display = m_impl->display;
    if (!display) {
        return false;
    }
    const int status =
        XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) {
        XUngrabKeyboard(display, CurrentTime);
    }
    XSync(display, False);
    return status == AlreadyGrabbed;
}

namespace {
// `window` is the window the request is about, while the event itself goes to the root. The two
// substructure masks are what a window manager listens for there.
void sendToRoot(Display* display, Window window, const char* type, const long (&data)[5]) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i) {
        event.xclient.data.l[i] = data[i];
    }
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(display, False);
}
} // namespace

bool WindowFacts::switchToDesktop(unsigned long index) {
    Display* display = m_impl->display;
    if (!display) {
        return false;
    }
    sendToRoot(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP",
               {static_cast<long>(index), CurrentTime, 0, 0, 0});
    // The window manager answers in its own time, so the property is read up to 200 times, 10 ms
    // apart, about two seconds in all. If the desktop is already showing, the first read succeeds
    // without a pause.
    for (int i = 0; i < 200; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        bool reached = false;
        if (XGetWindowProperty(display, DefaultRootWindow(display),
                               XInternAtom(display, "_NET_CURRENT_DESKTOP", False), 0, 1, False, XA_CARDINAL,
                               &type, &format, &count, &after, &data) == Success &&
            data && count == 1) {
            reached = *reinterpret_cast<const unsigned long*>(data) == index;
        }
        if (data) {
            XFree(data);
        }
        if (reached) {
            return true;
        }
        usleep(10000);
    }
    return false;
}

void WindowFacts::setFullScreen(unsigned long window, bool fullScreen) {
    Display* display = m_impl->display;
    if (!display) {
        return;
    }
    const long fullScreenAtom = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    // The first value adds the state (1) or removes it (0), and the zero after the atom means that
    // no second state changes with it.
    sendToRoot(display, window, "_NET_WM_STATE", {fullScreen ? 1 : 0, fullScreenAtom, 0, 1, 0});
}

void WindowFacts::moveWindow(unsigned long window, QPoint topLeft) {
    Display* display = m_impl->display;
    if (!display) {
        return;
    }
    // _NET_MOVERESIZE_WINDOW: the window's own gravity, x and y given, from a pager.
    constexpr long flags = (1L << 8) | (1L << 9) | (2L << 12);
    sendToRoot(display, window, "_NET_MOVERESIZE_WINDOW", {flags, topLeft.x(), topLeft.y(), 0, 0});
}

bool WindowFacts::isViewable(unsigned long window) {
    XWindowAttributes attributes{};
    // A window that is mapped inside an unmapped parent is not viewable, so this asks for more
    // than being mapped.
    return m_impl->display && XGetWindowAttributes(m_impl->display, window, &attributes) &&
           attributes.map_state == IsViewable;
}

QPoint WindowFacts::screenPosition(unsigned long window) {
    if (!m_impl->display) {
        return {};
    }
    int x = 0;
    int y = 0;
    Window child = None;
    // Translates the window's own origin, so a frame's title bar and borders are not included.
    XTranslateCoordinates(m_impl->display, window, DefaultRootWindow(m_impl->display), 0, 0, &x, &y, &child);
    return {x, y};
}

} // namespace quorvane::test::x11
