#pragma once

// Where the program's windows go. In a Wayland session they go to XWayland: a Wayland client
// cannot place a window or keep it from taking the focus, and the floating panels must do both,
// which an override-redirect X window does on every compositor measured (sway, KWin, mutter).
// The platform layer talks to the compositor itself over a Wayland connection of its own
// (DesktopPlatform.h).
//
// Called in main() before the application object exists, on the main thread. Reads the
// environment and, for XWayland, sets QT_QPA_PLATFORM; a platform the user or a test chose
// (QT_QPA_PLATFORM other than a Wayland one) is kept.

#include <QString>

#include <cstdint>

namespace quorvane {

enum class DisplayServer : std::uint8_t {
    x11,
    xwayland,
    // A Wayland session without XWayland: the program cannot serve it (see missingXWaylandText).
    waylandWithoutXWayland,
};

// A Wayland session: WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE says "wayland".
bool isWaylandSession();
DisplayServer chooseDisplayServer();
// What the program says on standard error before it exits with status 1.
QString missingXWaylandText();

} // namespace quorvane
