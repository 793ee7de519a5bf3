/*
 * Plays a loaded vector animation once. The first show sets m_startTime, advanceFrame turns the
 * clock into m_progress, and paintEvent draws what currentFrame returns, rendering again only when
 * progress, pixel size or colours have changed. Reduced motion skips straight to a progress of 1.
 * m_animation may be null, so the methods that use it check first.
 */
#include "onboarding/OnboardingLogoAnimation.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quorvane {

std::vector<std::pair<QString, QColor>> onboardingLogoLayerColors(ColorScheme scheme) {
    const PanelPalette& palette = PanelPalette::forScheme(scheme);
    QColor gray(142, 142, 147);
    gray.setAlphaF(0.35);
    const QColor thumb = scheme == ColorScheme::Dark ? QColor::fromRgbF(1, 1, 1, 0.2471) : QColor(Qt::white);
    return {
        {QStringLiteral("quorvLogoSystemGray"), gray},
        {QStringLiteral("quorvLogoSystemBlue"), palette.systemBlue},
        {QStringLiteral("quorvLogoThumb"), thumb},
    };
}

OnboardingLogoAnimation::OnboardingLogoAnimation(LookAndFeel& look, VectorAnimationPlayer& player,
                                                 double width, QWidget* parent)
    : PaintedWidget(look, parent), m_width(width) {
    m_animation = player.load(animationName);
    setAccessibleName(QStringLiteral("Quorvane"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    applyColors();
    updateSize();
}

OnboardingLogoAnimation::~OnboardingLogoAnimation() = default;

void OnboardingLogoAnimation::setLogoWidth(double width) {
    // Ignores differences that are only rounding noise, sparing a new layout and repaint.
    if (std::abs(width - m_width) < 1e-9) {
        return;
    }
    m_width = width;
    updateSize();
    update();
}

void OnboardingLogoAnimation::updateSize() {
    setFixedSize(sizeHint());
    updateGeometry();
}

QSize OnboardingLogoAnimation::sizeHint() const {
    // A width of 250 gives a box of 250 by 100.
    return {static_cast<int>(std::lround(m_width)), static_cast<int>(std::lround(m_width / 2.5))};
}

QRectF OnboardingLogoAnimation::frameRect() const {
    // For a width of 250 the side is 300, so in the 250 by 100 box the frame starts at (-25, -100)
    // and overhangs the widget on all sides.
    const double side = m_width / 3200.0 * 3840.0;
    return {width() / 2.0 - side / 2.0, height() / 2.0 - side / 2.0, side, side};
}

void OnboardingLogoAnimation::applyColors() {
    // Recorded even without an animation, because appearanceDidChange compares against it to tell
    // a scheme change from other changes.
    m_colorScheme = look().appearance().colorScheme;
    if (!m_animation) {
        return;
    }
    for (const auto& [layer, color] : onboardingLogoLayerColors(m_colorScheme)) {
        m_animation->setLayerColor(layer, color);
    }
    // currentFrame does not compare colours, so without this the old ones would stay on screen
    // until the progress or size changed.
    m_cachedFrame = QImage();
}

void OnboardingLogoAnimation::appearanceDidChange() {
    if (look().appearance().colorScheme != m_colorScheme) {
        applyColors();
    }
    if (reduceMotion() && m_startTime) {
        // Asked for less motion while playing: the still last frame from now on.
        m_startTime.reset();
        m_progress = 1.0;
    }
}

void OnboardingLogoAnimation::showEvent(QShowEvent* event) {
    // True only before playback has begun, so hiding and showing the logo again neither restarts
    // nor rewinds it.
    if (!m_startTime && m_progress < 1.0) {
        // Sending a duration of zero or less straight to the end also keeps advanceFrame from
        // dividing by it.
        if (reduceMotion() || !m_animation || m_animation->duration() <= 0.0) {
            m_progress = 1.0;
        } else {
            m_startTime = now();
        }
    }
    PaintedWidget::showEvent(event);
}

bool OnboardingLogoAnimation::isAnimating(double) const {
    return m_startTime.has_value() && m_progress < 1.0;
}

void OnboardingLogoAnimation::advanceFrame(double now) {
    if (!m_startTime || !m_animation) {
        return;
    }
    // Started at 10.0 with a duration of 2, a tick at 10.5 gives 0.25. The clamp makes a late tick
    // land on exactly 1.0, the value at which isAnimating turns false.
    m_progress = std::clamp((now - *m_startTime) / m_animation->duration(), 0.0, 1.0);
}

QImage OnboardingLogoAnimation::currentFrame(qreal devicePixelRatio) const {
    if (!m_animation) {
        return {};
    }
    const QRectF frame = frameRect();
    // The side in device pixels, 600 for a frame of 300 at ratio 2, and at least 1 so that a tiny
    // logo never asks for an empty image.
    const int side = std::max(1, static_cast<int>(std::lround(frame.width() * devicePixelRatio)));
    if (m_cachedFrame.isNull() || m_cachedProgress != m_progress || m_cachedFrame.width() != side) {
        // Let go of the last frame first: the player draws the next one into its pixels.
        m_cachedFrame = QImage();
        m_cachedFrame = m_animation->renderFrame(m_progress, QSize(side, side), devicePixelRatio);
        m_cachedProgress = m_progress;
    }
    return m_cachedFrame;
}

void OnboardingLogoAnimation::paintEvent(QPaintEvent*) {
    const QImage frame = currentFrame(devicePixelRatioF());
    if (frame.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(frameRect().topLeft(), frame);
}

} // namespace quorvane
