#pragma once

// The editors a desktop test puts the program to work in (scripts/with-test-services, or a
// Wayland session of scripts/with-wayland-services), scripted as a user works them: a mousepad of
// the test's own (Wayland-native in a Wayland session) or the Wayland-native Qt test editor
// started on a document, brought forward the way a user would (the window manager's activation
// on X11, a focus command on sway, a KWin script on KWin), text selected with the keyboard,
// another window turned to with a click (X11), and the document read back over the accessibility
// bus. One set of these steps for every program test. Main thread; the waits run the event loop;
// the collaborators outlive this object.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

class AccessibilityClient;
class WindowSystem;

namespace test {

class ProgramUnderTest;
namespace x11 {
class XTestKeys;
}

// The session's own window system, as the program picks it: sway's tree, KWin's script, AT-SPI
// on GNOME (started here), or EWMH on X11 (the caller starts the accessibility side itself).
std::unique_ptr<WindowSystem> sessionWindowSystem();
// Asks the desktop to bring a window of `pid` forward; true when it took the request (GNOME
// takes none).
bool activateWindowOfPid(std::int64_t pid);

// What bringing a window forward waits for besides being the frontmost application.
struct InFront {
    // A window of the process holds the X keyboard focus (X11 only: a Wayland session has no
    // X focus to look at).
    bool keyboardFocus = true;
    // The last accessible focus event came from the process (an editor's text view).
    bool accessibleFocus = true;
};

class ProgramEditors {
public:
    // `accessibility` must have been started (its focus events are what `InFront` waits for).
    ProgramEditors(WindowSystem& windows, AccessibilityClient& accessibility, x11::XTestKeys& keys)
        : m_windows(windows), m_accessibility(accessibility), m_keys(keys) {}

    // The process whose window is in front now, if the window manager names one.
    std::optional<std::int64_t> frontmostPid();

    // Writes `text` to `name` in the program's home (a failed write fails the test) and starts a
    // mousepad of its own on it (no shared instance, so its pid is the window's), stopped with
    // the program's other helpers. Waits for nothing: it is not yet in front.
    std::int64_t launch(ProgramUnderTest& program, const QString& name, const QString& text);
    // The same with the Wayland-native Qt test editor (quorvane_wayland_editor), in a Wayland session.
    std::int64_t launchQtEditor(ProgramUnderTest& program, const QString& name, const QString& text);
    // launch(), then brought forward with `wanted` (failing the test when it does not come) and
    // a moment to settle.
    std::int64_t open(ProgramUnderTest& program, const QString& name, const QString& text,
                      InFront wanted = {.keyboardFocus = false});

    // Activates a window of `pid` until, at one look, it is frontmost and has what `wanted`
    // names; false once `timeout` has passed. No settling time afterwards: callers add theirs.
    bool waitUntilInFront(std::int64_t pid, InFront wanted = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // waitUntilInFront() and a moment for the window to settle.
    bool bringToFront(std::int64_t pid, InFront wanted = {});
    // The window of `pid` raised (the editors overlap) and clicked into, as a user turns to it.
    bool turnTo(std::int64_t pid);

    // In the focused editor: `count` characters selected from `from` on line `line` (0 the
    // first): Ctrl+Home, Down, Right, then Right with Shift held.
    bool select(int line, int from, int count);

    // The document of the editor `pid` as its accessible text: through its focused text view when
    // the last focus event came from it, else through the focused element found in its tree (it
    // must be in front then). Each read waits at most 2 s, the search 3 s; empty when none answers.
    QString text(std::int64_t pid);
    // A reader of the text view of `pid`, which has the accessible focus now (the test fails
    // otherwise); it reads that view again after a turn to another window, when it can no longer
    // be found by its focus.
    std::function<QString()> focusedView(std::int64_t pid);

private:
    WindowSystem& m_windows;
    AccessibilityClient& m_accessibility;
    x11::XTestKeys& m_keys;
};

} // namespace test
} // namespace quorvane
