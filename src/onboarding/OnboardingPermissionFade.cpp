/*
 * Draws a widget through a temporary opacity effect that play() installs and advance() moves on
 * each frame; a null m_effect means no fade runs.
 */
#include "onboarding/OnboardingPermissionFade.h"

#include "ui/LookAndFeel.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace quorvane {

OnboardingPermissionFade::OnboardingPermissionFade(QWidget* target, LookAndFeel& look, double duration)
    : QObject(target), m_target(target), m_look(look), m_duration(duration) {}

void OnboardingPermissionFade::play() {
    // A replay during a fade reuses the installed effect and starts again from 0.
    if (!m_effect) {
        m_effect = new QGraphicsOpacityEffect(m_target);
        m_target->setGraphicsEffect(m_effect);
    }
    m_opacity.set(0.0);
    m_opacity.animateTo(1.0, Animation::easeInOut(m_duration), m_look.now());
    m_effect->setOpacity(0.0);
    m_frames = m_look.ticker().requestFrames([this](double now) { return advance(now); });
}

double OnboardingPermissionFade::opacity() const {
    return m_effect ? m_effect->opacity() : 1.0;
}

bool OnboardingPermissionFade::advance(double now) {
    // The QPointer clears itself when something else deletes the effect, for example a new
    // graphics effect on the target.
    if (!m_effect) {
        return false;
    }
    if (m_opacity.isAnimating(now)) {
        m_effect->setOpacity(m_opacity.value(now));
        return true;
    }
    // Over: the live widget draws itself again (setGraphicsEffect deletes the effect).
    m_target->setGraphicsEffect(nullptr);
    return false;
}

} // namespace quorvane
