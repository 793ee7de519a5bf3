#pragma once

// The tray application: makes the interaction model, the router, the settings and onboarding
// window controllers, the tray icon and the application delegate, and wires them to each other
// and to the services the composition of the program hands in. The program's composition
// (composition/parts/ProgramComposition.h) makes one right after its composition root and
// runs start(); the panels are installed when they are made (they need the shell's practice-run
// provider and main-window function), and removed before they go.
//
// Start-up, in order: analytics configured (services flag); the interaction model installs its
// hot-key handlers; with the wiring flag the tray, the delegate's handlers and the instance
// channel are connected and the hot keys armed; the launch guidance is asked for 0.25 s later;
// when the event loop runs, the delegate's launch-finished steps follow. In the unit-test mode
// every flag is off: the models exist and nothing else happens.
//
// Thread: main thread only. Ownership: owns everything it makes; references what it is handed,
// which must outlive it. Nothing throws.

#include "panel/PracticeRunProvider.h"
#include "session/SessionPanels.h"
#include "settings/logic/SettingsRevealModel.h"
#include "shell/AppDelegate.h"
#include "shell/AppLaunchFlags.h"
#include "shell/ApplicationPresence.h"
#include "shell/InteractionModel.h"
#include "shell/OnboardingWindowController.h"
#include "shell/SettingsWindowController.h"
#include "shell/ShellPanels.h"
#include "shell/StartupGuidanceCoordinator.h"
#include "shell/StatusItemController.h"

#include <QObject>
#include <functional>
#include <memory>

namespace quorvane {

class AnalyticsService;
class AuthSessionModel;
class DefaultsDatabase;
class GenerationHistoryStore;
class GlobalHotKeyService;
class InstanceListener;
class TaskbarPresence;
class UserNotices;
class WindowSystem;

class ShellApplication final : public QObject, public PracticeRunProvider {
    Q_OBJECT
public:
    struct Dependencies {
        AppLaunchFlags flags;
        ApplicationRuntimeMode runtimeMode = ApplicationRuntimeMode::normal;
        GlobalHotKeyService& hotKeyService;
        WindowSystem& windowSystem;
        AuthSessionModel& authSession;
        DefaultsDatabase& defaults;
        AnalyticsService& analytics;
        GenerationHistoryStore& historyStore;
        UserNotices& notices;
        TaskbarPresence& taskbar;
        std::function<bool()> isAccessibilityTrusted;
        // Tells the tutorial that a panel presentation was asked for (no tutorial: nothing).
        std::function<void(const QUuid&)> announcePresentationRequest;
        OwnApplicationIdentity ownApplication;
        std::function<void()> quit;
        // The update controller (the tray's "Check for Updates"); absent: the entry stays disabled.
        std::function<bool()> canCheckForUpdates = {};
        std::function<void()> checkForUpdates = {};
        // The virtual key code of a native key code (the onboarding window's hot-key guard).
        std::function<std::optional<std::uint32_t>(std::uint32_t)> virtualKeyCode = {};
    };

    explicit ShellApplication(Dependencies dependencies, QObject* parent = nullptr);
    ~ShellApplication() override;

    void start();
    // The delegate's launch-finished steps (the composition calls it once the event loop runs).
    void finishLaunching();
    // Requests from a second start of the program.
    void connectInstanceListener(InstanceListener& listener);

    // The panels, once made; they must outlive the shell or be removed first (nullptr).
    void setRewritePanel(RewritePanelPresenter* panel);
    void setVoiceInputPanel(VoiceInputPanelControl* panel);

    // Opens the main window at its configuration section, through the router.
    void openMainWindow();
    std::function<void()> mainWindowPresenter();

    // PracticeRunProvider: the tutorial's practice session is on and this program is frontmost.
    bool isPracticeRunActive() const override;

    InteractionModel& interactionModel() { return *m_interactionModel; }
    StartupGuidanceCoordinator& router() { return *m_router; }
    SettingsWindowController& settingsWindow() { return *m_settingsWindow; }
    OnboardingWindowController& onboardingWindow() { return *m_onboardingWindow; }
    StatusItemController& statusItem() { return *m_statusItem; }
    AppDelegate& delegate() { return *m_delegate; }
    ApplicationPresence& presence() { return *m_presence; }
    SettingsRevealModel& revealModel() { return m_revealModel; }

private:
    class ForwardingRewritePanel;
    class ForwardingVoicePanel;
    class ShellSessionPanels;

    Dependencies m_dependencies;
    SettingsRevealModel m_revealModel;
    std::unique_ptr<ForwardingRewritePanel> m_rewritePanel;
    std::unique_ptr<ForwardingVoicePanel> m_voicePanel;
    std::unique_ptr<ShellSessionPanels> m_sessionPanels;
    std::unique_ptr<ApplicationPresence> m_presence;
    std::unique_ptr<InteractionModel> m_interactionModel;
    std::unique_ptr<SettingsWindowController> m_settingsWindow;
    std::unique_ptr<OnboardingWindowController> m_onboardingWindow;
    std::unique_ptr<StartupGuidanceCoordinator> m_router;
    std::unique_ptr<StatusItemController> m_statusItem;
    std::unique_ptr<AppDelegate> m_delegate;
};

} // namespace quorvane
