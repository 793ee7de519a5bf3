#pragma once

#include <X11/Xlib.h>
#include <cstdint>
#include <optional>

namespace quorvane::x11 {

// The process of the X client that created `window`, from the X-Resource extension (works
// for every client on the local machine, also windows without _NET_WM_PID).
std::optional<std::int64_t> clientProcessIdentifier(Display* display, Window window);

// The top-level window (child of the root) that contains `window`.
Window topLevelWindow(Display* display, Window window);

} // namespace quorvane::x11

namespace quorvane::x11 {
// A connection of our own to the default display, with an error handler that ignores the
// errors of requests about windows that vanished meanwhile. Null without a display.
Display* openDisplay();
} // namespace quorvane::x11
