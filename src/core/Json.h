#pragma once

#include "Error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane {

// A stored or wire record could not be decoded: a required key missing or null, a value of the
// wrong type, an integer that is not exact, or malformed JSON.
class JsonDecodingError final : public Error {
public:
    enum class Kind { malformed, missingKey, typeMismatch, invalidValue };
    JsonDecodingError(Kind kind, QString key, QString detail = {})
        : m_kind(kind), m_key(std::move(key)), m_detail(std::move(detail)) {}
    Kind kind() const { return m_kind; }
    const QString& key() const { return m_key; }
    QString localizedDescription() const override;

private:
    Kind m_kind;
    QString m_key;
    QString m_detail;
};

// Strict readers: null counts as absent, optional readers return nullopt for absent or null,
// required readers throw for absent or null, and any value of another type throws.
namespace json {

QJsonObject parseObject(const QByteArray& bytes);
QJsonArray parseArray(const QByteArray& bytes);
QJsonValue parseValue(const QByteArray& bytes);

bool has(const QJsonObject& object, const QString& key); // present and not null

QString requireString(const QJsonObject& object, const QString& key);
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
qint64 requireInt(const QJsonObject& object, const QString& key);
std::optional<qint64> optionalInt(const QJsonObject& object, const QString& key);
double requireDouble(const QJsonObject& object, const QString& key);
std::optional<double> optionalDouble(const QJsonObject& object, const QString& key);
bool requireBool(const QJsonObject& object, const QString& key);
std::optional<bool> optionalBool(const QJsonObject& object, const QString& key);
QJsonObject requireObject(const QJsonObject& object, const QString& key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key);
QJsonArray requireArray(const QJsonObject& object, const QString& key);
std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key);
QStringList requireStringArray(const QJsonObject& object, const QString& key);
std::optional<QStringList> optionalStringArray(const QJsonObject& object, const QString& key);

// Element readers for arrays and bare values; `what` names the value in errors.
QString toString(const QJsonValue& value, const QString& what);
qint64 toInt(const QJsonValue& value, const QString& what);
QJsonObject toObject(const QJsonValue& value, const QString& what);

} // namespace json

struct JsonWriteOptions {
    // Write "/" as "\/", as some encoders do by default.
    bool escapeSlashes = false;
    // Two-space indentation and " : " separators; compact otherwise.
    bool pretty = false;
};

// A JSON value that keeps the order of its object keys and writes numbers in their shortest
// round-trip form (integral doubles without a fraction), for files whose bytes matter.
class OrderedJson {
public:
    using Array = std::vector<OrderedJson>;
    using Object = std::vector<std::pair<QString, OrderedJson>>;

    OrderedJson() : m_value(std::monostate{}) {}
    OrderedJson(std::nullptr_t) : m_value(std::monostate{}) {}
    OrderedJson(bool value) : m_value(value) {}
    OrderedJson(int value) : m_value(static_cast<qint64>(value)) {}
    OrderedJson(qint64 value) : m_value(value) {}
    OrderedJson(double value) : m_value(value) {}
    OrderedJson(QString value) : m_value(std::move(value)) {}
    OrderedJson(const char* value) : m_value(QString::fromUtf8(value)) {}
    OrderedJson(Array value) : m_value(std::move(value)) {}

    static OrderedJson object() {
        OrderedJson j;
        j.m_value = Object{};
        return j;
    }
    static OrderedJson array() {
        OrderedJson j;
        j.m_value = Array{};
        return j;
    }
    // Qt's objects are unordered: their keys come out sorted.
    static OrderedJson fromQt(const QJsonValue& value);

    // Object: appends a key (or replaces the value of an existing key in place).
    OrderedJson& insert(const QString& key, OrderedJson value);
    // Object: inserts only when `value` holds something; for optional members.
    template <typename T> OrderedJson& insertIfSet(const QString& key, const std::optional<T>& value) {
        if (value) {
            insert(key, OrderedJson(*value));
        }
        return *this;
    }
    // Array: appends.
    OrderedJson& append(OrderedJson value);

    bool isObject() const { return std::holds_alternative<Object>(m_value); }
    bool isArray() const { return std::holds_alternative<Array>(m_value); }
    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }

    // Throws JsonDecodingError(invalidValue) for a non-finite number.
    QByteArray serialize(const JsonWriteOptions& options = {}) const;
    QJsonValue toQt() const;

private:
    void write(QByteArray& out, const JsonWriteOptions& options, int depth) const;
    std::variant<std::monostate, bool, qint64, double, QString, Array, Object> m_value;
};

// Appends `text` as a JSON string literal.
void appendJsonString(QByteArray& out, const QString& text, bool escapeSlashes = false);
// The shortest round-trip form of a finite double; integral values have no fraction.
QByteArray formatJsonNumber(double value);

} // namespace quorvane
