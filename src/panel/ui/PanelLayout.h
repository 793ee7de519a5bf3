#pragma once

// The small vocabulary every floating panel draws with. A panel root hands its user scale to
// each component (`PanelLayout`); a component draws every design size times its component
// scale s = userScale x 0.75 and clamps nothing itself (the rewrite panel passes the user scale
// already clamped to 0.5 ... 1.5, so s runs from 0.375 to 1.125; without a root s is 0.75).
// Plain values; any thread.

#include "panel/PanelSliderDescriptor.h"
#include "ui/Binding.h"
#include "ui/PanelFont.h"

namespace quorvane {

struct PanelLayout {
    double userScale = 1.0;
    double componentScale() const { return userScale * 0.75; }
    bool operator==(const PanelLayout&) const = default;
};

// The name of a panel action (the tutorial's demonstration scenes use it).
enum class PanelActionID { rewrite, translate };

// One slider column: what it shows and the binding of its step.
struct PanelSliderItem {
    PanelSliderDescriptor descriptor;
    Binding<int> selectedIndex;
};

} // namespace quorvane
