// The flow inside the real onboarding window over a real account session: the tutorial flag
// lands in the store the router and the window read, the window keeps the flow's minimum
// height and background, signing in ends the run and opens the main window, and a window
// closed mid-run leaves nothing behind.
#include "core/Clock.h"
#include "onboarding/OnboardingPalette.h"
#include "platform/TaskbarPresence.h"
#include "platform/UrlOpener.h"
#include "session/AuthSessionModel.h"
#include "session/SessionHarness.h"
#include "shell/ApplicationPresence.h"

#include "FlowTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace std::chrono_literals;

namespace {

// Drives the onboarding window controller with a real flow view while the stages and tutorial runs
// are fakes the tests can finish by hand. SetUp brings up a session, wraps it in the account model
// and gives one defaults store to both the presence and the controller. The controller then calls
// the flow factory when a window is shown, and that call fills the flow and last-run pointers the
// tests act through. Tests show a window first, then advance the fake clock or wait for queued
// work, and read the outcome from the store, the window pointer and a counter.
class OnboardingFlowWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        session.world.answerUser(QStringLiteral("u1"));
        SessionManager& manager = session.start();
        ASSERT_TRUE(test::waitUntil([&] { return manager.isSessionReady().get(); }));
        account = std::make_unique<AuthSessionModel>(AuthSessionModel::Dependencies{
            .sessionManager = manager,
            .authService = *session.auth,
            .urlOpener = UrlOpener::refusing(),
            .clock = Clock::system(),
            .capture = [](AnalyticsEvent, AnalyticsSurface, const AnalyticsProperties&) {},
        });
        test::spin();
        // The store opens under a fixed name, so values from an earlier test could still be there.
        // Clearing comes before the presence and the controller are built on it.
        store->removePersistentDomain();
        presence = std::make_unique<ApplicationPresence>(*store, taskbar);
        controller = std::make_unique<OnboardingWindowController>(OnboardingWindowController::Dependencies{
            .interactionModel = *flows.model,
            .authSession = *account,
            .presence = *presence,
            .defaults = *store,
            .isAccessibilityTrusted = [] { return true; },
            .openMainWindow = [this] { ++mainWindowRequests; },
        });
        controller->setFlowFactory([this](const OnboardingWindowController::FlowRequest& request) {
            OnboardingTutorialRunFactory runs = [this](InteractionModel&,
                                                       OnboardingTutorialPresentationMode mode) {
                // The flow owns the run, and lastRun is a bare pointer that dangles once the run
                // is destroyed. The address of runsAlive lets a test see whether a run outlived
                // its window.
                auto run = std::make_unique<test::FakeTutorialRun>(mode, &flows.runsAlive);
                flows.lastRun = run.get();
                return std::unique_ptr<OnboardingTutorialRun>(std::move(run));
            };
            flow = OnboardingFlowView::forRequest(request, flows.env.look, flows.stages, runs);
            return flow.data();
        });
    }

    // Deletes a window that a test left open while the session, store and flow harness it refers
    // to still exist. The controller is null when the readiness assertion ended SetUp early.
    void TearDown() override {
        if (controller && controller->window()) {
            delete controller->window();
        }
    }

    // Refreshes the user status with a token in place and waits for the account model to notice. A
    // failed assertion returns from this helper alone, so the calling test carries on.
    void signIn() {
        session.world.token = QStringLiteral("t1");
        test::run(session.manager->refreshUserStatus(true));
        ASSERT_TRUE(test::waitUntil([&] { return account->isLoggedIn(); }));
    }

    bool tutorialCompleted() const {
        return store->boolValue(QStringLiteral("mac.onboarding.tutorial.completed"));
    }

    test::FlowHarness flows;
    test::SessionHarness session;
    std::unique_ptr<AuthSessionModel> account;
    // The router's and the window's store, as the program's composition hands it over.
    std::shared_ptr<JsonFileDefaultsDatabase> store =
        JsonFileDefaultsDatabase::open(QStringLiteral("com.quorvane.tests.onboarding.flow"));
    InertTaskbarPresence taskbar;
    std::unique_ptr<ApplicationPresence> presence;
    // Declared after the account, store and presence it refers to, so it is destroyed before them.
    std::unique_ptr<OnboardingWindowController> controller;
    // Empties itself when the window deletes the view, which is how a test sees that the view is
    // gone.
    QPointer<OnboardingFlowView> flow;
    int mainWindowRequests = 0;
};

TEST_F(OnboardingFlowWindowTest, AFirstRunStoresTheTutorialFlagWhereTheRouterReadsItAndOpensTheMainWindow) {
    controller->show({true, true}, OnboardingStage::welcome, true);
    ASSERT_TRUE(flow);
    QWidget* window = controller->window();
    ASSERT_EQ(flow->window(), window);
    EXPECT_EQ(window->palette().color(QPalette::Window), OnboardingPalette::light().windowBackground);
    flows.env.appearance.setColorScheme(ColorScheme::Dark);
    EXPECT_EQ(window->palette().color(QPalette::Window), OnboardingPalette::dark().windowBackground);

    // Two continues, each followed by a second of fake time for the transition, lead from welcome
    // to the tutorial.
    flows.stages->current->onContinue();
    flows.advance(1.0);
    flows.stages->current->onContinue();
    flows.advance(1.0);
    ASSERT_EQ(flow->stage(), OnboardingStage::tutorial);
    // The side panel's sections and insets ask for more than the window's floor of 640.
    EXPECT_EQ(controller->minimumContentSize().height(), test::FlowHarness::sidebarHeights + 80);
    EXPECT_EQ(window->minimumHeight(), test::FlowHarness::sidebarHeights + 80);

    ASSERT_NE(flows.lastRun, nullptr);
    flows.lastRun->stageComplete();
    // Checked before time advances: the flag is stored on completion, not when the next stage has
    // appeared.
    EXPECT_TRUE(tutorialCompleted());
    flows.advance(1.0);
    ASSERT_EQ(flow->stage(), OnboardingStage::signIn);
    EXPECT_EQ(controller->minimumContentSize().height(), 640);

    signIn();
    EXPECT_TRUE(test::waitUntil([&] { return controller->window() == nullptr; }));
    EXPECT_TRUE(test::waitUntil([&] { return mainWindowRequests == 1; }));
    // The next window request sees a completed tutorial in the same store.
    EXPECT_TRUE(tutorialCompleted());
}

TEST_F(OnboardingFlowWindowTest, ClosingTheWindowDuringTheTutorialLeavesNothingBehind) {
    controller->show({true, true}, OnboardingStage::tutorial, true);
    ASSERT_TRUE(flow);
    ASSERT_NE(flows.lastRun, nullptr);
    // A copy, because the run holding this callback is destroyed along with the window.
    auto completion = flows.lastRun->sidebarComplete;
    controller->window()->close();
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return !flow; })); // the closed window goes on the next turn
    EXPECT_EQ(flows.runsAlive, 0);
    // A completion that arrives late must neither store the flag nor open the main window.
    completion();
    flows.advance(1.0);
    test::spin(300ms);
    EXPECT_FALSE(tutorialCompleted());
    EXPECT_EQ(mainWindowRequests, 0);
}

} // namespace
