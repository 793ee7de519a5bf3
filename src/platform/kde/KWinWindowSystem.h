#pragma once

#include "platform/WindowSystem.h"

#include <QDBusConnection>
#include <QObject>
#include <QTemporaryFile>
#include <memory>

class QDBusServiceWatcher;

namespace quorvane {

class KWinWindowReportReceiver;

// The active window as KWin reports it.
struct KWinActiveWindow {
    std::int64_t processIdentifier = 0;
    QString resourceClass;
    QString caption;
    QRect frame;
    // An XWayland client; `windowID` is then its X window.
    bool isX11 = false;
    std::uint64_t windowID = 0;
    bool isDesktop = false;
    bool operator==(const KWinActiveWindow&) const = default;
};

// The application in front on KDE Plasma: a KWin script of ours follows `workspace.activeClient`
// (its activation, caption and frame) and reports every change to an object of ours on the
// session bus with callDBus, so a question is answered from what was last reported and never
// waits on KWin. Reports are taken only from the process that owns org.kde.KWin.
//
// The script is written to a private file of our runtime folder (0600, random name), loaded
// under a name of this instance and unloaded when the object goes; one left by a run that
// ended without that reports to a bus name nobody will hold again (a unique name) and ends
// with KWin. A KWin that restarts gets the script again.
//
// Main thread. Loading is asynchronous: until the first report (`activeWindowChanged`) nothing
// is known. isProcessRunning / holdsPseudoTerminal read /proc (ProcessFacts.h).
class KWinWindowSystem final : public QObject, public WindowSystem {
    Q_OBJECT
public:
    explicit KWinWindowSystem(QDBusConnection bus, int callTimeoutMs = 1000, QObject* parent = nullptr);
    ~KWinWindowSystem() override;

    // Whether KWin's scripting answers on `bus` (a short, bounded question).
    static bool isAvailable(const QDBusConnection& bus, int timeoutMs = 1000);
    // The window system when KWin's scripting answers on `bus`, else none.
    static std::unique_ptr<KWinWindowSystem> createIfAvailable(QDBusConnection bus, int callTimeoutMs = 1000);

    // True once the script has reported; the active window then (none while none is active).
    bool isTracking() const { return m_tracking; }
    const std::optional<KWinActiveWindow>& activeWindow() const { return m_active; }

    std::optional<FrontmostApplication> frontmostApplication() override;
    std::optional<std::int64_t> focusWindowProcessIdentifier() override;
    std::optional<QRect> activeWindowFrame() override;
    bool isProcessRunning(std::int64_t processIdentifier) override;
    bool holdsPseudoTerminal(std::int64_t processIdentifier) override;

Q_SIGNALS:
    // After every report, also one that changes nothing.
    void activeWindowChanged();

private:
    void loadScript();
    void unloadScript();
    void report(const QString& sender, const QString& json);
    QString kwinOwner() const;

    QDBusConnection m_bus;
    int m_callTimeoutMs;
    QString m_objectPath;
    QString m_pluginName;
    QTemporaryFile m_script;
    std::unique_ptr<KWinWindowReportReceiver> m_receiver;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_tracking = false;
    bool m_loaded = false;
    std::optional<KWinActiveWindow> m_active;

    friend class KWinWindowReportReceiver;
};

} // namespace quorvane
