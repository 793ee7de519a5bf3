// The program's entry: one tray application per user. A start while another runs hands it the
// request (a sign-in callback URL, or "reopen") and ends; otherwise the composition root makes
// the platform and the services, the shell makes the windows and the tray icon, and the event
// loop runs until Quit, SIGINT or SIGTERM.
//
//   quorvane                       start, or reopen the running program's main window
//   quorvane [--] quorvane://...   what the browser's URL handler runs for a sign-in callback

#include "ai/AIService.h"
#include "ai/ModelConfigViewModel.h"
#include "ai/ProSettingsViewModel.h"
#include "app/composition/CompositionRoot.h"
#include "app/hotkeys/GlobalHotKeyService.h"
#include "app/launch/DockVisibilityModel.h"
#include "app/launch/LaunchAtLoginModel.h"
#include "app/launch/LoginItemService.h"
#include "app/launch/ReleaseFeedUpdater.h"
#include "app/launch/UpdateController.h"
#include "app/shell/AppLaunchFlags.h"
#include "app/shell/ShellApplication.h"
#include "app/shell/SingleInstanceChannel.h"
#include "backend/APIService.h"
#include "backend/UserService.h"
#include "core/BundleInfo.h"
#include "core/Clock.h"
#include "history/GenerationHistoryStore.h"
#include "onboarding/OnboardingFlowStages.h"
#include "onboarding/OnboardingFlowView.h"
#include "onboarding/OnboardingMicrophoneCheckModel.h"
#include "panel/OnboardingTutorialEvent.h"
#include "panel/RewritePanelScaleSettings.h"
#include "panel/ui/FloatingPanelController.h"
#include "panel/ui/FloatingPanelWindow.h"
#include "platform/NativeKeyCodes.h"
#include "platform/TaskbarPresence.h"
#include "platform/UrlOpener.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/UnsandboxedMicrophonePermission.h"
#include "session/AuthSessionModel.h"
#include "session/SessionManager.h"
#include "settings/LaunchAtLoginSection.h"
#include "settings/SettingsEditorSections.h"
#include "settings/SettingsView.h"
#include "settings/UpdateSettingsSection.h"
#include "shared/AnalyticsService.h"
#include "shared/AppSettings.h"
#include "textio/AccessibilityTextService.h"
#include "textio/GenerationActionService.h"
#include "textio/SelectionCaptureService.h"
#include "textio/TextReplacementService.h"
#include "tutorial/OnboardingTutorialPracticeTexts.h"
#include "tutorial/OnboardingTutorialRun.h"
#include "tutorial/PracticeTextViewRegistry.h"
#include "ui/LookAndFeel.h"
#include "voice/VoiceInputAudioCapture.h"
#include "voice/VoiceInputRecorder.h"
#include "voice/VoiceInputSessionModel.h"
#include "voicepanels/VoiceInputPanelController.h"
#include "voicepanels/composition/VoicePanelParts.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

using namespace quorvane;

namespace {

// A connected socket pair, made in quitOnTerminationSignals: the signal handler writes to index 1,
// the event loop watches index 0. The handler is installed only after the pair exists, so it does
// not run with the -1 values.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write() are allowed. It
// therefore does no Qt work and allocates nothing; one byte wakes the event loop, which does the
// actual quitting.
void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop normally, so every part is torn down in order (the
// hot-key grabs released, the instance socket removed).
void quitOnTerminationSignals(QCoreApplication& application) {
    // Without the pair the handlers are not installed: SIGINT and SIGTERM keep their usual effect
    // of ending the process at once, with no teardown. SOCK_CLOEXEC keeps both descriptors out of
    // programs this process executes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        return;
    }
    // A child of the application object, which deletes it.
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [notifier] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        // One quit is enough. A second signal during teardown still writes its byte, but nothing
        // reads it any more.
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that support it carry on after the handler instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// The URL of a scheme-handler start: the argument after "--", or a lone argument with a scheme.
std::optional<QString> urlArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            if (i + 1 < argc) {
                return QString::fromUtf8(argv[i + 1]);
            }
            // A trailing "--" ends the search without a URL, so this counts as a plain start, or
            // as "reopen" if the program already runs.
            return std::nullopt;
        }
        if (std::strstr(argv[i], "://") != nullptr) {
            return QString::fromUtf8(argv[i]);
        }
    }
    return std::nullopt;
}

// The floating rewrite panel as the interaction model sees it.
class FloatingPanelPresenter final : public RewritePanelPresenter {
public:
    explicit FloatingPanelPresenter(FloatingPanelController& controller) : m_controller(controller) {}
    bool isPanelVisibleOnActiveSpace() const override { return m_controller.isPanelVisibleOnActiveDesktop(); }
    void hidePanel() override { m_controller.hidePanel(); }
    void showPanel(FocusedElementSnapshot snapshot, std::optional<RunningApplication> target,
                   QUuid id) override {
        m_controller.showPanel(std::move(snapshot), std::move(target), id);
    }
    void hideAndResetPanel() override { m_controller.hideAndResetPanel(); }

private:
    // Borrowed, not owned: the controller has to outlive the presenter. RewritePanelParts ensures
    // this by declaring the presenter last.
    FloatingPanelController& m_controller;
};

// The panel and what it needs beyond the composition root's services; made once, after the
// shell (the panel asks it for practice runs and the main window), hidden until the hot key.
struct RewritePanelParts {
    // The look, the scale settings and the actions come from the initializer list, so they are
    // complete when the body hands them to the controller.
    RewritePanelParts(CompositionRoot& root, ShellApplication& shell,
                      OnboardingTutorialEventCenter& tutorialEvents)
        : lookAndFeel(root.appearance(), Clock::system()), scaleSettings(root.userDefaults()),
          actions(root.aiService(), root.textReplacementService(), root.appSettings(), root.analytics(),
                  GenerationActionService::accountDeletionNotices(root.sessionManager())) {
        WindowSystem& windows = root.windowSystem();
        AuthSessionModel& session = root.authSessionModel();
        AIService& ai = root.aiService();
        // The callbacks below keep references to services of the root and to the shell. Main
        // declares both before this object and resets it before they go, so the references hold
        // for as long as the controller can call them.
        controller = std::make_unique<FloatingPanelController>(FloatingPanelController::Dependencies{
            root.floatingWindowSupport(),
            windows,
            root.userDefaults(),
            scaleSettings,
            root.appSettings(),
            actions,
            root.selectionCaptureService(),
            shell,
            tutorialEvents,
            lookAndFeel,
            [&session] { return session.isLoggedIn(); },
            shell.mainWindowPresenter(),
            [&windows]() -> std::optional<RunningApplication> {
                // Asked anew at each call. A front application without a positive process id, or
                // whose process has ended, gives nullopt, so the controller gets no target rather
                // than one that points at a dead process.
                const auto front = windows.frontmostApplication();
                if (!front || front->processIdentifier <= 0 ||
                    !windows.isProcessRunning(front->processIdentifier)) {
                    return std::nullopt;
                }
                return RunningApplication{front->processIdentifier, front->bundleIdentifier};
            },
            {},
            [&ai] { ai.reloadModels(); },
            [&shell] { shell.statusItem().revealFavoriteLanguages(); },
        });
        controller->observePanelScaleSettings();
        presenter = std::make_unique<FloatingPanelPresenter>(*controller);
    }

    // Order matters: members are destroyed from the last to the first, so the presenter goes
    // before the controller it refers to, and the controller before the look, the settings and the
    // actions it was given.
    LookAndFeel lookAndFeel;
    RewritePanelScaleSettings scaleSettings;
    GenerationActionService actions;
    std::unique_ptr<FloatingPanelController> controller;
    std::unique_ptr<FloatingPanelPresenter> presenter;
};

// What the user does in the voice capsule reaches the tutorial, whether or not one runs.
void forwardVoiceEvents(VoiceInputSessionModel& voice, OnboardingTutorialEventCenter& tutorialEvents) {
    using Event = OnboardingTutorialEvent;
    // The event centre is the context object of each connection here, so Qt drops a connection
    // when either end is destroyed and the captured reference is not used after that.
    QObject::connect(&voice, &VoiceInputSessionModel::voiceStarted, &tutorialEvents,
                     [&tutorialEvents] { tutorialEvents.send(Event::voiceStarted()); });
    QObject::connect(&voice, &VoiceInputSessionModel::voiceStopped, &tutorialEvents,
                     [&tutorialEvents] { tutorialEvents.send(Event::voiceStopped()); });
    QObject::connect(&voice, &VoiceInputSessionModel::voiceEnded, &tutorialEvents,
                     [&tutorialEvents] { tutorialEvents.send(Event::voiceEnded()); });
    QObject::connect(&voice, &VoiceInputSessionModel::voiceConfigurationChanged, &tutorialEvents,
                     [&tutorialEvents](const OnboardingVoiceSnapshot& snapshot) {
                         tutorialEvents.send(Event::voiceConfigurationChanged(snapshot));
                     });
    QObject::connect(&voice, &VoiceInputSessionModel::voiceSucceeded, &tutorialEvents,
                     [&tutorialEvents](const OnboardingVoiceSnapshot& snapshot) {
                         tutorialEvents.send(Event::voiceSucceeded(snapshot));
                     });
}

// The onboarding window's content: the flow over the program's stages. The microphone check
// records the chosen microphone like voice input does, under its own analytics source.
struct OnboardingParts {
    // The recorder callback captures this and reads microphonePermission when it is called, not
    // now. The object must therefore stay at one address while the stages can still call it; main
    // keeps it in a unique_ptr and deletes the onboarding window before it.
    OnboardingParts(CompositionRoot& root, ShellApplication& shell, LookAndFeel& lookAndFeel)
        : look(lookAndFeel),
          stages(std::make_shared<OnboardingFlowStages>(
              look, OnboardingSignInSession::of(root.authSessionModel()),
              OnboardingPermissionServices{[&shell] { shell.interactionModel().refreshPermissionState(); },
                                           [&root] { return root.isAccessibilityTrusted(); },
                                           [] { return true; }, // no microphone permission outside a sandbox
                                           root.permissionService(), &root.analytics(),
                                           root.settingsPaneLauncher(),
                                           [this, &root] {
                                               // A new recorder for each call, with its own capture
                                               // and its own PulseAudio input. Ownership is nested:
                                               // the recorder takes the capture, and the capture
                                               // takes the input.
                                               return std::make_unique<VoiceInputRecorder>(
                                                   OnboardingMicrophoneCheckModel::analyticsSource,
                                                   std::make_unique<VoiceInputAudioCapture>(
                                                       std::make_unique<PulseAudioInput>(),
                                                       root.microphoneDevices(), *root.userDefaults()),
                                                   microphonePermission, &root.analytics(), Clock::system());
                                           }})) {}

    OnboardingWindowController::FlowFactory flowFactory() {
        // Reads tutorialRuns through this at the time a flow is made, so a factory assigned after
        // construction is still picked up. The returned function must not be called once this
        // object is gone.
        return [this](const OnboardingWindowController::FlowRequest& request) -> QWidget* {
            return OnboardingFlowView::forRequest(request, look, stages, tutorialRuns);
        };
    }

    LookAndFeel& look;
    UnsandboxedMicrophonePermission microphonePermission;
    std::shared_ptr<OnboardingFlowStages> stages;
    // The interactive tutorial's runs; empty until the tutorial is composed in.
    OnboardingTutorialRunFactory tutorialRuns;
};

// Launch at login and the update check: made before the shell (its tray menu checks for
// updates), started only when the program reaches outside the process.
struct SystemParts {
    explicit SystemParts(CompositionRoot& root)
        : loginItems(root.loginItems()), launchAtLogin(loginItems), updates(makeUpdater(root)) {}

    // Static, so the initializer list can call it before the object is complete. The updater gets
    // plain pointers to the settings store, the link opener and the clock and owns none of them,
    // so the root has to outlive it; in main the root is declared first.
    static std::unique_ptr<Updater> makeUpdater(CompositionRoot& root) {
        ReleaseFeedUpdater::Dependencies dependencies;
        dependencies.fetchFeed = ReleaseFeedUpdater::feedThrough(root.networkClient());
        dependencies.currentVersion = BundleInfo::shortVersion();
        dependencies.defaults = root.userDefaults().get();
        dependencies.urlOpener = &root.linkOpener();
        dependencies.clock = &Clock::system();
        return std::make_unique<ReleaseFeedUpdater>(std::move(dependencies));
    }

    void start() {
        // A std::exception from the migration is caught here so that the update checks below still
        // start.
        try {
            loginItems.migrateLegacyLaunchAgent();
        } catch (const std::exception&) {
            // The legacy entry stays; the next launch tries again.
        }
        updates.start();
    }

    // Must stay above launchAtLogin, which is built from it: members are initialized in the order
    // they are declared, whatever the initializer list says.
    LoginItemService loginItems;
    LaunchAtLoginModel launchAtLogin;
    UpdateController updates;
};

// The settings view in the main window: made for each new window with the root's services.
SettingsWindowController::ContentFactory settingsViewFactory(CompositionRoot& root, ShellApplication& shell,
                                                             LookAndFeel& look,
                                                             RewritePanelScaleSettings& scale,
                                                             MicrophoneDevices& microphones,
                                                             SystemParts& system, DockVisibilityModel& dock) {
    // Captures references only, and runs once for each new settings window. The look and the scale
    // settings belong to the rewrite panel's parts, so a view made here must be deleted before
    // main resets the panel.
    return [&root, &shell, &look, &scale, &microphones, &system, &dock](SettingsSection initialSection) {
        SessionManager& session = root.sessionManager();
        UserService& users = root.userService();
        AuthSessionModel& account = root.authSessionModel();
        ProSettingsViewModel::Dependencies profile;
        profile.currentUser = &session.currentUser();
        // An updated user goes back into the session manager, so the rest of the program, which
        // reads the user from the session, sees the change too.
        profile.applyUpdatedUser = [&session](const BackendUser& user) { session.applyUpdatedUser(user); };
        profile.updateProfile = [&users](BackendUpdateProfileRequest request) {
            return users.updateProfile(std::move(request));
        };
        // Takes just the fetchModels function out of a temporary set of AI service dependencies;
        // the rest of that set is dropped at the end of the statement.
        auto models = std::make_unique<ModelConfigViewModel>(
            AIService::Dependencies::makeFor(root.apiService(), {}).fetchModels, root.appSettings());

        SettingsViewDependencies dependencies;
        dependencies.appSettings = &root.appSettings();
        dependencies.proSettings = std::make_unique<ProSettingsViewModel>(
            std::move(profile), std::move(models), SettingsView::customPromptMessages());
        dependencies.account = &account;
        dependencies.refreshSession = [&account] { return account.refreshSession(); };
        dependencies.hotKeys = &root.hotKeyService();
        dependencies.refreshPermissionState = [&shell] { shell.interactionModel().refreshPermissionState(); };
        // The two models live in main and outlast a single settings window, so their state is read
        // again on request instead of being taken from the time they were made.
        dependencies.refreshSystemState = [&system, &dock] {
            system.launchAtLogin.refreshStatus();
            dock.reload();
        };
        addSettingsEditorSections(dependencies.sections, {&root.appSettings(), &scale, &look});
        // The sections are factories, not widgets: each call makes a new one and passes no parent,
        // so the caller has to take ownership.
        dependencies.sections.launchAtLogin = [&system] {
            return new LaunchAtLoginSection(system.launchAtLogin);
        };
        dependencies.sections.dockVisibility = [&dock] { return new DockVisibilitySection(dock); };
        dependencies.sections.updates = [&system, &root] {
            return new UpdateSettingsSection(system.updates, &root.urlOpener());
        };
        dependencies.microphones = &microphones;
        dependencies.historyStore = &root.historyStore();
        dependencies.urlOpener = &root.urlOpener();
        dependencies.look = &look;
        dependencies.reveal = &shell.revealModel();
        dependencies.replayOnboarding = [&shell] { shell.router().route(WindowIntent::tutorial); };
        // The dependencies are moved into the view and must not be read after this line. The view
        // has no parent here; it is handed over in the returned Content.
        auto* view = new SettingsView(std::move(dependencies), initialSection);
        // A QPointer becomes null when the view is deleted, so a request to select a section that
        // comes after the window has closed does nothing instead of reaching a dead object.
        QPointer<SettingsView> guarded(view);
        return SettingsWindowController::Content{view, [guarded](SettingsSection section) {
                                                     if (guarded) {
                                                         guarded->selectSection(section);
                                                     }
                                                 }};
    };
}

} // namespace

// The locals are destroyed in reverse order, so each is declared after the ones it refers to: the
// root outlives the system parts, which outlive the shell, which outlives the panels. Moving a
// declaration can leave a captured reference dangling during teardown.
int main(int argc, char** argv) {
    // The mode sets the flags, and the flags set how much is built: wiring covers the
    // single-instance socket, the panels and the window contents, while services covers the login
    // item migration and the update checks.
    const ApplicationRuntimeMode mode = currentApplicationRuntimeMode();
    const AppLaunchFlags flags = AppLaunchFlags::forMode(mode);
    // Read from the raw arguments before QApplication exists, because its constructor removes the
    // options it recognizes from argv.
    const std::optional<QString> url = urlArgument(argc, argv);

    // First of all, before any display connection: is the program already running?
    QString socketPath;
    std::unique_ptr<InstanceStartLock> startLock;
    if (flags.wiring) {
        const QString folder = InstanceChannel::privateFolder();
        // With no private folder there is neither lock nor socket: the program starts without
        // looking for a running one, and later starts cannot reach it through a socket.
        if (!folder.isEmpty()) {
            socketPath = InstanceChannel::socketPathIn(folder);
            // Taken before asking for a running instance and released only after this one has
            // tried to listen. Otherwise two starts at the same moment could both find no instance
            // and both go on.
            startLock = std::make_unique<InstanceStartLock>(folder);
            const InstanceRequest request = url ? InstanceRequest::open(*url) : InstanceRequest::reopen();
            // A delivered request ends this start with status 0. A refused one ends it with status
            // 1, so it does not become a second instance either; only noInstance goes on to build
            // the program.
            switch (forwardToRunningInstance(socketPath, request)) {
            case ForwardResult::delivered:
                return 0;
            case ForwardResult::refused:
                return 1;
            case ForwardResult::noInstance:
                break;
            }
        }
    }

    // The unit-test mode never reaches the user's display.
    if (mode == ApplicationRuntimeMode::unitTest) {
        // Must be set before QApplication is constructed, since Qt chooses its platform plugin
        // there.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setDesktopFileName(QStringLiteral("quorvane"));
    QApplication application(argc, argv);
    // A tray program stays alive with no window open. The loop ends when quit() is called, as the
    // shell's quit callback and the signal notifier do.
    QApplication::setQuitOnLastWindowClosed(false);
    // Comes after the application object, which owns the notifier and whose event loop delivers
    // its activation.
    quitOnTerminationSignals(application);

    std::unique_ptr<InstanceListener> listener;
    if (startLock) {
        listener = std::make_unique<InstanceListener>();
        // A failed listen does not stop the program. It runs on without a listener, and the shell
        // is then not connected to one below.
        if (!listener->listen(socketPath)) {
            listener.reset();
        }
        startLock->unlock();
    }

    // Before the root, whose capture and replacement read it until the end.
    PracticeTextViewRegistry practiceTexts;
    CompositionRoot root(mode);
    if (flags.wiring) {
        // Capture and insertion look into the same registry that the tutorial run factory is given
        // further down, so all three work on one set of practice texts.
        root.accessibilityTextService().ownApplicationCapture = practiceTextCapture(practiceTexts);
        root.setOwnTextInsertion(practiceTextInsertion(practiceTexts));
    }

    OnboardingTutorialEventCenter tutorialEvents;
    SystemParts system(root);
    // The callbacks capture locals of main by reference. The event centre and the system parts are
    // declared above so that they still exist while the shell can call them.
    ShellApplication shell(ShellApplication::Dependencies{
        flags,
        mode,
        root.hotKeyService(),
        root.windowSystem(),
        root.authSessionModel(),
        *root.userDefaults(),
        root.analytics(),
        root.historyStore(),
        root.taskbarPresence(),
        [&root] { return root.isAccessibilityTrusted(); },
        [&tutorialEvents](const QUuid& id) {
            tutorialEvents.send(OnboardingTutorialEvent::hotKeyPresentationRequested(id));
        },
        OwnApplicationIdentity{QCoreApplication::applicationPid(), QStringLiteral("Quorvane")},
        [] { QCoreApplication::quit(); },
        [&system] { return system.updates.canCheckForUpdates.get(); },
        [&system] { system.updates.checkForUpdates(); },
        [](std::uint32_t nativeKeycode) { return virtualKeyCodeForNativeKeycode(nativeKeycode); },
    });
    // Null when wiring is off, when no private folder was found or when listening failed.
    if (listener) {
        shell.connectInstanceListener(*listener);
    }
    std::unique_ptr<RewritePanelParts> panel;
    if (flags.wiring) {
        // The two depend on each other, so it takes two steps: the panel is built with the
        // finished shell, then the shell is given a plain pointer to the presenter. Main clears
        // that pointer before the panel goes.
        panel = std::make_unique<RewritePanelParts>(root, shell, tutorialEvents);
        shell.setRewritePanel(panel->presenter.get());
    }
    std::unique_ptr<VoicePanelParts> voice;
    if (flags.wiring && panel) {
        InteractionModel& interaction = shell.interactionModel();
        // Refers to an object on the heap that lives until panel.reset(); the voice parts, whose
        // hook hides this panel, are reset before that.
        FloatingPanelController& rewrite = *panel->controller;
        voice = std::make_unique<VoicePanelParts>(
            root, panel->lookAndFeel, root.floatingWindowSupport(),
            VoicePanelParts::Hooks{shell.mainWindowPresenter(), [&rewrite] { rewrite.hidePanel(); },
                                   [&interaction] {
                                       // Evaluated each time the hook is called: true only while
                                       // an onboarding session is enabled and this program is
                                       // itself in front.
                                       return interaction.isOnboardingSessionEnabled &&
                                              interaction.isCurrentApplicationFrontmost();
                                   },
                                   [&shell] { shell.statusItem().revealFavoriteLanguages(); }});
        shell.setVoiceInputPanel(&voice->shellPanel());
        forwardVoiceEvents(voice->controller().sessionModel(), tutorialEvents);
    }
    // Made in every mode. Its callback refers to the shell, hence the place after it; the settings
    // factory below captures the model by reference.
    DockVisibilityModel dock(*root.userDefaults(),
                             [&shell](bool shown) { shell.presence().setShowInTaskbar(shown); });
    if (flags.wiring && panel) {
        // Nothing is built yet: the shell keeps the factory and the view is made when it calls it.
        shell.settingsWindow().setContentFactory(settingsViewFactory(
            root, shell, panel->lookAndFeel, panel->scaleSettings, root.microphoneDevices(), system, dock));
    }
    std::unique_ptr<OnboardingParts> onboarding;
    if (flags.wiring && panel) {
        onboarding = std::make_unique<OnboardingParts>(root, shell, panel->lookAndFeel);
        FloatingPanelController& rewrite = *panel->controller;
        // Captured as a plain pointer, so the tutorial does not own the voice parts. They have to
        // stay alive while a run can dismiss the voice panel, which is why onboarding is reset
        // before voice at the end.
        VoicePanelParts* voiceParts = voice.get();
        AnalyticsService& analytics = root.analytics();
        // Set before the flow factory is handed to the shell, so the first onboarding flow already
        // has the tutorial.
        onboarding->tutorialRuns = makeOnboardingTutorialRunFactory({
            panel->lookAndFeel,
            tutorialEvents,
            root.appSettings(),
            [&analytics](AnalyticsEvent event, std::optional<AnalyticsSurface> surface,
                         const AnalyticsProperties& properties) {
                analytics.capture(event, surface, properties);
            },
            [&rewrite] {
                // The pointer is tested first, so isVisible() is not called on a panel that does
                // not exist; a panel already hidden is left alone.
                if (rewrite.panel() && rewrite.panel()->isVisible()) {
                    rewrite.hidePanel();
                }
            },
            [voiceParts] {
                if (voiceParts) {
                    voiceParts->controller().dismissPanel();
                }
            },
            &practiceTexts,
        });
        shell.onboardingWindow().setFlowFactory(onboarding->flowFactory());
    }
    if (flags.services) {
        system.start();
    }
    // Comes after the panels and window factories have been set, so the shell has them from its
    // first action.
    shell.start();
    // Runs from the event loop, not here, and is dropped if the shell is destroyed first. When no
    // other instance took the URL, this one handles it itself, after the launch has been finished.
    QTimer::singleShot(0, &shell, [&shell, url] {
        shell.finishLaunching();
        if (url) {
            shell.delegate().handleOpenURLs({*url});
        }
    });

    // Blocks until quit() is called; a plain quit() gives status 0.
    const int status = QApplication::exec();
    // The windows go before what they show: the settings view uses the panel's look and the
    // microphone list, the shell's models outlive them all.
    delete shell.settingsWindow().window();
    // Deleting a null pointer does nothing, so a window that was not opened needs no check.
    delete shell.onboardingWindow().window();
    // First of the parts to go: its tutorial callbacks refer to the rewrite controller and the
    // voice parts, and its look belongs to the panel.
    onboarding.reset();
    // The shell lives until main returns, so both of its panel pointers are cleared before the
    // objects behind them are destroyed.
    shell.setRewritePanel(nullptr);
    shell.setVoiceInputPanel(nullptr);
    // Before the panel, because the voice parts use the panel's look and hold a hook into its
    // controller.
    voice.reset();
    panel.reset();
    return status;
}
