#pragma once

// The desktop the program runs on, and the platform implementations that serve it. Told by
// what the session offers, never by a desktop's name alone: an X11 session; a Wayland session
// whose compositor answers sway's IPC, or one with KWin's shortcut and scripting services on the
// session bus; one with mutter's RemoteDesktop service on the session bus and
// gnome-settings-daemon's keybinding schemas installed (GNOME: keys posted through mutter, hot
// keys through the desktop portal where it serves us, else as custom keybindings, the clipboard of XWayland,
// which mutter keeps in step with its own, and the window in front from AT-SPI); or a Wayland compositor that
// offers none of it (weston), where the program runs on XWayland with what X11 gives there (windows and
// clipboard of XWayland clients only) and says that its hot keys cannot work.
//
// In a Wayland session the program's windows are on XWayland (DisplayServer.h) and this object
// holds the program's own Wayland connection, which the clipboard and the key poster use: it
// must outlive everything it made. Made once by the composition root, after the application
// object; main thread.

#include "platform/FloatingWindowSupport.h"
#include "platform/HotKeyEventSource.h"
#include "platform/KeyEventPoster.h"
#include "platform/Pasteboard.h"
#include "platform/WindowSystem.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

class GnomeKeybindingHotKeyEventSource;
class KGlobalAccelHotKeyEventSource;
class SyntheticKeyLedger;
class WaylandConnection;

class DesktopPlatform {
public:
    enum class Kind : std::uint8_t { x11, sway, kwin, gnome, otherWayland };
    // What the program writes into the desktop's own settings only after the user said yes (the
    // permission step's Allow): KWin's modifier-only shortcut for a lone Ctrl tap; on GNOME, the
    // custom keybindings that are every hot key of the program.
    enum class SettingsConsent : std::uint8_t { none, kwinModifierTap, gnomeKeybindings };

    static std::unique_ptr<DesktopPlatform> detect();
    ~DesktopPlatform();
    DesktopPlatform(const DesktopPlatform&) = delete;
    DesktopPlatform& operator=(const DesktopPlatform&) = delete;

    Kind kind() const { return m_kind; }

    std::unique_ptr<Pasteboard> makePasteboard();
    // `accessibilityBus` is asked only on GNOME, where the window in front and the keys the user
    // holds are known from AT-SPI alone: the program's own connection to that bus, none when
    // there is no bus.
    std::unique_ptr<KeyEventPoster>
    makeKeyEventPoster(const std::function<std::optional<QDBusConnection>()>& accessibilityBus);
    std::unique_ptr<WindowSystem>
    makeWindowSystem(const std::function<std::optional<QDBusConnection>()>& accessibilityBus);
    std::unique_ptr<FloatingWindowSupport> makeFloatingWindowSupport();
    std::unique_ptr<HotKeyEventSource> makeHotKeyEventSource();

    // Whether the session lets the program see its hot keys and post keystrokes: on X11, XTest
    // and XInput 2; on Wayland, a compositor that binds shortcuts for us and a keyboard of ours;
    // on GNOME, mutter's RemoteDesktop service (the keybindings wait for the user's consent).
    bool hasInputAccess();
    // KWin offers its fake input to a program only once it has read the desktop entry naming it,
    // which may be after the program connected (an entry written just before the start, as
    // scripts/run does). While access is missing there, the compositor is asked again on a
    // connection of its own, never waited for, one at a time and further and further apart
    // (each costs KWin a hash of our executable), for half a minute, and again from a chord
    // posted meanwhile; `arrived` runs once when it comes. Elsewhere it never runs.
    void whenInputAccessArrives(std::function<void()> arrived);

    // KWin calls the program on a lone Ctrl tap only through its own settings, and GNOME binds
    // the program's hot keys only in its own: the program writes either only with the user's
    // consent; elsewhere nothing is asked.
    SettingsConsent settingsConsent() const;
    // Passes the user's answer to the hot-key source (made by makeHotKeyEventSource). On GNOME the
    // hot-key service does not start the source before it (the consent is part of the trust).
    void setSettingsConsent(bool consented);

    // A keybinding of ours ran the program with "--hot-key <id>" and the running program's
    // instance channel passed the id on: the hot-key source (GNOME's) turns it into the chord's
    // press. False when no source of this desktop knows the id.
    bool deliverHotKeyActivation(const QString& id);

private:
    explicit DesktopPlatform(Kind kind, std::unique_ptr<WaylandConnection> wayland);

    bool offersKeyPosting(const WaylandConnection& connection) const;
    void startAccessProbes();
    void probeInputAccess();
    void nextAccessProbe();

    Kind m_kind;
    std::unique_ptr<WaylandConnection> m_wayland;
    std::optional<bool> m_inputAccess;
    std::function<void()> m_accessArrived;
    QTimer m_accessProbe;
    QElapsedTimer m_probingSince;
    std::chrono::milliseconds m_accessProbeDelay{0};
    // The question under way, and the connection that KWin's fake input was granted on late.
    std::unique_ptr<WaylandConnection> m_probeConnection;
    std::unique_ptr<WaylandConnection> m_grantedInput;
    bool m_settingsConsent = false;
    // What the X11 key poster writes and the X11 hot-key watcher reads: our own keys pass.
    std::unique_ptr<SyntheticKeyLedger> m_syntheticKeys;
    // Owned by the hot-key service; lives as long as the root's service does.
    KGlobalAccelHotKeyEventSource* m_kdeHotKeys = nullptr;
    GnomeKeybindingHotKeyEventSource* m_gnomeHotKeys = nullptr;
};

} // namespace quorvane
