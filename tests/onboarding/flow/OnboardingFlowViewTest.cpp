// The onboarding flow on a fake clock: the stage sequence of a first run and its callbacks, the
// drop of a second change, sign-in during a reveal, reduce-motion timings, the tutorial replay,
// the tutorial flag written before the next stage is chosen, the minimum heights, the session
// refresh, and closing the window mid-run.
#include "onboarding/OnboardingPanelSurface.h"
#include "onboarding/OnboardingReveal.h"
#include "onboarding/OnboardingSplitLayout.h"

#include "FlowTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvane;
using test::FlowHarness;
using Mode = OnboardingTutorialPresentationMode;

namespace {

const OnboardingJourney firstRun{true, true};

std::vector<QString> without(const test::Journal& journal, const QString& prefix) {
    std::vector<QString> kept;
    for (const QString& entry : journal) {
        if (!entry.startsWith(prefix)) {
            kept.push_back(entry);
        }
    }
    return kept;
}

} // namespace

TEST(OnboardingFlowTest, AFirstRunGoesThroughEveryStageEachAnnouncedOnceBeforeItShows) {
    FlowHarness h;
    OnboardingFlowView& flow = h.open(firstRun, OnboardingStage::welcome);
    // The first stage shows at once, without the curtain and without an announcement.
    EXPECT_EQ(flow.stage(), OnboardingStage::welcome);
    EXPECT_EQ(flow.curtainOpacity(), 0.0);
    EXPECT_FALSE(flow.showsSidebar());

    h.clickContinue();
    EXPECT_TRUE(flow.isChangingStage());
    h.advance(1.0);
    EXPECT_EQ(flow.stage(), OnboardingStage::permissions);
    h.stages->onGranted(); // the stage's onGranted is the window's
    h.clickContinue();
    h.advance(1.0);
    EXPECT_EQ(flow.stage(), OnboardingStage::tutorial);
    EXPECT_TRUE(flow.showsSidebar());
    ASSERT_NE(h.lastRun, nullptr);
    EXPECT_EQ(h.lastRun->mode, Mode::onboarding);
    ASSERT_NE(flow.sideColumn(), nullptr);
    EXPECT_EQ(flow.stageView()->objectName(), QStringLiteral("tutorial-stage"));

    h.lastRun->sidebarComplete();
    h.advance(1.0);
    EXPECT_EQ(flow.stage(), OnboardingStage::signIn);
    EXPECT_TRUE(h.tutorialCompleted());
    EXPECT_FALSE(flow.showsSidebar());

    h.loggedIn.set(true); // the browser's callback arrives
    EXPECT_EQ(without(h.journal, QStringLiteral("shown:")),
              (test::Journal{QStringLiteral("built:welcome"), QStringLiteral("choose"),
                             QStringLiteral("changed:permissions"), QStringLiteral("built:permissions"),
                             QStringLiteral("granted"), QStringLiteral("choose"), QStringLiteral("run made"),
                             QStringLiteral("changed:tutorial"), QStringLiteral("choose (tutorial done)"),
                             QStringLiteral("changed:signIn"), QStringLiteral("built:signIn"),
                             QStringLiteral("choose (tutorial done)"), QStringLiteral("finished")}));
    EXPECT_EQ(h.changedUnderClosedCurtain, (std::vector<bool>{true, true, true}));
    // Each stage view shows after its announcement.
    const auto at = [&](const QString& entry) {
        return std::find(h.journal.begin(), h.journal.end(), entry) - h.journal.begin();
    };
    EXPECT_LT(at(QStringLiteral("changed:permissions")), at(QStringLiteral("shown:permissions")));
    EXPECT_LT(at(QStringLiteral("changed:signIn")), at(QStringLiteral("shown:signIn")));
    EXPECT_EQ(h.runsAlive, 1);
}

TEST(OnboardingFlowTest, ASecondContinueDuringTheHideOrTheRevealIsLost) {
    FlowHarness h;
    OnboardingFlowView& flow = h.open(firstRun, OnboardingStage::welcome);
    auto welcomeContinue = h.stages->current->onContinue;
    h.clickContinue();
    h.advance(0.08); // hiding
    EXPECT_GT(flow.curtainOpacity(), 0.0);
    EXPECT_LT(flow.curtainOpacity(), 1.0);
    welcomeContinue();
    h.advance(0.16); // revealing the permission stage
    ASSERT_EQ(flow.stage(), OnboardingStage::permissions);
    EXPECT_TRUE(flow.isChangingStage());
    h.stages->current->onContinue();
    // The pointer does not reach the stage while it changes.
    QWidget* pane = flow.stageView()->parentWidget();
    EXPECT_TRUE(pane->testAttribute(Qt::WA_TransparentForMouseEvents));
    h.advance(1.0);
    EXPECT_EQ(flow.stage(), OnboardingStage::permissions);
    EXPECT_FALSE(flow.isChangingStage());
    EXPECT_FALSE(pane->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(h.count(QStringLiteral("changed:permissions")), 1);
    EXPECT_EQ(h.count(QStringLiteral("choose")), 1);
}

TEST(OnboardingFlowTest, SigningInWhileTheSignInStageIsRevealedFinishesWhenTheRevealEnds) {
    FlowHarness h;
    OnboardingFlowView& flow = h.open({false, false}, OnboardingStage::permissions);
    h.clickContinue();
    h.advance(0.176); // hidden and committed: the sign-in stage is being revealed
    ASSERT_EQ(flow.stage(), OnboardingStage::signIn);
    h.loggedIn.set(true);
    h.advance(0.56); // 0.736 s: 0.58 s into the 0.6 s reveal
    EXPECT_EQ(h.count(QStringLiteral("finished")), 0);
    EXPECT_TRUE(flow.isChangingStage());
    h.advance(0.032);
    EXPECT_EQ(h.count(QStringLiteral("finished")), 1);
    h.advance(1.0);
    EXPECT_EQ(h.count(QStringLiteral("finished")), 1);
}

TEST(OnboardingFlowTest, SignInIsObservedByItsChangesOnly) {
    FlowHarness h;
    h.loggedIn.set(true);
    OnboardingFlowView& flow = h.open({false, false}, OnboardingStage::signIn);
    h.advance(1.0);
    // Signed in when the view came: that value is not a change, and telling it again is none.
    h.loggedIn.set(true);
    EXPECT_EQ(h.count(QStringLiteral("finished")), 0);
    h.loggedIn.set(false);
    EXPECT_EQ(flow.stage(), OnboardingStage::signIn);
    h.loggedIn.set(true);
    EXPECT_EQ(h.count(QStringLiteral("finished")), 1);
}

TEST(OnboardingFlowTest, EveryTimingFollowsReduceMotion) {
    struct Case {
        bool reduceMotion;
        double hide;
        double reveal;
        bool sideContentSinks;
    };
    for (const Case& c : {Case{false, 0.16, 0.6, true}, Case{true, 0.1, 0.15, false}}) {
        SCOPED_TRACE(c.reduceMotion ? "reduce motion" : "full motion");
        FlowHarness h({ColorScheme::Light, c.reduceMotion});
        OnboardingFlowView& flow = h.open({false, true}, OnboardingStage::tutorial);
        ASSERT_NE(h.lastRun, nullptr);
        h.advance(0.5);
        h.lastRun->stageComplete();
        h.advance(c.hide - 0.006);
        EXPECT_EQ(flow.stage(), OnboardingStage::tutorial);
        EXPECT_LT(flow.curtainOpacity(), 1.0);
        // The side content fades out; it sinks only with full motion.
        auto* effect =
            qobject_cast<OnboardingRevealEffect*>(flow.sideColumn()->parentWidget()->graphicsEffect());
        ASSERT_NE(effect, nullptr);
        EXPECT_LT(effect->frame().opacity, 0.2);
        EXPECT_EQ(effect->frame().offsetY > 1.0, c.sideContentSinks);
        h.advance(0.012);
        EXPECT_EQ(flow.stage(), OnboardingStage::signIn);
        EXPECT_TRUE(flow.isChangingStage());
        h.advance(c.reveal - 0.016);
        EXPECT_TRUE(flow.isChangingStage());
        EXPECT_GT(flow.curtainOpacity(), 0.0);
        h.advance(0.024);
        EXPECT_FALSE(flow.isChangingStage());
        EXPECT_EQ(flow.curtainOpacity(), 0.0);
        EXPECT_FALSE(flow.splitLayout()->isSliding());
    }
}

TEST(OnboardingFlowTest, ATutorialReplayOpensWithItsSidePanelAndFinishesWhenCompleted) {
    FlowHarness h;
    h.loggedIn.set(true);
    h.defaults->setBool(true, QStringLiteral("mac.onboarding.tutorial.completed"));
    OnboardingFlowView& flow = h.open({false, true}, OnboardingStage::tutorial, Mode::practice);
    // The run exists from the start, in practice mode, and the panel is in place at once.
    ASSERT_NE(h.lastRun, nullptr);
    EXPECT_EQ(h.lastRun->mode, Mode::practice);
    EXPECT_TRUE(flow.showsSidebar());
    EXPECT_FALSE(flow.splitLayout()->isSliding());
    EXPECT_EQ(flow.splitLayout()->sidePanel()->geometry(), QRect(8, 8, 412, 624));
    EXPECT_EQ(flow.curtainOpacity(), 0.0);
    ASSERT_NE(flow.sideColumn(), nullptr);
    // The window hears the panel's heights when the flow first shows.
    ASSERT_FALSE(h.minimumHeights.empty());
    EXPECT_EQ(h.minimumHeights.back(), FlowHarness::sidebarHeights + 80);

    h.lastRun->sidebarComplete();
    EXPECT_EQ(h.count(QStringLiteral("finished")), 1);
    EXPECT_EQ(h.count(QStringLiteral("choose (tutorial done)")), 1);
    EXPECT_EQ(h.count(QStringLiteral("run made")), 1);
    EXPECT_EQ(h.changedUnderClosedCurtain.size(), 0u);
    EXPECT_FALSE(flow.isChangingStage());
}

TEST(OnboardingFlowTest, CompletingTheTutorialStoresTheFlagInTheFlowsStoreBeforeTheNextStageIsChosen) {
    FlowHarness h;
    h.open(firstRun, OnboardingStage::tutorial);
    EXPECT_FALSE(h.tutorialCompleted());
    h.lastRun->stageComplete(); // a skip through the session ends the run the same way
    // The choice that followed already saw the flag, in the store the router reads.
    EXPECT_EQ(h.journal.back(), QStringLiteral("choose (tutorial done)"));
    EXPECT_TRUE(h.tutorialCompleted());
    EXPECT_TRUE(h.defaults->object(QStringLiteral("mac.onboarding.tutorial.completed")).toBool());
}

TEST(OnboardingFlowTest, LeavingTheTutorialHidesThePanelAndReportsNoMinimumHeight) {
    FlowHarness h;
    OnboardingFlowView& flow = h.open(firstRun, OnboardingStage::tutorial);
    h.advance(0.1);
    ASSERT_FALSE(h.minimumHeights.empty());
    EXPECT_EQ(h.minimumHeights.back(), FlowHarness::sidebarHeights + OnboardingSplitLayout::insetsHeight(0));
    h.lastRun->sidebarComplete();
    h.advance(1.0);
    EXPECT_EQ(flow.stage(), OnboardingStage::signIn);
    EXPECT_EQ(h.minimumHeights.back(), 0.0);
    EXPECT_TRUE(flow.minimumHeights()->heights().isEmpty());
    EXPECT_FALSE(flow.splitLayout()->sidePanel()->isVisible());
    EXPECT_EQ(flow.sideColumn(), nullptr);
    // The run stays until the flow ends.
    EXPECT_EQ(h.runsAlive, 1);
}

TEST(OnboardingFlowTest, WithoutATutorialFactoryTheTutorialPanesStayEmpty) {
    FlowHarness h;
    OnboardingFlowView& flow = h.open(firstRun, OnboardingStage::permissions, Mode::onboarding, false);
    h.clickContinue();
    h.advance(1.0);
    EXPECT_EQ(flow.stage(), OnboardingStage::tutorial);
    EXPECT_EQ(flow.stageView(), nullptr);
    EXPECT_EQ(flow.sideColumn(), nullptr);
    EXPECT_EQ(flow.tutorialRun(), nullptr);
    EXPECT_EQ(h.count(QStringLiteral("changed:tutorial")), 1);
}

TEST(OnboardingFlowTest, TheSessionIsRefreshedOnceWhenTheFlowFirstShows) {
    FlowHarness h;
    OnboardingFlowView& flow = h.open(firstRun, OnboardingStage::welcome);
    EXPECT_EQ(h.sessionRefreshes, 1);
    flow.hide();
    flow.show();
    EXPECT_EQ(h.sessionRefreshes, 1);
}

TEST(OnboardingFlowTest, ClosingTheWindowMidRunCallsNoCallback) {
    struct Case {
        const char* name;
        OnboardingStage stage;
        double closeAfter;
    };
    for (const Case& c : {Case{"during a change", OnboardingStage::welcome, 0.3},
                          Case{"during the tutorial", OnboardingStage::tutorial, 0.0}}) {
        SCOPED_TRACE(c.name);
        FlowHarness h;
        h.open(firstRun, c.stage);
        std::function<void()> staleCompletion;
        if (c.stage == OnboardingStage::tutorial) {
            staleCompletion = h.lastRun->sidebarComplete;
        } else {
            h.clickContinue();
        }
        h.advance(c.closeAfter);
        const test::Journal before = h.journal;
        const auto heightsBefore = h.minimumHeights.size();
        h.flow.reset(); // the window closes and takes the view
        EXPECT_EQ(h.runsAlive, 0);
        h.advance(2.0);
        if (staleCompletion) {
            staleCompletion();
        }
        h.loggedIn.set(true);
        EXPECT_EQ(h.journal, before);
        EXPECT_EQ(h.minimumHeights.size(), heightsBefore);
        // The tutorial was not completed: the next launch starts at the welcome again.
        EXPECT_FALSE(h.tutorialCompleted());
        EXPECT_FALSE(h.env.look.ticker().hasPendingWork());
    }
}
