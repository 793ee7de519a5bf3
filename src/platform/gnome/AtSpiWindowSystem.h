#pragma once

#include "platform/WindowSystem.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <optional>

namespace quorvane {

// The application in front where only AT-SPI tells (GNOME on Wayland: mutter answers no client
// about its windows, and _NET_ACTIVE_WINDOW is empty while a Wayland window is active). The
// active window is the frame whose application reported `window:activate` last (and no
// `window:deactivate` since); at start, before any event, the frame whose state holds ACTIVE.
// The process is the one behind the frame's connection to the accessibility bus, as the bus
// itself reports it, never what the application says. The application's accessible name (a
// GTK program's name, a Qt application's name) stands in for the X11 window class; the window
// title is the frame's name. The window id is a number of this object's own for each frame (its
// bus name and path), never 0 and the same each time that frame is in front, so that a paste can
// tell it is still going to the window it started in; there is no X window or frame geometry on
// this path.
//
// Main thread. Nothing here waits on an application: every question goes out asynchronously
// and the answers update what the getters return; until the first answer nothing is known.
// isProcessRunning / holdsPseudoTerminal read /proc (ProcessFacts.h).
class AtSpiWindowSystem final : public QObject, public WindowSystem {
    Q_OBJECT
public:
    // `accessibilityBus`: a connection to the accessibility bus, such as the one the AT-SPI
    // accessibility client already holds. `callTimeoutMs` bounds every question.
    explicit AtSpiWindowSystem(QDBusConnection accessibilityBus, int callTimeoutMs = 2000,
                               QObject* parent = nullptr);
    ~AtSpiWindowSystem() override;

    // Listens for window activations and asks every application for its active frame. False
    // when the bus is not connected.
    bool start();

    std::optional<FrontmostApplication> frontmostApplication() override;
    std::optional<std::int64_t> focusWindowProcessIdentifier() override;
    bool isProcessRunning(std::int64_t processIdentifier) override;
    bool holdsPseudoTerminal(std::int64_t processIdentifier) override;

Q_SIGNALS:
    // Once the active window's process is known, after each change.
    void activeWindowChanged();

private Q_SLOTS:
    void onActivate(const QDBusMessage& message);
    void onDeactivate(const QDBusMessage& message);

private:
    struct ActiveWindow {
        QString busName;
        QString path;
        std::uint64_t id = 0;
        std::optional<std::int64_t> processIdentifier;
        std::optional<QString> applicationName;
        std::optional<QString> title;
    };

    void activate(const QString& busName, const QString& path);
    void discoverActiveFrame();
    // Sends `message` and hands the reply to `onReply` unless the active window changed since.
    template <typename F> void ask(const QDBusMessage& message, bool forActiveWindow, F onReply);

    QDBusConnection m_bus;
    int m_callTimeoutMs;
    bool m_started = false;
    // Bumped at every change of the active window: answers about an older one are dropped.
    quint64 m_generation = 0;
    std::optional<ActiveWindow> m_active;
    // The ids handed out, by "<bus name> <path>"; ids count up from 1.
    QHash<QString, std::uint64_t> m_frameIds;
};

} // namespace quorvane
