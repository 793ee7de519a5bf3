#pragma once

// How a value moves to a new target: a timing curve over a duration, a spring, or at once;
// optionally delayed, and optionally repeated forever (with or without playing backwards on
// every other pass). `AnimatedValue` is one animatable number driven by those descriptions.
//
// Plain values, any thread; time is always passed in (seconds on the caller's clock, normally
// `FrameTicker::now()`), so nothing here reads a clock and tests give exact times.
//
// Reduce motion: callers pick the animation; `Animation::reduced(bool reduceMotion)` is the one
// rule this kit applies everywhere: with the setting on, looping motion stops (a repeating
// animation becomes a plain one-way pass) and springs become a short ease-in-out, so nothing
// bounces. Views that must not move at all use `Animation::none()`.

#include "Spring.h"
#include "TimingCurve.h"

#include <limits>
#include <optional>

namespace quorvane {

class Animation {
public:
    // Jumps to the target at once.
    static Animation none();
    static Animation curve(TimingCurve curve, double duration);
    static Animation linear(double duration) { return curve(TimingCurve::linear(), duration); }
    static Animation easeIn(double duration) { return curve(TimingCurve::easeIn(), duration); }
    static Animation easeOut(double duration) { return curve(TimingCurve::easeOut(), duration); }
    static Animation easeInOut(double duration) { return curve(TimingCurve::easeInOut(), duration); }
    static Animation spring(Spring spring);

    // The same animation starting `seconds` later.
    Animation delayed(double seconds) const;
    // Repeats forever; with `autoreverses` every second pass runs backwards (1 → 0).
    Animation repeatingForever(bool autoreverses) const;
    // The reduce-motion rule described above; unchanged when `reduceMotion` is false.
    Animation reduced(bool reduceMotion) const;

    // The fraction of the way (0 at the start; 1 at the end; a spring may overshoot) `elapsed`
    // seconds after the animation was started. `initialVelocity` matters for springs only.
    double fraction(double elapsed, double initialVelocity = 0.0) const;
    // Whether the value no longer changes after `elapsed` seconds (never for repeating ones).
    bool isFinished(double elapsed, double initialVelocity = 0.0) const;
    // Seconds from start to finish, delay included; infinity when repeating.
    double totalDuration(double initialVelocity = 0.0) const;

    bool isNone() const { return m_kind == Kind::None; }
    bool isSpring() const { return m_kind == Kind::Spring; }
    bool isRepeating() const { return m_repeats; }
    double duration() const { return m_duration; }
    double delay() const { return m_delay; }
    TimingCurve timingCurve() const { return m_curve; }

private:
    enum class Kind { None, Curve, Spring };
    Animation() = default;

    Kind m_kind = Kind::None;
    TimingCurve m_curve = TimingCurve::linear();
    Spring m_spring;
    double m_duration = 0.0;
    double m_delay = 0.0;
    bool m_repeats = false;
    bool m_autoreverses = false;
};

// One animatable number. Retargeting while it moves starts the new animation from where the
// value is at that moment (and, for springs, with the speed it has), so nothing jumps.
class AnimatedValue {
public:
    explicit AnimatedValue(double initial = 0.0) : m_from(initial), m_to(initial) {}

    // Jumps: no animation, whatever was running stops.
    void set(double value);
    // Moves to `target` with `animation`, starting at `now`. A target equal to the current one
    // changes nothing (a running animation to it goes on).
    void animateTo(double target, const Animation& animation, double now);

    double value(double now) const;
    double velocity(double now) const;
    double target() const { return m_to; }
    bool isAnimating(double now) const;

private:
    double m_from;
    double m_to;
    double m_start = 0.0;
    double m_initialVelocity = 0.0; // in units of (to - from) per second
    std::optional<Animation> m_animation;
};

} // namespace quorvane
