#pragma once

// One animatable number of a painted widget: it asks the look-and-feel's frame ticker for
// frames while it moves and repaints the widget on each, so every panel animation runs on the
// one ticker (and tests step it by hand). Main thread; lives inside the widget it repaints.

#include "ui/Animation.h"
#include "ui/LookAndFeel.h"

#include <QPointer>
#include <QWidget>

namespace quorvane {

class AnimatedWidgetValue {
public:
    AnimatedWidgetValue(QWidget& owner, LookAndFeel& look, double initial = 0.0)
        : m_owner(&owner), m_look(look), m_value(initial) {}

    double value() const { return m_value.value(m_look.now()); }
    double target() const { return m_value.target(); }
    bool isAnimating() const { return m_value.isAnimating(m_look.now()); }

    void set(double value) {
        m_frames.reset();
        m_value.set(value);
        m_owner->update();
    }

    // Moves to `target`; `Animation::none()` jumps. A target equal to the current one changes
    // nothing.
    void animateTo(double target, const Animation& animation) {
        if (animation.isNone()) {
            set(target);
            return;
        }
        if (target == m_value.target()) {
            return;
        }
        m_value.animateTo(target, animation, m_look.now());
        QPointer<QWidget> owner = m_owner;
        m_frames = m_look.ticker().requestFrames([this, owner](double now) {
            if (!owner) {
                return false;
            }
            owner->update();
            return m_value.isAnimating(now);
        });
    }

private:
    QPointer<QWidget> m_owner;
    LookAndFeel& m_look;
    AnimatedValue m_value;
    Subscription m_frames;
};

} // namespace quorvane
