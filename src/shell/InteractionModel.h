#pragma once

// The one application-wide model the windows share: it owns the two hot-key handlers (the
// rewrite hot key opens or closes the floating panel, the voice hot key toggles voice input),
// mirrors the hot-key service's published state, and keeps the accessibility trust, reporting
// its changes to analytics.
//
// Thread: main thread only; the hot-key service delivers the handlers there.
// Ownership: one per program, made by the shell after the hot-key service and before the
// windows; it references the service, the window system and the panels, which outlive it.
// Its handlers are installed in the constructor and removed in the destructor.
// Errors: nothing throws.

#include "core/Published.h"
#include "hotkeys/GlobalHotKeyService.h"
#include "platform/WindowSystem.h"
#include "shared/AnalyticsEvent.h"
#include "shell/ShellPanels.h"
#include "textio/FocusedElementSnapshot.h"

#include <QObject>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

// The identity of one presentation attempt and its announcement to the tutorial's events.
struct HotKeyPresentationAttemptSequence {
    std::function<QUuid()> makeID = [] { return QUuid::createUuid(); };
    std::function<void(const QUuid&)> announceRequest = [](const QUuid&) {};
};

// This program as the window system names it: a frontmost application with either this
// process id or this program's identity (WM_CLASS) is never a target.
struct OwnApplicationIdentity {
    std::int64_t processIdentifier = 0;
    std::optional<QString> bundleIdentifier;
};

class InteractionModel final : public QObject {
    Q_OBJECT
public:
    using Capture =
        std::function<void(AnalyticsEvent, std::optional<AnalyticsSurface>, const AnalyticsProperties&)>;

    struct Environment {
        std::function<bool()> isLoggedIn;
        std::function<bool()> isAccessibilityTrusted;
        Capture capture;
        HotKeyPresentationAttemptSequence presentationAttempts;
        OwnApplicationIdentity ownApplication;
    };

    InteractionModel(GlobalHotKeyService& hotKeyService, WindowSystem& windowSystem,
                     RewritePanelPresenter& rewritePanel, VoiceInputPanelControl& voicePanel,
                     Environment environment, QObject* parent = nullptr);
    ~InteractionModel() override;

    Published<bool> permissionGranted{false};
    Published<std::optional<FocusedElementSnapshot>> latestSnapshot{std::nullopt};
    Published<std::optional<QString>> latestErrorMessage{std::nullopt};
    Published<std::optional<QString>> hotKeyRegistrationError{std::nullopt};
    Published<HotKeyRuntimeState> hotKeyRuntimeState;
    Published<HotKeyConfiguration> hotKeyConfiguration;
    Published<HotKeyConfiguration> voiceInputHotKeyConfiguration;

    // Set by the tutorial's practice column while it is shown: the hot keys then work for a
    // signed-out user as long as this program is frontmost.
    bool isOnboardingSessionEnabled = false;

    GlobalHotKeyService& hotKeyService() const { return m_hotKeyService; }

    // Whether this program owns the active window.
    bool isCurrentApplicationFrontmost() const;
    // Re-reads the trust, refreshes the hot-key service and reports a change.
    void refreshPermissionState();
    void reportPermissionStatusChange();
    // The panel half of the rewrite hot key (not gated by itself).
    void presentRewritePanel();
    void handleHotKeyPressed();
    void handleVoiceInputHotKeyPressed();
    void applyRegistrationError(const std::optional<QString>& error);

    // The frontmost application as a target: only one that is not this program.
    std::optional<RunningApplication>
    externalApplication(const std::optional<FrontmostApplication>& app) const;
    // The placeholder the panel opens with; the selection is read when the user acts.
    static FocusedElementSnapshot emptySnapshot(const std::optional<RunningApplication>& app);

private:
    bool passesSignInGate() const;

    GlobalHotKeyService& m_hotKeyService;
    WindowSystem& m_windowSystem;
    RewritePanelPresenter& m_rewritePanel;
    VoiceInputPanelControl& m_voicePanel;
    Environment m_environment;
    std::vector<Subscription> m_subscriptions;
};

} // namespace quorvane
