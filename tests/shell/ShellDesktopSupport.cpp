/*
 * Acts on the desktop from outside the program under test, with plain Xlib calls and, for the
 * browser, two files in the profile. The helpers that need X open their own connection, hand it to
 * the file-local functions and close it before returning; without a display they return false or
 * an empty result. Closing and listing windows both start from managedWindowsOf, which goes from a
 * process id to the window manager's list. The search for a docked icon walks the window tree
 * instead, looking for one window class below another. Whatever Xlib allocates for a reply is
 * freed here once its content has been copied.
 */
#include "ShellDesktopSupport.h"

#include <QDir>
#include <QFile>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <thread>

namespace quorvane::test {

// Creates the applications folder but not configHome, which has to exist already. Earlier contents
// of both files are replaced.
bool makeDefaultWebBrowser(const QString& configHome, const QString& dataHome, const QString& program) {
    // Unquoted in Exec: xdg-mime takes a quoted program for one it cannot find.
    if (program.contains(QLatin1Char(' ')) || !QDir().mkpath(dataHome + QStringLiteral("/applications"))) {
        return false;
    }
    // The entry's file name is also the value written to mimeapps.list; the two have to agree for
    // the default to be found.
    const QString name = QStringLiteral("quorvane-test-browser.desktop");
    QFile entry(dataHome + QStringLiteral("/applications/") + name);
    QFile defaults(configHome + QStringLiteral("/mimeapps.list"));
    if (!entry.open(QIODevice::WriteOnly) || !defaults.open(QIODevice::WriteOnly)) {
        return false;
    }
    // arg() replaces only %1. The %u has no digit, so it stays in the file, where the launcher
    // puts the URL.
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Test browser\nExec=%1 %u\n"
                               "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
                    .arg(program)
                    .toUtf8());
    defaults.write(
        QStringLiteral("[Default Applications]\nx-scheme-handler/http=%1\nx-scheme-handler/https=%1\n")
            .arg(name)
            .toUtf8());
    // QFile buffers what is written, so a failed write may show only when flushed.
    return entry.flush() && defaults.flush();
}

// Takes screen coordinates. The server treats the events like those of a real pointer, so the
// click goes to whatever window lies on top at that point. True means that the events were sent,
// not that anything reacted.
bool clickAt(const QRect& rect, unsigned button) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    // For x = 100 and width 24 the right edge is 123, which gives 111.
    const QPoint centre = rect.center();
    XTestFakeMotionEvent(display, -1, centre.x(), centre.y(), CurrentTime);
    // Without the sync the motion could sit in the client's buffer during the pause, and motion
    // and press would arrive together.
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

namespace {

// The windows the window manager lists (_NET_CLIENT_LIST) whose _NET_WM_PID is `pid`.
std::vector<Window> managedWindowsOf(Display* display, std::int64_t pid) {
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The result is not tested: if the property is missing, data stays null and the loop below
    // does not run. The length counts 32-bit units, so at most 1024 windows are read.
    XGetWindowProperty(display, DefaultRootWindow(display), clientList, 0, 1024, False, XA_WINDOW, &type,
                       &format, &count, &after, &data);
    // Xlib hands out format 32 items as C longs, whatever their size, so they can be read as
    // Window, and the process id below as long.
    const auto* windows = reinterpret_cast<const Window*>(data);
    std::vector<Window> result;
    for (unsigned long i = 0; data != nullptr && i < count; ++i) {
        unsigned char* pidData = nullptr;
        unsigned long pidCount = 0;
        // A window that does not state its process has no data here and is left out.
        if (XGetWindowProperty(display, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                               &pidCount, &after, &pidData) == Success &&
            pidData != nullptr && pidCount == 1 &&
            static_cast<std::int64_t>(*reinterpret_cast<long*>(pidData)) == pid) {
            result.push_back(windows[i]);
        }
        if (pidData != nullptr) {
            XFree(pidData);
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    return result;
}

// Gives an empty string if the title is missing or not of type UTF8_STRING. Reads up to 1024 units
// of four bytes, so a title beyond 4096 bytes is cut.
QString titleOf(Display* display, Window window) {
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QString title;
    if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
    }
    if (data != nullptr) {
        XFree(data);
    }
    return title;
}

// The content rectangle grown by the frame the window manager says it drew.
QRect frameAround(Display* display, Window window, const QRect& content) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QRect frame = content;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32 && count == 4) {
        const auto* extents = reinterpret_cast<const long*>(data);
        // The extents come as left, right, top, bottom, while adjusted() takes left, top, right,
        // bottom. Content at (100, 100) of 400 x 300 with extents 1, 1, 24, 5 gives a frame at
        // (99, 76) of 402 x 329.
        frame = content.adjusted(int(-extents[0]), int(-extents[2]), int(extents[1]), int(extents[3]));
    }
    if (data != nullptr) {
        XFree(data);
    }
    return frame;
}

} // namespace

// Asks the window manager to close every top-level window of `pid` (its close button).
bool closeWindowsOf(std::int64_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    const Atom closeWindow = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    for (const Window window : managedWindowsOf(display, pid)) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = closeWindow;
        event.xclient.format = 32;
        // In this message 2 marks the request as coming from a direct user action.
        event.xclient.data.l[1] = 2;
        // Goes to the root window with these masks because the window manager listens there; the
        // program itself is not addressed.
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    XSync(display, False);
    XCloseDisplay(display);
    // Also true if the process has no windows. Closing takes place afterwards, so callers have to
    // wait for the windows to go.
    return true;
}

std::vector<ClientWindow> clientWindowsOf(std::int64_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return {};
    }
    std::vector<ClientWindow> result;
    for (const Window window : managedWindowsOf(display, pid)) {
        XWindowAttributes attributes{};
        int x = 0, y = 0;
        Window child = 0;
        // The manager also lists minimised windows; the map state leaves them out. The origin is
        // translated to the root because the attributes' x and y are relative to the parent, which
        // may be the manager's frame.
        if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable &&
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0) {
            const QRect content(x, y, attributes.width, attributes.height);
            result.push_back(
                {window, titleOf(display, window), content, frameAround(display, window, content)});
        }
    }
    XCloseDisplay(display);
    return result;
}

namespace {

QString classOf(Display* display, Window window) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) {
        return {};
    }
    // Copied before the hint's strings are freed below.
    const QString name = hint.res_class != nullptr ? QString::fromLatin1(hint.res_class) : QString();
    if (hint.res_name != nullptr) {
        XFree(hint.res_name);
    }
    if (hint.res_class != nullptr) {
        XFree(hint.res_class);
    }
    return name;
}

// Searches depth first and returns the first visible match. insideHost becomes true for everything
// below a window of the host class, so the host itself does not count as its own icon.
std::optional<QRect> findEmbedded(Display* display, Window window, bool insideHost, const QString& hostClass,
                                  const QString& iconClass, int depth) {
    // The root is depth 0, so windows down to depth 12 are examined.
    if (depth > 12) {
        return std::nullopt;
    }
    const QString name = classOf(display, window);
    // A match that is not visible does not end the search; its children are still looked at.
    if (insideHost && name == iconClass) {
        XWindowAttributes attributes{};
        int x = 0, y = 0;
        Window child = 0;
        if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable &&
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0) {
            return QRect(x, y, attributes.width, attributes.height);
        }
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<QRect> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        found = findEmbedded(display, children[i], insideHost || name == hostClass, hostClass, iconClass,
                             depth + 1);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

} // namespace

std::optional<QRect> embeddedWindowRect(const QString& hostClass, const QString& iconClass) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return std::nullopt;
    }
    // Other programs' windows can vanish during the walk, and Xlib's default handler would then
    // end the test program. With errors ignored, the failing call returns 0 and that branch is
    // skipped. The handler applies to the whole process, so the previous one is put back.
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const auto found = findEmbedded(display, DefaultRootWindow(display), false, hostClass, iconClass, 0);
    // Brings in any errors still on their way while the ignoring handler is in place.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return found;
}

} // namespace quorvane::test
