/*
 * Lets a widget enter by drawing it through a graphics effect whose frame follows an animated
 * fraction from 0 to 1. apply attaches the effect and an event filter, and the first show event,
 * or a target that is already visible, leads to start. From then on the ticker calls advance,
 * which turns the fraction into a frame through frameAt and hands it to the effect for painting.
 * finishNow takes the effect and the filter off again. m_started and m_entered go from false to
 * true and not back, so a reveal runs once.
 */
#include "OnboardingReveal.h"

#include "onboarding/OnboardingMotion.h"
#include "ui/LookAndFeel.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvane {

namespace {

// One pass of a box blur of half width `half` along a line of premultiplied pixels.
void boxBlurLine(QRgb* line, int count, int stride, int half, std::vector<QRgb>& scratch) {
    // The line is overwritten in place, so the sums read from this copy; otherwise pixels already
    // blurred would flow into later ones.
    scratch.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        scratch[static_cast<std::size_t>(i)] = line[i * stride];
    }
    const int window = 2 * half + 1;
    int sums[4] = {0, 0, 0, 0};
    auto add = [&](int index, int sign) {
        // Pixels beyond the ends add nothing while the divisor stays the full window, so edges
        // fade out. On an opaque line with half 1, the first pixel gets alpha (255 + 255) / 3 =
        // 170.
        if (index < 0 || index >= count) {
            return;
        }
        const QRgb pixel = scratch[static_cast<std::size_t>(index)];
        sums[0] += sign * qAlpha(pixel);
        sums[1] += sign * qRed(pixel);
        sums[2] += sign * qGreen(pixel);
        sums[3] += sign * qBlue(pixel);
    };
    // Fills the window around pixel 0; the loop below then slides it by one subtraction and one
    // addition per step, so the cost does not grow with `half`.
    for (int i = -half; i <= half; ++i) {
        add(i, 1);
    }
    for (int i = 0; i < count; ++i) {
        // The four sums share one divisor, which keeps each colour at or below alpha, as
        // premultiplied pixels require.
        line[i * stride] = qRgba(sums[1] / window, sums[2] / window, sums[3] / window, sums[0] / window);
        add(i - half, -1);
        add(i + half + 1, 1);
    }
}

// The picture blurred as by a Gaussian of `radius` pixels (two sigma): three box passes on a
// picture shrunk so the boxes stay short, grown back smoothly.
QImage blurred(const QImage& picture, double radius) {
    const double sigma = radius / 2.0;
    // A radius of 12 gives sigma 6, shrink 3 and half 2, a window of 5 pixels. Above sigma 2 the
    // half width stays at 2 and the shrinking takes up the rest; below it the picture keeps its
    // size.
    const double shrink = std::max(1.0, sigma / 2.0);
    const QSize small(std::max(1, static_cast<int>(picture.width() / shrink)),
                      std::max(1, static_cast<int>(picture.height() / shrink)));
    QImage image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                       .scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int half = std::max(1, static_cast<int>(std::lround(sigma / shrink)));
    std::vector<QRgb> scratch;
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    // Counted in pixels from the bytes per line, the step from one row to the next when blurring
    // columns.
    const int stride = static_cast<int>(image.bytesPerLine() / 4);
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < image.height(); ++y) {
            boxBlurLine(bits + y * stride, image.width(), 1, half, scratch);
        }
        for (int x = 0; x < image.width(); ++x) {
            boxBlurLine(bits + x, image.height(), stride, half, scratch);
        }
    }
    QImage spread = image.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    spread.setDevicePixelRatio(picture.devicePixelRatio());
    return spread;
}

} // namespace

OnboardingRevealEffect::OnboardingRevealEffect(QObject* parent) : QGraphicsEffect(parent) {}

void OnboardingRevealEffect::setFrame(const OnboardingReveal::Frame& frame) {
    if (frame == m_frame) {
        return;
    }
    m_frame = frame;
    // boundingRectFor depends on the frame, so Qt must hear of the new bounds as well as of the
    // repaint.
    updateBoundingRect();
    update();
}

// Widens the area by what the frame can paint outside the widget, or the blur and the shifted
// picture would be cut off. The hidden frame (blur 12, offset 24, scale 0.97) adds 12 at the left,
// top and right and 36 at the bottom.
QRectF OnboardingRevealEffect::boundingRectFor(const QRectF& rect) const {
    const double blur = std::ceil(m_frame.blurRadius);
    const double grow =
        m_frame.scale > 1.0 ? (m_frame.scale - 1.0) * std::max(rect.width(), rect.height()) : 0.0;
    return rect.adjusted(-blur - grow, -blur - grow + std::min(0.0, m_frame.offsetY), blur + grow,
                         blur + grow + std::max(0.0, m_frame.offsetY));
}

void OnboardingRevealEffect::draw(QPainter* painter) {
    if (m_frame.opacity <= 0.0) {
        return;
    }
    const bool plain = m_frame.offsetY == 0.0 && m_frame.scale == 1.0 && m_frame.blurRadius < 0.25;
    // A frame that is in place but still translucent goes on to the picture below, as drawSource
    // would ignore the frame's opacity.
    if (plain && m_frame.opacity >= 1.0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (picture.isNull()) {
        return;
    }
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setOpacity(painter->opacity() * m_frame.opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The shift comes before the scaling about the centre, so the offset itself is not scaled.
    painter->translate(0.0, m_frame.offsetY);
    const QPointF centre = source.center();
    painter->translate(centre);
    painter->scale(m_frame.scale, m_frame.scale);
    painter->translate(-centre);
    // The picture is measured in device pixels: 600 pixels at ratio 2 cover 300 logical units.
    const QSizeF logical = QSizeF(picture.size()) / picture.devicePixelRatio();
    const QRectF target(QPointF(offset), logical);
    if (m_frame.blurRadius >= 0.25) {
        // The blur works on device pixels, so a radius of 12 becomes 24 at ratio 2.
        painter->drawImage(target,
                           blurred(picture.toImage(), m_frame.blurRadius * picture.devicePixelRatio()));
    } else {
        painter->drawPixmap(target, picture, QRectF(picture.rect()));
    }
    painter->restore();
}

// Opacity is clamped and blur stops at 0, but offset and scale follow a fraction beyond 1, so a
// curve that overshoots carries the widget past its place. At 0.5 the frame is opacity 0.5, offset
// 12, scale 0.985 and blur 6; at 1.1 the offset is -2.4 and the scale 1.003.
OnboardingReveal::Frame OnboardingReveal::frameAt(double fraction, bool reduceMotion) {
    Frame frame;
    frame.opacity = std::clamp(fraction, 0.0, 1.0);
    if (reduceMotion) {
        return frame;
    }
    const double remaining = 1.0 - fraction;
    frame.offsetY = hiddenOffset * remaining;
    frame.scale = 1.0 - (1.0 - hiddenScale) * remaining;
    frame.blurRadius = std::max(0.0, hiddenBlur * remaining);
    return frame;
}

Animation OnboardingReveal::entrance(int order, double delay, bool reduceMotion) {
    if (reduceMotion) {
        return Animation::easeOut(reducedFadeDuration);
    }
    // Order 2 with a delay of 1.05 starts after 2 x 0.08 + 1.05 = 1.21 s.
    return OnboardingMotion::revealCurve().delayed(order * staggerStep + delay);
}

OnboardingReveal* OnboardingReveal::apply(QWidget* target, LookAndFeel& look, int order, double delay) {
    // A second call keeps the first reveal; its order and delay are ignored.
    if (OnboardingReveal* existing = of(target)) {
        return existing;
    }
    return new OnboardingReveal(target, look, order, delay);
}

OnboardingReveal* OnboardingReveal::of(const QWidget* target) {
    // Direct children only, so the reveal of a nested widget is not taken for the target's own.
    return target ? target->findChild<OnboardingReveal*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

OnboardingReveal::OnboardingReveal(QWidget* target, LookAndFeel& look, int order, double delay)
    : QObject(target), m_target(target), m_look(look), m_order(order), m_delay(delay) {
    m_effect = new OnboardingRevealEffect(target);
    target->setGraphicsEffect(m_effect);
    target->installEventFilter(this);
    // A visible target has had its show event, so the filter would wait in vain.
    if (target->isVisible()) {
        start();
    }
}

OnboardingReveal::Frame OnboardingReveal::currentFrame() const {
    // A default frame is the widget in place. Before the start the fraction is 0, which gives the
    // hidden frame.
    if (m_entered) {
        return {};
    }
    return frameAt(m_fraction.value(m_look.now()), m_reduced);
}

bool OnboardingReveal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_target && event->type() == QEvent::Show && !m_started) {
        start();
    }
    return QObject::eventFilter(watched, event);
}

void OnboardingReveal::start() {
    m_started = true;
    // Read once and kept, so a change of the setting midway does not switch the style of a running
    // entrance.
    m_reduced = m_look.reduceMotion();
    const double now = m_look.now();
    m_fraction.animateTo(1.0, entrance(m_order, m_delay, m_reduced), now);
    // Puts the first frame in place without waiting for the ticker, and asks for no frames if the
    // animation is already over.
    if (!advance(now)) {
        return;
    }
    m_frames = m_look.ticker().requestFrames([this](double time) { return advance(time); });
}

bool OnboardingReveal::advance(double now) {
    if (m_entered) {
        return false;
    }
    if (!m_fraction.isAnimating(now)) {
        finishNow();
        return false;
    }
    if (m_effect) {
        m_effect->setFrame(frameAt(m_fraction.value(now), m_reduced));
    }
    return true;
}

void OnboardingReveal::finishNow() {
    if (m_entered) {
        return;
    }
    // Marks the start too, so that finishing before the first show keeps a later show from
    // starting the entrance.
    m_started = true;
    m_entered = true;
    m_fraction.set(1.0);
    m_frames = Subscription();
    // An effect that someone else has put on the target in the meantime is left alone.
    if (m_effect && m_target->graphicsEffect() == m_effect) {
        m_target->setGraphicsEffect(nullptr); // deletes the effect: the live widget draws itself
    }
    m_target->removeEventFilter(this);
    // Comes last, so receivers find the effect gone and hasEntered true.
    emit entered();
}

} // namespace quorvane
