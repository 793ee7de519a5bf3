/*
 * Checks the welcome stage's geometry at several sizes, the order in which its parts enter, and
 * its entrance with reduced motion. A stage is built on a StageLook, sized and shown, and the test
 * then steps the clock by hand, so layout is read after the entrance and opacity at a chosen
 * moment within it.
 */
#include "StagesTestSupport.h"

#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingLogoAnimation.h"
#include "onboarding/OnboardingReveal.h"
#include "onboarding/OnboardingStageHeader.h"
#include "onboarding/OnboardingWelcomeStage.h"

#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(OnboardingWelcomeStage, LogoWidthAndSpacingFollowTheStageSize) {
    struct Case {
        QSize stage;
        double logoWidth;
    };
    // The widths 960 and 1200 give 40 % of the stage, 384 and 480. The other two reach the limits:
    // 800 would give 320 but is held at 380, and 2000 would give 800 but is held at 640.
    const Case cases[] = {{{800, 640}, 380}, {{1200, 700}, 480}, {{2000, 900}, 640}, {{960, 640}, 384}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage.width());
        EXPECT_DOUBLE_EQ(OnboardingWelcomeStage::logoWidthFor(c.stage.width()), c.logoWidth);
        test::StageLook look;
        OnboardingWelcomeStage stage(look.look, look.animations, {});
        stage.resize(c.stage);
        stage.show();
        look.advance(3.0);
        EXPECT_DOUBLE_EQ(stage.logo()->logoWidth(), c.logoWidth);
        // The logo's box is 2.5 times as wide as it is high, so a width of 380 gives 152.
        EXPECT_EQ(stage.logo()->height(), static_cast<int>(std::lround(c.logoWidth / 2.5)));
        // The gap grows with the logo: a width of 384 gives 38.4, rounded to 38.
        EXPECT_EQ(stage.message()->geometry().top() - stage.logo()->geometry().bottom() - 1,
                  static_cast<int>(std::lround(c.logoWidth * 0.1)));
        // frameRect() is in the button's own coordinates, so it is moved by the button's position
        // before it is compared with the message.
        EXPECT_EQ(stage.continueButton()->frameRect().translated(stage.continueButton()->pos()).top() -
                      stage.message()->geometry().bottom() - 1,
                  36)
            << "36 points from the message to the button's frame (its widget bleeds for the pop)";
        EXPECT_LE(stage.message()->width(), 440);
        // Centred horizontally; the group sits above a bottom padding of 6 % of the height.
        EXPECT_NEAR(stage.logo()->geometry().center().x(), c.stage.width() / 2.0, 1.0);
        const int groupTop = stage.logo()->geometry().top();
        const int groupBottom = stage.continueButton()->geometry().bottom() + 1;
        const int padding = static_cast<int>(std::lround(c.stage.height() * 0.06));
        // The space above the group must equal the space between the group and the padding. One
        // pixel of tolerance covers an odd remainder that cannot be halved.
        EXPECT_NEAR(groupTop, c.stage.height() - padding - groupBottom, 1.0);
    }
}

TEST(OnboardingWelcomeStage, MessageAndButtonEnterAfterTheLogoStarts) {
    test::StageLook look;
    int continued = 0;
    OnboardingWelcomeStage stage(look.look, look.animations, [&] { ++continued; });
    stage.resize(960, 640);
    stage.show();
    auto* message = OnboardingReveal::of(stage.message());
    auto* button = OnboardingReveal::of(stage.continueButton());
    ASSERT_NE(message, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(message->order(), 0);
    EXPECT_EQ(button->order(), 1);
    // Both reveals carry the same delay; their order is what sets the button after the message.
    EXPECT_DOUBLE_EQ(message->delay(), 1.05);
    EXPECT_DOUBLE_EQ(button->delay(), 1.05);
    look.advance(0.5);
    EXPECT_GT(stage.logo()->progress(), 0.0) << "the logo plays from the first frame";
    EXPECT_DOUBLE_EQ(message->currentFrame().opacity, 0.0);
    look.advance(3.0);
    EXPECT_TRUE(message->hasEntered());
    EXPECT_TRUE(button->hasEntered());

    EXPECT_EQ(stage.continueButton()->accessibleName(), stage.continueButton()->label());
    EXPECT_TRUE(stage.continueButton()->isDefaultAction());
    stage.continueButton()->click();
    EXPECT_EQ(continued, 1);
}

TEST(OnboardingWelcomeStage, WithReduceMotionTheLogoStandsStillAndTheTextsStillFadeIn) {
    test::StageLook look;
    look.setReduceMotion(true);
    OnboardingWelcomeStage stage(look.look, look.animations, {});
    stage.resize(960, 640);
    stage.show();
    // Read before any step of the clock, so the last frame cannot be the outcome of a finished
    // animation.
    EXPECT_DOUBLE_EQ(stage.logo()->progress(), 1.0) << "the last frame at once";
    look.advance(0.1);
    auto* message = OnboardingReveal::of(stage.message());
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->startedReduced());
    EXPECT_DOUBLE_EQ(message->currentFrame().offsetY, 0.0);
    EXPECT_DOUBLE_EQ(message->currentFrame().scale, 1.0);
    // Now 0.3 s have passed in all, less than the 1.05 s delay of the moving entrance, so the
    // reduced one must not wait for the logo.
    look.advance(0.2);
    EXPECT_TRUE(message->hasEntered());
    EXPECT_TRUE(OnboardingReveal::of(stage.continueButton())->hasEntered());
}

} // namespace
} // namespace quorvane
