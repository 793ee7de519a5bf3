/*
 * Supplies the real UTC clock and converts between QDateTime and seconds counted from the 2001
 * reference date.
 */
#include "Clock.h"

#include <cmath>

namespace quorvane {
namespace {

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

} // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

double secondsSinceReferenceDate(const QDateTime& time) {
    // For example, 978307201500 ms becomes 978307201.5 s, and taking off 978307200 leaves 1.5.
    return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0 -
           static_cast<double>(referenceDateUnixOffset);
}

QDateTime dateFromSecondsSinceReferenceDate(double seconds) {
    const double unixMs = (seconds + static_cast<double>(referenceDateUnixOffset)) * 1000.0;
    // Rounded, because truncation could lose a millisecond to binary fractions.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(unixMs)), Qt::UTC);
}

} // namespace quorvane
