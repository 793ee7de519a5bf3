/*
 * Turns login item calls that may throw into three published values that a view can show. The
 * constructor and setEnabled() follow the same path: run the service calls, turn a failure into
 * errorMessage, then read the status again. statusMessage() and statusDetail() derive their texts
 * from those values on each call and store nothing.
 */
#include "launch/LaunchAtLoginModel.h"

#include "core/Localization.h"
#include "shared/ErrorContract.h"

namespace quorvane {

LaunchAtLoginModel::LaunchAtLoginModel(LoginItemService& service) : m_service(service) {
    // Each step on its own: a stale entry that cannot be rewritten must not keep the legacy
    // entry from moving, nor the other way round. The first failure is the one shown.
    for (void (LoginItemService::*step)() :
         {&LoginItemService::adoptStaleEntries, &LoginItemService::migrateLegacyLaunchAgent}) {
        try {
            (m_service.*step)();
        } catch (...) {
            if (!errorMessage.get()) {
                errorMessage.set(updateFailedMessage(std::current_exception()));
            }
        }
    }
    // Read after both steps, because the migration may just have registered the program.
    status.set(m_service.mainApplicationStatus());
}

QString LaunchAtLoginModel::updateFailedMessage(const std::exception_ptr& error) {
    return Localization::format(QStringLiteral("mac.settings.launch_at_login.update_failed_format"),
                                {localizedErrorMessage(error)});
}

void LaunchAtLoginModel::setEnabled(bool enabled) {
    // A call that arrives while another is running is dropped, not queued.
    if (isBusy.get()) {
        return;
    }
    isBusy.set(true);
    // Cleared before the attempt, since statusMessage() prefers this text to any status and an old
    // failure would hide a later success.
    errorMessage.set(std::nullopt);
    try {
        if (enabled) {
            m_service.registerMainApplication();
        } else {
            m_service.unregisterMainApplication();
        }
        // Runs for on and off alike: after switching off, a remaining legacy entry would still
        // start the program at login. It is reached only when the call above succeeded, so a
        // failed registration leaves the legacy entry in place.
        m_service.unregisterLegacyLaunchAgent();
    } catch (...) {
        errorMessage.set(updateFailedMessage(std::current_exception()));
    }
    status.set(m_service.mainApplicationStatus());
    isBusy.set(false);
}

// Leaves errorMessage alone, so an earlier failure stays in statusMessage() until the next
// setEnabled().
void LaunchAtLoginModel::refreshStatus() {
    status.set(m_service.mainApplicationStatus());
}

std::optional<QString> LaunchAtLoginModel::statusMessage() const {
    if (errorMessage.get()) {
        return errorMessage.get();
    }
    switch (status.get()) {
    case LoginItemStatus::requiresApproval:
        return L(QStringLiteral("mac.settings.launch_at_login.requires_approval"));
    case LoginItemStatus::enabled:
        if (m_service.isDevelopmentBuild()) {
            return L(QStringLiteral("mac.settings.launch_at_login.development_build"));
        }
        return std::nullopt;
    case LoginItemStatus::notRegistered:
    case LoginItemStatus::notFound:
        return std::nullopt;
    case LoginItemStatus::unknown:
        break;
    }
    return L(QStringLiteral("mac.settings.launch_at_login.unknown_status"));
}

// Ignores errorMessage: after a failed change it still explains the status last read.
QString LaunchAtLoginModel::statusDetail() const {
    switch (status.get()) {
    case LoginItemStatus::notRegistered:
        return L(QStringLiteral("mac.settings.launch_at_login.not_registered_detail"));
    case LoginItemStatus::enabled:
        return L(QStringLiteral("mac.settings.launch_at_login.enabled_detail"));
    case LoginItemStatus::requiresApproval:
        return L(QStringLiteral("mac.settings.launch_at_login.requires_approval_detail"));
    case LoginItemStatus::notFound:
        return L(QStringLiteral("mac.settings.launch_at_login.not_found_detail"));
    case LoginItemStatus::unknown:
        break;
    }
    return L(QStringLiteral("mac.settings.launch_at_login.default_detail"));
}

} // namespace quorvane
