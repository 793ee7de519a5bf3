#pragma once

// Where the floating rewrite panel stands and how big it is. The functions work in the panel's
// own screen space: points, y up, origin at the bottom-left corner of the primary screen, a
// rectangle given by its bottom-left corner. `PanelScreenSpace` converts to and from the
// toolkit's global coordinates (y down, origin top-left) at the window's edge, so nothing else
// needs to know which way y grows. Plain values and pure functions; any thread.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace quorvane {

// The panel's design size and corner radius, before the panel scale.
inline constexpr double floatingPanelDesignWidth = 400.0;
inline constexpr double floatingPanelDesignHeight = 256.0;
inline constexpr double floatingPanelDesignCornerRadius = 32.0;
// Distance kept from the edges of the screen's visible area.
inline constexpr double floatingPanelScreenMargin = 20.0;

// 400 x 256 times panelScaleFactor(userScale).
QSizeF floatingPanelContentSize(double userScale);
// 32 times panelScaleFactor(userScale).
double floatingPanelCornerRadius(double userScale);

// The origin for a panel of `panelSize` on a screen whose visible area is `visibleFrame`: a
// saved origin whose rectangle still meets the visible area, else the bottom-right corner;
// then kept 20 points inside the area (20 points from its left or bottom edge when the area is
// too small for the panel).
QPointF floatingPanelOrigin(const QRectF& visibleFrame, const QSizeF& panelSize,
                            const std::optional<QPointF>& savedOrigin);

// A frame of `size` centred on `center` (live resizing around a fixed centre).
QRectF floatingPanelFrameAround(const QPointF& center, const QSizeF& size);

// The panel's screen space over the toolkit's global coordinates.
class PanelScreenSpace {
public:
    // `primaryScreenGeometry` in toolkit coordinates (QScreen::geometry() of the primary screen).
    explicit PanelScreenSpace(const QRectF& primaryScreenGeometry) : m_primary(primaryScreenGeometry) {}

    QPointF pointFromGlobal(const QPointF& global) const;
    QPointF pointToGlobal(const QPointF& point) const;
    QRectF rectFromGlobal(const QRectF& global) const;
    QRectF rectToGlobal(const QRectF& rect) const;

private:
    QRectF m_primary;
};

} // namespace quorvane
