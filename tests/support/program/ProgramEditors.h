#pragma once

// The editors a desktop test puts the program to work in (scripts/with-test-services, or a
// Wayland session of scripts/with-wayland-services): a mousepad of the test's own (Wayland-native
// in a Wayland session) or the Wayland-native Qt test editor, brought forward the way a user
// would (the window manager's activation on X11, a focus command on sway, a KWin script on KWin),
// and its document read back over the accessibility bus. Main thread; the waits run the event loop.

#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace quorvane {

class AccessibilityClient;
class WindowSystem;

namespace test {

class ProgramUnderTest;

// The process whose window is in front now, if the window manager names one.
std::optional<std::int64_t> frontmostPid(WindowSystem& windows);

// The session's own window system, as the program picks it: sway's tree, KWin's script, or EWMH
// on X11 (the caller starts the accessibility side itself).
std::unique_ptr<WindowSystem> sessionWindowSystem();

// Writes `text` to `name` in the program's home (a failed write fails the test) and starts a
// mousepad of its own on it (no shared instance, so its pid is the window's). Waits for
// nothing: it is not yet in front.
std::int64_t launchEditor(ProgramUnderTest& program, const QString& name, const QString& text);

// The same with the Wayland-native Qt test editor (quorvane_wayland_editor), in a Wayland session.
std::int64_t launchQtEditor(ProgramUnderTest& program, const QString& name, const QString& text);

// Asks the desktop to bring a window of `pid` forward; true when it took the request.
bool activateWindowOfPid(std::int64_t pid);

// What bringing a window forward waits for besides being the frontmost application.
struct InFront {
    // A window of the process holds the X keyboard focus (on Wayland, being in front says so).
    bool keyboardFocus = true;
    // The last accessible focus event came from the process (an editor's text view).
    bool accessibleFocus = true;
};

// Activates a window of `pid` until, at one look, it is frontmost and has what `wanted` names;
// false once `timeout` has passed. No settling time afterwards: callers add theirs.
bool waitUntilInFront(WindowSystem& windows, AccessibilityClient& accessibility, std::int64_t pid,
                      InFront wanted, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The document of the editor `pid` as its accessible text: through its focused text view when
// the last focus event came from it, else through the focused element found in its tree (it
// must be in front then). Each read waits at most 2 s, the search 3 s; empty when none answers.
QString editorText(AccessibilityClient& accessibility, std::int64_t pid);

} // namespace test
} // namespace quorvane
