#include "TimingCurve.h"

#include <cmath>

namespace quorvane {
namespace {

double bezier(double t, double p1, double p2) {
    const double u = 1.0 - t;
    return 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t;
}

double bezierSlope(double t, double p1, double p2) {
    const double u = 1.0 - t;
    return 3.0 * u * u * p1 + 6.0 * u * t * (p2 - p1) + 3.0 * t * t * (1.0 - p2);
}

} // namespace

double TimingCurve::xAt(double t) const {
    return bezier(t, m_x1, m_x2);
}
double TimingCurve::yAt(double t) const {
    return bezier(t, m_y1, m_y2);
}

double TimingCurve::value(double x) const {
    if (!(x > 0.0)) {
        return 0.0;
    }
    if (x >= 1.0) {
        return 1.0;
    }
    // Newton's method converges in a few steps where the curve is not flat in x; bisection
    // finishes the rare cases where it is (x1 or x2 at 0 or 1).
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double error = xAt(t) - x;
        if (std::abs(error) < 1e-12) {
            return yAt(t);
        }
        const double slope = bezierSlope(t, m_x1, m_x2);
        if (std::abs(slope) < 1e-7) {
            break;
        }
        t -= error / slope;
        if (t < 0.0 || t > 1.0) {
            break;
        }
    }
    double low = 0.0;
    double high = 1.0;
    t = x;
    for (int i = 0; i < 60 && high - low > 1e-12; ++i) {
        t = 0.5 * (low + high);
        if (xAt(t) < x) {
            low = t;
        } else {
            high = t;
        }
    }
    return yAt(0.5 * (low + high));
}

} // namespace quorvane
