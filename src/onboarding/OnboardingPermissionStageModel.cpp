/*
 * Keeps the two permission flags in step with the desktop by asking the services again and again.
 * startWatching reads both at once and sets off a chain in which a scheduled refresh arranges its
 * successor, and an activation of the program adds a refresh in between. The two requests end in
 * the same refreshPermissions, which is where the flags are written and the grant is reported.
 * stopWatching breaks the chain and the activation link, and m_watched stays set, so a stopped
 * model cannot be started again.
 */
#include "onboarding/OnboardingPermissionStageModel.h"

#include "core/SharedTask.h"
#include "hotkeys/PermissionService.h"
#include "shared/AnalyticsService.h"
#include "ui/FrameTicker.h"

#include <QGuiApplication>

namespace quorvane {

OnboardingPermissionStageModel::OnboardingPermissionStageModel(
    OnboardingPermissionServices services, FrameTicker& ticker, bool accessibilityGrantedAtStart,
    bool microphoneGrantedAtStart, std::function<void()> onGranted, QObject* parent)
    : QObject(parent), accessibilityGranted(accessibilityGrantedAtStart),
      microphoneGranted(microphoneGrantedAtStart), m_services(std::move(services)), m_ticker(ticker),
      m_onGranted(std::move(onGranted)) {}

OnboardingPermissionStageModel::~OnboardingPermissionStageModel() {
    stopWatching();
}

void OnboardingPermissionStageModel::refreshPermissions() {
    if (m_services.refreshPermissionState) {
        m_services.refreshPermissionState();
    }
    // An empty service function counts as not granted, here and for the microphone.
    const bool trusted = m_services.isAccessibilityTrusted && m_services.isAccessibilityTrusted();
    // Compared before the flag is written, since afterwards both sides would agree and the change
    // would be lost. With the flag false and trust true this holds once; at the next refresh the
    // flag is already true. A stage that starts out trusted therefore reports nothing.
    const bool newlyGranted = trusted && !accessibilityGranted();
    const bool microphone = m_services.isMicrophoneAuthorized && m_services.isMicrophoneAuthorized();
    accessibilityGranted.setIfChanged(trusted);
    microphoneGranted.setIfChanged(microphone);
    // Called after both flags are written, so the callback sees the new state.
    if (newlyGranted && m_onGranted) {
        m_onGranted();
    }
}

void OnboardingPermissionStageModel::startWatching() {
    if (m_watched) {
        return;
    }
    m_watched = true;
    m_watching = true;
    // Judged by the flag as it stood before the first refresh below, normally the value handed to
    // the constructor.
    if (!accessibilityGranted() && m_services.analytics) {
        m_services.analytics->capture(AnalyticsEvent::onboardingStepViewed, AnalyticsSurface::macMenuBar,
                                      {{QStringLiteral("step"), analyticsStep}});
    }
    // Without a QGuiApplication the cast gives null, and the periodic refresh alone keeps the
    // flags current.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_activation = connect(application, &QGuiApplication::applicationStateChanged, this,
                               [this](Qt::ApplicationState state) {
                                   if (m_watching && state == Qt::ApplicationActive) {
                                       refreshPermissions();
                                   }
                               });
    }
    refreshPermissions();
    scheduleRefresh();
}

void OnboardingPermissionStageModel::scheduleRefresh() {
    if (!m_watching) {
        return;
    }
    // A permission revoked in the desktop's settings shows within a period, so the loop runs
    // on even when both are granted.
    m_nextRefresh = m_ticker.schedule(refreshPeriod, [this] {
        if (!m_watching) {
            return;
        }
        refreshPermissions();
        // The refresh may have run a callback that stopped the watching; scheduleRefresh checks
        // for that and then lets the chain end.
        scheduleRefresh();
    });
}

// Also run by the destructor, so it has to bear a second call and a call without any start.
void OnboardingPermissionStageModel::stopWatching() {
    m_watching = false;
    m_nextRefresh.reset();
    disconnect(m_activation);
}

void OnboardingPermissionStageModel::requestAccessibility() {
    m_services.permissionService.requestAccessibilityPermissionAndReport();
    refreshPermissions();
}

void OnboardingPermissionStageModel::requestMicrophone() {
    // Not bound to the view: the desktop's answer may come after the stage is gone.
    QPointer<OnboardingPermissionStageModel> self(this);
    // Fetched now because the coroutine may need the service when the model, and m_services with
    // it, no longer exists.
    PermissionService* service = &m_services.permissionService;
    SharedTask<void>::start([self, service] { return runMicrophoneRequest(self, service); });
}

// Static with parameters taken by value: the coroutine keeps its own copies while it is suspended
// and depends neither on a live model nor on the lambda that started it.
QCoro::Task<void>
OnboardingPermissionStageModel::runMicrophoneRequest(QPointer<OnboardingPermissionStageModel> self,
                                                     PermissionService* service) {
    auto asking = service->requestMicrophoneAccess();
    co_await std::move(asking);
    if (!self || !self->m_watching) {
        co_return; // the stage went away, or its rows did, while the desktop asked
    }
    self->refreshPermissions();
}

} // namespace quorvane
