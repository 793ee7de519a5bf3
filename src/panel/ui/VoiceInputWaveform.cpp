/*
 * Turns a jumpy microphone level into bar heights in two steps: a follower smooths the level over
 * time, then a pure function of bar index, time and smoothed level shapes each bar. The follower
 * advances inside painting, so its state moves only when a frame is drawn. Setters just store
 * values and request frames or a repaint.
 */
#include "VoiceInputWaveform.h"

#include "ui/GlassPainter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvane {

// The first call only starts the clock: dt is 0, so the level stays put. After that the gap to the
// target shrinks exponentially; rising from 0 to 1, one 0.05 s step reaches about 0.63. A
// non-finite target counts as silence, which keeps NaN out of the stored level.
double VoiceInputLevelFollower::step(double target, double now) {
    double dt = 0.0;
    if (m_lastTime) {
        const double elapsed = now - *m_lastTime;
        dt = elapsed > 0.0 ? std::min(elapsed, stepCap) : 0.0;
    }
    m_lastTime = now;
    // The direction uses the raw target; the value moved to is the clamped one.
    const double tau = target > m_current ? riseTimeConstant : fallTimeConstant;
    const double clamped = std::isfinite(target) ? std::clamp(target, 0.0, 1.0) : 0.0;
    m_current += (1.0 - std::exp(-dt / tau)) * (clamped - m_current);
    return m_current;
}

VoiceInputWaveform::VoiceInputWaveform(LookAndFeel& look, double level, bool isActive, QColor tint,
                                       qreal metricScale, QWidget* parent)
    : PaintedWidget(look, parent), m_level(level), m_isActive(isActive), m_tint(std::move(tint)),
      m_metricScale(metricScale) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumFrameInterval(minimumFrameInterval);
    setAccessibleName(QString()); // decoration only: hidden from accessibility
}

void VoiceInputWaveform::setLevel(double level) {
    m_level = level;
    startFrames();
}

// The explicit repaint matters when the level has already settled: no frames are due then, yet the
// bar opacity still changes.
void VoiceInputWaveform::setActive(bool isActive) {
    m_isActive = isActive;
    startFrames();
    update();
}

void VoiceInputWaveform::setTint(QColor tint) {
    m_tint = std::move(tint);
    update();
}

void VoiceInputWaveform::setMetricScale(qreal metricScale) {
    m_metricScale = metricScale;
    updateGeometry();
    update();
}

// The envelope falls from 1 at the middle bar (index 5) to 0.4 at both ends. The two sines sum to
// -1...1, so the wobble factor stays within 0.1...1. Speeds and phases depend on the index, so
// neighbours don't move in step.
double VoiceInputWaveform::barAmplitude(int index, double time, double level) {
    const double i = static_cast<double>(index);
    const double u = std::abs(i - 5.0) / 5.0;
    const double envelope = (1.0 - 0.6 * u * u) * level;
    const double p1 = 7.0 + std::fmod(1.37 * i, 3.5);
    const double p2 = 13.0 + std::fmod(2.11 * i, 5.0);
    const double wave = 0.6 * std::sin(1.9 * i + p1 * time) + 0.4 * std::sin(0.7 * i + p2 * time);
    return (0.55 + 0.45 * wave) * envelope;
}

void VoiceInputWaveform::paintBars(QPainter& painter, const QRectF& rect, double time, double level,
                                   bool isActive, const QColor& tint, qreal m) {
    const qreal barWidth = 2 * m;
    const qreal gap = 3 * m;
    const qreal rowWidth = barCount * barWidth + (barCount - 1) * gap;
    const qreal left = rect.center().x() - rowWidth / 2;
    QColor color = tint;
    color.setAlphaF(tint.alphaF() * (isActive ? 0.6 + 0.35 * level : 0.36));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (int i = 0; i < barCount; ++i) {
        // Silence leaves 3-unit stubs; a full level lifts the middle bar to at most 26, the height
        // `sizeHint` reserves.
        const qreal height = (23.0 * barAmplitude(i, time, level) + 3.0) * m;
        const QRectF bar(left + i * (barWidth + gap), rect.center().y() - height / 2, barWidth, height);
        painter.drawPath(glass::capsule(bar));
    }
    painter.restore();
}

QSize VoiceInputWaveform::sizeHint() const {
    const qreal width = barCount * 2 * m_metricScale + (barCount - 1) * 3 * m_metricScale;
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(26 * m_metricScale)));
}

void VoiceInputWaveform::paintEvent(QPaintEvent*) {
    const double time = now();
    // When inactive the target is 0, so the bars sink gradually instead of dropping at once.
    const double smoothed = m_follower.step(m_isActive ? m_level : 0.0, time);
    QPainter painter(this);
    paintBars(painter, QRectF(rect()), time, smoothed, m_isActive,
              m_tint.isValid() ? m_tint : panelPalette().primaryLabel, m_metricScale);
}

// Exponential decay never quite reaches 0, hence the threshold; from full level it takes about 2
// s.
bool VoiceInputWaveform::isAnimating(double) const {
    // While recording the bars always move; once idle they only need frames until they settle.
    return m_isActive || m_follower.current() > 1e-4;
}

} // namespace quorvane
