/*
 * Mirrors one stored flag in isEnabled: a change goes out through the injected function and comes
 * back by reading the database again.
 */
#include "launch/DockVisibilityModel.h"

#include "platform/DefaultsDatabase.h"

namespace quorvane {

DockVisibilityModel::DockVisibilityModel(DefaultsDatabase& defaults, std::function<void(bool)> setShowInDock)
    : m_defaults(defaults), m_setShowInDock(std::move(setShowInDock)) {
    reload();
}

void DockVisibilityModel::reload() {
    isEnabled.set(m_defaults.boolValue(showInDockKey));
}

void DockVisibilityModel::setEnabled(bool shown) {
    if (shown == isEnabled.get()) {
        return;
    }
    if (m_setShowInDock) {
        m_setShowInDock(shown);
    }
    // With an empty function nothing is written, so this publishes the old stored value.
    reload();
}

} // namespace quorvane
