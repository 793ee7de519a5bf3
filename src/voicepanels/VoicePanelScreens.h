#pragma once

// The screens as the voice panels see them: the screen the user works on, a screen's visible area
// in the panels' screen space (y up from the primary screen's bottom-left corner) and its backing
// scale, and the conversion of a panel frame to and from the toolkit's global coordinates at the
// window's edge. Main thread (it asks the toolkit for its screens).

#include "panel/ui/FloatingPanelGeometry.h"

#include <QRect>
#include <QRectF>
#include <QWidget>
#include <optional>

class QScreen;

namespace quorvane {

namespace voicePanelScreens {

// Absent without a screen.
std::optional<QRectF> primaryVisibleFrame();
// The visible area of the screen `window` stands on (the one holding its centre, else the one
// the toolkit gave it), in panel space, else the primary one's.
std::optional<QRectF> visibleFrameOf(const QWidget* window);
// The screen the user works on: the one holding the centre of `focusedWindowFrame` (in the
// window system's pixels), else the one under `pointer` (global coordinates), else the primary.
QScreen* workScreen(const std::optional<QRect>& focusedWindowFrame, QPointF pointer);
std::optional<QRectF> visibleFrameOf(const QScreen* screen);
// The backing scale of the screen of `window`, else the primary one's, else 1.
double backingScale(const QWidget* window);
PanelScreenSpace screenSpace();

// The window's frame in panel space, and placing a window at a panel-space frame.
QRectF frameOf(const QWidget& window);
void setFrame(QWidget& window, const QRectF& frame);

} // namespace voicePanelScreens

} // namespace quorvane
