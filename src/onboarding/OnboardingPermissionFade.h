#pragma once

// A short fade-in of a widget that changed (a status line's new text, a button that came back),
// on the look's frame ticker: the widget is drawn through an opacity effect from 0 to 1 over
// `duration` with an ease-in-out, and the effect is removed when it is over so the live widget
// draws itself again. Fades are allowed with reduce motion, so nothing changes there.
//
//     auto* fade = new OnboardingPermissionFade(statusLabel, look);
//     statusLabel->setText(next);
//     fade->play();
//
// Main thread. The fade is a child of its target and dies with it; the look outlives both. The
// target must not carry a graphics effect of its own.

#include "core/Published.h"
#include "ui/Animation.h"

#include <QObject>
#include <QPointer>

class QGraphicsOpacityEffect;
class QWidget;

namespace quorvane {

class LookAndFeel;

class OnboardingPermissionFade final : public QObject {
    Q_OBJECT
public:
    static constexpr double defaultDuration = 0.2;

    OnboardingPermissionFade(QWidget* target, LookAndFeel& look, double duration = defaultDuration);

    // Starts again from transparent.
    void play();
    bool isRunning() const { return !m_effect.isNull(); }
    // The opacity drawn now (1 when no fade runs).
    double opacity() const;

private:
    bool advance(double now);

    QWidget* m_target;
    LookAndFeel& m_look;
    double m_duration;
    AnimatedValue m_opacity{1.0};
    QPointer<QGraphicsOpacityEffect> m_effect;
    Subscription m_frames;
};

} // namespace quorvane
