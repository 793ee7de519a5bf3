/*
 * Forwards requests to the updater and merges its two published values into one changed() signal.
 */
#include "launch/UpdateController.h"

namespace quorvane {

UpdateController::UpdateController(std::unique_ptr<Updater> updater, QObject* parent)
    : QObject(parent), m_updater(std::move(updater)) {
    Q_ASSERT(m_updater);
    m_subscriptions.push_back(m_updater->canCheckForUpdates().subscribe([this](bool canCheck) {
        if (canCheckForUpdates.setIfChanged(canCheck)) {
            announceChange();
        }
    }));
    // ChangesOnly skips the value present at subscription, so only later check results are
    // announced.
    m_subscriptions.push_back(
        m_updater->lastCheck().subscribe([this](const UpdateCheckResult&) { announceChange(); },
                                         Published<UpdateCheckResult>::Delivery::ChangesOnly));
}

UpdateController::~UpdateController() {
    // Ended first, because the callbacks use this object's members.
    m_subscriptions.clear();
}

void UpdateController::start() {
    if (m_hasStartedUpdater) {
        return;
    }
    // Set before the updater starts, so a listener notified during the start already sees it as
    // started.
    m_hasStartedUpdater = true;
    m_updater->startUpdater();
    announceChange();
}

void UpdateController::checkForUpdates() {
    m_updater->checkForUpdates();
}

} // namespace quorvane
