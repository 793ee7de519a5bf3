// The flow with the program's stages (over fake permissions and a hand-driven session) and a
// stand-in tutorial run: a picture of each stage settled, and of two moments of a change, in
// light and dark (onboarding-flow-*.png beside the binary).
#include "onboarding/OnboardingFlowStages.h"
#include "onboarding/OnboardingPermissionStage.h"
#include "onboarding/OnboardingSignInStage.h"
#include "onboarding/OnboardingSplitLayout.h"
#include "onboarding/OnboardingWelcomeStage.h"
#include "onboarding/RlottieAnimationPlayer.h"
#include "shared/AppSettings.h"
#include "shared/UserNotices.h"
#include "tutorial/OnboardingTutorialRun.h"
#include "tutorialevents/OnboardingTutorialEvent.h"

#include "../permissions/PermissionStageFakes.h"
#include "FlowTestSupport.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

using namespace quorvane;
using test::FlowHarness;

namespace {

// Puts the program's stages into the harness. Construct it before open, which reads stageFactory
// once while building the view; h.stages then makes no pages, so clickContinue cannot be used.
struct RealStages {
    explicit RealStages(FlowHarness& h) {
        // The fake desktop's own flag, separate from FlowHarness::trusted; with both permissions
        // given, the stage is pictured in its granted state.
        desktop.trusted = true;
        desktop.microphoneAuthorized = true;
        h.stageFactory = std::make_shared<OnboardingFlowStages>(
            h.env.look, animations,
            OnboardingSignInSession{isLoading, errorMessage, [this] { ++signInPresses; }},
            desktop.services());
        h.picturedTutorial = true;
    }
    test::FakePermissionDesktop desktop;
    RlottieAnimationPlayer animations;
    Published<bool> isLoading{false};
    Published<std::optional<QString>> errorMessage{std::nullopt};
    int signInPresses = 0;
};

// name("welcome", true) gives "onboarding-flow-welcome-dark"; saveScreenshot adds the folder and
// ".png".
QString name(const char* what, bool dark) {
    return QStringLiteral("onboarding-flow-%1-%2").arg(QString::fromLatin1(what), dark ? "dark" : "light");
}

} // namespace

TEST(OnboardingFlowScreenshots, EveryStageAndTwoMomentsOfAChangeInLightAndDark) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The second value leaves reduce motion off. The moments picked below rely on the full
        // timings, a 0.16 s hide and a 0.6 s reveal.
        FlowHarness h({dark ? ColorScheme::Dark : ColorScheme::Light, false});
        RealStages real(h);
        OnboardingFlowView& flow =
            h.open({true, true}, OnboardingStage::welcome, OnboardingTutorialPresentationMode::onboarding,
                   true, QSize(1091, 704));
        h.advance(3.0);
        // Stops the test here if another stage is showing, since the casts below are dereferenced
        // unchecked.
        ASSERT_NE(qobject_cast<OnboardingWelcomeStage*>(flow.stageView()), nullptr);
        test::saveScreenshot(flow, name("welcome", dark));

        // The welcome's own button leads on; mid-hide the curtain half covers it.
        qobject_cast<OnboardingWelcomeStage*>(flow.stageView())->continueButton()->click();
        // Six frames of 16 ms, or 60% of the 160 ms hide.
        h.advance(0.096);
        EXPECT_GT(flow.curtainOpacity(), 0.2);
        test::saveScreenshot(flow, name("welcome-hiding", dark));
        h.advance(3.0);
        auto* permissions = qobject_cast<OnboardingPermissionStage*>(flow.stageView());
        ASSERT_NE(permissions, nullptr);
        test::saveScreenshot(flow, name("permissions", dark));
        EXPECT_EQ(h.count(QStringLiteral("changed:permissions")), 1);

        // Continue shows the microphone check; its confirmation leads on (skipped here).
        permissions->continueToMicrophoneCheck();
        h.advance(2.0);
        test::saveScreenshot(flow, name("microphone-check", dark));
        flow.advanceStage();
        // The hide takes the first 160 ms, ten whole frames, and the stage changes there; the
        // other 150 ms fall inside the 600 ms reveal.
        h.advance(0.16 + 0.15); // the panel slides in, its content rises while its header enters
        ASSERT_EQ(flow.stage(), OnboardingStage::tutorial);
        EXPECT_TRUE(flow.splitLayout()->isSliding());
        test::saveScreenshot(flow, name("tutorial-entering", dark));
        h.advance(3.0);
        test::saveScreenshot(flow, name("tutorial", dark));

        // Ends the run as its sidebar would. lastRun is set because no runFactory was given, so
        // open made a FakeTutorialRun.
        h.lastRun->sidebarComplete();
        h.advance(0.16 + 0.2); // the panel slides out while the sign-in stage rises
        EXPECT_TRUE(flow.splitLayout()->isSliding());
        test::saveScreenshot(flow, name("tutorial-leaving", dark));
        h.advance(3.0);
        ASSERT_NE(qobject_cast<OnboardingSignInStage*>(flow.stageView()), nullptr);
        test::saveScreenshot(flow, name("sign-in", dark));
        qobject_cast<OnboardingSignInStage*>(flow.stageView())->signInButton()->click();
        // The press is only counted and signs nobody in; the login arrives separately on the next
        // line.
        EXPECT_EQ(real.signInPresses, 1);
        // Finishes at once because the reveal is long over; during a reveal the finish would wait
        // for its end.
        h.loggedIn.set(true);
        EXPECT_EQ(h.count(QStringLiteral("finished")), 1);
    }
}

TEST(OnboardingFlowScreenshots, TheTutorialRunInTheFlowInLightAndDark) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        FlowHarness h({dark ? ColorScheme::Dark : ColorScheme::Light, false});
        RealStages real(h);
        OnboardingTutorialEventCenter events;
        UserNotices notices;
        // Has its own database, so nothing these settings store reaches the defaults that hold the
        // tutorial flag.
        AppSettings settings(std::make_shared<test::InMemoryDefaultsDatabase>(), notices, false,
                             QStringLiteral("com.quorvane.mac"));
        int panelsHidden = 0;
        // Set before open, this replaces FakeTutorialRun: lastRun stays null and picturedTutorial
        // has no effect, so the checks go through the flow itself.
        h.runFactory = makeOnboardingTutorialRunFactory(OnboardingTutorialRunServices{
            h.env.look, events, settings,
            [](AnalyticsEvent, std::optional<AnalyticsSurface>, const AnalyticsProperties&) {},
            [&] { ++panelsHidden; }, [&] { ++panelsHidden; }});
        OnboardingFlowView& flow =
            h.open({true, true}, OnboardingStage::permissions, OnboardingTutorialPresentationMode::onboarding,
                   true, QSize(1091, 704));
        // Starting from permissions, a single step reaches the tutorial.
        flow.advanceStage();
        h.advance(3.0);
        // The fake clock does not run Qt's event loop, so posted events such as layout requests
        // are delivered here; the next second lets their results settle.
        QCoreApplication::processEvents();
        h.advance(1.0);
        ASSERT_EQ(flow.stage(), OnboardingStage::tutorial);
        ASSERT_NE(flow.tutorialRun(), nullptr);
        ASSERT_NE(flow.sideColumn(), nullptr);
        // The sidebar's sections ask the window for their room.
        const OnboardingHeights heights = flow.minimumHeights()->heights();
        // The four sections have the names FakeTutorialRun uses; "insets" is an entry beyond them.
        for (const char* section : {"insets", "header", "steps", "illustration", "footer"}) {
            EXPECT_TRUE(heights.contains(QString::fromLatin1(section))) << section;
        }
        EXPECT_GT(h.minimumHeights.back(), 0.0);
        test::saveScreenshot(flow, name("tutorial-run", dark));
        // Leaving the tutorial puts the practice session away.
        flow.completeTutorial();
        // Covers the 0.16 s hide and the 0.6 s reveal with time to spare.
        h.advance(2.0);
        EXPECT_EQ(flow.stage(), OnboardingStage::signIn);
        // Both closures raise the same counter, so the check asks for at least one call and not an
        // exact number.
        EXPECT_GE(panelsHidden, 1);
        EXPECT_EQ(h.minimumHeights.back(), 0.0);
    }
}
