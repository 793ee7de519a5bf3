#pragma once

#include <QDateTime>

namespace quorvane {

// Wall-clock time, injectable so tests can hold time still or move it by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    static Clock& system();
};

// Seconds since 2001-01-01 00:00:00 UTC, the epoch of stored records that say so.
constexpr qint64 referenceDateUnixOffset = 978307200;
double secondsSinceReferenceDate(const QDateTime& time);
QDateTime dateFromSecondsSinceReferenceDate(double seconds);

} // namespace quorvane
