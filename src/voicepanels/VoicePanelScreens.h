#pragma once

// The screens as the voice panels see them: the primary screen's visible area in the panels'
// screen space (y up from its bottom-left corner) and its backing scale, and the conversion of
// a panel frame to and from the toolkit's global coordinates at the window's edge.
// Main thread (it asks the toolkit for its screens).

#include "panel/ui/FloatingPanelGeometry.h"

#include <QRectF>
#include <QWidget>
#include <optional>

namespace quorvane {

namespace voicePanelScreens {

// Absent without a screen.
std::optional<QRectF> primaryVisibleFrame();
// The visible area of the screen `window` stands on (panel space), else the primary one's.
std::optional<QRectF> visibleFrameOf(const QWidget* window);
// The backing scale of the screen of `window`, else the primary one's, else 1.
double backingScale(const QWidget* window);
PanelScreenSpace screenSpace();

// The window's frame in panel space, and placing a window at a panel-space frame.
QRectF frameOf(const QWidget& window);
void setFrame(QWidget& window, const QRectF& frame);

} // namespace voicePanelScreens

} // namespace quorvane
