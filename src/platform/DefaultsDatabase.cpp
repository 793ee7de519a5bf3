/*
 * Turns stored JSON values into typed settings and checks suite names. The reads by key fetch the
 * value once through the virtual `object()` and, apart from `dictionary`, hand it to a static
 * coercion, which holds no state and also works on a value already at hand. Lenient coercions fall
 * back to false, zero or nothing when a value does not fit; strict ones return nothing instead of
 * converting. Integer handling meets in `isIntegral`, which keeps 64-bit integers clear of the
 * rounding a double would bring.
 */
#include "platform/DefaultsDatabase.h"

#include "core/BundleInfo.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane {

bool DefaultsDatabase::isValidSuiteName(const QString& suiteName) {
    // [A-Za-z0-9_-][A-Za-z0-9._-]{0,199}, checked by hand: a regular expression checked at every
    // start would keep PCRE's compiler in the idle program's memory.
    const auto allowed = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
               c == QLatin1Char('-') || c == QLatin1Char('.');
    };
    // The empty test must come first, because `front()` needs a character. `allowed` accepts a dot
    // anywhere, so the leading dot is ruled out here: "a.b" passes, ".." and "a/b" do not.
    return !suiteName.isEmpty() && suiteName.size() <= 200 && suiteName.front() != QLatin1Char('.') &&
           std::all_of(suiteName.begin(), suiteName.end(), allowed);
}

QString DefaultsDatabase::standardSuiteName() {
    // The bundle identifier is a build constant; still, only a plain name may become a path.
    const QString identifier = BundleInfo::identifier();
    return isValidSuiteName(identifier) ? identifier : QStringLiteral("com.quorvane.mac");
}

namespace {

// Qt keeps integers parsed from JSON text exact (qint64); doubles stay doubles.
bool isIntegral(const QJsonValue& value, qint64* out) {
    if (!value.isDouble()) {
        return false;
    }
    // `toInteger` returns its default for a number that is no exact qint64, so the smallest qint64
    // serves as the "not integral" mark.
    const qint64 asInt = value.toInteger(std::numeric_limits<qint64>::min());
    const double asDouble = value.toDouble();
    // The mark is also a legal value, and the double tells the two apart: 2.5 yields the mark but
    // is not -2^63, so it is fractional; a stored -2^63 passes as integral.
    if (asInt != std::numeric_limits<qint64>::min() || asDouble == -9223372036854775808.0) {
        if (out) {
            *out = asInt;
        }
        return true;
    }
    return false;
}

// Casting a NaN or an out-of-range double to an integer is undefined behaviour, so those cases are
// settled before the cast.
qint64 truncateToInteger(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // The literal rounds to 2^63 as a double, the first value too large for qint64, hence `>=` and
    // not `>`.
    if (value >= 9223372036854775807.0) {
        return std::numeric_limits<qint64>::max();
    }
    if (value <= -9223372036854775808.0) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(value);
}

QString shortestNumberText(const QJsonValue& value) {
    qint64 integral = 0;
    // Integers are printed from the qint64, since a double holds them exactly only up to 2^53:
    // 9007199254740993 would come out ending in 2.
    if (isIntegral(value, &integral)) {
        return QString::number(integral);
    }
    return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
}

} // namespace

bool DefaultsDatabase::coerceBool(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0.0;
    case QJsonValue::String: {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            return true;
        }
        bool ok = false;
        // Only whole numbers count in text: "2" is true, while "2.5" fails to parse and gives
        // false, although the number 2.5 is true.
        const qint64 number = text.toLongLong(&ok);
        return ok && number != 0;
    }
    default:
        return false;
    }
}

qint64 DefaultsDatabase::coerceInteger(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::Double: {
        qint64 integral = 0;
        if (isIntegral(value, &integral)) {
            return integral;
        }
        return truncateToInteger(value.toDouble());
    }
    case QJsonValue::String: {
        const QString text = value.toString().trimmed();
        bool ok = false;
        // The integer parse goes first so that long digit strings stay exact; "3.9" or "1e3" fail
        // it and go through the double, giving 3 and 1000.
        const qint64 number = text.toLongLong(&ok);
        if (ok) {
            return number;
        }
        const double real = text.toDouble(&ok);
        return ok ? truncateToInteger(real) : 0;
    }
    default:
        return 0;
    }
}

double DefaultsDatabase::coerceDouble(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::String: {
        bool ok = false;
        const double real = value.toString().trimmed().toDouble(&ok);
        return ok ? real : 0.0;
    }
    default:
        return 0.0;
    }
}

std::optional<QString> DefaultsDatabase::coerceString(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return shortestNumberText(value);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return std::nullopt;
    }
}

// All or nothing: ["a", 1] gives nothing rather than a shortened list, while an empty array gives
// an empty list, which differs from nothing.
std::optional<QStringList> DefaultsDatabase::coerceStringList(const QJsonValue& value) {
    if (!value.isArray()) {
        return std::nullopt;
    }
    QStringList list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue element : array) {
        if (!element.isString()) {
            return std::nullopt;
        }
        list.append(element.toString());
    }
    return list;
}

std::optional<bool> DefaultsDatabase::asBool(const QJsonValue& value) {
    if (!value.isBool()) {
        return std::nullopt;
    }
    return value.toBool();
}

// Judges the value, not its spelling: 4.0 gives 4, but 4.5 gives nothing, with no truncation or
// clamping as in `coerceInteger`.
std::optional<qint64> DefaultsDatabase::asInteger(const QJsonValue& value) {
    qint64 integral = 0;
    if (!isIntegral(value, &integral)) {
        return std::nullopt;
    }
    return integral;
}

std::optional<double> DefaultsDatabase::asDouble(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    return value.toDouble();
}

bool DefaultsDatabase::objectsEqual(const QJsonValue& a, const QJsonValue& b) {
    // Comparing kinds first keeps true from equalling 1; integers and fractions share the kind
    // Double and go on to the numeric comparison.
    if (a.type() != b.type()) {
        return false;
    }
    switch (a.type()) {
    case QJsonValue::Double: {
        qint64 ia = 0;
        qint64 ib = 0;
        const bool aIntegral = isIntegral(a, &ia);
        const bool bIntegral = isIntegral(b, &ib);
        // Two integers compare as qint64, because 9007199254740992 and 9007199254740993 become the
        // same double.
        if (aIntegral && bIntegral) {
            return ia == ib;
        }
        return a.toDouble() == b.toDouble();
    }
    case QJsonValue::Array: {
        const QJsonArray left = a.toArray();
        const QJsonArray right = b.toArray();
        if (left.size() != right.size()) {
            return false;
        }
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!objectsEqual(left.at(i), right.at(i))) {
                return false;
            }
        }
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject left = a.toObject();
        const QJsonObject right = b.toObject();
        // With equal sizes, finding every left key on the right proves that both hold the same
        // keys, so no second pass is needed.
        if (left.size() != right.size()) {
            return false;
        }
        for (auto it = left.begin(); it != left.end(); ++it) {
            if (!right.contains(it.key()) || !objectsEqual(it.value(), right.value(it.key()))) {
                return false;
            }
        }
        return true;
    }
    default:
        return a == b;
    }
}

// An absent key arrives as an undefined value and takes the coercion's default branch, so these
// reads need no check for presence.
bool DefaultsDatabase::boolValue(const QString& key) const {
    return coerceBool(object(key));
}
qint64 DefaultsDatabase::integerValue(const QString& key) const {
    return coerceInteger(object(key));
}
double DefaultsDatabase::doubleValue(const QString& key) const {
    return coerceDouble(object(key));
}
std::optional<QString> DefaultsDatabase::string(const QString& key) const {
    return coerceString(object(key));
}
std::optional<QStringList> DefaultsDatabase::stringList(const QString& key) const {
    return coerceStringList(object(key));
}
std::optional<QJsonObject> DefaultsDatabase::dictionary(const QString& key) const {
    // Read once and kept, so the kind check and the result concern the same value even if another
    // thread changes the key in between.
    const QJsonValue value = object(key);
    if (!value.isObject()) {
        return std::nullopt;
    }
    return value.toObject();
}

} // namespace quorvane
