#pragma once

// Fonts of the painted controls, sized in logical pixels (the design sizes are given in points
// of 1/96 inch, the same as Qt's logical pixels at its default 96 dpi), so fractional sizes such
// as 12.75 stay exact instead of rounding to whole pixels. The family is the application's.
// Main thread (reads the application font).

#include <QFont>
#include <QGuiApplication>

namespace quorvane {

inline QFont panelFont(qreal pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = QGuiApplication::font();
    font.setPointSizeF(pixelSize * 72.0 / 96.0);
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace quorvane
