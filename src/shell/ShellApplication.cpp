/*
 * Builds the shell's objects in dependency order and connects them through callbacks. The
 * interaction model is bound to forwarding panels whose targets are set later, so panels can come
 * and go without rebuilding it. Requests for the main window set a section on the settings window
 * and then go through the router, while application state changes and requests from a second start
 * go to the delegate. The constructor builds the objects and start() activates them according to
 * the launch flags.
 */
#include "ShellApplication.h"

#include "history/GenerationHistoryStore.h"
#include "hotkeys/GlobalHotKeyService.h"
#include "session/AuthSessionModel.h"
#include "shared/AnalyticsService.h"
#include "shell/SingleInstanceChannel.h"

#include <QGuiApplication>
#include <QTimer>

namespace quorvane {

// The panels reach the interaction model through these, so that the model can be made before
// the panels (which need the shell) exist.
class ShellApplication::ForwardingRewritePanel final : public RewritePanelPresenter {
public:
    // Not owned. While null, the panel reports itself as not visible and calls are dropped,
    // including the snapshot passed to showPanel().
    RewritePanelPresenter* target = nullptr;
    bool isPanelVisibleOnActiveSpace() const override {
        return target && target->isPanelVisibleOnActiveSpace();
    }
    void hidePanel() override {
        if (target) {
            target->hidePanel();
        }
    }
    void showPanel(FocusedElementSnapshot snapshot, std::optional<RunningApplication> application,
                   QUuid attemptID) override {
        if (target) {
            target->showPanel(std::move(snapshot), std::move(application), attemptID);
        }
    }
    void hideAndResetPanel() override {
        if (target) {
            target->hideAndResetPanel();
        }
    }
};

class ShellApplication::ForwardingVoicePanel final : public VoiceInputPanelControl {
public:
    ForwardingVoicePanel(std::function<bool()> isLoggedIn, std::function<void()> mainWindow)
        : fallback(std::move(isLoggedIn), std::move(mainWindow)) {}
    VoiceInputPanelControl* target = nullptr;
    NoVoiceInputPanel fallback;
    VoiceInputPanelControl& current() const {
        // Chosen anew on each call, so a changed target counts from the next call. The cast lets
        // the const isSessionBusy() share this path with the calls that are not const; the
        // fallback itself is not a const object.
        return target ? *target : const_cast<NoVoiceInputPanel&>(fallback);
    }
    bool isSessionBusy() const override { return current().isSessionBusy(); }
    void dismissPanel() override { current().dismissPanel(); }
    void toggleVoiceInput() override { current().toggleVoiceInput(); }
    void hideResultPanel() override { current().hideResultPanel(); }
};

// Gives the account session one object for both panels. It refers to the forwarders, not to the
// real panels, so setting or removing a panel needs no new setPanels() call.
class ShellApplication::ShellSessionPanels final : public SessionPanels {
public:
    ShellSessionPanels(ForwardingRewritePanel& rewrite, ForwardingVoicePanel& voice)
        : m_rewrite(rewrite), m_voice(voice) {}
    void dismissVoiceInputPanel() override { m_voice.dismissPanel(); }
    void hideVoiceInputResultPanel() override { m_voice.hideResultPanel(); }
    void hideAndResetFloatingPanel() override { m_rewrite.hideAndResetPanel(); }

private:
    ForwardingRewritePanel& m_rewrite;
    ForwardingVoicePanel& m_voice;
};

ShellApplication::ShellApplication(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {
    AuthSessionModel& session = m_dependencies.authSession;
    const auto isLoggedIn = [&session] { return session.isLoggedIn(); };

    m_rewritePanel = std::make_unique<ForwardingRewritePanel>();
    // The presenter is made before the settings window and the router exist. That works because it
    // looks them up when called, so it must not be called until the constructor has made both.
    m_voicePanel = std::make_unique<ForwardingVoicePanel>(isLoggedIn, mainWindowPresenter());
    m_sessionPanels = std::make_unique<ShellSessionPanels>(*m_rewritePanel, *m_voicePanel);
    m_presence = std::make_unique<ApplicationPresence>(m_dependencies.defaults, m_dependencies.taskbar);

    AnalyticsService& analytics = m_dependencies.analytics;
    InteractionModel::Environment environment;
    environment.isLoggedIn = isLoggedIn;
    environment.isAccessibilityTrusted = m_dependencies.isAccessibilityTrusted;
    environment.capture = [&analytics](AnalyticsEvent event, std::optional<AnalyticsSurface> surface,
                                       const AnalyticsProperties& properties) {
        analytics.capture(event, surface, properties);
    };
    // An empty function stands in for a missing one, so the environment always carries something
    // callable.
    environment.presentationAttempts.announceRequest = m_dependencies.announcePresentationRequest
                                                           ? m_dependencies.announcePresentationRequest
                                                           : [](const QUuid&) {};
    environment.ownApplication = m_dependencies.ownApplication;
    // The model keeps to these two forwarders, so they must exist first. They are also declared
    // before it in the class, which means they are destroyed after it.
    m_interactionModel =
        std::make_unique<InteractionModel>(m_dependencies.hotKeyService, m_dependencies.windowSystem,
                                           *m_rewritePanel, *m_voicePanel, std::move(environment));

    m_settingsWindow = std::make_unique<SettingsWindowController>(session, *m_presence);
    m_onboardingWindow =
        std::make_unique<OnboardingWindowController>(OnboardingWindowController::Dependencies{
            .interactionModel = *m_interactionModel,
            .authSession = session,
            .presence = *m_presence,
            .defaults = m_dependencies.defaults,
            .isAccessibilityTrusted = m_dependencies.isAccessibilityTrusted,
            .openMainWindow = mainWindowPresenter(),
            .virtualKeyCode = m_dependencies.virtualKeyCode,
        });
    m_router = std::make_unique<StartupGuidanceCoordinator>(StartupGuidanceCoordinator::Dependencies{
        .interactionModel = *m_interactionModel,
        .authSession = session,
        .defaults = m_dependencies.defaults,
        .isAccessibilityTrusted = m_dependencies.isAccessibilityTrusted,
        .onboardingWindow = *m_onboardingWindow,
        .settingsWindow = *m_settingsWindow,
        .presence = *m_presence,
    });
    // Set afterwards: the router is made over the settings window it routes from.
    m_settingsWindow->setRouteToMain([this] { m_router->route(WindowIntent::main); });

    m_statusItem = std::make_unique<StatusItemController>(StatusItemController::Dependencies{
        .authSession = session,
        .revealModel = m_revealModel,
        .openSettings =
            [this](SettingsSection section) {
                // The section must be set before routing, because SettingsWindowController::show()
                // reads and resets it when the route opens the window.
                m_settingsWindow->requestedSection = section;
                m_router->route(WindowIntent::main);
            },
        .canCheckForUpdates = m_dependencies.canCheckForUpdates,
        .checkForUpdates = m_dependencies.checkForUpdates,
        .quit = m_dependencies.quit,
    });

    AppDelegate::Operations operations;
    operations.analytics.capture = [&analytics](AnalyticsEvent event) { analytics.capture(event); };
    operations.analytics.flush = [&analytics] { analytics.flush(); };
    GenerationHistoryStore& history = m_dependencies.historyStore;
    const ApplicationRuntimeMode mode = m_dependencies.runtimeMode;
    // The mode is copied, while the history store is held by reference and has to outlive the
    // shell.
    operations.pruneHistory = [&history, mode] { history.pruneAtLaunch(mode); };
    operations.applyStoredTaskbarPresence = [this] { m_presence->applyStoredVisibility(); };
    operations.installStatusItem = [this] { m_statusItem->install(); };
    // With the wiring flag off, the launch, reopen and sign-in callback operations stay empty.
    if (m_dependencies.flags.wiring) {
        // The timer in start() calls the same router method, so launch guidance can be asked for
        // from two places.
        operations.launch = [this] { m_router->runLaunchGuidanceOnce(); };
        operations.reopen = [this] { openMainWindow(); };
        AuthSessionModel& auth = m_dependencies.authSession;
        operations.authCallback = [&auth](const QString& url) { auth.handleCallbackURL(url); };
    }
    m_delegate =
        std::make_unique<AppDelegate>(m_dependencies.flags, m_dependencies.notices, std::move(operations));
}

ShellApplication::~ShellApplication() {
    if (m_dependencies.flags.wiring) {
        // The session outlives the shell, and m_sessionPanels is destroyed right after this body.
        // Without this call the session would keep a dangling pointer.
        m_dependencies.authSession.setPanels(nullptr);
    }
}

std::function<void()> ShellApplication::mainWindowPresenter() {
    // The returned function may be kept longer than the shell; once the shell is gone, calling it
    // does nothing.
    QPointer<ShellApplication> self(this);
    return [self] {
        if (self) {
            self->openMainWindow();
        }
    };
}

void ShellApplication::openMainWindow() {
    // Discards a section left over from a request made while signed out, which would otherwise
    // decide what opens here.
    m_settingsWindow->requestedSection = SettingsSection::configuration;
    m_router->route(WindowIntent::main);
}

bool ShellApplication::isPracticeRunActive() const {
    return m_interactionModel->isOnboardingSessionEnabled &&
           m_interactionModel->isCurrentApplicationFrontmost();
}

void ShellApplication::setRewritePanel(RewritePanelPresenter* panel) {
    // Swaps the pointer and nothing more: a panel that is showing is not hidden by being replaced
    // or removed.
    m_rewritePanel->target = panel;
}

void ShellApplication::setVoiceInputPanel(VoiceInputPanelControl* panel) {
    m_voicePanel->target = panel;
}

// Meant to run once per shell: a second call would add the connections again, so one state change
// would reach the delegate twice.
void ShellApplication::start() {
    const AppLaunchFlags& flags = m_dependencies.flags;
    if (flags.services) {
        m_dependencies.analytics.configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar);
    }
    if (flags.wiring) {
        // From here on the session can reach the panels; the destructor undoes this.
        m_dependencies.authSession.setPanels(m_sessionPanels.get());

        auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        // Null when the program runs on a plain QCoreApplication. State tracking is then skipped,
        // but the flush at quit below is still connected.
        if (application != nullptr) {
            connect(application, &QGuiApplication::applicationStateChanged, this,
                    [this](Qt::ApplicationState state) {
                        // Active and inactive are handled; the hidden and suspended states pass
                        // without action.
                        if (state == Qt::ApplicationActive) {
                            m_delegate->becameActive();
                        } else if (state == Qt::ApplicationInactive) {
                            m_delegate->flushAnalytics();
                        }
                    });
        }
        // Covers quitting while the program is still active, when no change to inactive need come
        // first.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                [this] { m_delegate->flushAnalytics(); });
        // Arm the hot keys now: they should work before any window has been decided on.
        m_dependencies.hotKeyService.refresh();
    }
    if (flags.launchGuidance) {
        // The shell is the timer's context object, so if it is destroyed within the 250 ms the
        // call is dropped instead of using a dead router.
        QTimer::singleShot(std::chrono::milliseconds(250), this,
                           [this] { m_router->runLaunchGuidanceOnce(); });
    }
}

void ShellApplication::finishLaunching() {
    m_delegate->finishLaunching();
}

void ShellApplication::connectInstanceListener(InstanceListener& listener) {
    connect(&listener, &InstanceListener::reopenRequested, this, [this] { m_delegate->reopen(); });
    // The delegate takes a list of URLs, so the single one received is wrapped. Both connections
    // end when either the listener or the shell is destroyed.
    connect(&listener, &InstanceListener::callbackURLReceived, this,
            [this](const QString& url) { m_delegate->handleOpenURLs({url}); });
}

} // namespace quorvane
