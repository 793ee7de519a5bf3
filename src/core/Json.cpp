/*
 * Reads JSON strictly into Qt values and writes JSON from a tree that keeps the order of its
 * members. Incoming bytes pass through withCheckedStrings() and then Qt's parser; the require and
 * optional helpers pick typed members out of the result and throw JsonDecodingError when one does
 * not fit. For output, an OrderedJson is built with insert() and append() or from a Qt value, and
 * write() walks it recursively, leaving strings to appendJsonString() and doubles to
 * formatJsonNumber(). The functions share no mutable state.
 */
#include "Json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <charconv>
#include <cmath>
#include <limits>

namespace quorvane {

QString JsonDecodingError::localizedDescription() const {
    switch (m_kind) {
    case Kind::malformed:
        return QStringLiteral("The data is not valid JSON (%1).").arg(m_detail);
    case Kind::missingKey:
        return QStringLiteral("The data is missing the required value \"%1\".").arg(m_key);
    case Kind::typeMismatch:
        return QStringLiteral("The value \"%1\" has the wrong type.").arg(m_key);
    case Kind::invalidValue:
        // One arg() call fills both places, so a "%2" that stands in the key is not replaced by
        // the detail.
        return QStringLiteral("The value \"%1\" is not valid%2.")
            .arg(m_key, m_detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m_detail));
    }
    return {};
}

namespace json {
namespace {

using Kind = JsonDecodingError::Kind;

// Four hexadecimal digits at `at`, or -1.
int hexUnit(const char* data, qsizetype size, qsizetype at) {
    // An escape cut off by the end of the input counts as no unit, which keeps the loop below
    // inside the buffer.
    if (at + 4 > size) {
        return -1;
    }
    int unit = 0;
    for (qsizetype i = at; i < at + 4; ++i) {
        const char c = data[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return -1;
        }
        // For "d83d" the value grows 13, 216, 3459, 55357, which is 0xD83D.
        unit = unit * 16 + digit;
    }
    return unit;
}

bool isHighSurrogate(int unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(int unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Qt's reader takes raw control characters inside strings, and keeps an escaped lone surrogate
// (a "\u" escape of D800 to DFFF without its other half) as a lone UTF-16 unit that no text may
// hold (it would reach the user's document).
// JSON refuses the first: so do we. The second becomes U+FFFD, as invalid UTF-8 does. Returns
// the bytes to parse: `bytes` itself unless a surrogate was replaced. Anything else malformed is
// left for Qt to refuse.
QByteArray withCheckedStrings(const QByteArray& bytes) {
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    QByteArray mended;
    // Input before this index is already in `mended`. It stays 0 until the first replacement.
    qsizetype copied = 0;
    bool inString = false;
    for (qsizetype i = 0; i < size; ++i) {
        // Unsigned, because the bytes of non-ASCII UTF-8 text can be negative as plain char and
        // would then pass for control characters below.
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == '"') {
            // An escaped quote does not get here, since the escape handling below steps over it.
            // So a quote seen here opens or closes a string.
            inString = !inString;
            continue;
        }
        if (!inString) {
            continue;
        }
        if (c < 0x20) {
            throw JsonDecodingError(Kind::malformed, {},
                                    QStringLiteral("a control character inside a string"));
        }
        // A backslash as the very last byte has nothing after it to look at; the string is
        // unterminated and Qt refuses it.
        if (c != '\\' || i + 1 >= size) {
            continue;
        }
        const int unit = data[i + 1] == 'u' ? hexUnit(data, size, i + 2) : -1;
        if (unit < 0 || (!isHighSurrogate(unit) && !isLowSurrogate(unit))) {
            ++i; // the escaped character, which may be a quote
            continue;
        }
        // hexUnit() gives -1 when the second escape is cut short or not hexadecimal, and -1 is no
        // low surrogate, so the first half is then treated as alone.
        if (isHighSurrogate(unit) && i + 7 < size && data[i + 6] == '\\' && data[i + 7] == 'u' &&
            isLowSurrogate(hexUnit(data, size, i + 8))) {
            // The pair takes 12 bytes and the loop adds the last step. With the first backslash at
            // 1, the pair ends at 12 and the scan goes on at 13.
            i += 11; // a pair
            continue;
        }
        mended.append(data + copied, i - copied);
        mended.append("\\ufffd");
        copied = i + 6;
        i += 5;
    }
    // Zero can only mean that nothing was replaced: an escape inside a string starts at index 1 or
    // later, so a replacement sets this to at least 7.
    if (copied == 0) {
        return bytes;
    }
    // Adds what follows the last replacement; in the example above, b and the closing quote.
    mended.append(data + copied, size - copied);
    return mended;
}

QJsonDocument parseDocument(const QByteArray& bytes) {
    QJsonParseError error{};
    auto document = QJsonDocument::fromJson(withCheckedStrings(bytes), &error);
    if (error.error != QJsonParseError::NoError) {
        throw JsonDecodingError(Kind::malformed, {}, error.errorString());
    }
    return document;
}

// A member that is null counts as missing, so it is reported as missingKey and not as a wrong
// type.
QJsonValue present(const QJsonObject& object, const QString& key) {
    auto value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        throw JsonDecodingError(Kind::missingKey, key);
    }
    return value;
}

// Uses the same test for absence as present(), but a member of the wrong type is still returned,
// for the caller's type check to refuse.
std::optional<QJsonValue> maybe(const QJsonObject& object, const QString& key) {
    auto value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    return value;
}

bool exactInteger(const QJsonValue& value, qint64& out) {
    if (!value.isDouble()) {
        return false;
    }
    // Qt keeps integers that fit as 64-bit values; toInteger() refuses anything with a fraction
    // or out of range, which we must not round silently.
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 asInteger = value.toInteger(sentinel);
    // The sentinel is also a legal value, so the double tells the cases apart. For 1.5 toInteger()
    // gives the sentinel while the double is 1.5, and the value is refused; for
    // -9223372036854775808 both agree and it is accepted.
    if (asInteger == sentinel) {
        const double d = value.toDouble();
        if (d != static_cast<double>(sentinel)) {
            return false;
        }
    }
    out = asInteger;
    return true;
}

} // namespace

QJsonObject parseObject(const QByteArray& bytes) {
    auto document = parseDocument(bytes);
    if (!document.isObject()) {
        throw JsonDecodingError(Kind::typeMismatch, {}, QStringLiteral("expected an object"));
    }
    return document.object();
}

QJsonArray parseArray(const QByteArray& bytes) {
    auto document = parseDocument(bytes);
    if (!document.isArray()) {
        throw JsonDecodingError(Kind::typeMismatch, {}, QStringLiteral("expected an array"));
    }
    return document.array();
}

QJsonValue parseValue(const QByteArray& bytes) {
    // Wrapping lets QJsonDocument accept bare scalars.
    QByteArray wrapped = "[" + bytes + "]";
    auto array = parseArray(wrapped);
    // Input such as "1,2" parses as two elements and empty input as none, and both are refused
    // here.
    if (array.size() != 1) {
        throw JsonDecodingError(Kind::malformed, {}, QStringLiteral("expected one value"));
    }
    return array.at(0);
}

bool has(const QJsonObject& object, const QString& key) {
    return maybe(object, key).has_value();
}

QString toString(const QJsonValue& value, const QString& what) {
    if (!value.isString()) {
        throw JsonDecodingError(Kind::typeMismatch, what);
    }
    return value.toString();
}

// A number without a fraction passes however it was written: 2.0 gives 2, while 2.5 throws.
qint64 toInt(const QJsonValue& value, const QString& what) {
    qint64 out = 0;
    if (!exactInteger(value, out)) {
        throw JsonDecodingError(Kind::typeMismatch, what);
    }
    return out;
}

QJsonObject toObject(const QJsonValue& value, const QString& what) {
    if (!value.isObject()) {
        throw JsonDecodingError(Kind::typeMismatch, what);
    }
    return value.toObject();
}

QString requireString(const QJsonObject& object, const QString& key) {
    return toString(present(object, key), key);
}

// Optional covers absence only. A member that is there with another type throws, just as in the
// required form.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key) {
    auto value = maybe(object, key);
    if (!value) {
        return std::nullopt;
    }
    return toString(*value, key);
}

qint64 requireInt(const QJsonObject& object, const QString& key) {
    return toInt(present(object, key), key);
}

std::optional<qint64> optionalInt(const QJsonObject& object, const QString& key) {
    auto value = maybe(object, key);
    if (!value) {
        return std::nullopt;
    }
    return toInt(*value, key);
}

double requireDouble(const QJsonObject& object, const QString& key) {
    auto value = present(object, key);
    // QJsonValue has one number type, so an integer such as 3 passes here and comes back as 3.0.
    if (!value.isDouble()) {
        throw JsonDecodingError(Kind::typeMismatch, key);
    }
    return value.toDouble();
}

std::optional<double> optionalDouble(const QJsonObject& object, const QString& key) {
    if (!has(object, key)) {
        return std::nullopt;
    }
    // has() and present() agree on what is absent, so this call can fail only on the type.
    return requireDouble(object, key);
}

bool requireBool(const QJsonObject& object, const QString& key) {
    auto value = present(object, key);
    if (!value.isBool()) {
        throw JsonDecodingError(Kind::typeMismatch, key);
    }
    return value.toBool();
}

// A stored false gives an optional that holds false. Used as a condition, the optional tells only
// whether the member is there.
std::optional<bool> optionalBool(const QJsonObject& object, const QString& key) {
    if (!has(object, key)) {
        return std::nullopt;
    }
    return requireBool(object, key);
}

QJsonObject requireObject(const QJsonObject& object, const QString& key) {
    return toObject(present(object, key), key);
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key) {
    if (!has(object, key)) {
        return std::nullopt;
    }
    return requireObject(object, key);
}

QJsonArray requireArray(const QJsonObject& object, const QString& key) {
    auto value = present(object, key);
    if (!value.isArray()) {
        throw JsonDecodingError(Kind::typeMismatch, key);
    }
    return value.toArray();
}

std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key) {
    if (!has(object, key)) {
        return std::nullopt;
    }
    return requireArray(object, key);
}

QStringList requireStringArray(const QJsonObject& object, const QString& key) {
    QStringList result;
    for (const auto& element : requireArray(object, key)) {
        // One element that is not a string fails the whole array, under the array's own key. A
        // null element is a wrong type here, not a missing value.
        result.append(toString(element, key));
    }
    return result;
}

// An empty array gives an empty list, which differs from the nullopt of an absent or null member.
std::optional<QStringList> optionalStringArray(const QJsonObject& object, const QString& key) {
    if (!has(object, key)) {
        return std::nullopt;
    }
    return requireStringArray(object, key);
}

} // namespace json

// Appends `text` as a quoted JSON string, working on its UTF-8 bytes. The bytes of a multi-byte
// character are all 0x80 or above, so they match no case below and are copied as they are.
void appendJsonString(QByteArray& out, const QString& text, bool escapeSlashes) {
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '/':
            // Both forms are valid JSON and read back as the same text.
            if (escapeSlashes) {
                out.append("\\/");
            } else {
                out.append('/');
            }
            break;
        default:
            if (u < 0x20) {
                out.append("\\u00");
                out.append(hex[u >> 4]);
                out.append(hex[u & 0xF]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

QByteArray formatJsonNumber(double value) {
    // JSON has no notation for NaN or infinity. Refusing them first also keeps them away from the
    // integer cast below.
    if (!std::isfinite(value)) {
        throw JsonDecodingError(JsonDecodingError::Kind::invalidValue, {},
                                QStringLiteral("non-finite number"));
    }
    // Zero is handled apart because the integer path would turn -0.0 into 0 and lose the sign.
    if (value == 0) {
        return std::signbit(value) ? QByteArray("-0") : QByteArray("0");
    }
    char buffer[64];
    // Whole numbers are written without a fraction or exponent, so 3.0 gives "3". The limit lies
    // well within qint64, so the cast cannot overflow.
    if (std::trunc(value) == value && std::fabs(value) < 1e16) {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<qint64>(value));
        return QByteArray(buffer, static_cast<int>(result.ptr - buffer));
    }
    // Without a precision, to_chars() writes the shortest text that reads back as the same double,
    // such as 0.1. That needs far less than the 64 bytes of the buffer.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, static_cast<int>(result.ptr - buffer));
}

// Copies a Qt value recursively. QJsonObject hands out its members sorted by key, so the order
// they had in the source text cannot be recovered here.
OrderedJson OrderedJson::fromQt(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return OrderedJson(value.toBool());
    case QJsonValue::Double: {
        constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
        // Integers stay qint64, because a double holds every integer exactly only up to 2^53. The
        // smallest qint64 equals the sentinel and takes the double path, which loses nothing since
        // it is a power of two.
        const qint64 asInteger = value.toInteger(sentinel);
        if (asInteger != sentinel) {
            return OrderedJson(asInteger);
        }
        return OrderedJson(value.toDouble());
    }
    case QJsonValue::String:
        return OrderedJson(value.toString());
    case QJsonValue::Array: {
        auto result = array();
        for (const auto& element : value.toArray()) {
            result.append(fromQt(element));
        }
        return result;
    }
    case QJsonValue::Object: {
        // Must come before the next line, whose local variable hides the function of the same
        // name.
        auto result = object();
        const auto object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            result.insert(it.key(), fromQt(it.value()));
        }
        return result;
    }
    // Null and Undefined both end here.
    default:
        return OrderedJson();
    }
}

// Sets a member and returns this object for chaining. Called on a value that is not an object, it
// first replaces that value with an empty object, so whatever it held is lost.
OrderedJson& OrderedJson::insert(const QString& key, OrderedJson value) {
    if (!isObject()) {
        m_value = Object{};
    }
    auto& members = std::get<Object>(m_value);
    for (auto& member : members) {
        // A repeated key keeps its first position and takes the new value: inserting a, b and then
        // a again leaves a before b. The search is linear, so filling a large object costs
        // quadratic time.
        if (member.first == key) {
            member.second = std::move(value);
            return *this;
        }
    }
    members.emplace_back(key, std::move(value));
    return *this;
}

OrderedJson& OrderedJson::append(OrderedJson value) {
    // As in insert(), a value of another kind is dropped and replaced by an empty array.
    if (!isArray()) {
        m_value = Array{};
    }
    std::get<Array>(m_value).push_back(std::move(value));
    return *this;
}

QByteArray OrderedJson::serialize(const JsonWriteOptions& options) const {
    QByteArray out;
    write(out, options, 0);
    return out;
}

// Appends this value to `out`. `depth` is the nesting level of the value itself; its children are
// indented one level deeper, and its closing bracket returns to `depth`.
void OrderedJson::write(QByteArray& out, const JsonWriteOptions& options, int depth) const {
    auto newline = [&](int level) {
        if (options.pretty) {
            out.append('\n');
            out.append(QByteArray(level * 2, ' '));
        }
    };
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // The branches are chosen at compile time because `v` has a different type for each
            // alternative, and code for one would not compile for another.
            if constexpr (std::is_same_v<V, std::monostate>) {
                out.append("null");
            } else if constexpr (std::is_same_v<V, bool>) {
                out.append(v ? "true" : "false");
            } else if constexpr (std::is_same_v<V, qint64>) {
                out.append(QByteArray::number(v));
            } else if constexpr (std::is_same_v<V, double>) {
                // Throws for NaN or infinity, so one such number anywhere in the tree makes
                // serialize() fail without returning partial text.
                out.append(formatJsonNumber(v));
            } else if constexpr (std::is_same_v<V, QString>) {
                appendJsonString(out, v, options.escapeSlashes);
            } else if constexpr (std::is_same_v<V, Array>) {
                out.append('[');
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i > 0) {
                        out.append(',');
                    }
                    newline(depth + 1);
                    v[i].write(out, options, depth + 1);
                }
                // An empty array stays "[]" even in pretty form. With elements, the closing
                // bracket gets its own line at the indentation of the line that opened it.
                if (!v.empty()) {
                    newline(depth);
                }
                out.append(']');
            } else {
                out.append('{');
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i > 0) {
                        out.append(',');
                    }
                    newline(depth + 1);
                    // Keys go through the same escaping as string values, so a quote or slash in a
                    // key is written by the same rules.
                    appendJsonString(out, v[i].first, options.escapeSlashes);
                    out.append(options.pretty ? " : " : ":");
                    v[i].second.write(out, options, depth + 1);
                }
                if (!v.empty()) {
                    newline(depth);
                }
                out.append('}');
            }
        },
        m_value);
}

// Converts the tree to Qt's types recursively. The member order is lost on the way, because
// QJsonObject sorts by key; output that must keep the order has to come from serialize().
QJsonValue OrderedJson::toQt() const {
    return std::visit(
        [](const auto& v) -> QJsonValue {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return QJsonValue(QJsonValue::Null);
            } else if constexpr (std::is_same_v<V, Array>) {
                QJsonArray array;
                for (const auto& element : v) {
                    array.append(element.toQt());
                }
                return array;
            } else if constexpr (std::is_same_v<V, Object>) {
                QJsonObject object;
                for (const auto& [key, element] : v) {
                    object.insert(key, element.toQt());
                }
                return object;
            } else {
                // Takes bool, qint64, double and QString, each through its own QJsonValue
                // constructor, so a large qint64 is not squeezed through a double.
                return QJsonValue(v);
            }
        },
        m_value);
}

} // namespace quorvane
