#pragma once

// Shapes and fills of the glass look shared by every painted control: continuous-corner
// rectangles and capsules, the layered glass fill (material, tint, hairline edge), soft shadows
// and blurred shapes. Stateless functions on a caller's QPainter; main thread (QPainter on
// widgets), any thread for painters on images. They work under any painter transform (the
// tutorial draws controls into scaled scenes): blurs are rendered at the device resolution.

#include "PanelPalette.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace quorvane::glass {

// A rounded rectangle whose corners ease into the sides (no visible kink where the arc meets
// the edge). A radius of half the shorter side or more gives a capsule.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);
QPainterPath capsule(const QRectF& rect);

// Material, then `tint`, then a hairline edge: the glass fill of controls.
void fillGlass(QPainter& painter, const QPainterPath& shape, const PanelPalette& palette, const QColor& tint);

// The shape's shadow: `color` blurred by `radius` (points, as a Gaussian's two sigma), moved by
// `offset` (y grows downwards). Paint it before the shape.
void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius,
                 QPointF offset = {});
// The shape filled with `color` and blurred by `radius`; a radius below a quarter device pixel
// paints it sharp.
void paintBlurred(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius);

// Device pixels per logical point of the painter: device pixel ratio times the transform's scale.
qreal deviceScale(const QPainter& painter);

} // namespace quorvane::glass
