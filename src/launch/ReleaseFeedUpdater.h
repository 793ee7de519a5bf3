#pragma once

// The updater of this system: reads the release feed (ReleaseFeed.h) from the backend and
// compares its version with this build's. A check only records what it found; whoever shows
// the outcome of a check the user asked for offers the release page (https only), so the user
// gets one answer, not a browser and a window at once. A feed that fails, does not parse, names
// no version or no https page changes nothing and ends as a failed check.
//
// Automatic checks: while the setting is on and the updater has started, a check runs when a
// day (the check interval) has passed since the last one, measured by the injected clock from
// the time stored after every check, so a restart does not check again early.
//
// Settings (the updater's own, in the settings database): "mac.updates.automaticChecks" (on
// when absent), "mac.updates.automaticDownloads" (off when absent; stored only: the package
// manager installs updates), "mac.updates.lastCheckDate" (Unix seconds).
//
// Thread: main thread only. Errors: none escape. Ownership: owned by the update controller;
// the database and clock must outlive it. Destroying it during a check drops the check.

#include "launch/Updater.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace quorvane {

class Clock;
class DefaultsDatabase;
class NetworkClient;

class ReleaseFeedUpdater final : public QObject, public Updater {
    Q_OBJECT
public:
    static inline const QString automaticChecksKey = QStringLiteral("mac.updates.automaticChecks");
    static inline const QString automaticDownloadsKey = QStringLiteral("mac.updates.automaticDownloads");
    static inline const QString lastCheckDateKey = QStringLiteral("mac.updates.lastCheckDate");

    struct Dependencies {
        // Fetches the feed's body; throws on any failure of the exchange.
        std::function<QCoro::Task<QByteArray>()> fetchFeed;
        // This build's version (BundleInfo::shortVersion()).
        QString currentVersion;
        DefaultsDatabase* defaults = nullptr;
        const Clock* clock = nullptr;
        std::chrono::milliseconds checkInterval = std::chrono::hours(24);
    };

    // GET of ReleaseFeedEntry::path through `client` (no sign-in needed), for fetchFeed.
    static std::function<QCoro::Task<QByteArray>()> feedThrough(NetworkClient& client);

    explicit ReleaseFeedUpdater(Dependencies dependencies, QObject* parent = nullptr);
    ~ReleaseFeedUpdater() override;

    Published<bool>& canCheckForUpdates() override { return m_canCheck; }
    Published<UpdateCheckResult>& lastCheck() override { return m_lastCheck; }
    void startUpdater() override;
    void checkForUpdates() override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool on) override;

    // Whether an automatic check is waiting for its time.
    bool isAutomaticCheckScheduled() const { return m_automaticTimer.isActive(); }
    // How long until it runs.
    std::chrono::milliseconds automaticCheckDelay() const;

private:
    QCoro::Task<void> check(bool userInitiated);
    void scheduleAutomaticCheck();

    Dependencies m_deps;
    Published<bool> m_canCheck{false};
    Published<UpdateCheckResult> m_lastCheck;
    bool m_started = false;
    bool m_checking = false;
    QTimer m_automaticTimer;
};

} // namespace quorvane
