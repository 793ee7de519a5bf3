/*
 * Turns hot-key presses into panel actions and republishes the hot-key service's state for the
 * windows. A press first passes the sign-in gate; the rewrite key then refreshes the permission,
 * gives way to a busy voice session, and either hides the visible panel or opens it with a new
 * attempt id and a target application. The service calls into this model through handlers set at
 * construction and cleared at destruction.
 */
#include "InteractionModel.h"

#include <QPointer>

namespace quorvane {

InteractionModel::InteractionModel(GlobalHotKeyService& hotKeyService, WindowSystem& windowSystem,
                                   RewritePanelPresenter& rewritePanel, VoiceInputPanelControl& voicePanel,
                                   Environment environment, QObject* parent)
    : QObject(parent), m_hotKeyService(hotKeyService), m_windowSystem(windowSystem),
      m_rewritePanel(rewritePanel), m_voicePanel(voicePanel), m_environment(std::move(environment)) {
    permissionGranted.set(m_environment.isAccessibilityTrusted());
    // The mirrors start with the service's current values, so a reader need not wait for the first
    // change.
    hotKeyConfiguration.set(m_hotKeyService.configuration());
    voiceInputHotKeyConfiguration.set(m_hotKeyService.voiceInputConfiguration());
    hotKeyRuntimeState.set(m_hotKeyService.runtimeState());

    // The service outlives this model, so its handlers hold a guarded pointer and do nothing once
    // the model is gone.
    QPointer<InteractionModel> self(this);
    m_hotKeyService.setOnHotKeyPressed([self] {
        if (self) {
            self->handleHotKeyPressed();
        }
    });
    m_hotKeyService.setOnVoiceInputHotKeyPressed([self] {
        if (self) {
            self->handleVoiceInputHotKeyPressed();
        }
    });

    // These callbacks write to the published fields. m_subscriptions is declared last in the class
    // and so is destroyed before those fields.
    m_subscriptions.push_back(m_hotKeyService.configuration.subscribe(
        [this](const HotKeyConfiguration& value) { hotKeyConfiguration.set(value); }));
    m_subscriptions.push_back(m_hotKeyService.voiceInputConfiguration.subscribe(
        [this](const HotKeyConfiguration& value) { voiceInputHotKeyConfiguration.set(value); }));
    m_subscriptions.push_back(m_hotKeyService.runtimeState.subscribe(
        [this](const HotKeyRuntimeState& value) { hotKeyRuntimeState.set(value); }));
    m_subscriptions.push_back(m_hotKeyService.registrationError.subscribe(
        [this](const std::optional<QString>& value) { applyRegistrationError(value); }));
}

InteractionModel::~InteractionModel() {
    m_hotKeyService.setOnHotKeyPressed({});
    m_hotKeyService.setOnVoiceInputHotKeyPressed({});
}

bool InteractionModel::isCurrentApplicationFrontmost() const {
    const auto front = m_windowSystem.frontmostApplication();
    return front && front->processIdentifier == m_environment.ownApplication.processIdentifier;
}

bool InteractionModel::passesSignInGate() const {
    if (m_environment.isLoggedIn()) {
        return true;
    }
    // Signed out, both must hold: the tutorial's practice is on and this program owns the active
    // window. No frontmost application counts as not ours.
    return isOnboardingSessionEnabled && isCurrentApplicationFrontmost();
}

void InteractionModel::handleHotKeyPressed() {
    if (!passesSignInGate()) {
        return;
    }
    // Captured for each press that passes the gate, also when the panel then closes or a busy
    // voice session stops it.
    m_environment.capture(AnalyticsEvent::macHotkeyTriggered, AnalyticsSurface::macMenuBar, {});
    presentRewritePanel();
}

void InteractionModel::handleVoiceInputHotKeyPressed() {
    if (!passesSignInGate()) {
        return;
    }
    m_voicePanel.toggleVoiceInput();
}

void InteractionModel::presentRewritePanel() {
    refreshPermissionState();
    // A busy voice session ends the request here, before dismissPanel() is reached; the permission
    // has been refreshed by then.
    if (m_voicePanel.isSessionBusy()) {
        return;
    }
    m_voicePanel.dismissPanel();
    const std::optional<FrontmostApplication> frontmost = m_windowSystem.frontmostApplication();
    // The key is a toggle: a visible panel is only hidden, with no attempt announced and no
    // macPanelOpened event.
    if (m_rewritePanel.isPanelVisibleOnActiveSpace()) {
        m_rewritePanel.hidePanel();
        return;
    }
    const QUuid attemptID = m_environment.presentationAttempts.makeID();
    // Announced before the panel opens; showPanel() gets the same id, so request and presentation
    // can be matched.
    m_environment.presentationAttempts.announceRequest(attemptID);

    const std::optional<RunningApplication> target = externalApplication(frontmost);
    const FocusedElementSnapshot snapshot = emptySnapshot(target);
    latestSnapshot.set(snapshot);
    latestErrorMessage.set(std::nullopt);
    m_voicePanel.hideResultPanel();
    m_rewritePanel.showPanel(snapshot, target, attemptID);

    // The onboarding entry point is decided on the unfiltered frontmost application: the
    // practice texts live in this program's own window.
    const bool fromOnboarding =
        frontmost && isOnboardingSessionEnabled &&
        frontmost->processIdentifier == m_environment.ownApplication.processIdentifier;
    AnalyticsProperties properties;
    if (fromOnboarding) {
        properties.insert(QStringLiteral("entryPoint"), QStringLiteral("mac_onboarding"));
    }
    m_environment.capture(AnalyticsEvent::macPanelOpened, AnalyticsSurface::macPanel, properties);
}

void InteractionModel::refreshPermissionState() {
    const bool before = permissionGranted();
    permissionGranted.set(m_environment.isAccessibilityTrusted());
    // Runs on every call, whether the trust changed or not; only the report below needs a change,
    // for example false before and true now.
    m_hotKeyService.refresh();
    if (permissionGranted() != before) {
        reportPermissionStatusChange();
    }
}

void InteractionModel::reportPermissionStatusChange() {
    m_environment.capture(AnalyticsEvent::macPermissionStatusChanged, AnalyticsSurface::macMenuBar,
                          {{QStringLiteral("permission"), QStringLiteral("accessibility")},
                           {QStringLiteral("permissionGranted"), permissionGranted()}});
}

void InteractionModel::applyRegistrationError(const std::optional<QString>& error) {
    hotKeyRegistrationError.set(error);
    // A cleared error leaves latestErrorMessage as it is; the next opening of the panel resets
    // that one.
    if (error) {
        latestErrorMessage.set(error);
    }
}

std::optional<RunningApplication>
InteractionModel::externalApplication(const std::optional<FrontmostApplication>& app) const {
    // No target is a normal result: presentRewritePanel() still opens the panel, with a snapshot
    // that names no application.
    if (!app || app->processIdentifier <= 0) {
        return std::nullopt;
    }
    if (!m_windowSystem.isProcessRunning(app->processIdentifier)) {
        return std::nullopt;
    }
    if (app->processIdentifier == m_environment.ownApplication.processIdentifier) {
        return std::nullopt;
    }
    // A second copy of this program has another process but the same identity.
    if (app->bundleIdentifier == m_environment.ownApplication.bundleIdentifier) {
        return std::nullopt;
    }
    return RunningApplication{app->processIdentifier, app->bundleIdentifier};
}

FocusedElementSnapshot InteractionModel::emptySnapshot(const std::optional<RunningApplication>& app) {
    FocusedElementSnapshot snapshot;
    if (app) {
        snapshot.appBundleIdentifier = app->bundleIdentifier;
    }
    return snapshot;
}

} // namespace quorvane
