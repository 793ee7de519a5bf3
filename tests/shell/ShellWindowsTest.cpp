// The tray menu's entries and actions, the settings and onboarding windows over a scripted
// session, with screenshots of each (build/dev/tests/shell/*.png).
#include "support/hotkeys/FakeHotKeyEventSource.h"

#include "core/Clock.h"
#include "core/Localization.h"
#include "platform/UrlOpener.h"
#include "session/AuthSessionModel.h"
#include "session/SessionHarness.h"
#include "settings/logic/SettingsRevealModel.h"
#include "shell/ApplicationPresence.h"
#include "shell/InteractionModel.h"
#include "shell/OnboardingWindowController.h"
#include "shell/SettingsWindowController.h"
#include "shell/StartupGuidanceCoordinator.h"
#include "shell/StatusItemController.h"
#include "support/TestSupport.h"
#include "support/textio/FakeWindowSystem.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// The widget is first resized to its size hint, then rendered by grab(), which does not need it on
// screen. QUORVANE_SCREENSHOT_DIR has to expand to a string literal, because it is joined with
// "/%1.png" at compile time. A failed save is reported with its path, and the test goes on.
void screenshot(QWidget& widget, const QString& name) {
    widget.adjustSize();
    const QString path = QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1.png").arg(name);
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

// Starts signed out, since SetUp gives the scripted world a user but no token. Tests that need a
// user call signIn() themselves. The tray's callbacks only write to the fields below, so a test
// reads those to see what an action asked for.
class ShellWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness = std::make_unique<test::SessionHarness>();
        harness->world.answerUser(QStringLiteral("u1"));
        SessionManager& manager = harness->start();
        // The session model and the tray are built only once the manager is ready. A failed ASSERT
        // here ends SetUp, and gtest then skips the test body, so no test runs on half-built
        // members.
        ASSERT_TRUE(test::waitUntil([&] { return manager.isSessionReady().get(); }));
        session = std::make_unique<AuthSessionModel>(AuthSessionModel::Dependencies{
            .sessionManager = manager,
            .authService = *harness->auth,
            .urlOpener = UrlOpener::refusing(),
            .clock = Clock::system(),
            .capture = [](AnalyticsEvent, AnalyticsSurface, const AnalyticsProperties&) {},
        });
        test::spin();
        tray = std::make_unique<StatusItemController>(StatusItemController::Dependencies{
            .authSession = *session,
            .revealModel = reveal,
            .openSettings = [this](SettingsSection section) { opened.push_back(section); },
            .canCheckForUpdates = [this] { return canCheck; },
            .checkForUpdates = [this] { ++checks; },
            .quit = [this] { ++quits; },
        });
    }

    // The token has to be in the scripted world before the refresh asks for the user's status. The
    // wait is on the session model, not the manager, because the tray and the windows read the
    // model. A failed ASSERT leaves only this helper; the calling test carries on.
    void signIn() {
        harness->world.token = QStringLiteral("t1");
        test::run(harness->manager->refreshUserStatus(true));
        ASSERT_TRUE(test::waitUntil([&] { return session->isLoggedIn(); }));
    }

    // What the menu shows as it opens: (object name, text, enabled) of each entry; "-" for a separator.
    std::vector<std::tuple<QString, QString, bool>> openMenu() {
        // The signal is emitted by hand, so the menu gets its chance to update as for a real
        // opening while no popup appears. Reading actions() without it could show the state of an
        // earlier opening.
        Q_EMIT tray->menu()->aboutToShow();
        std::vector<std::tuple<QString, QString, bool>> entries;
        for (QAction* action : tray->menu()->actions()) {
            if (action->isSeparator()) {
                // A separator gets a fixed triple, so expectations do not depend on the name, text
                // or enabled state of its action.
                entries.emplace_back(QStringLiteral("-"), QString(), true);
            } else {
                entries.emplace_back(action->objectName(), action->text(), action->isEnabled());
            }
        }
        return entries;
    }

    // Acts on the entries as the last openMenu() left them; it does not refresh the menu. The
    // return straight after trigger() matters, since the handler may change the menu and the other
    // action pointers need not outlive that. An unknown key fails the test instead of passing
    // unnoticed.
    void trigger(const char* key) {
        for (QAction* action : tray->menu()->actions()) {
            if (action->objectName() == QLatin1String(key)) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no entry " << key;
    }

    std::unique_ptr<test::SessionHarness> harness;
    std::unique_ptr<AuthSessionModel> session;
    SettingsRevealModel reveal;
    std::unique_ptr<StatusItemController> tray;
    std::vector<SettingsSection> opened;
    // Read through the canCheckForUpdates callback at each call, so a test can flip it without
    // building a new tray.
    bool canCheck = false;
    int checks = 0;
    int quits = 0;
};

TEST_F(ShellWindowsTest, TheTrayMenuSignedOutAndSignedIn) {
    using Entry = std::tuple<QString, QString, bool>;
    // One key serves as both the expected object name and the source of the expected text, so the
    // comparison holds in whichever language L() resolves to.
    auto entry = [](const char* key, bool enabled = true) {
        return Entry{QString::fromLatin1(key), L(QString::fromLatin1(key)), enabled};
    };
    const Entry separator{QStringLiteral("-"), QString(), true};
    // The whole list is compared, so order and separator count too. The update entry is expected
    // disabled because canCheck starts false.
    EXPECT_EQ(openMenu(), (std::vector<Entry>{entry("tab.home"), entry("mac.menu.history"),
                                              entry("mac.menu.check_for_updates", false),
                                              entry("mac.menu.login"), separator, entry("mac.menu.quit")}));
    screenshot(*tray->menu(), QStringLiteral("shell-tray-menu-signed-out"));
    // Sign-in goes to the main window request; the router sends a signed-out user to sign in.
    trigger("mac.menu.login");
    trigger("mac.menu.history");
    EXPECT_EQ(opened,
              (std::vector<SettingsSection>{SettingsSection::configuration, SettingsSection::history}));

    signIn();
    canCheck = true;
    // Signing in replaces the login entry with logout in the same place, and the update entry is
    // now enabled because canCheck was set before this opening.
    EXPECT_EQ(openMenu(), (std::vector<Entry>{entry("tab.home"), entry("mac.menu.history"),
                                              entry("mac.menu.check_for_updates"), entry("mac.menu.logout"),
                                              separator, entry("mac.menu.quit")}));
    screenshot(*tray->menu(), QStringLiteral("shell-tray-menu-signed-in"));
    trigger("mac.menu.check_for_updates");
    EXPECT_EQ(checks, 1);
    // The entry was built enabled, but the updater became busy: the action does nothing.
    canCheck = false;
    // Called directly on the controller, past the menu entry. The count staying at 1 shows that
    // canCheckForUpdates is asked again when the action runs, not only when the menu is built.
    tray->checkForUpdates();
    EXPECT_EQ(checks, 1);

    trigger("mac.menu.logout");
    // The sign-out need not be finished when trigger() returns, so the menu is read again only
    // after the model reports it.
    EXPECT_TRUE(test::waitUntil([&] { return !session->isLoggedIn(); }));
    // Index 3 is the fourth entry, after home, history and the update check: the place that logout
    // held before.
    EXPECT_EQ(std::get<0>(openMenu()[3]), QStringLiteral("mac.menu.login"));
    trigger("mac.menu.quit");
    EXPECT_EQ(quits, 1);
}

TEST_F(ShellWindowsTest, RevealingTheFavouriteLanguagesAsksTwiceWhenAskedTwice) {
    tray->revealFavoriteLanguages();
    tray->revealFavoriteLanguages();
    // The token counts requests, so a second one can be told from the first even while the first
    // is still pending; a plain flag would merge them. Nothing here consumes the request, so it
    // stays pending.
    EXPECT_EQ(reveal.favoriteLanguagesToken.get(), 2);
    EXPECT_TRUE(reveal.isFavoriteLanguagesPending());
    EXPECT_EQ(opened,
              (std::vector<SettingsSection>{SettingsSection::configuration, SettingsSection::configuration}));
}

TEST_F(ShellWindowsTest, TheSettingsWindowHostsItsViewAndClosesOnSignOut) {
    auto defaults = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.tests.shell.windows"));
    InertTaskbarPresence taskbar;
    ApplicationPresence presence(*defaults, taskbar);
    SettingsWindowController controller(*session, presence);
    int routed = 0;
    controller.setRouteToMain([&] { ++routed; });

    // Signed out, the window does not open: the router takes over.
    controller.show();
    // show() calls the route callback in place of creating a window, and does so before it
    // returns, so no wait is needed.
    EXPECT_EQ(routed, 1);
    EXPECT_EQ(controller.window(), nullptr);

    signIn();
    std::vector<SettingsSection> selected;
    std::optional<SettingsSection> initial;
    // The factory returns the view together with a function that switches its section. The section
    // at opening arrives as the factory's argument; later ones go through that function. Recording
    // them apart shows which way each section took.
    controller.setContentFactory([&](SettingsSection section) {
        initial = section;
        auto* view = new QLabel(QStringLiteral("settings view"));
        return SettingsWindowController::Content{view, [&](SettingsSection s) { selected.push_back(s); }};
    });
    controller.requestedSection = SettingsSection::history;
    controller.show();
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_EQ(initial, SettingsSection::history);
    // show() uses up the requested section: history went to the factory and the field is back at
    // configuration, so a later plain show() does not repeat the old request.
    EXPECT_EQ(controller.requestedSection, SettingsSection::configuration);
    EXPECT_EQ(controller.window()->windowTitle(), L(QStringLiteral("mac.window.settings.title")));

    // Asked again while open: the same window shows the new section.
    QWidget* first = controller.window();
    controller.requestedSection = SettingsSection::about;
    controller.show();
    EXPECT_EQ(controller.window(), first);
    // Only about is recorded. History was passed to the factory at the first opening and must not
    // be selected a second time.
    EXPECT_EQ(selected, std::vector<SettingsSection>{SettingsSection::about});

    // Signing out closes it and hands over to the router.
    session->logout();
    // Nobody closes the window here: the controller reacts to the session's change. window()
    // turning null is the sign that it has let go of the window.
    EXPECT_TRUE(test::waitUntil([&] { return controller.window() == nullptr; }));
    // One call came from show() while signed out and one from this sign-out; the two signed-in
    // show() calls added none.
    EXPECT_EQ(routed, 2);
}

TEST_F(ShellWindowsTest, TheSettingsHostBeforeTheViewExists) {
    signIn();
    auto defaults = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.tests.shell.windows"));
    InertTaskbarPresence taskbar;
    ApplicationPresence presence(*defaults, taskbar);
    SettingsWindowController controller(*session, presence);
    // No content factory is set, so this covers a window that opens without a settings view.
    controller.show();
    ASSERT_NE(controller.window(), nullptr);
    test::spin(100ms);
    // Grabbed directly, because screenshot() would call adjustSize() first and the picture would
    // lose the size the controller gave the window.
    EXPECT_TRUE(
        controller.window()->grab().save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/shell-settings-host.png")));
    controller.window()->close();
}

// The router over a session that has not restored itself yet.
class ShellRouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness = std::make_unique<test::SessionHarness>();
        harness->world.token = QStringLiteral("t1");
        harness->world.answerUser(QStringLiteral("u1"));
        // The gate has to be in place before start(), so that the restore is held until a test
        // fires it. Unlike the other fixture, this one does not wait for the session to become
        // ready.
        harness->world.gate = &gate;
        harness->start();
        session = std::make_unique<AuthSessionModel>(AuthSessionModel::Dependencies{
            .sessionManager = *harness->manager,
            .authService = *harness->auth,
            .urlOpener = UrlOpener::refusing(),
            .clock = Clock::system(),
            .capture = [](AnalyticsEvent, AnalyticsSurface, const AnalyticsProperties&) {},
        });
        defaults = JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.tests.shell.router"));
        // The store is opened by a fixed name and may hold values from an earlier test, so it is
        // emptied before the one flag the tests rely on is written.
        defaults->removePersistentDomain();
        defaults->setBool(true, QStringLiteral("mac.onboarding.tutorial.completed"));
        hotKeys = std::make_unique<GlobalHotKeyService>(
            std::make_unique<test::FakeHotKeyEventSource>(&script), defaults,
            GlobalHotKeyService::standardSettingsKey, [] { return true; }, nullptr);
        InteractionModel::Environment modelEnvironment;
        modelEnvironment.isLoggedIn = [this] { return session->isLoggedIn(); };
        modelEnvironment.isAccessibilityTrusted = [] { return true; };
        modelEnvironment.capture = [](AnalyticsEvent, std::optional<AnalyticsSurface>,
                                      const AnalyticsProperties&) {};
        model =
            std::make_unique<InteractionModel>(*hotKeys, windows, rewritePanel, voicePanel, modelEnvironment);
        presence = std::make_unique<ApplicationPresence>(*defaults, taskbar);
        settingsWindow = std::make_unique<SettingsWindowController>(*session, *presence);
        onboardingWindow =
            std::make_unique<OnboardingWindowController>(OnboardingWindowController::Dependencies{
                .interactionModel = *model,
                .authSession = *session,
                .presence = *presence,
                .defaults = *defaults,
                .isAccessibilityTrusted = [] { return true; },
                .openMainWindow = [] {},
            });
        router = std::make_unique<StartupGuidanceCoordinator>(StartupGuidanceCoordinator::Dependencies{
            .interactionModel = *model,
            .authSession = *session,
            .defaults = *defaults,
            .isAccessibilityTrusted = [] { return true; },
            .onboardingWindow = *onboardingWindow,
            .settingsWindow = *settingsWindow,
            .presence = *presence,
        });
        // The router takes the settings window and the settings window calls back into the router,
        // so this link can be made only after both exist.
        settingsWindow->setRouteToMain([this] { router->route(WindowIntent::main); });
        QObject::connect(router.get(), &StartupGuidanceCoordinator::decided,
                         [this](const StartupRoute& route) { decisions.push_back(route); });
    }

    // Either window may be null, and deleting null does nothing. This runs before the fixture's
    // members are destroyed, so the windows go while their controllers and the session still
    // exist.
    void TearDown() override {
        for (QWidget* window : {settingsWindow->window(), onboardingWindow->window()}) {
            delete window;
        }
    }

    // Members are destroyed from the last to the first, so the router goes before the windows, and
    // those before the presence, the model and the session they were built on. Keep that order
    // when adding a member.
    std::unique_ptr<test::SessionHarness> harness;
    AsyncSignal gate;
    std::unique_ptr<AuthSessionModel> session;
    std::shared_ptr<JsonFileDefaultsDatabase> defaults;
    test::FakeHotKeyEventSource::Script script;
    std::unique_ptr<GlobalHotKeyService> hotKeys;
    test::FakeWindowSystem windows;
    NoRewritePanel rewritePanel;
    NoVoiceInputPanel voicePanel{[] { return false; }, {}};
    std::unique_ptr<InteractionModel> model;
    InertTaskbarPresence taskbar;
    std::unique_ptr<ApplicationPresence> presence;
    std::unique_ptr<SettingsWindowController> settingsWindow;
    std::unique_ptr<OnboardingWindowController> onboardingWindow;
    std::unique_ptr<StartupGuidanceCoordinator> router;
    std::vector<StartupRoute> decisions;
};

TEST_F(ShellRouterTest, TheDecisionWaitsForTheSessionAndTheLastRequestWins) {
    router->runLaunchGuidanceOnce();
    router->route(WindowIntent::main);
    router->runLaunchGuidanceOnce(); // the guidance runs once: no third request
    test::spin(100ms);
    // All three calls came while the gate held the session back, so none may have led to a
    // decision yet.
    EXPECT_TRUE(decisions.empty());
    gate.fire();
    ASSERT_TRUE(test::waitUntil([&] { return !decisions.empty(); }));
    // The extra wait gives a surplus decision time to arrive. Without it, a size of 1 would not
    // show that the earlier launch request was dropped.
    test::spin(100ms);
    // Restored signed in, set up and trusted: the main request opens the main window.
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0].kind, StartupRoute::Kind::settingsWindow);
    EXPECT_TRUE(settingsWindow->isWindowVisible());

    // An automatic launch request leaves an open window alone; a main request does not.
    router->route(WindowIntent::launch);
    test::spin(50ms);
    EXPECT_EQ(decisions.size(), 1u);
    router->route(WindowIntent::main);
    test::spin(50ms);
    EXPECT_EQ(decisions.size(), 2u);

    // Signing out closes the main window; the router sends the user to sign in.
    session->logout();
    // This third decision comes from the settings window's own callback, set in SetUp, which
    // routes a main request once the user is signed out.
    ASSERT_TRUE(test::waitUntil([&] { return decisions.size() == 3u; }));
    EXPECT_EQ(decisions[2],
              (StartupRoute{StartupRoute::Kind::onboarding, OnboardingStage::signIn, {false, false}, true}));
    EXPECT_FALSE(settingsWindow->isWindowVisible());
    EXPECT_TRUE(onboardingWindow->isWindowVisible());
    // Onboarding open: the program's windows show in the task bar while it is.
    EXPECT_EQ(presence->policy(), ActivationPolicy::regular);
}

// The onboarding window around a small test flow: what the flow is handed, the background it
// lends the window, the minimum height it asks for, and how the run's end or a close mid-run
// ends the window.
TEST_F(ShellRouterTest, TheOnboardingWindowHostsItsFlowAndAnswersItsCallbacks) {
    int mainWindowRequests = 0;
    // A controller apart from the fixture's own, so that openMainWindow can be counted.
    OnboardingWindowController controller(OnboardingWindowController::Dependencies{
        .interactionModel = *model,
        .authSession = *session,
        .presence = *presence,
        .defaults = *defaults,
        .isAccessibilityTrusted = [] { return true; },
        .openMainWindow = [&] { ++mainWindowRequests; },
    });
    std::optional<OnboardingWindowController::FlowRequest> request;
    // A QPointer turns null when its label is deleted, so the check after show() also proves that
    // the flow is still alive.
    QPointer<QLabel> flow;
    controller.setFlowFactory([&](const OnboardingWindowController::FlowRequest& r) -> QWidget* {
        // The request is copied, so the test can later call its callbacks as the flow would.
        request = r;
        flow = new QLabel(QStringLiteral("test flow"));
        QPalette palette = flow->palette();
        palette.setColor(QPalette::Window, QColor(10, 20, 30));
        flow->setPalette(palette);
        return flow;
    });

    controller.show({true, true}, OnboardingStage::welcome, true);
    ASSERT_TRUE(request && flow);
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(flow->window(), window);
    // The flow gets the router's own store and trust check, and the mode from that store.
    EXPECT_EQ(request->defaults, defaults.get());
    ASSERT_TRUE(request->isAccessibilityTrusted);
    EXPECT_TRUE(request->isAccessibilityTrusted());
    EXPECT_EQ(request->interactionModel, model.get());
    EXPECT_EQ(request->authSession, session.get());
    // SetUp stored the tutorial as completed, and practice is the mode expected for that store.
    EXPECT_EQ(request->tutorialMode, OnboardingTutorialPresentationMode::practice);
    EXPECT_EQ(request->journey, (OnboardingJourney{true, true}));
    EXPECT_FALSE(request->showsSidebar);
    // The window fills with the flow's background and follows it.
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(10, 20, 30));
    QPalette darker = flow->palette();
    darker.setColor(QPalette::Window, QColor(28, 28, 30));
    flow->setPalette(darker);
    // Checked with no wait in between: the window has to take over the colour during setPalette()
    // itself.
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(28, 28, 30));
    EXPECT_TRUE(window->grab().save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/shell-onboarding-host.png")));

    // The flow's minimum height, rounded up, over the window's own floor of 640.
    request->callbacks.onMinimumHeightChanged(700.25);
    // 700.25 becomes 701, since rounding down would cut off part of the flow. The width stays 960
    // whatever height is asked for, and the request of 0 below falls back to 640.
    EXPECT_EQ(controller.minimumContentSize(), QSize(960, 701));
    EXPECT_EQ(window->minimumSize(), QSize(960, 701));
    EXPECT_GE(window->height(), 701);
    request->callbacks.onMinimumHeightChanged(0);
    EXPECT_EQ(window->minimumSize(), QSize(960, 640));
    // Asked again while open: the same window, the same flow.
    controller.show({false, false}, OnboardingStage::signIn, false);
    EXPECT_EQ(controller.window(), window);

    // The run's end closes the window and the main window follows.
    request->callbacks.onFinish();
    // The window is gone as soon as onFinish() returns, while the main window request may come
    // later, hence the wait on the next line.
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return mainWindowRequests == 1; }));

    // A window closed mid-run opens nothing, and a callback kept after it does nothing.
    request.reset();
    controller.show({false, true}, OnboardingStage::tutorial, true);
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->showsSidebar);
    auto kept = request->callbacks;
    controller.window()->close();
    EXPECT_EQ(controller.window(), nullptr);
    kept.onFinish();
    kept.onMinimumHeightChanged(900);
    kept.onPermissionsGranted();
    // The main window request can arrive some time after a finish, so the test waits before
    // checking that the count is still 1 from the first run.
    test::spin(300ms);
    EXPECT_EQ(mainWindowRequests, 1);
}

} // namespace
} // namespace quorvane
