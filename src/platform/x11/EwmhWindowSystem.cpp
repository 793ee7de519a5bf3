/*
 * Answers questions about the window in front from X properties and the input focus, over a
 * private display connection. activeWindow() weighs the window manager's claim against the
 * keyboard focus, and processOf() turns a window into a process id. Both private helpers rely on
 * their callers having checked that the display is open. Windows of other programs can vanish
 * between two requests, so the lookups return optionals, and a missing detail does not spoil the
 * rest of the answer.
 */
#include "platform/x11/EwmhWindowSystem.h"

#include "platform/ProcessFacts.h"
#include "platform/x11/X11ClientIdentity.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace quorvane {

namespace {

// Nothing means that the property is absent or the request failed. A property of another type
// exists but yields no items, so it comes back as an empty array.
std::optional<QByteArray> readProperty(Display* display, Window window, Atom property, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 4-byte units, so 1 << 16 reads up to 256 KiB.
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actualType, &format, &count,
                           &after, &data) != Success ||
        actualType == None) {
        if (data) {
            XFree(data);
        }
        return std::nullopt;
    }
    QByteArray bytes;
    if (data) {
        // Xlib stores 32-bit items as longs: with 64-bit longs, 3 items take 24 bytes, not 12.
        const int unit = format == 32 ? static_cast<int>(sizeof(long)) : format / 8;
        bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count) * unit);
        XFree(data);
    }
    return bytes;
}

// Returns the first item of a 32-bit property. The size check keeps the read inside the array when
// the property is empty or of another type.
std::optional<unsigned long> readCardinal(Display* display, Window window, const char* name, Atom type) {
    const auto bytes = readProperty(display, window, XInternAtom(display, name, False), type);
    if (!bytes || bytes->size() < static_cast<qsizetype>(sizeof(long))) {
        return std::nullopt;
    }
    return *reinterpret_cast<const unsigned long*>(bytes->constData());
}

} // namespace

// openDisplay() also installs the error handler that ignores vanished windows; the methods here
// install none themselves.
EwmhWindowSystem::EwmhWindowSystem() : m_display(x11::openDisplay()) {}

EwmhWindowSystem::~EwmhWindowSystem() {
    if (m_display) {
        XCloseDisplay(m_display);
    }
}

// Prefers the window manager's property and falls back to the keyboard focus when that is absent
// or zero. The result is empty when the two contradict each other or when neither names a window.
std::optional<Window> EwmhWindowSystem::activeWindow() {
    const Window root = DefaultRootWindow(m_display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    // None, PointerRoot and the root window name no application's window, so they cannot
    // contradict the property, which then decides alone.
    const bool focusKnown = focus != None && focus != PointerRoot && focus != root;
    if (const auto active = readCardinal(m_display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        active && *active) {
        // The property can still name a window that is gone, while the server has given its
        // id to a new one: it counts only when the keyboard focus lies in the same top-level
        // window. A paste or copy chord must not reach a window nobody meant.
        if (focusKnown && x11::topLevelWindow(m_display, focus) !=
                              x11::topLevelWindow(m_display, static_cast<Window>(*active))) {
            return std::nullopt;
        }
        return static_cast<Window>(*active);
    }
    if (!focusKnown) {
        return std::nullopt;
    }
    // The focus often lies in a child window, so the climb leads to the window that stands for the
    // application.
    return x11::topLevelWindow(m_display, focus);
}

std::optional<std::int64_t> EwmhWindowSystem::processOf(Window window) {
    // The X server's own record of the client cannot be forged by a window property; the
    // property is the fallback for clients the server cannot name (a remote display).
    if (const auto pid = x11::clientProcessIdentifier(m_display, window)) {
        return pid;
    }
    // A pid of 0 is treated as absent.
    if (const auto pid = readCardinal(m_display, window, "_NET_WM_PID", XA_CARDINAL); pid && *pid > 0) {
        return static_cast<std::int64_t>(*pid);
    }
    return std::nullopt;
}

// Only the window itself is required. Without a class, title or type those fields keep their
// defaults, and an unknown process becomes 0.
std::optional<FrontmostApplication> EwmhWindowSystem::frontmostApplication() {
    if (!m_display) {
        return std::nullopt;
    }
    const auto window = activeWindow();
    if (!window) {
        return std::nullopt;
    }
    FrontmostApplication app;
    app.windowID = *window;
    app.processIdentifier = processOf(*window).value_or(0);
    XClassHint hint{nullptr, nullptr};
    // XGetClassHint allocates the two strings separately, so each is freed on its own.
    if (XGetClassHint(m_display, *window, &hint)) {
        if (hint.res_class) {
            app.bundleIdentifier = QString::fromLocal8Bit(hint.res_class);
            XFree(hint.res_class);
        }
        if (hint.res_name) {
            XFree(hint.res_name);
        }
    }
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    if (const auto name =
            readProperty(m_display, *window, XInternAtom(m_display, "_NET_WM_NAME", False), utf8)) {
        app.windowTitle = QString::fromUtf8(*name);
    } else if (const auto legacy = readProperty(m_display, *window, XA_WM_NAME, XA_STRING)) {
        app.windowTitle = QString::fromLatin1(*legacy);
    }
    // The type is a list in order of preference, and a desktop atom at any position is enough.
    if (const auto types =
            readProperty(m_display, *window, XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM)) {
        const Atom desktop = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        const auto* atoms = reinterpret_cast<const unsigned long*>(types->constData());
        for (qsizetype i = 0; i < types->size() / static_cast<qsizetype>(sizeof(long)); ++i) {
            app.isDesktop = app.isDesktop || atoms[i] == desktop;
        }
    }
    return app;
}

// Takes the focus window as the server reports it, without activeWindow()'s comparison with the
// window manager's property. The climb to the top level is not needed, since a child window leads
// to its client as well.
std::optional<std::int64_t> EwmhWindowSystem::focusWindowProcessIdentifier() {
    if (!m_display) {
        return std::nullopt;
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    if (focus == None || focus == PointerRoot) {
        return std::nullopt;
    }
    return processOf(focus);
}

std::optional<QRect> EwmhWindowSystem::activeWindowFrame() {
    if (!m_display) {
        return std::nullopt;
    }
    const auto window = activeWindow();
    if (!window) {
        return std::nullopt;
    }
    Window root = None;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    Window child = None;
    // XGetGeometry gives x and y relative to the parent, which may be a window manager's frame, so
    // translating the window's origin to the root overwrites them. A window at (4, 28) inside a
    // frame at (100, 50), both without borders, gives (104, 78). Width and height leave out the
    // border.
    if (!XGetGeometry(m_display, *window, &root, &x, &y, &width, &height, &border, &depth) ||
        !XTranslateCoordinates(m_display, *window, root, 0, 0, &x, &y, &child)) {
        return std::nullopt;
    }
    return QRect(x, y, int(width), int(height));
}

bool EwmhWindowSystem::isProcessRunning(std::int64_t processIdentifier) {
    return processIsRunning(processIdentifier);
}

bool EwmhWindowSystem::holdsPseudoTerminal(std::int64_t processIdentifier) {
    return processHoldsPseudoTerminal(processIdentifier);
}

} // namespace quorvane
