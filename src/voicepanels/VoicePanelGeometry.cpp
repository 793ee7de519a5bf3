/*
 * Turns a size or a presentation into a window frame, and derives from it the anchor, the content
 * shift, the corner radius and the reveal of the controls. Both ways to a frame take the same
 * path: the size is cut to the visible frame, the origin is worked out from the cut size, and the
 * result is pushed inside. Nothing is stored between calls, so their order does not matter.
 */
#include "voicepanels/VoicePanelGeometry.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// A 300 x 186 panel in a 200 x 150 visible frame becomes 176 x 120. The inner max keeps the limit
// at 1 or more when the visible frame is tiny or empty.
QSizeF fittedSize(QSizeF size, const QRectF& visibleFrame) {
    // 24 points across (12 each side) and 18 below plus 12 above stay free.
    const double width = std::min(std::max(1.0, visibleFrame.width() - 24.0), size.width());
    const double height = std::min(std::max(1.0, visibleFrame.height() - 18.0 - 12.0), size.height());
    return {width, height};
}

// Expects a size already cut by fittedSize. In a visible frame from 0 to 1000, a window 300 wide
// centred on 950 asks for x 800 and gets 700.
QRectF clampedFrame(double x, double y, QSizeF size, const QRectF& visibleFrame) {
    const double minX = visibleFrame.x();
    const double minY = visibleFrame.y();
    const double maxX = visibleFrame.x() + visibleFrame.width();
    const double maxY = visibleFrame.y() + visibleFrame.height();
    x = std::max(x, minX);
    y = std::max(y, minY);
    // The upper bounds last: when the frame cannot fit, its top and right stay on screen.
    x = std::min(x, maxX - size.width());
    y = std::min(y, maxY - size.height());
    return {x, y, size.width(), size.height()};
}

double roundAwayFromZero(double v) {
    return std::round(v);
}

} // namespace

QSizeF panelSize(VoiceInputPanelPresentation presentation) {
    switch (presentation) {
    case VoiceInputPanelPresentation::preparing:
        return {voiceCapsuleSide, voiceCapsuleSide};
    case VoiceInputPanelPresentation::compact:
    case VoiceInputPanelPresentation::processing:
        return {voiceCapsuleCompactWidth, voiceCapsuleSide};
    case VoiceInputPanelPresentation::expanded:
        return {voiceCapsuleExpandedWidth, voiceCapsuleExpandedHeight};
    }
    return {voiceCapsuleSide, voiceCapsuleSide};
}

QRectF anchoredPanelFrame(QSizeF size, const QRectF& visibleFrame, const VoiceInputPanelAnchor& anchor) {
    const QSizeF fitted = fittedSize(size, visibleFrame);
    return clampedFrame(anchor.centerX - fitted.width() / 2, anchor.bottomY, fitted, visibleFrame);
}

QRectF anchoredPanelFrame(VoiceInputPanelPresentation presentation, const QRectF& visibleFrame,
                          const VoiceInputPanelAnchor& anchor) {
    return anchoredPanelFrame(panelSize(presentation), visibleFrame, anchor);
}

QRectF defaultPanelFrame(QSizeF size, const QRectF& visibleFrame) {
    const QSizeF fitted = fittedSize(size, visibleFrame);
    const double midX = visibleFrame.x() + visibleFrame.width() / 2;
    return clampedFrame(midX - fitted.width() / 2, visibleFrame.y() + 18.0, fitted, visibleFrame);
}

VoiceInputPanelAnchor defaultPanelAnchor(QSizeF size, const QRectF& visibleFrame) {
    const QRectF frame = defaultPanelFrame(size, visibleFrame);
    return {frame.x() + frame.width() / 2, frame.y()};
}

VoiceInputPanelAnchor pixelAligned(const VoiceInputPanelAnchor& anchor, double scale) {
    if (std::isfinite(scale) && scale > 0) {
        // At scale 1.5 a centre of 100.5 is 150.75 pixels, rounds to 151 and comes back as about
        // 100.67.
        return {roundAwayFromZero(anchor.centerX * scale) / scale,
                roundAwayFromZero(anchor.bottomY * scale) / scale};
    }
    return {roundAwayFromZero(anchor.centerX), roundAwayFromZero(anchor.bottomY)};
}

double anchorContentOffset(const std::optional<VoiceInputPanelAnchor>& anchor, const QRectF& windowFrame) {
    if (!anchor) {
        return 0.0;
    }
    // With the anchor at 950 and the window pushed to 700 ... 1000, this is 950 - 850 = 100.
    return anchor->centerX - (windowFrame.x() + windowFrame.width() / 2);
}

double capsuleCornerRadius(double width) {
    if (width <= voiceCapsuleCompactWidth) {
        return 18.0;
    }
    const double span = voiceCapsuleExpandedWidth - voiceCapsuleCompactWidth;
    // Halfway, at width 198, this gives 18 + 6 x 0.5 = 21; the min holds wider windows at 24.
    return 18.0 + 6.0 * std::min(1.0, (width - voiceCapsuleCompactWidth) / span);
}

ContentReveal contentReveal(double windowHeight, bool reduceMotion) {
    const double raw = (windowHeight - voiceCapsuleSide) / (voiceCapsuleExpandedHeight - voiceCapsuleSide);
    // std::clamp would let NaN through, so a NaN height counts as not revealed.
    const double p = std::clamp(std::isnan(raw) ? 0.0 : raw, 0.0, 1.0);
    ContentReveal reveal;
    reveal.progress = p;
    // The square root makes the fade run ahead of the growth: at height 73.5, p is 0.25 but the
    // opacity is already 0.5.
    reveal.opacity = std::sqrt(p);
    reveal.scale = reduceMotion ? 1.0 : (p <= 0 ? 0.96 : 0.96 + 0.04 * std::min(p, 1.0));
    reveal.offsetY = reduceMotion ? 0.0 : (p <= 0 ? 8.0 : 8.0 * (1.0 - std::min(p, 1.0)));
    return reveal;
}

bool isSizeWithinHalfPoint(QSizeF a, QSizeF b) {
    return std::abs(a.width() - b.width()) <= 0.5 && std::abs(a.height() - b.height()) <= 0.5;
}

} // namespace quorvane
