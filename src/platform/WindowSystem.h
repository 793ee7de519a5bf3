#pragma once

#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>

namespace quorvane {

// The application that owns the active window, as the window manager reports it.
struct FrontmostApplication {
    std::int64_t processIdentifier = 0;
    // WM_CLASS class name: what this system uses as an application's identity.
    std::optional<QString> bundleIdentifier;
    std::optional<QString> windowTitle;
    std::uint64_t windowID = 0;
    // The desktop background (a window of type _NET_WM_WINDOW_TYPE_DESKTOP).
    bool isDesktop = false;
};

// Window-system facts the text services and the panel ask for. Main thread.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // The owner of the active window; without a window manager, the owner of the input focus.
    // None when the active window does not hold the keyboard focus (a stale active window).
    virtual std::optional<FrontmostApplication> frontmostApplication() = 0;
    // The process owning the window that has the keyboard focus.
    virtual std::optional<std::int64_t> focusWindowProcessIdentifier() = 0;
    // Where the active window (as frontmostApplication() finds it) stands, in the window
    // system's pixels of the whole desktop; none when unknown or there is none.
    virtual std::optional<QRect> activeWindowFrame() { return std::nullopt; }
    virtual bool isProcessRunning(std::int64_t processIdentifier) = 0;
    // Whether the process holds the master side of a pseudo-terminal: a terminal emulator,
    // whatever its window class says (or a program with a terminal built in). False when its
    // open files cannot be read (another user's process).
    virtual bool holdsPseudoTerminal(std::int64_t processIdentifier) = 0;
};

} // namespace quorvane
