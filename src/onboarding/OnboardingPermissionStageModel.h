#pragma once

// The state of the onboarding permission stage while its rows show: whether the program is
// trusted for the accessibility interface and may record the microphone, kept current by a
// refresh every second on the frame ticker's clock and whenever the program becomes active, and
// the two requests the rows run. Continue is possible exactly while both are granted, or only the
// microphone on a desktop where the input access cannot be had (services().inputAccess).
//
// `onGranted` is called when the accessibility trust turns from not granted to granted during a
// refresh (the flow brings its window to the front then); the microphone never calls it.
//
// Thread: main thread only. Ownership: owned by the stage view; the services and the ticker
// outlive it. A microphone request outlives the model that started it (the desktop may answer
// late) and then does nothing. Errors: nothing throws.

#include "core/Published.h"
#include "onboarding/OnboardingPermissionServices.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace quorvane {

class FrameTicker;

class OnboardingPermissionStageModel final : public QObject {
    Q_OBJECT
public:
    // Seconds between two refreshes while watching; named so tests and the view agree.
    static constexpr double refreshPeriod = 1.0;
    static inline const QString analyticsStep = QStringLiteral("mac_permissions");

    OnboardingPermissionStageModel(OnboardingPermissionServices services, FrameTicker& ticker,
                                   bool accessibilityGrantedAtStart, bool microphoneGrantedAtStart,
                                   std::function<void()> onGranted, QObject* parent = nullptr);
    ~OnboardingPermissionStageModel() override;

    Published<bool> accessibilityGranted;
    Published<bool> microphoneGranted;
    bool canContinue() const {
        return (accessibilityGranted() || !isInputAccessRequired(m_services.inputAccess)) &&
               microphoneGranted();
    }

    // Re-reads both permissions (after refreshing the application model's permission state).
    void refreshPermissions();

    // While the rows show: reports the stage as viewed (only when not yet trusted), refreshes at
    // once, then every refreshPeriod and on every activation of the program. Once only.
    void startWatching();
    // The rows left the screen: no more refreshes. Final.
    void stopWatching();
    bool isWatching() const { return m_watching; }

    // The accessibility row: asks for trust (opening the settings pane when asking cannot help),
    // then refreshes.
    void requestAccessibility();
    // The microphone row: asks for access (or opens the pane) and refreshes once the desktop
    // answered, if this model still exists and its rows still show then.
    void requestMicrophone();

    OnboardingPermissionServices& services() { return m_services; }

private:
    void scheduleRefresh();
    static QCoro::Task<void> runMicrophoneRequest(QPointer<OnboardingPermissionStageModel> self,
                                                  PermissionService* service);

    OnboardingPermissionServices m_services;
    FrameTicker& m_ticker;
    std::function<void()> m_onGranted;
    bool m_watching = false;
    bool m_watched = false;
    Subscription m_nextRefresh;
    QMetaObject::Connection m_activation;
};

} // namespace quorvane
