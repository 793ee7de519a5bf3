/*
 * Builds the floating rewrite panel's controller from the root's services and puts a narrow
 * presenter in front of it. The constructor makes the scale settings and the action service first,
 * because the controller is given both, and then the presenter, which needs the finished
 * controller. Calls arrive through the presenter and go straight to the controller; the controller
 * reaches back to the session, the windows and the shell through the lambdas it was given.
 */
#include "composition/parts/RewritePanelPart.h"

#include "ai/AIService.h"
#include "composition/CompositionRoot.h"
#include "panel/ui/FloatingPanelController.h"
#include "panel/ui/FloatingPanelWindow.h"
#include "platform/WindowSystem.h"
#include "session/AuthSessionModel.h"
#include "session/SessionManager.h"
#include "shared/AppSettings.h"
#include "shell/ShellApplication.h"
#include "textio/SelectionCaptureService.h"
#include "textio/TextReplacementService.h"

namespace quorvane {

namespace {

// The floating rewrite panel as the interaction model sees it.
class FloatingPanelPresenter final : public RewritePanelPresenter {
public:
    explicit FloatingPanelPresenter(FloatingPanelController& controller) : m_controller(controller) {}
    bool isPanelVisibleOnActiveSpace() const override { return m_controller.isPanelVisibleOnActiveDesktop(); }
    void hidePanel() override { m_controller.hidePanel(); }
    void showPanel(FocusedElementSnapshot snapshot, std::optional<RunningApplication> target,
                   QUuid id) override {
        // The snapshot and the target arrive by value and are moved on, so neither may be read
        // after this call.
        m_controller.showPanel(std::move(snapshot), std::move(target), id);
    }
    void hideAndResetPanel() override { m_controller.hideAndResetPanel(); }

private:
    FloatingPanelController& m_controller;
};

} // namespace

RewritePanelPart::RewritePanelPart(CompositionRoot& root, ShellApplication& shell, LookAndFeel& look,
                                   OnboardingTutorialEventCenter& tutorialEvents)
    : m_scaleSettings(root.userDefaults()),
      m_actions(root.aiService(), root.textReplacementService(), root.appSettings(), root.analytics(),
                GenerationActionService::accountDeletionNotices(root.sessionManager())) {
    // The lambdas below capture these by reference, which binds to the root's objects and not to
    // the local names, so they stay valid after the constructor returns.
    WindowSystem& windows = root.windowSystem();
    AuthSessionModel& session = root.authSessionModel();
    AIService& ai = root.aiService();
    // The designated fields must stand in the order in which Dependencies declares them, so a new
    // entry goes in its declared place.
    m_controller = std::make_unique<FloatingPanelController>(FloatingPanelController::Dependencies{
        .windowSupport = root.floatingWindowSupport(),
        .windowSystem = windows,
        .defaults = root.userDefaults(),
        .scaleSettings = m_scaleSettings,
        .settings = root.appSettings(),
        .actions = m_actions,
        .selectionCapture = root.selectionCaptureService(),
        .practiceRuns = shell,
        .tutorialEvents = tutorialEvents,
        .lookAndFeel = look,
        .isSignedIn = [&session] { return session.isLoggedIn(); },
        .presentMainWindow = shell.mainWindowPresenter(),
        .preferredApplication = [&windows]() -> std::optional<RunningApplication> {
            const auto front = windows.frontmostApplication();
            // Gives no target when nothing is in front, when the process identifier is 0 or
            // negative, or when that process has ended. A window identifier of 0 does not rule the
            // application out: process 812 with window 0 gives a target without a window, with
            // window 5 a target with window 5.
            if (!front || front->processIdentifier <= 0 ||
                !windows.isProcessRunning(front->processIdentifier)) {
                return std::nullopt;
            }
            // Its window is where the answer goes, and nowhere else.
            return RunningApplication{front->processIdentifier, front->bundleIdentifier,
                                      front->windowID != 0 ? std::optional<std::uint64_t>(front->windowID)
                                                           : std::nullopt};
        },
        .beforeShow = {},
        .reloadModels = [&ai] { ai.reloadModels(); },
        .revealFavoriteLanguages = [&shell] { shell.statusItem().revealFavoriteLanguages(); },
    });
    m_controller->observePanelScaleSettings();
    m_presenter = std::make_unique<FloatingPanelPresenter>(*m_controller);
}

// The presenter goes before the controller it forwards to.
RewritePanelPart::~RewritePanelPart() {
    // Both go in this body, while m_actions and m_scaleSettings, which the controller was given,
    // still exist.
    m_presenter.reset();
    m_controller.reset();
}

} // namespace quorvane
