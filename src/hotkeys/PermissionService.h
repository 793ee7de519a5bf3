#pragma once

#include "shared/AnalyticsEvent.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

namespace quorvane {

// Asks for the program's two permissions and, when asking cannot help, opens the matching
// settings pane of the desktop. Stateless apart from its dependencies (the composition root
// fills them with the desktop's trust, settings panes and analytics); main thread.
class PermissionService final : public QObject {
    Q_OBJECT
public:
    static inline const QString accessibilityPane = QStringLiteral("Privacy_Accessibility");
    static inline const QString microphonePane = QStringLiteral("Privacy_Microphone");

    enum class MicrophoneAuthorization { notDetermined, authorized, denied, restricted };

    struct Dependencies {
        // Trust without prompting.
        std::function<bool()> isTrusted;
        // Trust, asking the desktop to grant it when not (switches assistive technologies on).
        std::function<bool()> requestTrust;
        // Opens a pane by its anchor (accessibilityPane, microphonePane); false when it could not.
        std::function<bool(const QString& pane)> openPane;
        std::function<MicrophoneAuthorization()> microphoneAuthorization;
        // Shows the system's microphone prompt and waits for the answer.
        std::function<QCoro::Task<void>()> requestMicrophone;
        // Reports an analytics event with the menu-bar surface.
        std::function<void(AnalyticsEvent event, const AnalyticsProperties& properties)> report;
        std::chrono::milliseconds recheckDelay{800};
    };

    explicit PermissionService(Dependencies dependencies, QObject* parent = nullptr);

    // Asks for trust; when still not trusted 0.8 s later, opens the accessibility pane.
    void requestAccessibilityPermission();
    // The same, then reports "mac_permission_requested" and "onboarding_step_completed".
    void requestAccessibilityPermissionAndReport();
    // `pane` is one of the two anchors; anything else does nothing.
    void openPrivacySettings(const QString& pane);
    // Undetermined: shows the prompt and waits. Otherwise opens the microphone pane.
    QCoro::Task<void> requestMicrophoneAccess();

private:
    Dependencies m_dependencies;
};

} // namespace quorvane
