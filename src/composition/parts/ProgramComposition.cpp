/*
 * Builds the program's long-lived objects in dependency order, connects them, starts them and
 * takes them down again. The root comes first, then the look, the update part and the shell, which
 * the panels, settings and onboarding are attached to. Two flags shape the result: wiring decides
 * whether panels and window contents exist, services whether start() sweeps upload files and
 * begins the update work. Parts hold references to one another, so a new part needs its place both
 * in the constructor and in the destructor.
 */
#include "composition/parts/ProgramComposition.h"

#include "ai/AacUploadFileWriter.h"
#include "composition/CompositionRoot.h"
#include "composition/OwnTextFieldCapture.h"
#include "composition/parts/LaunchAndUpdatesPart.h"
#include "composition/parts/OnboardingPart.h"
#include "composition/parts/RewritePanelPart.h"
#include "composition/parts/SettingsViewPart.h"
#include "composition/parts/TutorialPart.h"
#include "composition/parts/VoicePanelsPart.h"
#include "core/Clock.h"
#include "hotkeys/GlobalHotKeyService.h"
#include "launch/DockVisibilityModel.h"
#include "panel/ui/FloatingPanelController.h"
#include "panel/ui/FloatingPanelWindow.h"
#include "platform/NativeKeyCodes.h"
#include "session/AuthSessionModel.h"
#include "shared/AppSettings.h"
#include "shell/ShellApplication.h"
#include "shell/SingleInstanceChannel.h"
#include "tutorial/OnboardingTutorialPracticeTexts.h"
#include "tutorial/PracticeTextViewRegistry.h"
#include "tutorialevents/OnboardingTutorialEvent.h"
#include "ui/LookAndFeel.h"
#include "voicepanels/VoiceInputPanelController.h"

#include <QCoreApplication>
#include <QTimer>

namespace quorvane {

// Members are initialised in the order the class declares them, so m_flags and m_practiceTexts
// must be declared ahead of m_root, whose arguments read both. Without wiring the root gets an
// empty OwnText.
ProgramComposition::ProgramComposition(ApplicationRuntimeMode mode, InstanceListener* listener)
    : m_flags(AppLaunchFlags::forMode(mode)), m_practiceTexts(std::make_unique<PracticeTextViewRegistry>()),
      m_root(std::make_unique<CompositionRoot>(
          mode, m_flags.wiring
                    ? CompositionRoot::OwnText{practiceTextCapture(*m_practiceTexts, captureOwnTextField),
                                               practiceTextInsertion(*m_practiceTexts)}
                    : CompositionRoot::OwnText{})),
      m_tutorialEvents(std::make_unique<OnboardingTutorialEventCenter>()) {
    // This and the similar references below name objects the members own. Lambdas that capture
    // them therefore stay valid after the constructor returns, until the destructor resets the
    // owner.
    CompositionRoot& root = *m_root;
    m_look = std::make_unique<LookAndFeel>(root.appearance(), Clock::system());
    m_launchAndUpdates = std::make_unique<LaunchAndUpdatesPart>(root);

    OnboardingTutorialEventCenter& tutorialEvents = *m_tutorialEvents;
    LaunchAndUpdatesPart& system = *m_launchAndUpdates;
    m_shell = std::make_unique<ShellApplication>(ShellApplication::Dependencies{
        .flags = m_flags,
        .runtimeMode = mode,
        .hotKeyService = root.hotKeyService(),
        .windowSystem = root.windowSystem(),
        .authSession = root.authSessionModel(),
        .defaults = *root.userDefaults(),
        .analytics = root.analytics(),
        .historyStore = root.historyStore(),
        .notices = root.notices(),
        .taskbar = root.taskbarPresence(),
        .isAccessibilityTrusted = [&root] { return root.isAccessibilityTrusted(); },
        .announcePresentationRequest =
            [&tutorialEvents](const QUuid& id) {
                tutorialEvents.send(OnboardingTutorialEvent::hotKeyPresentationRequested(id));
            },
        .ownApplication =
            OwnApplicationIdentity{QCoreApplication::applicationPid(), QStringLiteral("Quorvane")},
        .quit = [] { QCoreApplication::quit(); },
        .canCheckForUpdates = [&system] { return system.updates().canCheckForUpdates.get(); },
        .checkForUpdates = [&system] { system.updateOutcome().checkAndShow(); },
        .virtualKeyCode =
            [](std::uint32_t nativeKeycode) { return virtualKeyCodeForNativeKeycode(nativeKeycode); },
    });
    ShellApplication& shell = *m_shell;
    // A null listener is allowed: the program then runs without requests handed over by later
    // starts.
    if (listener) {
        shell.connectInstanceListener(*listener);
        // A desktop that runs the program for a hot key (GNOME's keybindings) reaches the source
        // that bound it; the connection ends with the shell, before the root goes.
        QObject::connect(listener, &InstanceListener::hotKeyRequested, &shell,
                         [&root](const QString& id) { root.deliverDesktopHotKey(id); });
    }

    // The rewrite panel is made before the voice panels because their hook hides it through its
    // controller, and before the settings because they edit its scale.
    if (m_flags.wiring) {
        m_rewritePanel = std::make_unique<RewritePanelPart>(root, shell, *m_look, tutorialEvents);
        shell.setRewritePanel(&m_rewritePanel->presenter());

        InteractionModel& interaction = shell.interactionModel();
        FloatingPanelController& rewrite = m_rewritePanel->controller();
        m_voicePanels = std::make_unique<VoicePanelsPart>(
            root, *m_look, root.floatingWindowSupport(),
            VoicePanelsPart::Hooks{
                .mainWindowPresenter = shell.mainWindowPresenter(),
                .hideRewritePanel = [&rewrite] { rewrite.hidePanel(); },
                .isPracticeSession =
                    [&interaction] {
                        // Both must hold: with onboarding enabled but another application in
                        // front, the session does not count as practice.
                        return interaction.isOnboardingSessionEnabled &&
                               interaction.isCurrentApplicationFrontmost();
                    },
                .revealFavoriteLanguages = [&shell] { shell.statusItem().revealFavoriteLanguages(); },
            });
        shell.setVoiceInputPanel(&m_voicePanels->shellPanel());
        m_voicePanels->forwardEventsTo(tutorialEvents);
    }

    // Made with or without wiring. Its callback reaches into the shell, so it has to be gone
    // before the shell is.
    m_dock = std::make_unique<DockVisibilityModel>(
        *root.userDefaults(), [&shell](bool shown) { shell.presence().setShowInTaskbar(shown); });

    if (m_flags.wiring) {
        // m_rewritePanel is set here because the same flag made it above.
        m_settingsView = std::make_unique<SettingsViewPart>(SettingsViewPart{
            .root = root,
            .shell = shell,
            .look = *m_look,
            .scale = m_rewritePanel->scaleSettings(),
            .launchAndUpdates = system,
            .dock = *m_dock,
        });
        shell.settingsWindow().setContentFactory(m_settingsView->contentFactory());

        // The onboarding and its tutorial are made for the window's first flow, not before.
        shell.onboardingWindow().setFlowFactory(
            [this](const OnboardingWindowController::FlowRequest& request) {
                // The first request makes the part and later ones reuse it, so the stages and the
                // tutorial run factory are shared between showings. By then the constructor has
                // finished, which is why the members are reached through this.
                if (!m_onboarding) {
                    const TutorialPart tutorial{
                        .root = *m_root,
                        .look = *m_look,
                        .events = *m_tutorialEvents,
                        .rewritePanel = *m_rewritePanel,
                        .voicePanels = m_voicePanels.get(),
                        .practiceTexts = *m_practiceTexts,
                    };
                    m_onboarding =
                        std::make_unique<OnboardingPart>(*m_root, *m_shell, *m_look, tutorial.runFactory());
                }
                return m_onboarding->makeFlow(request);
            });
    }
}

// Call once the constructor is done and before the event loop runs. The shell is started at once,
// while the end of the launch waits for the loop.
void ProgramComposition::start(std::optional<QString> url) {
    if (m_flags.services) {
        // Before anything can upload: what is left now was left by a crash or a kill.
        sweepLeftoverUploadFiles();
        m_launchAndUpdates->start();
    }
    m_shell->start();
    // A zero timer fires only when the loop is running. The shell is its context object, so
    // nothing is called if the shell is destroyed first. The URL is copied into the lambda, as the
    // parameter is gone by then, and is handled after finishLaunching().
    QTimer::singleShot(0, m_shell.get(), [shell = m_shell.get(), url] {
        shell->finishLaunching();
        if (url) {
            shell->delegate().handleOpenURLs({*url});
        }
    });
}

// The one teardown, in the reverse order of the making. The windows go first: they show the
// parts (the settings view uses the look, the panel's scale and the microphone list; a tutorial
// run hides the panels).
ProgramComposition::~ProgramComposition() {
    // Deleting a null pointer does nothing, so a window that does not exist needs no test.
    delete m_shell->settingsWindow().window();
    delete m_shell->onboardingWindow().window();
    m_onboarding.reset();
    m_settingsView.reset();
    m_dock.reset();
    // The shell is told to drop the panel before the panel is destroyed, so it holds no dangling
    // pointer in between. The rewrite panel below follows the same pattern.
    m_shell->setVoiceInputPanel(nullptr);
    // Before the rewrite panel, whose controller the hideRewritePanel hook refers to.
    m_voicePanels.reset();
    m_shell->setRewritePanel(nullptr);
    m_rewritePanel.reset();
    // Before the update part, the event center and the root, which the shell's callbacks use.
    m_shell.reset();
    m_launchAndUpdates.reset();
    m_look.reset();
    m_tutorialEvents.reset();
    m_root.reset();
    // Last, because the root was given capture and insertion functions made over this registry.
    m_practiceTexts.reset();
}

} // namespace quorvane
