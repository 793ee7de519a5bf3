#pragma once

#include <QString>
#include <initializer_list>
#include <optional>
#include <variant>
#include <vector>

namespace quorvane {

enum class DebugLogTextTruncation {
    automatic, // the logger may shorten a long text
    none,      // the text is wanted whole
};

// One key/value field of a diagnostic entry.
struct DebugLogField {
    // A value the caller already rendered as text, such as a count.
    struct Value {
        QString value;
        friend bool operator==(const Value&, const Value&) = default;
    };
    // A piece of text, possibly long, with an optional note of where it came from.
    struct Text {
        std::optional<QString> text;
        std::optional<QString> source;
        DebugLogTextTruncation truncation = DebugLogTextTruncation::automatic;
        friend bool operator==(const Text&, const Text&) = default;
    };
    using Content = std::variant<Value, Text>;

    QString key;
    Content content;

    static DebugLogField value(QString key, QString value) {
        return {std::move(key), Value{std::move(value)}};
    }
    static DebugLogField text(QString key, std::optional<QString> text,
                              std::optional<QString> source = std::nullopt,
                              DebugLogTextTruncation truncation = DebugLogTextTruncation::automatic) {
        return {std::move(key), Text{std::move(text), std::move(source), truncation}};
    }

    friend bool operator==(const DebugLogField&, const DebugLogField&) = default;
};

// The program's diagnostic logger. Services keep one as a member and describe events as field
// lists; the program writes no log lines of its own, so an entry goes nowhere: no console, no
// system log, no file. A logger holds no state and may be used from any thread.
class DebugLogger {
public:
    void log(const QString& event, std::initializer_list<DebugLogField> fields = {}) const noexcept;
    void log(const QString& event, const std::vector<DebugLogField>& fields) const noexcept;
};

} // namespace quorvane
