#pragma once

// The microphone check's level meter: 18 capsule bars side by side, lit from the left by
// OnboardingMicrophoneCheckModel::litBarCount of the shown level, in the onboarding accent; the
// unlit ones in ink at 8 %. A new level eases out over 0.1 s (at once with reduce motion). For
// assistive technologies it is one element named "mac.onboarding.microphone.level" whose value
// is the level as a whole percentage.
//
// Main thread. The look must outlive the meter.

#include "ui/Animation.h"
#include "ui/PaintedWidget.h"

namespace quorvane {

class OnboardingMicrophoneCheckMeter final : public PaintedWidget {
    Q_OBJECT
public:
    static constexpr qreal barHeight = 44;
    static constexpr qreal barSpacing = 8;
    static constexpr qreal verticalPadding = 8;
    static constexpr double levelAnimationDuration = 0.1;

    explicit OnboardingMicrophoneCheckMeter(LookAndFeel& look, QWidget* parent = nullptr);

    void setLevel(double level);
    // The level the meter moves to, and the one it draws now.
    double level() const { return m_level.target(); }
    double shownLevel() const { return m_level.value(now()); }
    int litBars() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool isAnimating(double now) const override;

private:
    AnimatedValue m_level{0.0};
};

} // namespace quorvane
