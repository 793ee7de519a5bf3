#pragma once

// The small live waveform of voice input: eleven thin bars whose heights wobble with the
// microphone level. The host passes the level (0...1) whenever the meter updates; the
// waveform smooths it (fast rise, slower fall) and keeps the bars moving on its own frames, at
// most 30 a second, while it is on screen.
//
// - `VoiceInputLevelFollower`: the smoothing state (mutated per frame).
// - `VoiceInputWaveform::barAmplitude`: the height of one bar at a time for a smoothed level.
// - `VoiceInputWaveform::paintBars`: the bars into any rectangle (the voice control bar paints
//   them inside its own scaled, fading layer).
// - `VoiceInputWaveform`: the widget.
//
// Main thread. Never fails: levels outside 0...1 are clamped, a clock running backwards adds no
// time, and a long pause between frames advances the smoothing by at most 0.1 s.

#include "ui/PaintedWidget.h"

#include <QColor>

#include <optional>

namespace quorvane {

class VoiceInputLevelFollower {
public:
    static constexpr double riseTimeConstant = 0.05;
    static constexpr double fallTimeConstant = 0.22;
    static constexpr double stepCap = 0.1;

    // Moves the smoothed level towards `target` by the time since the previous step; returns it.
    double step(double target, double now);
    double current() const { return m_current; }

private:
    double m_current = 0.0;
    std::optional<double> m_lastTime;
};

class VoiceInputWaveform final : public PaintedWidget {
    Q_OBJECT
public:
    static constexpr int barCount = 11;
    static constexpr double minimumFrameInterval = 1.0 / 30.0;

    // `tint` invalid means the palette's primary label colour (and follows the appearance).
    VoiceInputWaveform(LookAndFeel& look, double level = 0.0, bool isActive = false, QColor tint = {},
                       qreal metricScale = 0.75, QWidget* parent = nullptr);

    void setLevel(double level);
    void setActive(bool isActive);
    void setTint(QColor tint);
    void setMetricScale(qreal metricScale);

    double level() const { return m_level; }
    bool isActive() const { return m_isActive; }
    const VoiceInputLevelFollower& follower() const { return m_follower; }

    static double barAmplitude(int index, double time, double level);
    // Eleven bars centred in `rect` for the smoothed `level` at `time`.
    static void paintBars(QPainter& painter, const QRectF& rect, double time, double level, bool isActive,
                          const QColor& tint, qreal metricScale);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool isAnimating(double now) const override;

private:
    double m_level;
    bool m_isActive;
    QColor m_tint;
    qreal m_metricScale;
    VoiceInputLevelFollower m_follower;
};

} // namespace quorvane
