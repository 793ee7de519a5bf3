#pragma once

// Cubic Bézier timing curves from (0, 0) to (1, 1), as CSS and the desktop's animation
// frameworks define them by their two inner control points. Plain values, usable on any thread;
// no Qt widgets needed.

namespace quorvane {

class TimingCurve {
public:
    // Control points (x1, y1) and (x2, y2); x1 and x2 are clamped to 0...1 so the curve stays
    // a function of progress.
    constexpr TimingCurve(double x1, double y1, double x2, double y2)
        : m_x1(x1 < 0 ? 0 : (x1 > 1 ? 1 : x1)), m_y1(y1), m_x2(x2 < 0 ? 0 : (x2 > 1 ? 1 : x2)), m_y2(y2) {}

    static constexpr TimingCurve linear() { return {0.0, 0.0, 1.0, 1.0}; }
    static constexpr TimingCurve easeIn() { return {0.42, 0.0, 1.0, 1.0}; }
    static constexpr TimingCurve easeOut() { return {0.0, 0.0, 0.58, 1.0}; }
    static constexpr TimingCurve easeInOut() { return {0.42, 0.0, 0.58, 1.0}; }

    // The eased value for a progress x; x is clamped to 0...1, so the result is 0 at or below 0
    // and 1 at or above 1. Accurate to about 1e-9 in x.
    double value(double x) const;

    // The curve at parameter t (not progress): for tests and for painting the curve.
    double xAt(double t) const;
    double yAt(double t) const;

    double x1() const { return m_x1; }
    double y1() const { return m_y1; }
    double x2() const { return m_x2; }
    double y2() const { return m_y2; }

    constexpr bool operator==(const TimingCurve&) const = default;

private:
    double m_x1, m_y1, m_x2, m_y2;
};

} // namespace quorvane
