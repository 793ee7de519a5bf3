// The processing thumb's easing and sweep on exact times.
#include "panel/ui/ProcessingCapsuleThumb.h"

#include "ComponentTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Checks the sweep easing, the time-driven motion and the view that runs it against positions
// worked out by hand. The motion takes its times as plain seconds, so its tests need no clock,
// while the view test advances the clock of a test environment. With the default style and a width
// of 138 the thumb travels 138 - 23 - 2 × 2.5 = 110, from 2.5 to 112.5, and the expectations at
// that width rest on these numbers.
ProcessingCapsuleThumbStyle style(qreal side = 23, qreal inset = 2.5) {
    return {side, inset, Qt::white, QColor(0, 0, 0, 46), 1.5, 0.375};
}

} // namespace

TEST(ProcessingSweepEasingTest, Samples) {
    struct Case {
        double x;
        double expected;
        double tolerance;
    };
    // Inputs outside 0 to 1 are held at the ends: -1 gives 0 and 3 gives 1.
    const std::vector<Case> cases = {
        {-1.0, 0.0, 1e-11}, {0.0, 0.0, 1e-11},         {1.0, 1.0, 1e-11},         {3.0, 1.0, 1e-11},
        {0.35, 0.5, 1e-6},  {0.1, 0.0258630149, 1e-5}, {0.5, 0.7755613111, 1e-5}, {0.9, 0.9943539287, 1e-5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(processingSweepEasing(c.x), c.expected, c.tolerance);
    }
    // The by-hand easing and the motion's curve agree.
    for (int i = 0; i <= 20; ++i) {
        EXPECT_NEAR(processingSweepEasing(i / 20.0),
                    ProcessingCapsuleThumbMotion::sweepCurve().value(i / 20.0), 2e-6);
    }
}

TEST(ProcessingCapsuleThumbMotionTest, SweepsBetweenTheInsetsAfterTheEntryDelay) {
    ProcessingCapsuleThumbMotion motion(style(), 138);
    const double t0 = 1000.0;
    motion.start(t0, false);
    struct Case {
        double at;
        double expected;
    };
    // A sweep lasts 0.88 s and follows a delay of 0.34 s. At 0.35 of it, 0.308 s in, the easing
    // gives 0.5 and x is 57.5. The way back replays the curve in reverse, so 0.65 of the return is
    // the same place as 0.35 of the way out.
    const std::vector<Case> cases = {
        {0.0, 2.5},
        {0.2, 2.5},
        {0.34, 2.5},                                                          // entry
        {0.34 + 0.308, 2.5 + 110 * 0.5},                                      // curve at 0.35 is 0.5
        {0.34 + 0.88, 112.5},                                                 // trailing end
        {0.34 + 0.88 + 0.88 * 0.65, 2.5 + 110 * processingSweepEasing(0.35)}, // backwards in reverse time
        {0.34 + 1.76, 2.5},
        {0.34 + 2.64, 112.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_NEAR(motion.thumbX(t0 + c.at), c.expected, 1e-4);
    }
    EXPECT_FALSE(motion.isSweeping(t0 + 0.2));
    EXPECT_TRUE(motion.isSweeping(t0 + 0.5));
}

TEST(ProcessingCapsuleThumbMotionTest, ReduceMotionCentresTheThumbAndNothingRepeats) {
    ProcessingCapsuleThumbMotion motion(style(), 138);
    motion.start(0.0, true);
    for (double t : {0.0, 0.5, 1.0, 7.0}) {
        EXPECT_DOUBLE_EQ(motion.thumbX(t), 110.0 / 2 + 2.5);
    }
    EXPECT_FALSE(motion.isMoving(1.0));
    EXPECT_FALSE(motion.isSweeping(5.0));
}

TEST(ProcessingCapsuleThumbMotionTest, StoppedDuringTheEntryDelayNeverSweeps) {
    ProcessingCapsuleThumbMotion motion(style(), 138);
    motion.start(0.0, false);
    motion.stop();
    EXPECT_FALSE(motion.isSweeping(5.0));
    EXPECT_FALSE(motion.isMoving(5.0));
    EXPECT_DOUBLE_EQ(motion.thumbX(5.0), 2.5);
}

TEST(ProcessingCapsuleThumbMotionTest, ChangingReduceMotionRestarts) {
    ProcessingCapsuleThumbMotion motion(style(), 138);
    motion.start(0.0, false);
    motion.setReduceMotion(true, 2.0);
    EXPECT_DOUBLE_EQ(motion.thumbX(2.5), 57.5);
    motion.setReduceMotion(false, 3.0);
    EXPECT_DOUBLE_EQ(motion.thumbX(3.2), 2.5); // back at the leading end during the entry
    EXPECT_NEAR(motion.thumbX(3.0 + 0.34 + 0.88), 112.5, 1e-6);
    motion.setReduceMotion(false, 4.0); // no change: no restart
    // A restart at 4.0 would hold the thumb in its delay until 4.34, so a sweep reported here
    // shows that the one begun at 3.0 still runs.
    EXPECT_TRUE(motion.isSweeping(4.0));
}

TEST(ProcessingCapsuleThumbMotionTest, NarrowCapsuleLeavesTheThumbAtTheInsetAndWidthGlides) {
    // The travel would come to 30 - 30 - 2 × 5 = -10. It counts as zero, so the thumb rests at the
    // inset instead of moving backwards past it.
    ProcessingCapsuleThumbMotion narrow(style(30, 5), 30);
    narrow.start(0.0, false);
    EXPECT_DOUBLE_EQ(narrow.thumbX(1.0), 5.0);
    EXPECT_DOUBLE_EQ(narrow.thumbX(1.5), 5.0);

    ProcessingCapsuleThumbMotion motion(style(), 100);
    // Reduce motion keeps the thumb still, so isMoving below reports the width glide alone. That
    // glide takes 0.34 s and is half way in time at 10.17.
    motion.start(0.0, true);
    motion.setWidth(200, 10.0);
    EXPECT_DOUBLE_EQ(motion.width(10.0), 100.0);
    EXPECT_NEAR(motion.width(10.17), 100 + 100 * TimingCurve(0.2, 0, 0, 1).value(0.5), 1e-6);
    EXPECT_DOUBLE_EQ(motion.width(10.34), 200.0);
    EXPECT_TRUE(motion.isMoving(10.1));
    EXPECT_FALSE(motion.isMoving(10.4));
}

TEST(ProcessingCapsuleThumbViewTest, StartsWhenShownAndFollowsReduceMotion) {
    test::ComponentEnvironment env;
    ProcessingCapsuleThumbView view(env.look, style());
    view.resize(138, 40);
    view.show();
    EXPECT_DOUBLE_EQ(view.motion().thumbX(env.now()), 2.5);
    env.advance(0.34 + 0.88);
    EXPECT_NEAR(view.motion().thumbX(env.now()), 112.5, 1e-3);
    // Frames are requested while the thumb sweeps; the count must fall to zero at rest, or an idle
    // view would go on using frames.
    EXPECT_GE(env.look.ticker().frameHandlerCount(), 1u);
    env.appearance.setReduceMotion(true);
    EXPECT_DOUBLE_EQ(view.motion().thumbX(env.now()), 57.5);
    env.advance(0.016);
    EXPECT_EQ(env.look.ticker().frameHandlerCount(), 0u); // nothing moves: no frames
    view.hide();
    EXPECT_FALSE(view.motion().isMoving(env.now()));
}
