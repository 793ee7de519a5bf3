/*
 * Moves the program from its legacy login entry to its own one, building each step on the statuses
 * that the login items report. The order is register first, remove second, so that a failure on
 * the way leaves the legacy entry working.
 */
#include "launch/LoginItemService.h"

#include "core/Localization.h"

namespace quorvane {

QString LaunchAtLoginMigrationError::localizedDescription() const {
    switch (m_kind) {
    case Kind::mainAppNotFound:
        return L(QStringLiteral("mac.settings.launch_at_login.not_found_detail"));
    case Kind::unknownMainAppStatus:
        return L(QStringLiteral("mac.settings.launch_at_login.unknown_status"));
    }
    return {};
}

void LoginItemService::ensureMainAppServiceRegistered() {
    switch (mainApplicationStatus()) {
    case LoginItemStatus::enabled:
    case LoginItemStatus::requiresApproval:
        // Waiting for approval counts as registered; only the user's consent is still open.
        return;
    case LoginItemStatus::notRegistered:
        registerMainApplication();
        return;
    case LoginItemStatus::notFound:
        throw LaunchAtLoginMigrationError(LaunchAtLoginMigrationError::Kind::mainAppNotFound);
    case LoginItemStatus::unknown:
        break;
    }
    throw LaunchAtLoginMigrationError(LaunchAtLoginMigrationError::Kind::unknownMainAppStatus);
}

void LoginItemService::migrateLegacyLaunchAgent() {
    if (!isOn(legacyAgentStatus())) {
        return;
    }
    // Throws unless the program has its own entry. With the legacy agent on and the program not
    // found, for example, the line below is not reached and the legacy entry stays.
    ensureMainAppServiceRegistered();
    m_items.unregisterItem(LoginItem::legacyAgent);
}

void LoginItemService::unregisterLegacyLaunchAgent() noexcept {
    try {
        // The status query is inside the try as well, because an exception leaving a noexcept
        // function would end the program.
        if (isOn(legacyAgentStatus())) {
            m_items.unregisterItem(LoginItem::legacyAgent);
        }
    } catch (...) {
        // The legacy entry only starts a second copy that finds this one running; trying again
        // on the next change is enough.
    }
}

} // namespace quorvane
