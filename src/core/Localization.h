#pragma once

#include <QString>
#include <QStringList>

namespace quorvane {

// Key-based texts from the JSON string tables compiled in under :/quorvane/strings/<lang>/.
// A table may be split into fragments: "<Table>.json" and "<Table>.<anything>.json" are merged.
// A key without a text shows the key itself.
class Localization {
public:
    static inline const QString defaultTable = QStringLiteral("Localizable");

    // The text of `key` in `table` (the default table when empty).
    static QString string(const QString& key, const QString& table = {});
    // Same, with "%@" (and "%d", "%ld", "%lld", "%1$@" ...) filled in order from `arguments`.
    static QString format(const QString& key, const QStringList& arguments, const QString& table = {});
    // Fills the placeholders of an already looked-up text.
    static QString fill(const QString& text, const QStringList& arguments);
    // Whether the table holds a text for the key.
    static bool contains(const QString& key, const QString& table = {});
    // The language whose tables are used ("en").
    static QString language();
};

// Shorthands for the default table and a named table.
inline QString L(const QString& key) {
    return Localization::string(key);
}
inline QString LT(const QString& table, const QString& key) {
    return Localization::string(key, table);
}

} // namespace quorvane
