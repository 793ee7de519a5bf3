/*
 * Turns each window request into one decision and carries it out. route() replaces the token in
 * m_routingToken and starts the routing() coroutine, which waits for the session and then calls
 * decide(). decide() first brings the stored onboarding flags up to date, then gathers the facts,
 * asks decideStartupRoute() and acts on the result.
 */
#include "StartupGuidanceCoordinator.h"

#include "platform/DefaultsDatabase.h"
#include "session/AuthSessionModel.h"
#include "session/SessionManager.h"
#include "shell/ApplicationPresence.h"
#include "shell/InteractionModel.h"
#include "shell/OnboardingWindowController.h"
#include "shell/SettingsWindowController.h"

#include <QPointer>

namespace quorvane {

StartupGuidanceCoordinator::StartupGuidanceCoordinator(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {
    // A refused credential ends the session while the program runs: offer the sign-in at once,
    // since nothing else in the tray program would.
    connect(&m_dependencies.authSession.sessionManager(), &SessionManager::sessionExpired, this,
            [this] { route(WindowIntent::main); });
}

// A coroutine may still be waiting at this point; cancelling tells it to stop.
StartupGuidanceCoordinator::~StartupGuidanceCoordinator() {
    if (m_routingToken) {
        m_routingToken->cancel();
    }
}

void StartupGuidanceCoordinator::runLaunchGuidanceOnce() {
    if (didRunLaunchGuidance) {
        return;
    }
    // Set before routing, so a repeated call returns even while the first request is still
    // waiting.
    didRunLaunchGuidance = true;
    route(WindowIntent::launch);
}

void StartupGuidanceCoordinator::route(WindowIntent intent) {
    if (m_routingToken) {
        m_routingToken->cancel();
    }
    CancellationToken token;
    m_routingToken = token;
    // QCoro starts the coroutine at once and lets it run on after the returned task is dropped.
    routing(intent, token);
}

QCoro::Task<void> StartupGuidanceCoordinator::routing(WindowIntent intent, CancellationToken token) {
    QPointer<StartupGuidanceCoordinator> self(this);
    AuthSessionModel& session = m_dependencies.authSession;
    auto ready = session.syncWhenSessionReady(token);
    co_await std::move(ready);
    // The object may be gone after the wait, so `self` is tested before any member is touched.
    if (!self || token.isCancelled()) {
        co_return;
    }
    // Tested after the wait because a window may have opened meanwhile. Leaving here emits no
    // decided() and keeps the previous m_lastDecision.
    if (intent == WindowIntent::launch && (m_dependencies.onboardingWindow.isWindowVisible() ||
                                           m_dependencies.settingsWindow.isWindowVisible())) {
        co_return;
    }
    decide(intent);
}

void StartupGuidanceCoordinator::decide(WindowIntent intent) {
    m_dependencies.interactionModel.refreshPermissionState();
    // This and the carry-over below must precede the read of tutorialCompleted, or a returning
    // user would be shown the welcome again.
    migrateLegacyTutorialCompletion(m_dependencies.defaults);
    const SessionManager& session = m_dependencies.authSession.sessionManager();
    carryOverOnboardingAfterReset(m_dependencies.defaults,
                                  [&session] { return session.foundTracesOfEarlierSignIn(); });
    const bool completed = m_dependencies.defaults.boolValue(OnboardingKeys::tutorialCompleted);
    const bool trusted = m_dependencies.isAccessibilityTrusted();
    const bool loggedIn = m_dependencies.authSession.isLoggedIn();
    const StartupRoute route = decideStartupRoute(intent, completed, trusted, loggedIn);
    // Stored before any window opens or decided() is emitted, so slots already see this route in
    // lastDecision().
    m_lastDecision = route;
    switch (route.kind) {
    case StartupRoute::Kind::onboarding:
        m_dependencies.onboardingWindow.show(route.journey, route.stage, route.opensMainWindowOnFinish);
        break;
    case StartupRoute::Kind::settingsWindow:
        m_dependencies.settingsWindow.show();
        break;
    case StartupRoute::Kind::applyStoredTaskbarPresence:
        m_dependencies.presence.applyStoredVisibility();
        break;
    }
    Q_EMIT decided(route);
}

} // namespace quorvane
