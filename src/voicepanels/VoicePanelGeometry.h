#pragma once

// Where the voice capsule and the voice result panel stand. The capsule never moves sideways or
// down when it changes size: it stays centred on a fixed x and keeps its bottom edge on a fixed
// line, its anchor. Everything here is in the panels' screen space (points, y up, origin at the
// bottom-left corner of the primary screen; a rectangle is given by its bottom-left corner);
// `PanelScreenSpace` converts at the window's edge. Plain values and pure functions; any thread.

#include <QRectF>
#include <QSizeF>
#include <optional>

namespace quorvane {

// What the capsule shows, in this order; each has a fixed size.
enum class VoiceInputPanelPresentation { preparing, compact, expanded, processing };

QSizeF panelSize(VoiceInputPanelPresentation presentation);

inline constexpr double voiceCapsuleSide = 36.0;
inline constexpr double voiceCapsuleCompactWidth = 96.0;
inline constexpr double voiceCapsuleExpandedWidth = 300.0;
inline constexpr double voiceCapsuleExpandedHeight = 186.0;
inline const QSizeF voiceResultPanelSize{300.0, 180.0};

// The fixed point of the capsule: the x it is centred on and the y of its bottom edge. Equal
// only when both coordinates are exactly equal.
struct VoiceInputPanelAnchor {
    double centerX = 0;
    double bottomY = 0;
    bool operator==(const VoiceInputPanelAnchor&) const = default;
};

// The frame of a window of `size` standing on `anchor` inside `visibleFrame`: the size is cut to
// the visible frame less 24 points across and 30 down (never below 1 x 1), the window is
// centred on the anchor and grows upwards, then it is pushed into the visible frame (the upper
// bounds win when both conflict). Not rounded; the anchor itself is unchanged by the push.
QRectF anchoredPanelFrame(QSizeF size, const QRectF& visibleFrame, const VoiceInputPanelAnchor& anchor);
QRectF anchoredPanelFrame(VoiceInputPanelPresentation presentation, const QRectF& visibleFrame,
                          const VoiceInputPanelAnchor& anchor);

// The frame of `size` centred horizontally, 18 points above the bottom of the visible frame,
// clamped into it (the result panel's place when it has no anchor).
QRectF defaultPanelFrame(QSizeF size, const QRectF& visibleFrame);
// The anchor of that frame: its horizontal centre and bottom edge.
VoiceInputPanelAnchor defaultPanelAnchor(QSizeF size, const QRectF& visibleFrame);

// The anchor on the device pixels of a screen with backing scale `scale`: round(v × s) / s, or
// round(v) when the scale is not a positive finite number; halves round away from zero.
VoiceInputPanelAnchor pixelAligned(const VoiceInputPanelAnchor& anchor, double scale);

// How far the capsule's content is shifted right so that it stays centred on the anchor when
// the window had to be pushed away from it: anchor x minus the window's centre, 0 without one.
double anchorContentOffset(const std::optional<VoiceInputPanelAnchor>& anchor, const QRectF& windowFrame);

// The capsule's corner radius for a window `width` wide: 18 up to the compact width, growing to
// 24 at the expanded width.
double capsuleCornerRadius(double width);

// How the expanded controls are revealed while the window grows: p = (height − 36) / 150,
// clamped. With reduce motion they only fade.
struct ContentReveal {
    double progress = 0; // p, clamped to 0 ... 1
    double scale = 1;    // about the bottom centre
    double opacity = 1;
    double offsetY = 0; // points downwards
};
ContentReveal contentReveal(double windowHeight, bool reduceMotion);

// Whether two sizes match within half a point in both directions.
bool isSizeWithinHalfPoint(QSizeF a, QSizeF b);

} // namespace quorvane
