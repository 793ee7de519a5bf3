#pragma once

// The one movement of every tutorial change: the model moving on, the sidebar and its rows, the
// practice workbench's windows and reset button. A spring of 0.62 s with a damping fraction of
// 0.82 (a hint of overshoot, settled in under a second) on the shared motion engine of src/ui,
// so every tutorial view runs on the one frame ticker and tests step it with a fake clock.
// Plain values; any thread.

#include "ui/Animation.h"

namespace quorvane {

struct OnboardingTutorialMotion {
    static Spring tutorialSpringValue() { return Spring(0.62, 0.82); }
    static Animation tutorialSpring() { return Animation::spring(tutorialSpringValue()); }
};

} // namespace quorvane
