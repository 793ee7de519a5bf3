// The permission stage's state: the refresh loop on the ticker's fake clock (a grant or a revoke
// shows within one period), onGranted exactly once per grant of the trust, the viewed report,
// the two row requests, and a microphone answer that arrives after the stage is gone.
#include "PermissionStageFakes.h"

#include "onboarding/OnboardingPermissionStageModel.h"
#include "support/TestSupport.h"
#include "ui/FrameTicker.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

class OnboardingPermissionStageModelTest : public ::testing::Test {
protected:
    std::unique_ptr<OnboardingPermissionStageModel> makeModel() {
        auto model = std::make_unique<OnboardingPermissionStageModel>(
            desktop.services(), ticker, desktop.trusted, desktop.microphoneAuthorized,
            [this] { granted += 1; });
        return model;
    }
    // Moves the fake clock and lets the ticker run what fell due.
    void advance(qint64 milliseconds) {
        clock.advance(milliseconds);
        ticker.step();
    }

    test::FakePermissionDesktop desktop;
    test::FakeClock clock;
    FrameTicker ticker{clock, FrameTicker::Mode::Manual};
    int granted = 0;
};

TEST_F(OnboardingPermissionStageModelTest, StartingStateDecidesContinueAndTheViewedReport) {
    struct Case {
        bool trusted;
        bool microphone;
        bool canContinue;
        bool reportsViewed;
    };
    const Case cases[] = {
        {false, false, false, true},
        {false, true, false, true},
        {true, false, false, false},
        {true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "trusted " << c.trusted << ", microphone " << c.microphone);
        test::FakePermissionDesktop local;
        local.trusted = c.trusted;
        local.microphoneAuthorized = c.microphone;
        int calls = 0;
        OnboardingPermissionStageModel model(local.services(), ticker, c.trusted, c.microphone,
                                             [&calls] { calls += 1; });
        model.startWatching();
        EXPECT_EQ(model.canContinue(), c.canContinue);
        const auto viewed = local.analytics.named(QStringLiteral("onboarding_step_viewed"));
        ASSERT_EQ(viewed.size(), c.reportsViewed ? 1u : 0u);
        if (c.reportsViewed) {
            EXPECT_EQ(viewed[0].properties.value(QStringLiteral("step")).toString(),
                      QStringLiteral("mac_permissions"));
            EXPECT_EQ(viewed[0].properties.value(QStringLiteral("surface")).toString(),
                      QStringLiteral("mac_menu_bar"));
        }
        // The first refresh runs at once and finds nothing new: no onGranted for a trust the
        // stage already knew.
        EXPECT_EQ(local.stateRefreshes, 1);
        EXPECT_EQ(calls, 0);
    }
}

TEST_F(OnboardingPermissionStageModelTest, TrustGrantedInTheSettingsShowsWithinASecondAndCallsOnGrantedOnce) {
    auto model = makeModel();
    model->startWatching();
    ASSERT_FALSE(model->accessibilityGranted());
    advance(400);
    desktop.trusted = true; // the user switched it on in the desktop's settings

    advance(599);
    EXPECT_FALSE(model->accessibilityGranted()) << "refreshed before the period was over";
    EXPECT_EQ(granted, 0);
    advance(1);
    EXPECT_TRUE(model->accessibilityGranted());
    EXPECT_EQ(granted, 1);

    // Later refreshes with the trust unchanged call nothing again.
    for (int second = 0; second < 5; ++second) {
        advance(1000);
    }
    EXPECT_EQ(granted, 1);
    EXPECT_EQ(desktop.stateRefreshes, 7); // at once, then every second
}

TEST_F(OnboardingPermissionStageModelTest, RevokingEitherPermissionDisablesContinueWithinASecond) {
    for (bool revokesTrust : {true, false}) {
        SCOPED_TRACE(revokesTrust ? "trust revoked" : "microphone revoked");
        desktop.trusted = true;
        desktop.microphoneAuthorized = true;
        granted = 0;
        auto model = makeModel();
        model->startWatching();
        ASSERT_TRUE(model->canContinue());
        (revokesTrust ? desktop.trusted : desktop.microphoneAuthorized) = false;
        advance(999);
        EXPECT_TRUE(model->canContinue());
        advance(1);
        EXPECT_FALSE(model->canContinue());
        // Granted again: ready again, and a trust that comes back is a new grant.
        desktop.trusted = true;
        desktop.microphoneAuthorized = true;
        advance(1000);
        EXPECT_TRUE(model->canContinue());
        EXPECT_EQ(granted, revokesTrust ? 1 : 0);
    }
}

TEST_F(OnboardingPermissionStageModelTest, AMicrophoneGrantCallsNoOnGranted) {
    auto model = makeModel();
    model->startWatching();
    desktop.microphoneAuthorized = true;
    advance(1000);
    EXPECT_TRUE(model->microphoneGranted());
    EXPECT_FALSE(model->canContinue());
    EXPECT_EQ(granted, 0);
}

TEST_F(OnboardingPermissionStageModelTest, BecomingActiveRefreshesAtOnceWhileWatchingOnly) {
    auto model = makeModel();
    model->startWatching();
    desktop.trusted = true;
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(model->accessibilityGranted());
    EXPECT_EQ(granted, 1);

    model->stopWatching();
    const int refreshes = desktop.stateRefreshes;
    desktop.trusted = false;
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    for (int second = 0; second < 3; ++second) {
        advance(1000);
    }
    // After Continue the stage watches nothing: a revoked trust changes none of its state.
    EXPECT_EQ(desktop.stateRefreshes, refreshes);
    EXPECT_TRUE(model->accessibilityGranted());
    EXPECT_FALSE(ticker.hasPendingWork());
}

TEST_F(OnboardingPermissionStageModelTest, TheAccessibilityRowAsksReportsAndRefreshes) {
    auto model = makeModel();
    model->startWatching();
    const int refreshes = desktop.stateRefreshes;
    desktop.trusted = true; // the desktop grants it at the request
    model->requestAccessibility();
    EXPECT_EQ(desktop.trustRequests, 1);
    EXPECT_EQ(desktop.stateRefreshes, refreshes + 1);
    EXPECT_TRUE(model->accessibilityGranted());
    EXPECT_EQ(granted, 1);
    const auto requested = desktop.analytics.named(QStringLiteral("mac_permission_requested"));
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].properties.value(QStringLiteral("permission")).toString(),
              QStringLiteral("accessibility"));
    EXPECT_EQ(desktop.analytics.named(QStringLiteral("onboarding_step_completed")).size(), 1u);
}

TEST_F(OnboardingPermissionStageModelTest, TheMicrophoneRowRefreshesWhenTheDesktopAnswers) {
    desktop.holdsMicrophoneRequest = true;
    auto model = makeModel();
    model->startWatching();
    model->requestMicrophone();
    EXPECT_EQ(desktop.microphoneRequests, 1);
    const int refreshes = desktop.stateRefreshes;
    desktop.microphoneAuthorized = true;
    desktop.answerMicrophoneRequest();
    ASSERT_TRUE(test::waitUntil([&] { return desktop.stateRefreshes == refreshes + 1; }));
    EXPECT_TRUE(model->microphoneGranted());
}

TEST_F(OnboardingPermissionStageModelTest, AMicrophoneAnswerAfterTheStageIsGoneDoesNothing) {
    desktop.holdsMicrophoneRequest = true;
    auto model = makeModel();
    model->startWatching();
    model->requestMicrophone();
    ASSERT_EQ(desktop.microphoneRequests, 1);
    model.reset(); // the window closed while the desktop still asked
    const int refreshes = desktop.stateRefreshes;
    desktop.microphoneAuthorized = true;
    desktop.answerMicrophoneRequest();
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(desktop.stateRefreshes, refreshes);
    EXPECT_EQ(granted, 0);
}

TEST_F(OnboardingPermissionStageModelTest, AMicrophoneAnswerAfterContinueChangesNothing) {
    desktop.trusted = true;
    desktop.holdsMicrophoneRequest = true;
    auto model = makeModel();
    model->startWatching();
    model->requestMicrophone();
    model->stopWatching(); // the microphone check took the rows' place
    const int refreshes = desktop.stateRefreshes;
    desktop.microphoneAuthorized = true;
    desktop.answerMicrophoneRequest();
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(desktop.stateRefreshes, refreshes);
    EXPECT_FALSE(model->microphoneGranted());
}

} // namespace
} // namespace quorvane
