/*
 * Chooses durations, curves and frames for the capsule's motions from the presentation change, the
 * current frame and the reduce-motion flag. Resize and hide share squareOnCentreLine and the same
 * half-point size test, so both agree on when the capsule already counts as square.
 */
#include "voicepanels/VoiceCapsuleMotion.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

AppearTiming appearTiming(bool reduceMotion) {
    AppearTiming timing;
    timing.opacity = {reduceMotion ? 0.08 : 0.12, capsuleSettleCurve};
    timing.riseDistance = reduceMotion ? 0.0 : 8.0;
    timing.riseDuration = reduceMotion ? 0.1 : 0.16;
    return timing;
}

double appearRiseProgress(double t) {
    // NaN counts as finished; clamp alone would let it through. Both control points have y = 1, so
    // t = 0.5 gives 0.375 + 0.375 + 0.125 = 0.875.
    t = std::clamp(std::isnan(t) ? 1.0 : t, 0.0, 1.0);
    const double c1y = capsuleSettleCurve.y1();
    const double c2y = capsuleSettleCurve.y2();
    return 3 * (1 - t) * (1 - t) * t * c1y + 3 * (1 - t) * t * t * c2y + t * t * t;
}

MotionTiming resizeTiming(std::optional<VoiceInputPanelPresentation> previous,
                          VoiceInputPanelPresentation next) {
    using P = VoiceInputPanelPresentation;
    // The order matters: this one pair has its own curve and would otherwise fall into the next
    // case. Past that case `next` is expanded, and growing from a smaller presentation takes
    // longest.
    if (previous == P::preparing && next == P::compact) {
        return {0.36, capsuleSettleCurve};
    }
    if (next != P::expanded) {
        return {0.26, capsuleResizeCurve};
    }
    if (!previous || *previous == P::expanded) {
        return {0.30, capsuleResizeCurve};
    }
    return {0.34, capsuleResizeCurve};
}

QRectF squareOnCentreLine(const QRectF& frame) {
    // With a side of 36, a frame at x = 20 that is 100 wide has its centre at 70, so the square
    // starts at 52.
    const double centreX = frame.x() + frame.width() / 2;
    return {centreX - voiceCapsuleSide / 2, frame.y(), voiceCapsuleSide, voiceCapsuleSide};
}

QRectF resizeStartFrame(std::optional<VoiceInputPanelPresentation> previous, VoiceInputPanelPresentation next,
                        const QRectF& currentFrame) {
    if (previous == VoiceInputPanelPresentation::preparing && next == VoiceInputPanelPresentation::compact &&
        !isSizeWithinHalfPoint(currentFrame.size(), {voiceCapsuleSide, voiceCapsuleSide})) {
        return squareOnCentreLine(currentFrame);
    }
    return currentFrame;
}

MotionTiming resumeFrameTiming(bool reduceMotion) {
    return {reduceMotion ? 0.1 : 0.16, capsuleSettleCurve};
}
MotionTiming resumeAlphaTiming(bool reduceMotion) {
    return {reduceMotion ? 0.08 : 0.12, capsuleSettleCurve};
}

HidePlan hidePlan(const QRectF& frame, bool reduceMotion) {
    HidePlan plan;
    const bool isSquare = isSizeWithinHalfPoint(frame.size(), {voiceCapsuleSide, voiceCapsuleSide});
    plan.collapsedFrame = isSquare ? frame : squareOnCentreLine(frame);
    // y points up, so -8 is a drop. A 200 × 36 frame at (100, 50) collapses to x = 182 and ends at
    // y = 42; with reduce motion it stays where it is and only fades.
    plan.finalFrame = reduceMotion ? frame : plan.collapsedFrame.translated(0, -8);
    plan.twoPhases = !reduceMotion && !isSquare;
    // Filled in even for a single phase, so twoPhases has to be read to know whether the collapse
    // applies.
    plan.collapse = {0.28, capsuleSettleCurve};
    plan.fade = {plan.twoPhases ? 0.18 : (reduceMotion ? 0.1 : 0.18), capsuleSettleCurve};
    return plan;
}

} // namespace quorvane
