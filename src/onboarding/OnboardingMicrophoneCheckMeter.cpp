/*
 * Draws a row of bars whose lit part follows a level. setLevel stores the target, eased or at
 * once, and starts the frames; painting then turns the eased value of that moment into a bar count
 * by the model's rule. The accessible percentage follows the target instead, so it changes once
 * per new level, not per frame.
 */
#include "onboarding/OnboardingMicrophoneCheckMeter.h"

#include "core/Localization.h"
#include "onboarding/OnboardingMicrophoneCheckModel.h"
#include "onboarding/OnboardingPalette.h"
#include "ui/GlassPainter.h"

#include <QPainter>
#include <cmath>

namespace quorvane {

namespace {
const QString table = QStringLiteral("MacOnboarding");
}

OnboardingMicrophoneCheckMeter::OnboardingMicrophoneCheckMeter(LookAndFeel& look, QWidget* parent)
    : PaintedWidget(look, parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(LT(table, QStringLiteral("mac.onboarding.microphone.level")));
    // Matches the initial level of 0, since setLevel(0) returns early at that target and would
    // leave the text unset.
    setAccessibleDescription(QStringLiteral("0%"));
}

void OnboardingMicrophoneCheckMeter::setLevel(double level) {
    // NaN compares unequal to everything, so it would get past the check below and into the
    // animation.
    const double value = std::isfinite(level) ? level : 0.0;
    if (value == m_level.target()) {
        return;
    }
    if (reduceMotion()) {
        m_level.set(value);
    } else {
        m_level.animateTo(value, Animation::easeOut(levelAnimationDuration), now());
    }
    // Only the text is clamped: a level of 1.3 reads 100% while level() still returns 1.3.
    setAccessibleDescription(QStringLiteral("%1%").arg(qRound(std::clamp(value, 0.0, 1.0) * 100)));
    startFrames();
    update();
}

int OnboardingMicrophoneCheckMeter::litBars() const {
    return OnboardingMicrophoneCheckModel::litBarCount(shownLevel());
}

bool OnboardingMicrophoneCheckMeter::isAnimating(double now) const {
    return m_level.isAnimating(now);
}

QSize OnboardingMicrophoneCheckMeter::sizeHint() const {
    return {400, int(barHeight + 2 * verticalPadding)};
}

QSize OnboardingMicrophoneCheckMeter::minimumSizeHint() const {
    const int bars = OnboardingMicrophoneCheckModel::meterBarCount;
    return {int((bars - 1) * barSpacing + bars * 4), int(barHeight + 2 * verticalPadding)};
}

void OnboardingMicrophoneCheckMeter::paintEvent(QPaintEvent*) {
    const OnboardingPalette& palette = OnboardingPalette::of(look());
    const int bars = OnboardingMicrophoneCheckModel::meterBarCount;
    const int lit = litBars();
    // Gaps are fixed and the bars share the rest: a width of 400 gives (400 − 17 × 8) / 18, about
    // 14.7 each.
    const qreal width = (qreal(this->width()) - (bars - 1) * barSpacing) / bars;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int bar = 0; bar < bars; ++bar) {
        const QRectF rect(bar * (width + barSpacing), verticalPadding, width, barHeight);
        painter.setBrush(bar < lit ? palette.color(OnboardingColor::accent)
                                   : palette.color(OnboardingColor::ink, 0.08));
        painter.drawPath(glass::capsule(rect));
    }
}

} // namespace quorvane
