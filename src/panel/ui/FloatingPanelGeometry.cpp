/*
 * Sizes and places the floating panel and converts between its y-up space and the toolkit's y-down
 * coordinates. floatingPanelOrigin works purely in panel space, so a screen area from the toolkit
 * must pass through rectFromGlobal first, and the finished frame through rectToGlobal on the way
 * out.
 */
#include "panel/ui/FloatingPanelGeometry.h"

#include "panel/RewritePanelScaleSettings.h"

#include <algorithm>

namespace quorvane {

QSizeF floatingPanelContentSize(double userScale) {
    const double factor = panelScaleFactor(userScale);
    return {floatingPanelDesignWidth * factor, floatingPanelDesignHeight * factor};
}

double floatingPanelCornerRadius(double userScale) {
    return floatingPanelDesignCornerRadius * panelScaleFactor(userScale);
}

QPointF floatingPanelOrigin(const QRectF& visibleFrame, const QSizeF& panelSize,
                            const std::optional<QPointF>& savedOrigin) {
    const double w = panelSize.width();
    const double h = panelSize.height();
    const double minX = visibleFrame.left();
    const double maxX = visibleFrame.left() + visibleFrame.width();
    const double minY = visibleFrame.top(); // y up: the rectangle's "top" field is its bottom edge
    const double maxY = visibleFrame.top() + visibleFrame.height();
    const double margin = floatingPanelScreenMargin;

    double x = maxX - w - margin;
    double y = minY + margin;
    if (savedOrigin) {
        const QRectF saved(savedOrigin->x(), savedOrigin->y(), w, h);
        // Strict overlap: a rectangle that only touches the area's edge does not count.
        const bool meets =
            saved.left() < maxX && saved.left() + w > minX && saved.top() < maxY && saved.top() + h > minY;
        if (meets) {
            x = savedOrigin->x();
            y = savedOrigin->y();
        }
    }
    // The upper limit is itself kept at or above minX + margin, so the left margin wins when the
    // panel does not fit. In an area from 0 to 1440 a 400-wide panel without a saved origin lands
    // at 1020; in one from 0 to 410 the limit would be -10, so x becomes 20.
    x = std::min(std::max(x, minX + margin), std::max(minX + margin, maxX - w - margin));
    y = std::min(std::max(y, minY + margin), std::max(minY + margin, maxY - h - margin));
    return {x, y};
}

QRectF floatingPanelFrameAround(const QPointF& center, const QSizeF& size) {
    return {center.x() - size.width() / 2.0, center.y() - size.height() / 2.0, size.width(), size.height()};
}

// Mirrors y about the primary screen: if that screen starts at y 0 and is 900 high, global y 100
// becomes 800.
QPointF PanelScreenSpace::pointFromGlobal(const QPointF& global) const {
    return {global.x() - m_primary.x(), m_primary.y() + m_primary.height() - global.y()};
}

QPointF PanelScreenSpace::pointToGlobal(const QPointF& point) const {
    return {point.x() + m_primary.x(), m_primary.y() + m_primary.height() - point.y()};
}

// The flip swaps top and bottom, so the global bottom-left corner is the one to convert: y 100
// with height 256 on that 900-high screen gives 544.
QRectF PanelScreenSpace::rectFromGlobal(const QRectF& global) const {
    const QPointF bottomLeft = pointFromGlobal({global.x(), global.y() + global.height()});
    return {bottomLeft, global.size()};
}

QRectF PanelScreenSpace::rectToGlobal(const QRectF& rect) const {
    const QPointF topLeft = pointToGlobal({rect.x(), rect.y() + rect.height()});
    return {topLeft, rect.size()};
}

} // namespace quorvane
