#pragma once

// The one router of window requests: the onboarding window or the main (settings) window,
// decided from the kind of request, whether the tutorial was completed once (after a start that
// could not read the settings file: whether the user had been through it before, see
// carryOverOnboardingAfterReset), the accessibility trust and the sign-in (decideStartupRoute). A
// new request cancels the one still waiting; the decision waits until the session has restored
// its state; an automatic launch request never disturbs a window that is already open. When the
// backend refuses the stored credential while the program runs (the session expired), the main
// window is asked for, which offers the sign-in.
//
// Thread: main thread only. Ownership: one per program, owned by the shell; it references the
// models, the settings database and both window controllers, which outlive it. Nothing throws.

#include "core/CancellationToken.h"
#include "shell/StartupRouting.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

namespace quorvane {

class ApplicationPresence;
class AuthSessionModel;
class DefaultsDatabase;
class InteractionModel;
class OnboardingWindowController;
class SettingsWindowController;

class StartupGuidanceCoordinator final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        InteractionModel& interactionModel;
        AuthSessionModel& authSession;
        DefaultsDatabase& defaults;
        std::function<bool()> isAccessibilityTrusted;
        OnboardingWindowController& onboardingWindow;
        SettingsWindowController& settingsWindow;
        ApplicationPresence& presence;
    };

    explicit StartupGuidanceCoordinator(Dependencies dependencies, QObject* parent = nullptr);
    ~StartupGuidanceCoordinator() override;

    // Returns at once; the decision runs later on the main thread.
    void route(WindowIntent intent);

    // The launch guidance runs once per process.
    bool didRunLaunchGuidance = false;
    void runLaunchGuidanceOnce();

    // The route the last decision took (none before the first).
    std::optional<StartupRoute> lastDecision() const { return m_lastDecision; }

Q_SIGNALS:
    void decided(const quorvane::StartupRoute& route);

private:
    QCoro::Task<void> routing(WindowIntent intent, CancellationToken token);
    void decide(WindowIntent intent);

    Dependencies m_dependencies;
    std::optional<CancellationToken> m_routingToken;
    std::optional<StartupRoute> m_lastDecision;
};

} // namespace quorvane
