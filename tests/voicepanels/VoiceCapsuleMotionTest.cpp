// The capsule's motion as a pure function: appear, resize, resume and hide timings with and
// without reduce motion, and the frames the hide moves through (y up: down is a smaller y).
#include "voicepanels/VoiceCapsuleMotion.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {
using P = VoiceInputPanelPresentation;

// Pins the durations, curves and rectangles that the capsule's motion functions return, without a
// window or a running clock. Each test sends a table through them: resizes depend on the
// presentation before and after, appearing and resuming on the reduce motion flag, hiding on the
// frame and that flag. sameCurve compares the four control values exactly, so a merely similar
// curve fails.
bool sameCurve(const TimingCurve& a, const TimingCurve& b) {
    return a.x1() == b.x1() && a.y1() == b.y1() && a.x2() == b.x2() && a.y2() == b.y2();
}
} // namespace

TEST(VoiceCapsuleMotion, ResizeTimingTable) {
    // An empty from means no earlier presentation. Growing to expanded takes 0.34 s from a smaller
    // state but 0.30 s from expanded or from nothing; the other changes take 0.26 s, except
    // preparing to compact, which has its own duration and curve.
    struct Case {
        std::optional<P> from;
        P to;
        double duration;
        TimingCurve curve;
    } cases[] = {
        {P::preparing, P::compact, 0.36, capsuleSettleCurve},
        {P::preparing, P::expanded, 0.34, capsuleResizeCurve},
        {P::compact, P::expanded, 0.34, capsuleResizeCurve},
        {P::processing, P::expanded, 0.34, capsuleResizeCurve},
        {P::expanded, P::expanded, 0.30, capsuleResizeCurve},
        {std::nullopt, P::expanded, 0.30, capsuleResizeCurve},
        {P::expanded, P::compact, 0.26, capsuleResizeCurve},
        {P::compact, P::processing, 0.26, capsuleResizeCurve},
        {std::nullopt, P::compact, 0.26, capsuleResizeCurve},
        {P::processing, P::preparing, 0.26, capsuleResizeCurve},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.from ? static_cast<int>(*c.from) : -1) << "->" << static_cast<int>(c.to));
        const MotionTiming timing = resizeTiming(c.from, c.to);
        EXPECT_DOUBLE_EQ(timing.duration, c.duration);
        EXPECT_TRUE(sameCurve(timing.curve, c.curve));
    }
}

TEST(VoiceCapsuleMotion, AppearAndResumeWithAndWithoutReduceMotion) {
    struct Case {
        bool reduce;
        double opacity, rise, resumeFrame, resumeAlpha;
    } cases[] = {{false, 0.12, 8, 0.16, 0.12}, {true, 0.08, 0, 0.1, 0.08}};
    // Reduce motion shortens the fades and removes the rise; the delay and the tick interval stay
    // the same.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reduce);
        const AppearTiming appear = appearTiming(c.reduce);
        EXPECT_DOUBLE_EQ(appear.delay, 1.0 / 30.0);
        EXPECT_DOUBLE_EQ(appear.opacity.duration, c.opacity);
        EXPECT_DOUBLE_EQ(appear.riseDistance, c.rise);
        EXPECT_DOUBLE_EQ(appear.riseTickInterval, 1.0 / 60.0);
        EXPECT_DOUBLE_EQ(resumeFrameTiming(c.reduce).duration, c.resumeFrame);
        EXPECT_DOUBLE_EQ(resumeAlphaTiming(c.reduce).duration, c.resumeAlpha);
    }
    EXPECT_DOUBLE_EQ(appearTiming(false).riseDuration, 0.16);
}

TEST(VoiceCapsuleMotion, RiseFollowsTheCurvesYPolynomial) {
    // The curve is 1 - (1 - t)^3, so 0.5 gives 1 - 0.125 = 0.875. Times outside 0 to 1 are clamped
    // to the ends.
    struct Case {
        double t, y;
    } cases[] = {{-1, 0}, {0, 0}, {0.25, 1 - 0.75 * 0.75 * 0.75}, {0.5, 0.875}, {1, 1}, {2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(appearRiseProgress(c.t), c.y, 1e-12);
    }
}

TEST(VoiceCapsuleMotion, CompactAfterPreparingStartsFromASquare) {
    const QRectF wide{100, 43, 96, 36};
    // The square has the height as its side and keeps the centre: 100 + 48 - 18 = 130.
    EXPECT_EQ(resizeStartFrame(P::preparing, P::compact, wide), QRectF(130, 43, 36, 36));
    const QRectF nearlySquare{100, 43, 36.4, 35.6};
    // Width and height differ by 0.8 here, which still counts as square, so the frame comes back
    // untouched.
    EXPECT_EQ(resizeStartFrame(P::preparing, P::compact, nearlySquare), nearlySquare);
    EXPECT_EQ(resizeStartFrame(P::compact, P::expanded, wide), wide);
}

TEST(VoiceCapsuleMotion, HidePlans) {
    struct Case {
        const char* name;
        QRectF frame;
        bool reduce;
        bool twoPhases;
        double fade;
        QRectF collapsed, final;
    } cases[] = {
        {"expanded", {570, 43, 300, 186}, false, true, 0.18, {702, 43, 36, 36}, {702, 35, 36, 36}},
        {"already square", {702, 43, 36, 36}, false, false, 0.18, {702, 43, 36, 36}, {702, 35, 36, 36}},
        {"reduce motion leaves in place",
         {570, 43, 300, 186},
         true,
         false,
         0.1,
         {702, 43, 36, 36},
         {570, 43, 300, 186}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expanded frame has its centre at 570 + 150 = 720, so the 36-point square starts at
        // 702 and keeps y at 43; the drop then takes 8 off y, giving 35. With reduce motion the
        // collapsed frame is still computed, but the final frame is the original one.
        const HidePlan plan = hidePlan(c.frame, c.reduce);
        EXPECT_EQ(plan.twoPhases, c.twoPhases);
        EXPECT_DOUBLE_EQ(plan.fade.duration, c.fade);
        EXPECT_EQ(plan.collapsedFrame, c.collapsed);
        EXPECT_EQ(plan.finalFrame, c.final);
        EXPECT_DOUBLE_EQ(plan.collapseDelay, 0.06);
        EXPECT_DOUBLE_EQ(plan.collapse.duration, 0.28);
        // 0.1904 s, which is less than the 0.28 s the collapse lasts.
        EXPECT_DOUBLE_EQ(plan.dropDelay, 0.28 * 0.68);
    }
}
