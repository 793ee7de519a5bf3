/*
 * Solves the spring equation for the remaining distance to the target, which runs from 1 to 0.
 * value() and velocity() turn that into progress from 0 to 1, hence the flipped signs, while
 * settlingDuration() samples the same solution over time.
 */
#include "Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvane {

// Unusable input is replaced: a response that is not finite or not above 0.001 becomes 0.001, as
// it is a divisor later, and a negative or non-finite damping becomes 1.
Spring::Spring(double response, double dampingFraction)
    : m_response(std::isfinite(response) && response > 1e-3 ? response : 1e-3),
      m_damping(std::isfinite(dampingFraction) && dampingFraction >= 0.0 ? dampingFraction : 1.0) {}

void Spring::displacement(double t, double initialVelocity, double& position, double& speed) const {
    const double omega = 2.0 * std::numbers::pi / m_response;
    const double zeta = m_damping;
    // x = displacement from the target: x(0) = 1, x'(0) = -initialVelocity.
    const double x0 = 1.0;
    const double v0 = -initialVelocity;
    // The narrow band around 1 gets the critical formula, because the other two divide by a term
    // that goes to 0 there.
    if (zeta < 1.0 - 1e-9) {
        const double omegaD = omega * std::sqrt(1.0 - zeta * zeta);
        const double a = x0;
        const double b = (zeta * omega * x0 + v0) / omegaD;
        const double decay = std::exp(-zeta * omega * t);
        const double c = std::cos(omegaD * t);
        const double s = std::sin(omegaD * t);
        position = decay * (a * c + b * s);
        speed = decay * ((b * omegaD - zeta * omega * a) * c - (a * omegaD + zeta * omega * b) * s);
    } else if (zeta <= 1.0 + 1e-9) {
        const double b = v0 + omega * x0;
        const double decay = std::exp(-omega * t);
        position = (x0 + b * t) * decay;
        speed = (b - omega * (x0 + b * t)) * decay;
    } else {
        // Two decaying exponentials without oscillation; r1 is the slower one and governs the long
        // approach.
        const double root = std::sqrt(zeta * zeta - 1.0);
        const double r1 = -omega * (zeta - root);
        const double r2 = -omega * (zeta + root);
        const double c2 = (v0 - r1 * x0) / (r2 - r1);
        const double c1 = x0 - c2;
        position = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
        speed = c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t);
    }
}

double Spring::value(double t, double initialVelocity) const {
    // Written as a negation so that NaN also gives 0.
    if (!(t > 0.0)) {
        return 0.0;
    }
    double position = 0;
    double speed = 0;
    displacement(t, initialVelocity, position, speed);
    return 1.0 - position;
}

double Spring::velocity(double t, double initialVelocity) const {
    double position = 0;
    double speed = 0;
    displacement(std::max(t, 0.0), initialVelocity, position, speed);
    return -speed;
}

double Spring::settlingDuration(double initialVelocity, double tolerance) const {
    // Walk forward in small steps and remember the last moment the spring was outside the band;
    // the envelope decays exponentially, so 60 periods is far beyond any useful spring.
    const double step = std::min(m_response / 200.0, 1.0 / 240.0);
    const double limit = m_response * 60.0;
    double lastOutside = 0.0;
    for (double t = 0.0; t <= limit; t += step) {
        double position = 0;
        double speed = 0;
        displacement(t, initialVelocity, position, speed);
        // Speed counts too, since a bouncing spring crosses the target while still moving fast.
        // The default tolerance allows 0.01 per second.
        if (std::abs(position) > tolerance || std::abs(speed) > tolerance * 10.0) {
            // Ends the search after two quiet response periods. An undamped spring never gets
            // there and yields roughly the limit.
            lastOutside = t + step;
        } else if (t - lastOutside > m_response * 2.0) {
            break;
        }
    }
    return lastOutside;
}

} // namespace quorvane
