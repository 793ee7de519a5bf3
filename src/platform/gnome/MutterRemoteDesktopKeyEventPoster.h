#pragma once

// Posts chords on GNOME through a Mutter RemoteDesktop session (MutterRemoteDesktopSession.h)
// opened just around each chord and ended at once: while one lives, GNOME's top bar shows a
// screen-sharing indicator, which must not stay up between pastes.
//
// Mutter keeps one keyboard state per device, so a modifier the user still holds on the real
// keyboard joins our chord (a held Super turns Ctrl+V into Ctrl+Super+V) and cannot be released
// from our session; the RemoteDesktop API has no key state, and XWayland sees keys only while an
// X window has the focus. So the poster waits, for at most `heldKeysBound`, until the modifiers
// the user holds are up as AT-SPI reports them (AtSpiHeldKeys.h: a held key of an application
// without an accessibility bridge, and GNOME's overlay key, stay unseen), and when they stay
// down it posts nothing and reports false: the chord would have done something else. Without
// the accessibility bus it posts at once.
//
// mutter makes a session's keyboard at its first key event. On a seat with no other keyboard,
// that key and those after it are lost until the focused client has been told of the keyboard
// (ten chords of ten, measured headless); a Shift tap first and a pause of `keyboardSettle`
// brought ten of ten from 20 ms on, on an idle machine: a pause, so not a promise under load.
// Where the user's keyboard is on the seat, as on a real desktop, nothing was lost either way.
// Each session's end takes its keyboard away again: on a seat without another one, the focused
// client sees a focus-out.
//
// Main thread. postChord blocks while the user holds a key (the GUI stands still for up to
// `heldKeysBound`: nothing else of the program may run in the middle of a chord, so no nested
// event loop) and on mutter's answers (a few bus round trips, each bounded by
// MutterRemoteDesktopSession::callTimeout); it reports false when the chord has no key on a
// keyboard, when a key stays held, or when mutter does not answer or refuses a session; a chord cut short by
// a failed call is ended by ending the session (mutter releases the device's keys with it).

#include "platform/KeyEventPoster.h"
#include "platform/gnome/AtSpiHeldKeys.h"

#include <QDBusConnection>
#include <chrono>
#include <memory>

namespace quorvane {

class MutterRemoteDesktopKeyEventPoster final : public KeyEventPoster {
public:
    static constexpr std::chrono::milliseconds defaultKeyboardSettle{50};
    static constexpr std::chrono::milliseconds defaultHeldKeysBound{1000};

    // `heldKeys`: the user's held keys, started; none where there is no accessibility bus.
    explicit MutterRemoteDesktopKeyEventPoster(
        QDBusConnection bus, std::unique_ptr<AtSpiHeldKeys> heldKeys = nullptr,
        std::chrono::milliseconds keyboardSettle = defaultKeyboardSettle,
        std::chrono::milliseconds heldKeysBound = defaultHeldKeysBound);
    ~MutterRemoteDesktopKeyEventPoster() override;

    // A poster when org.gnome.Mutter.RemoteDesktop answers on `bus`; none otherwise.
    static std::unique_ptr<MutterRemoteDesktopKeyEventPoster>
    create(const QDBusConnection& bus, std::chrono::milliseconds keyboardSettle = defaultKeyboardSettle);

    bool postChord(const KeyChord& chord) override;

private:
    QDBusConnection m_bus;
    std::unique_ptr<AtSpiHeldKeys> m_heldKeys;
    std::chrono::milliseconds m_keyboardSettle;
    std::chrono::milliseconds m_heldKeysBound;
};

} // namespace quorvane
