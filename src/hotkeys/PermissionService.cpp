/*
 * Two ways of asking for a permission, both ending in openPrivacySettings() when a prompt is no
 * use. The accessibility path asks at once and looks again from a timer; the microphone path is a
 * coroutine that branches on the current authorization. Any injected function may be empty, and
 * each is tested before its call.
 */
#include "PermissionService.h"

#include <QPointer>
#include <QTimer>

namespace quorvane {

PermissionService::PermissionService(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {}

// An empty requestTrust counts as a refusal, so the recheck is still scheduled.
void PermissionService::requestAccessibilityPermission() {
    if (m_dependencies.requestTrust && m_dependencies.requestTrust()) {
        return;
    }
    QPointer<PermissionService> self(this);
    QTimer::singleShot(m_dependencies.recheckDelay, this, [self] {
        if (!self) {
            return;
        }
        // An empty isTrusted counts as not trusted and opens the pane.
        if (!(self->m_dependencies.isTrusted && self->m_dependencies.isTrusted())) {
            self->openPrivacySettings(accessibilityPane);
        }
    });
}

void PermissionService::requestAccessibilityPermissionAndReport() {
    requestAccessibilityPermission();
    // Read right after the ask, not after the recheck: trust granted during the 800 ms wait is
    // still reported as false. The step below is reported as completed whichever value this has.
    const bool trusted = m_dependencies.isTrusted && m_dependencies.isTrusted();
    if (!m_dependencies.report) {
        return;
    }
    m_dependencies.report(AnalyticsEvent::macPermissionRequested,
                          {{QStringLiteral("permission"), QStringLiteral("accessibility")},
                           {QStringLiteral("permissionGranted"), trusted}});
    m_dependencies.report(AnalyticsEvent::onboardingStepCompleted,
                          {{QStringLiteral("step"), QStringLiteral("mac_permissions_accessibility")}});
}

void PermissionService::openPrivacySettings(const QString& pane) {
    if (pane != accessibilityPane && pane != microphonePane) {
        return;
    }
    if (m_dependencies.openPane) {
        m_dependencies.openPane(pane);
    }
}

QCoro::Task<void> PermissionService::requestMicrophoneAccess() {
    QPointer<PermissionService> self(this);
    // With no function to ask, the status counts as authorized, which leads to the settings pane
    // rather than the prompt.
    const auto status = m_dependencies.microphoneAuthorization ? m_dependencies.microphoneAuthorization()
                                                               : MicrophoneAuthorization::authorized;
    if (status == MicrophoneAuthorization::notDetermined) {
        if (m_dependencies.requestMicrophone) {
            // The copy lives in the coroutine frame, so the callable outlives this object if that
            // is destroyed while the prompt is open. No member is touched after the wait.
            auto request = m_dependencies.requestMicrophone;
            co_await request();
        }
        co_return;
    }
    if (self) {
        self->openPrivacySettings(microphonePane);
    }
}

} // namespace quorvane
