#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

// Small X11 tools for desktop tests, each on a display connection of its own.
namespace quorvane::test::x11 {

// X keycodes of the evdev map (Xvfb).
namespace keycode {
inline constexpr std::uint32_t escape = 9;
inline constexpr std::uint32_t a = 38;
inline constexpr std::uint32_t b = 56;
inline constexpr std::uint32_t k = 45;
inline constexpr std::uint32_t v = 55;
inline constexpr std::uint32_t leftCtrl = 37;
inline constexpr std::uint32_t rightCtrl = 105;
inline constexpr std::uint32_t leftShift = 50;
inline constexpr std::uint32_t superR = 134;
} // namespace keycode

// Posts exact keycodes through XTest: each step presses or releases exactly one keycode, and
// the server has handled it before the call returns.
class XTestKeys {
public:
    XTestKeys();
    ~XTestKeys();
    bool isOpen() const;
    bool press(std::uint32_t keycode);
    bool release(std::uint32_t keycode);
    bool tap(std::uint32_t keycode);
    // Presses in order, releases in reverse order.
    bool chord(std::initializer_list<std::uint32_t> keycodes);
    // The keycodes the server holds down now, from any device.
    std::vector<std::uint32_t> keysDown();
    // The keycode of a decimal keycode (8..255) or a keysym name ("Super_R", "a", "Home"): the
    // first keycode the current map gives it. 0 when unknown.
    std::uint32_t keycodeOf(const QString& key);
    // Runs key steps in order, `gapMs` apart: "KEY" taps (press, `holdMs`, release), "+KEY"
    // presses, "-KEY" releases, "KEY+KEY..." presses each in order, holds, releases in reverse.
    // False (after posting nothing more) at an unknown key or a refused event.
    bool steps(const QStringList& steps, int holdMs = 20, int gapMs = 10);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Another X client holding passive grabs on the root window, as a desktop's shortcut daemon does.
class KeyGrabber {
public:
    KeyGrabber();
    ~KeyGrabber();
    // Core XGrabKey of `keycode` with `modifiers` (X masks); true when the server accepted it.
    bool grab(std::uint32_t keycode, unsigned modifiers);
    void releaseAll();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Watches the key events an X window receives (a second client selecting them on it).
class KeyObserver {
public:
    struct Event {
        bool press;
        std::uint32_t keycode;
    };
    KeyObserver();
    ~KeyObserver();
    // The window with the keyboard focus when it belongs to the process `pid` (by the
    // _NET_WM_PID of it or an ancestor); 0 otherwise.
    unsigned long focusedWindowOfPid(long pid);
    // Asks the window manager to activate the mapped top-level of `pid`; false when none yet.
    bool activateWindowOfPid(long pid);
    bool observe(unsigned long window);
    // Every event received so far (reads what has arrived).
    std::vector<Event> events();
    bool sawPress(std::uint32_t keycode);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Changes the server's modifier map for a test and puts the old one back.
class ModifierMap {
public:
    ModifierMap();
    ~ModifierMap();
    // Moves `keycodes` out of whatever modifier holds them into `modifierIndex` (0 Shift,
    // 1 Lock, 2 Control, 3..7 Mod1..Mod5). True when the server took the new map.
    bool moveKeycodes(std::initializer_list<std::uint32_t> keycodes, int modifierIndex);
    void restore();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace quorvane::test::x11
