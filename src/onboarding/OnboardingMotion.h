#pragma once

// The three named movements of the onboarding and the tutorial, on the shared motion engine
// (`Animation`, `TimingCurve`, `Spring` of src/ui), so every onboarding view runs on the one frame
// ticker and a test with a fake clock sees exact times. Plain values; any thread.

#include "ui/Animation.h"

namespace quorvane {

struct OnboardingMotion {
    // A fast start that glides into place: the staggered entrance of stage content.
    static constexpr TimingCurve entranceTiming{0.16, 1.0, 0.3, 1.0};
    static constexpr double revealDuration = 1.0;
    static constexpr double stageEntranceDuration = 0.6;

    // The entrance of revealed content (OnboardingReveal): 1.0 s.
    static Animation revealCurve() { return Animation::curve(entranceTiming, revealDuration); }
    // The flow's reveal of a new stage: the same curve in 0.6 s.
    static Animation stageEntranceCurve() { return Animation::curve(entranceTiming, stageEntranceDuration); }
    // The button pop and the permission rows' state changes.
    static Spring popSpringValue() { return Spring(0.34, 0.62); }
    static Animation popSpring() { return Animation::spring(popSpringValue()); }
};

} // namespace quorvane
