#pragma once

// The round thumb that sweeps to and fro inside the Apply capsule while a rewrite or
// translation is generated, like a slider moving by itself.
//
// - `processingSweepEasing`: the sweep's eased progress (cubic Bézier (0.4, 0), (0.2, 1)), for
//   views that place a thumb by hand at a given time (the voice control bar).
// - `ProcessingCapsuleThumbStyle`: size, inset, fill and shadow, set by the host (sizes already
//   multiplied by the panel scale).
// - `ProcessingCapsuleMorphingThumb::paint`: the thumb's look.
// - `ProcessingCapsuleThumbMotion`: where the thumb is at a time: at the leading end when it
//   appears, sweeping after the entry delay, centred and still with reduce motion. No widgets:
//   a host that paints its own capsule asks it for the thumb's rectangle.
// - `ProcessingCapsuleThumbView`: the thumb as a child widget laid over the capsule.
//
// Main thread. Times are seconds on the LookAndFeel's ticker. Never fails: a capsule too
// narrow for the thumb and both insets leaves the thumb at the inset.

#include "ui/Animation.h"
#include "ui/PaintedWidget.h"

#include <QColor>
#include <QRectF>

#include <cstdint>
#include <optional>

class QPainter;

namespace quorvane {

double processingSweepEasing(double x);

struct ProcessingCapsuleThumbStyle {
    qreal processingThumbSize = 0;
    qreal horizontalInset = 0;
    QColor processingFillColor;
    QColor processingShadowColor;
    qreal processingShadowRadius = 0;
    qreal processingShadowYOffset = 0;

    bool operator==(const ProcessingCapsuleThumbStyle&) const = default;
};

struct ProcessingCapsuleMorphingThumb {
    // A circle of the style's size filling `rect` (centred), with its shadow.
    static void paint(QPainter& painter, const QRectF& rect, const ProcessingCapsuleThumbStyle& style);
};

class ProcessingCapsuleThumbMotion {
public:
    static constexpr double sweepDuration = 0.88;
    static constexpr double widthAnimationDuration = 0.34;
    static constexpr std::uint64_t defaultEntryDurationNanoseconds = 340'000'000;
    static TimingCurve sweepCurve() { return {0.4, 0.0, 0.2, 1.0}; }
    static TimingCurve widthCurve() { return {0.2, 0.0, 0.0, 1.0}; }

    ProcessingCapsuleThumbMotion(
        ProcessingCapsuleThumbStyle style, qreal width,
        std::uint64_t processingEntryDurationNanoseconds = defaultEntryDurationNanoseconds);

    // The thumb appears at `now` at the leading end; unless `reduceMotion`, the sweep begins
    // after the entry delay. Calling it again restarts from the leading end.
    void start(double now, bool reduceMotion);
    // The host removed the thumb: a sweep that has not begun never begins.
    void stop();
    // A change of reduce motion restarts: centred and still when on; back to the leading end
    // and sweeping after the entry delay when off. No change, no restart.
    void setReduceMotion(bool reduceMotion, double now);
    // The capsule's width; changes glide over 0.34 s.
    void setWidth(qreal width, double now);
    // The same without the glide (a layout change rather than a change of look).
    void resetWidth(qreal width) { m_width.set(width); }
    void setStyle(const ProcessingCapsuleThumbStyle& style) { m_style = style; }

    const ProcessingCapsuleThumbStyle& style() const { return m_style; }
    bool reduceMotion() const { return m_reduceMotion; }
    qreal width(double now) const { return m_width.value(now); }
    // The thumb's leading edge, measured from the capsule's leading edge.
    qreal thumbX(double now) const;
    // The thumb's rectangle in a capsule placed at `capsule` (vertically centred).
    QRectF thumbRect(const QRectF& capsule, double now) const;
    bool isSweeping(double now) const;
    // Whether the thumb moves at `now` (sweeping, waiting to sweep, or gliding with the width).
    bool isMoving(double now) const;

private:
    ProcessingCapsuleThumbStyle m_style;
    AnimatedValue m_width;
    double m_entryDelay;
    bool m_reduceMotion = false;
    bool m_running = false;
    std::optional<double> m_sweepStart;
};

// The thumb over a capsule: a click-through child widget whose own rectangle is the capsule.
// It starts when shown and stops when hidden; reduce motion follows the LookAndFeel.
class ProcessingCapsuleThumbView final : public PaintedWidget {
    Q_OBJECT
public:
    ProcessingCapsuleThumbView(LookAndFeel& look, ProcessingCapsuleThumbStyle style,
                               std::uint64_t processingEntryDurationNanoseconds =
                                   ProcessingCapsuleThumbMotion::defaultEntryDurationNanoseconds,
                               QWidget* parent = nullptr);

    void setStyle(const ProcessingCapsuleThumbStyle& style);
    // The width the thumb sweeps in (the capsule's), animated; defaults to the widget's width.
    void setCapsuleWidth(qreal width);
    // Starts the motion as if shown now (for hosts that render without showing, such as the
    // tutorial's scenes).
    void restart();
    const ProcessingCapsuleThumbMotion& motion() const { return m_motion; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool isAnimating(double now) const override;
    void appearanceDidChange() override;

private:
    ProcessingCapsuleThumbMotion m_motion;
    bool m_explicitWidth = false;
};

} // namespace quorvane
