/*
 * Runs one update check at a time, started by the user or by a single-shot timer, and publishes
 * its progress and outcome. check() holds the whole cycle: mark as busy, store the time, fetch,
 * compare versions, publish, set the timer again. m_checking guards that cycle, while m_canCheck
 * is what callers see: true only when started and idle. The stored time of the last check carries
 * the schedule across restarts.
 */
#include "launch/ReleaseFeedUpdater.h"

#include "backend/NetworkClient.h"
#include "core/Clock.h"
#include "launch/ReleaseFeed.h"
#include "platform/DefaultsDatabase.h"

#include <QDateTime>
#include <QPointer>
#include <algorithm>

namespace quorvane {

// The function keeps a bare pointer to the client, which must therefore outlive it.
std::function<QCoro::Task<QByteArray>()> ReleaseFeedUpdater::feedThrough(NetworkClient& client) {
    NetworkClient* network = &client;
    return [network] {
        return network->requestData(ReleaseFeedEntry::path, HTTPMethod::GET, std::nullopt, {}, false);
    };
}

ReleaseFeedUpdater::ReleaseFeedUpdater(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {
    Q_ASSERT(m_deps.fetchFeed && m_deps.defaults && m_deps.clock);
    m_automaticTimer.setSingleShot(true);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(&m_automaticTimer, &QTimer::timeout, this, [this] { check(false); });
}

ReleaseFeedUpdater::~ReleaseFeedUpdater() = default;

void ReleaseFeedUpdater::startUpdater() {
    if (m_started) {
        return;
    }
    m_started = true;
    m_canCheck.setIfChanged(!m_checking);
    scheduleAutomaticCheck();
}

void ReleaseFeedUpdater::checkForUpdates() {
    // False until startUpdater(), so a request made earlier does nothing.
    if (!m_canCheck.get()) {
        return;
    }
    check(true);
}

bool ReleaseFeedUpdater::automaticallyChecksForUpdates() const {
    const QJsonValue stored = m_deps.defaults->object(automaticChecksKey);
    // boolValue() cannot tell an absent setting from a stored false, so absence is tested first
    // and means on.
    return stored.isUndefined() || m_deps.defaults->boolValue(automaticChecksKey);
}

void ReleaseFeedUpdater::setAutomaticallyChecksForUpdates(bool on) {
    m_deps.defaults->setBool(on, automaticChecksKey);
    // Applies the setting at once: off stops a waiting timer, on starts it with the time that is
    // left. A check already running goes on.
    scheduleAutomaticCheck();
}

bool ReleaseFeedUpdater::automaticallyDownloadsUpdates() const {
    return m_deps.defaults->boolValue(automaticDownloadsKey);
}

void ReleaseFeedUpdater::setAutomaticallyDownloadsUpdates(bool on) {
    m_deps.defaults->setBool(on, automaticDownloadsKey);
}

// The result lies between zero and one interval. With 24 hours, a check 20 hours ago gives 4
// hours; one 30 hours ago gives minus 6, clamped to 0; no stored time gives 0.
std::chrono::milliseconds ReleaseFeedUpdater::automaticCheckDelay() const {
    const QJsonValue stored = m_deps.defaults->object(lastCheckDateKey);
    if (stored.isUndefined()) {
        return std::chrono::milliseconds(0);
    }
    // Stored in seconds, while the clock and interval below are in milliseconds.
    const qint64 lastCheck = m_deps.defaults->integerValue(lastCheckDateKey) * 1000;
    const qint64 now = m_deps.clock->now().toMSecsSinceEpoch();
    const qint64 interval = m_deps.checkInterval.count();
    // A last check "in the future" (the clock was set back) waits one whole interval.
    const qint64 remaining = lastCheck > now ? interval : lastCheck + interval - now;
    return std::chrono::milliseconds(std::clamp<qint64>(remaining, 0, interval));
}

// Safe to call in any state, since it first stops the timer. During a check it leaves the timer
// stopped, and the end of check() calls it again.
void ReleaseFeedUpdater::scheduleAutomaticCheck() {
    m_automaticTimer.stop();
    if (!m_started || m_checking || !automaticallyChecksForUpdates()) {
        return;
    }
    m_automaticTimer.start(automaticCheckDelay());
}

QCoro::Task<void> ReleaseFeedUpdater::check(bool userInitiated) {
    if (m_checking) {
        co_return;
    }
    // Set before the first suspension, so a second call made while the feed is loading returns
    // above.
    m_checking = true;
    m_automaticTimer.stop();
    m_canCheck.setIfChanged(false);
    m_lastCheck.set(UpdateCheckResult{UpdateCheckResult::Kind::checking, {}, {}, userInitiated});
    // Stored when the check starts, so a feed that keeps failing is still asked only once a day.
    m_deps.defaults->setInteger(m_deps.clock->now().toSecsSinceEpoch(), lastCheckDateKey);

    QPointer<ReleaseFeedUpdater> self(this);
    UpdateCheckResult result;
    // Failed is the starting value; only a feed that decodes replaces it. A fetch error, a bad
    // feed and an unreadable build version thus end alike.
    result.kind = UpdateCheckResult::Kind::failed;
    result.userInitiated = userInitiated;
    std::optional<QByteArray> body;
    try {
        auto fetch = m_deps.fetchFeed();
        body = co_await std::move(fetch);
    } catch (...) {
        body.reset();
    }
    // The updater may have been destroyed during the wait, so no member may be used before this
    // test.
    if (!self) {
        co_return;
    }
    const auto current = SoftwareVersion::parse(m_deps.currentVersion);
    if (body && current) {
        try {
            const ReleaseFeedEntry entry = ReleaseFeedEntry::decode(*body);
            // Equal versions are up to date, so build 1.4 is not offered 1.4.0. In the other
            // branch the version is the feed's, even when the build is newer.
            if (entry.version > *current) {
                result.kind = UpdateCheckResult::Kind::updateAvailable;
                result.version = entry.version.text();
                result.releasePage = entry.releasePage;
            } else {
                result.kind = UpdateCheckResult::Kind::upToDate;
                result.version = entry.version.text();
            }
        } catch (const ReleaseFeedError&) {
            // Untrusted input that does not read as a release: the check failed.
        }
    }
    // Cleared before scheduleAutomaticCheck(), which would otherwise return without starting the
    // timer.
    m_checking = false;
    m_lastCheck.set(result);
    m_canCheck.setIfChanged(m_started);
    scheduleAutomaticCheck();
}

} // namespace quorvane
