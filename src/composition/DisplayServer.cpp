/*
 * Decides from environment variables alone which display server the program's windows use. Outside
 * a Wayland session the answer is plain X11; inside one, a platform already chosen in
 * QT_QPA_PLATFORM is weighed before DISPLAY is looked at.
 */
#include "composition/DisplayServer.h"

#include <QByteArray>
#include <QCoreApplication>

namespace quorvane {

bool isWaylandSession() {
    return !qgetenv("WAYLAND_DISPLAY").isEmpty() ||
           qgetenv("XDG_SESSION_TYPE").compare("wayland", Qt::CaseInsensitive) == 0;
}

DisplayServer chooseDisplayServer() {
    if (!isWaylandSession()) {
        return DisplayServer::x11;
    }
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    // A value such as "offscreen" returns x11 even in a Wayland session, so it works without
    // DISPLAY; "wayland;xcb" starts with "wayland" and is replaced below.
    if (!chosen.isEmpty() && !chosen.startsWith("wayland")) {
        return chosen.startsWith("xcb") ? DisplayServer::xwayland : DisplayServer::x11;
    }
    if (qgetenv("DISPLAY").isEmpty()) {
        return DisplayServer::waylandWithoutXWayland;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return DisplayServer::xwayland;
}

QString missingXWaylandText() {
    return QCoreApplication::translate(
        "DisplayServer",
        "Quorvane needs XWayland in a Wayland session: its floating panels are X11 windows, the "
        "only kind a Wayland desktop lets stand over other windows without taking the focus. "
        "Install XWayland (the package xwayland) or enable it in your compositor's settings, then "
        "start Quorvane again.\n");
}

} // namespace quorvane
