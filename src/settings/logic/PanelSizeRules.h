#pragma once

// The panel size slider's rules: what a slider value stores (not finite: 1.0; else clamped to
// 0.5 ... 1.5, and 0.98 ... 1.02 snaps to exactly 1.0) and the read-out ("1.00×", with the
// locale's decimal separator). Free functions; any thread; nothing fails.

#include <QLocale>
#include <QString>

namespace quorvane::panelsize {

inline constexpr double minimum = 0.5;
inline constexpr double maximum = 1.5;

double appliedScale(double sliderValue);
QString scaleLabel(double scale, const QLocale& locale = QLocale());

} // namespace quorvane::panelsize
