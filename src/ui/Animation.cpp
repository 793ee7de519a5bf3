/*
 * Turns elapsed seconds into progress between two numbers. An Animation is a plain description:
 * its modifiers return changed copies, and fraction() and totalDuration() compute from it without
 * altering it. AnimatedValue adds the endpoints and start time, and on each read checks
 * isFinished() before scaling the distance by fraction(). Nothing is stepped per frame, so skipped
 * frames do no harm, but animateTo() and the reads must use one clock.
 */
#include "Animation.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

Animation Animation::none() {
    return Animation();
}

Animation Animation::curve(TimingCurve curve, double duration) {
    Animation animation;
    // Written as a negation so that NaN is rejected along with zero and negatives; fraction()
    // divides by this duration.
    if (!(duration > 0.0)) {
        return animation;
    }
    animation.m_kind = Kind::Curve;
    animation.m_curve = curve;
    animation.m_duration = duration;
    return animation;
}

Animation Animation::spring(Spring spring) {
    Animation animation;
    animation.m_kind = Kind::Spring;
    animation.m_spring = spring;
    animation.m_duration = spring.settlingDuration();
    return animation;
}

Animation Animation::delayed(double seconds) const {
    Animation animation = *this;
    animation.m_delay = std::max(0.0, seconds);
    return animation;
}

Animation Animation::repeatingForever(bool autoreverses) const {
    Animation animation = *this;
    // An animation that jumps must not be marked as repeating, because totalDuration() tests that
    // flag first and would return infinity.
    if (m_kind != Kind::None) {
        animation.m_repeats = true;
        animation.m_autoreverses = autoreverses;
    }
    return animation;
}

Animation Animation::reduced(bool reduceMotion) const {
    if (!reduceMotion) {
        return *this;
    }
    Animation animation = *this;
    animation.m_repeats = false;
    animation.m_autoreverses = false;
    if (m_kind == Kind::Spring) {
        animation.m_kind = Kind::Curve;
        animation.m_curve = TimingCurve::easeInOut();
        // Half the response, capped at 0.2 s: a response of 0.3 gives 0.15, one of 0.5 gives 0.2.
        // The delay is kept.
        animation.m_duration = std::min(0.2, m_spring.response() * 0.5);
    }
    return animation;
}

double Animation::fraction(double elapsed, double initialVelocity) const {
    const double active = elapsed - m_delay;
    switch (m_kind) {
    case Kind::None:
        return 1.0;
    case Kind::Spring:
        if (!(active > 0.0)) {
            return 0.0;
        }
        if (m_repeats) {
            const double pass = std::floor(active / m_duration);
            const double within = active - pass * m_duration;
            const bool backwards = m_autoreverses && std::fmod(pass, 2.0) >= 1.0;
            // Only the first pass inherits the starting speed; later ones begin at rest. A
            // backwards pass mirrors the value, so it springs from 1 towards 0.
            const double value = m_spring.value(within, pass == 0 ? initialVelocity : 0.0);
            return backwards ? 1.0 - value : value;
        }
        return m_spring.value(active, initialVelocity);
    case Kind::Curve:
        if (!(active > 0.0)) {
            return 0.0;
        }
        if (m_repeats) {
            // With a duration of 2 and no delay, 2.5 s elapsed is pass 1, a quarter of the way in;
            // when autoreversing, the curve is read at 0.75.
            const double pass = std::floor(active / m_duration);
            const double within = (active - pass * m_duration) / m_duration;
            const bool backwards = m_autoreverses && std::fmod(pass, 2.0) >= 1.0;
            // Played backwards: the same curve in reverse time, as the desktop frameworks do.
            return backwards ? m_curve.value(1.0 - within) : m_curve.value(within);
        }
        return m_curve.value(active / m_duration);
    }
    return 1.0;
}

double Animation::totalDuration(double initialVelocity) const {
    if (m_repeats) {
        return std::numeric_limits<double>::infinity();
    }
    switch (m_kind) {
    case Kind::None:
        return 0.0;
    case Kind::Spring:
        return m_delay + (initialVelocity == 0.0 ? m_duration : m_spring.settlingDuration(initialVelocity));
    case Kind::Curve:
        return m_delay + m_duration;
    }
    return 0.0;
}

bool Animation::isFinished(double elapsed, double initialVelocity) const {
    return elapsed >= totalDuration(initialVelocity);
}

void AnimatedValue::set(double value) {
    m_from = value;
    m_to = value;
    m_initialVelocity = 0.0;
    m_animation.reset();
}

void AnimatedValue::animateTo(double target, const Animation& animation, double now) {
    if (target == m_to) {
        return;
    }
    if (animation.isNone()) {
        set(target);
        return;
    }
    // Both are read before any field changes, since they are computed from the animation being
    // replaced.
    const double current = value(now);
    const double speed = velocity(now);
    m_from = current;
    m_to = target;
    m_start = now;
    const double distance = m_to - m_from;
    // Speed becomes a share of the new distance: 50 units per second with 100 to go is 0.5, and
    // negative when moving away from the target. The threshold avoids dividing by almost nothing.
    m_initialVelocity = animation.isSpring() && std::abs(distance) > 1e-12 ? speed / distance : 0.0;
    m_animation = animation;
}

double AnimatedValue::value(double now) const {
    if (!m_animation) {
        return m_to;
    }
    const double elapsed = now - m_start;
    // A finished animation stays stored, so this check is what lands the value exactly on the
    // target.
    if (m_animation->isFinished(elapsed, m_initialVelocity)) {
        return m_to;
    }
    return m_from + (m_to - m_from) * m_animation->fraction(elapsed, m_initialVelocity);
}

double AnimatedValue::velocity(double now) const {
    if (!isAnimating(now)) {
        return 0.0;
    }
    // Central difference over 0.1 ms either side, giving units per second for curves and springs
    // alike.
    const double h = 1e-4;
    return (value(now + h) - value(now - h)) / (2.0 * h);
}

bool AnimatedValue::isAnimating(double now) const {
    return m_animation && !m_animation->isFinished(now - m_start, m_initialVelocity);
}

} // namespace quorvane
