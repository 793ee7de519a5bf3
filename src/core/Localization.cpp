/*
 * Looks up display texts by key in JSON tables read from compiled-in resources and fills their
 * placeholders. The first lookup in a table loads it, merging its files into one hash, and a
 * process-wide cache guarded by a mutex keeps it for later lookups. format() chains the two
 * halves: string() finds the text, or returns the key itself, and fill() replaces the placeholders
 * in it.
 */
#include "Localization.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>

namespace quorvane {
namespace {

using Table = QHash<QString, QString>;

struct Catalogue {
    QMutex mutex;
    QHash<QString, Table> tables;
};

// Built on first use, so a lookup made while other static objects are still being constructed
// finds it ready.
Catalogue& catalogue() {
    static Catalogue instance;
    return instance;
}

// Files are read in name order and merged, so a key found in two of them keeps the text of the
// later file. A file that cannot be opened is skipped, and a table with no files comes out empty.
Table loadTable(const QString& language, const QString& name) {
    Table table;
    QDir dir(QStringLiteral(":/quorvane/strings/") + language);
    // "<name>.json" and "<name>.*.json", matched by hand: name filters compile a regular
    // expression, and the tray's menu reads a table at every start.
    const QString suffix = QStringLiteral(".json");
    const QString partPrefix = name + QLatin1Char('.');
    for (const auto& file : dir.entryList(QDir::Files, QDir::Name)) {
        // The length test keeps the two dots apart: for "Localizable" a part needs at least 12 + 5
        // = 17 characters, so "Localizable.json" with 16 matches only as the main file.
        const bool part = file.size() >= partPrefix.size() + suffix.size() &&
                          file.startsWith(partPrefix, Qt::CaseInsensitive) &&
                          file.endsWith(suffix, Qt::CaseInsensitive);
        if (file.compare(name + suffix, Qt::CaseInsensitive) != 0 && !part) {
            continue;
        }
        QFile f(dir.filePath(file));
        if (!f.open(QIODevice::ReadOnly)) {
            continue;
        }
        // Malformed JSON, or a root that is not an object, yields an empty object here and adds no
        // keys.
        const auto object = QJsonDocument::fromJson(f.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            table.insert(it.key(), it.value().toString());
        }
    }
    return table;
}

const Table& tableNamed(const QString& name) {
    auto& c = catalogue();
    QMutexLocker lock(&c.mutex);
    auto it = c.tables.find(name);
    if (it == c.tables.end()) {
        // Loading happens under the lock, so two threads cannot load the same table twice. An
        // empty result is cached as well.
        it = c.tables.insert(name, loadTable(Localization::language(), name));
    }
    return *it;
}

} // namespace

QString Localization::language() {
    return QStringLiteral("en");
}

QString Localization::string(const QString& key, const QString& table) {
    const auto& texts = tableNamed(table.isEmpty() ? defaultTable : table);
    auto it = texts.constFind(key);
    if (it == texts.constEnd()) {
        return key;
    }
    return *it;
}

bool Localization::contains(const QString& key, const QString& table) {
    const auto& texts = tableNamed(table.isEmpty() ? defaultTable : table);
    return texts.contains(key);
}

// Works in one pass over the original text, so a "%@" inside an argument is not filled again. With
// the argument "5", "%@%% done" becomes "5% done".
QString Localization::fill(const QString& text, const QStringList& arguments) {
    static const QRegularExpression placeholder(QStringLiteral(R"(%(?:(\d+)\$)?(@|lld|ld|d|%))"));
    QString result;
    qsizetype last = 0;
    int next = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        result += text.mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        if (match.captured(2) == QStringLiteral("%")) {
            result += QLatin1Char('%');
            continue;
        }
        // The counter moves on for numbered placeholders too, but not for "%%". "%2$@" reads index
        // 1, and an index outside the arguments gives an empty text.
        int index = next++;
        if (!match.captured(1).isEmpty()) {
            index = match.captured(1).toInt() - 1;
        }
        result += (index >= 0 && index < arguments.size()) ? arguments.at(index) : QString();
    }
    result += text.mid(last);
    return result;
}

QString Localization::format(const QString& key, const QStringList& arguments, const QString& table) {
    return fill(string(key, table), arguments);
}

} // namespace quorvane
