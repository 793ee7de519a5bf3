#pragma once

// A damped spring from 0 to 1, described the way the desktop's animation frameworks describe
// one: `response` is the period of the undamped oscillation in seconds, `dampingFraction` 1 is
// critically damped (no overshoot), below 1 bounces, above 1 creeps. Mass 1, so the stiffness is
// (2π / response)² and the damping 4π · dampingFraction / response. Closed-form solutions, no
// integration step: values are exact at any time. Plain values, any thread.

namespace quorvane {

class Spring {
public:
    explicit Spring(double response = 0.5, double dampingFraction = 0.825);

    // Position (0 at rest at the start, 1 at the target) t seconds after release with the
    // initial velocity in units of the whole distance per second.
    double value(double t, double initialVelocity = 0.0) const;
    double velocity(double t, double initialVelocity = 0.0) const;

    // The first time after which the spring stays within `tolerance` of the target (and moves
    // slower than `tolerance` per second): when an animation on it may be called finished.
    double settlingDuration(double initialVelocity = 0.0, double tolerance = 1e-3) const;

    double response() const { return m_response; }
    double dampingFraction() const { return m_damping; }

    bool operator==(const Spring&) const = default;

private:
    // The displacement from the target (1 at t = 0) and its derivative.
    void displacement(double t, double initialVelocity, double& position, double& speed) const;

    double m_response;
    double m_damping;
};

} // namespace quorvane
