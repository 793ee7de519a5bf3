#pragma once

// Posts chords on GNOME through a Mutter RemoteDesktop session (MutterRemoteDesktopSession.h)
// opened just around each chord and ended at once: while one lives, GNOME's top bar shows a
// screen-sharing indicator, which must not stay up between pastes.
//
// Mutter keeps one keyboard state per device, so a modifier the user still holds on the real
// keyboard joins our chord (a held Super turns Ctrl+V into Ctrl+Super+V) and cannot be released
// from our session. Nothing found on plain mutter tells an unfocused client what the user holds:
// the RemoteDesktop API has no key state, and XWayland sees keys only while an X window has the
// focus. (AT-SPI key events would come only from the focused application's own bridge, where it
// has one: not tried.) So the chord is posted at once; the caller should post only after the
// trigger's keys went up.
//
// mutter makes a session's keyboard at its first key event. On a seat with no other keyboard,
// that key and those after it are lost until the focused client has been told of the keyboard
// (ten chords of ten, measured headless); a Shift tap first and a pause of `keyboardSettle`
// brought ten of ten from 20 ms on, on an idle machine: a pause, so not a promise under load.
// Where the user's keyboard is on the seat, as on a real desktop, nothing was lost either way.
// Each session's end takes its keyboard away again: on a seat without another one, the focused
// client sees a focus-out.
//
// Main thread. postChord blocks on mutter's answers (a few bus round trips, each bounded by
// MutterRemoteDesktopSession::callTimeout); it reports false when the chord has no key on a
// keyboard, or when mutter does not answer or refuses a session; a chord cut short by a failed
// call is ended by ending the session (mutter releases the device's keys with it).

#include "platform/KeyEventPoster.h"

#include <QDBusConnection>
#include <chrono>
#include <memory>

namespace quorvane {

class MutterRemoteDesktopKeyEventPoster final : public KeyEventPoster {
public:
    static constexpr std::chrono::milliseconds defaultKeyboardSettle{50};

    explicit MutterRemoteDesktopKeyEventPoster(
        QDBusConnection bus, std::chrono::milliseconds keyboardSettle = defaultKeyboardSettle);

    // A poster when org.gnome.Mutter.RemoteDesktop answers on `bus`; none otherwise.
    static std::unique_ptr<MutterRemoteDesktopKeyEventPoster>
    create(const QDBusConnection& bus, std::chrono::milliseconds keyboardSettle = defaultKeyboardSettle);

    bool postChord(const KeyChord& chord) override;

private:
    QDBusConnection m_bus;
    std::chrono::milliseconds m_keyboardSettle;
};

} // namespace quorvane
