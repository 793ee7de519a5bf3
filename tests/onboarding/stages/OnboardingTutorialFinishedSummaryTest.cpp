/*
 * Checks the summary that closes the tutorial, at rest and during its staggered entrance. The test
 * shows the widget on a StageLook whose clock moves only through advance(), looks up the parts'
 * reveals with OnboardingReveal::of, and then steps the clock twice: first into the gap where one
 * step has begun, then past the end of the entrance.
 */
#include "StagesTestSupport.h"

#include "onboarding/OnboardingKeycaps.h"
#include "onboarding/OnboardingReveal.h"
#include "onboarding/OnboardingStageHeader.h"
#include "onboarding/OnboardingTutorialFinishedSummary.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(OnboardingTutorialFinishedSummary, ShowsBothHotKeysAndEntersInThreeSteps) {
    test::StageLook look;
    OnboardingTutorialFinishedSummary summary(look.look, QStringLiteral("Right Ctrl + K"),
                                              QStringLiteral("Right Ctrl"));
    summary.resize(348, 420);
    summary.show();
    // The spelled-out hot key splits at the plus, not at the space: "Right Ctrl" is one cap and
    // "K" the other.
    EXPECT_EQ(summary.rewriteKeycaps()->capRects().size(), 2);
    EXPECT_EQ(summary.voiceKeycaps()->capRects().size(), 1);
    EXPECT_FALSE(summary.rewriteKeycaps()->isPressed());
    EXPECT_FALSE(summary.rewriteKeycaps()->isLarge());
    EXPECT_EQ(summary.rewriteKeycaps()->accessibleName(), QStringLiteral("Right Ctrl + K"));

    struct Step {
        const QWidget* widget;
        int order;
    };
    const Step steps[] = {{summary.seal(), 0},
                          {summary.header()->title(), 0},
                          {summary.header()->message(), 1},
                          {summary.hotKeyRows(), 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.order);
        const auto* reveal = OnboardingReveal::of(step.widget);
        ASSERT_NE(reveal, nullptr);
        EXPECT_EQ(reveal->order(), step.order);
        EXPECT_DOUBLE_EQ(reveal->delay(), 0.12);
    }
    // Between 0.12 s and 0.20 s only order 0 has started.
    look.advance(0.15);
    // At 0.15 s order 0 is 0.03 s into its fade, so its opacity is above zero but need not be
    // full.
    EXPECT_TRUE(OnboardingReveal::of(summary.seal())->hasStarted());
    EXPECT_GT(OnboardingReveal::of(summary.seal())->currentFrame().opacity, 0.0);
    EXPECT_DOUBLE_EQ(OnboardingReveal::of(summary.header()->message())->currentFrame().opacity, 0.0);
    EXPECT_DOUBLE_EQ(OnboardingReveal::of(summary.hotKeyRows())->currentFrame().opacity, 0.0);
    look.advance(2.0);
    EXPECT_TRUE(OnboardingReveal::of(summary.hotKeyRows())->hasEntered());
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a bottom of 99 and
    // a top of 128 leave 28 empty pixels.
    EXPECT_GE(summary.hotKeyRows()->geometry().top() - summary.header()->geometry().bottom() - 1, 28);
}

} // namespace
} // namespace quorvane
