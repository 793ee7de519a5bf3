#pragma once

// How the capsule moves: the timings and curves of its appear, resizes, resume and hide, and
// the frames it moves through, as pure functions of what is known when the motion starts
// (reduce motion is read then). Frames are in the panels' screen space (y up): "down" is a
// smaller y. Plain values; any thread.

#include "ui/TimingCurve.h"
#include "voicepanels/VoicePanelGeometry.h"

#include <optional>

namespace quorvane {

struct MotionTiming {
    double duration = 0;
    TimingCurve curve = TimingCurve::linear();
};

// The quick settle used by the appear, the resume and the hide.
inline constexpr TimingCurve capsuleSettleCurve{0.23, 1.0, 0.32, 1.0};
// The resize curve for everything but preparing → compact.
inline constexpr TimingCurve capsuleResizeCurve{0.77, 0.0, 0.175, 1.0};

struct AppearTiming {
    // From ordering the capsule front to the start of its animation.
    double delay = 1.0 / 30.0;
    MotionTiming opacity;
    // 0 with reduce motion: the capsule comes into view at its place.
    double riseDistance = 8.0;
    double riseDuration = 0.16;
    // The rise is stepped by a timer at this interval.
    double riseTickInterval = 1.0 / 60.0;
};
AppearTiming appearTiming(bool reduceMotion);
// The rise's progress at t in 0 ... 1 (clamped): the settle curve's y polynomial at t,
// 1 − (1 − t)³.
double appearRiseProgress(double t);

// The resize from `previous` (absent: the capsule had no presentation) to `next`.
MotionTiming resizeTiming(std::optional<VoiceInputPanelPresentation> previous,
                          VoiceInputPanelPresentation next);
// Where a resize starts: preparing → compact from a window that is not 36 × 36 first squares it
// around its centre line on its bottom edge; otherwise the current frame.
QRectF resizeStartFrame(std::optional<VoiceInputPanelPresentation> previous, VoiceInputPanelPresentation next,
                        const QRectF& currentFrame);

// Bringing the capsule back from an interrupted hide.
MotionTiming resumeFrameTiming(bool reduceMotion);
MotionTiming resumeAlphaTiming(bool reduceMotion);

// The hide: two phases (a short wait, a collapse to 36 × 36, and, while it finishes, a drop by
// 8 points with the fade) for a capsule larger than 36 × 36 without reduce motion; else one
// phase, the fade (and without reduce motion the drop).
struct HidePlan {
    bool twoPhases = false;
    double collapseDelay = 0.06;
    MotionTiming collapse;
    // From the start of the collapse to the start of the drop: 0.28 × 0.68.
    double dropDelay = 0.1904;
    MotionTiming fade;
    QRectF collapsedFrame;
    QRectF finalFrame;
};
HidePlan hidePlan(const QRectF& frame, bool reduceMotion);

// A 36 × 36 square on the frame's bottom edge, centred on its centre line.
QRectF squareOnCentreLine(const QRectF& frame);

} // namespace quorvane
