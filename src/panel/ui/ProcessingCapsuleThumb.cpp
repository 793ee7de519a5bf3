/*
 * Works out where a round thumb stands inside a capsule at a given time, and paints it there. The
 * position is not stored: the motion keeps a sweep start time and an animated width, and derives
 * the place from the time it is handed. The widget feeds it the clock, the reduce-motion setting
 * and size changes from its own events, then paints the resulting rectangle. Every time passed in
 * must come from one clock, because later times are compared with the stored start.
 */
#include "ProcessingCapsuleThumb.h"

#include "ui/GlassPainter.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace quorvane {

// Finds the curve parameter for x by bisection, then evaluates y there. Bisection works because
// the curve's x rises steadily with its parameter; 20 halvings narrow it to about a millionth. For
// x = 0.5 the first midpoint 0.5 gives xm = 0.35, so the search goes right, ends near 0.693 and
// returns about 0.776. Input outside 0 to 1 is clamped.
double processingSweepEasing(double x) {
    const double progress = std::clamp(x, 0.0, 1.0);
    double low = 0.0;
    double high = 1.0;
    for (int i = 0; i < 20; ++i) {
        const double m = 0.5 * (low + high);
        const double u = 1.0 - m;
        const double xm = 3.0 * u * u * m * 0.4 + 3.0 * u * m * m * 0.2 + m * m * m;
        if (progress > xm) {
            low = m;
        } else {
            high = m;
        }
    }
    const double t = 0.5 * (low + high);
    // The control points' y values are 0 and 1, so the first middle term drops out.
    return 3.0 * (1.0 - t) * t * t + t * t * t;
}

void ProcessingCapsuleMorphingThumb::paint(QPainter& painter, const QRectF& rect,
                                           const ProcessingCapsuleThumbStyle& style) {
    const qreal side = style.processingThumbSize;
    // Written as a negation so that a NaN size is rejected along with zero and negative ones.
    if (!(side > 0)) {
        return;
    }
    const QRectF circle(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const QPainterPath shape = glass::continuousRoundedRect(circle, side / 2);
    glass::paintShadow(painter, shape, style.processingShadowColor, style.processingShadowRadius,
                       QPointF(0, style.processingShadowYOffset));
    // Saving and restoring leaves the host's pen, brush and render hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.processingFillColor);
    painter.drawPath(shape);
    painter.restore();
}

ProcessingCapsuleThumbMotion::ProcessingCapsuleThumbMotion(ProcessingCapsuleThumbStyle style, qreal width,
                                                           std::uint64_t processingEntryDurationNanoseconds)
    : m_style(std::move(style)), m_width(width),
      m_entryDelay(static_cast<double>(processingEntryDurationNanoseconds) / 1e9) {}

void ProcessingCapsuleThumbMotion::start(double now, bool reduceMotion) {
    m_running = true;
    m_reduceMotion = reduceMotion;
    // The thumb first goes to the leading end; the sweep, if any, waits for the host's entry.
    m_sweepStart = reduceMotion ? std::nullopt : std::optional<double>(now + m_entryDelay);
}

void ProcessingCapsuleThumbMotion::stop() {
    m_running = false;
    m_sweepStart.reset();
}

void ProcessingCapsuleThumbMotion::setReduceMotion(bool reduceMotion, double now) {
    if (reduceMotion == m_reduceMotion) {
        return;
    }
    // While stopped, only the flag is stored; starting here would set a sweep going for a thumb
    // that is not shown.
    if (m_running) {
        start(now, reduceMotion);
    } else {
        m_reduceMotion = reduceMotion;
    }
}

void ProcessingCapsuleThumbMotion::setWidth(qreal width, double now) {
    m_width.animateTo(width, Animation::curve(widthCurve(), widthAnimationDuration), now);
}

// With width 200, thumb 20 and inset 4 the free travel is 172: the thumb rests at 4, sweeps
// between 4 and 176, and stands at 90 with reduce motion. The width is read at `now`, so the
// travel follows a width glide.
qreal ProcessingCapsuleThumbMotion::thumbX(double now) const {
    const qreal d = m_style.processingThumbSize;
    const qreal inset = m_style.horizontalInset;
    const qreal freeTravel = std::max<qreal>(m_width.value(now) - d - 2 * inset, 0);
    if (m_reduceMotion) {
        return freeTravel / 2 + inset;
    }
    if (!m_sweepStart || now < *m_sweepStart) {
        return inset;
    }
    const auto sweep = Animation::curve(sweepCurve(), sweepDuration).repeatingForever(true);
    return inset + freeTravel * sweep.fraction(now - *m_sweepStart);
}

QRectF ProcessingCapsuleThumbMotion::thumbRect(const QRectF& capsule, double now) const {
    const qreal d = m_style.processingThumbSize;
    return QRectF(capsule.left() + thumbX(now), capsule.center().y() - d / 2, d, d);
}

bool ProcessingCapsuleThumbMotion::isSweeping(double now) const {
    return m_sweepStart && now >= *m_sweepStart;
}

// Also true during the entry delay, unlike isSweeping.
bool ProcessingCapsuleThumbMotion::isMoving(double now) const {
    return m_width.isAnimating(now) || (m_running && m_sweepStart.has_value());
}

ProcessingCapsuleThumbView::ProcessingCapsuleThumbView(LookAndFeel& look, ProcessingCapsuleThumbStyle style,
                                                       std::uint64_t processingEntryDurationNanoseconds,
                                                       QWidget* parent)
    : PaintedWidget(look, parent), m_motion(std::move(style), 0, processingEntryDurationNanoseconds) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ProcessingCapsuleThumbView::setStyle(const ProcessingCapsuleThumbStyle& style) {
    m_motion.setStyle(style);
    update();
}

void ProcessingCapsuleThumbView::setCapsuleWidth(qreal width) {
    // From here on resizeEvent leaves the width alone, so a layout change cannot overwrite the
    // host's value.
    m_explicitWidth = true;
    m_motion.setWidth(width, now());
    startFrames();
    update();
}

void ProcessingCapsuleThumbView::restart() {
    m_motion.start(now(), reduceMotion());
    startFrames();
    update();
}

void ProcessingCapsuleThumbView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ProcessingCapsuleMorphingThumb::paint(painter, m_motion.thumbRect(QRectF(rect()), now()),
                                          m_motion.style());
}

void ProcessingCapsuleThumbView::showEvent(QShowEvent* event) {
    m_motion.start(now(), reduceMotion());
    PaintedWidget::showEvent(event);
}

void ProcessingCapsuleThumbView::hideEvent(QHideEvent* event) {
    m_motion.stop();
    PaintedWidget::hideEvent(event);
}

void ProcessingCapsuleThumbView::resizeEvent(QResizeEvent* event) {
    PaintedWidget::resizeEvent(event);
    if (!m_explicitWidth) {
        // Jumps without a glide, so the thumb's range matches the new size at once.
        m_motion.resetWidth(event->size().width());
    }
}

bool ProcessingCapsuleThumbView::isAnimating(double now) const {
    return m_motion.isMoving(now);
}

void ProcessingCapsuleThumbView::appearanceDidChange() {
    m_motion.setReduceMotion(reduceMotion(), now());
}

} // namespace quorvane
