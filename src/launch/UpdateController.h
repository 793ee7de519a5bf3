#pragma once

// The program's update controller: owns the updater, starts it once at launch, publishes
// whether a check for updates is possible now, and runs the check the tray menu and the update
// section ask for. Views that show the updater's settings redraw on `changed`, which the
// controller sends when its state changes and a section sends after writing a setting.
//
// Thread: main thread only. Errors: none. Ownership: one per program, owned by whoever made it
// (the shell); it owns the updater.
//
//   auto controller = std::make_unique<UpdateController>(std::make_unique<ReleaseFeedUpdater>(deps));
//   controller->start();                      // at launch, once
//   controller->checkForUpdates();            // the tray's "Check for Updates…"

#include "core/Published.h"
#include "launch/Updater.h"

#include <QObject>
#include <memory>

namespace quorvane {

class UpdateController final : public QObject {
    Q_OBJECT
public:
    // The updater is not started yet.
    explicit UpdateController(std::unique_ptr<Updater> updater, QObject* parent = nullptr);
    ~UpdateController() override;

    // Follows the updater's own value, first its current one.
    Published<bool> canCheckForUpdates{false};

    Updater& updater() { return *m_updater; }
    bool hasStartedUpdater() const { return m_hasStartedUpdater; }

    // Starts the updater the first time; later calls do nothing.
    void start();
    // Asks the updater for a user-initiated check (it decides whether one may start now).
    void checkForUpdates();
    // Tells the views to redraw from the updater's current values.
    void announceChange() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    std::unique_ptr<Updater> m_updater;
    bool m_hasStartedUpdater = false;
    std::vector<Subscription> m_subscriptions;
};

} // namespace quorvane
