/*
 * Converts slider values to a panel scale and formats that scale for display.
 */
#include "settings/logic/PanelSizeRules.h"

#include <algorithm>
#include <cmath>

namespace quorvane::panelsize {

double appliedScale(double sliderValue) {
    // Must come before the clamp: NaN compares false with both bounds and would pass through
    // unchanged.
    if (!std::isfinite(sliderValue)) {
        return 1.0;
    }
    const double clamped = std::clamp(sliderValue, minimum, maximum);
    return clamped >= 0.98 && clamped <= 1.02 ? 1.0 : clamped;
}

QString scaleLabel(double scale, const QLocale& locale) {
    return locale.toString(scale, 'f', 2) + QChar(0x00D7);
}

} // namespace quorvane::panelsize
