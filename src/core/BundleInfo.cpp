/*
 * Answers lookups of build-time string values from a JSON resource compiled into the program, with
 * a table of overrides laid on top. A lookup locks the one shared store, parses the resource on
 * first use, then tries the overrides before the parsed values.
 */
#include "BundleInfo.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

namespace quorvane {
namespace {

struct Store {
    QMutex mutex;
    bool loaded = false;
    QHash<QString, QString> values;
    QHash<QString, QString> overrides;
};

Store& store() {
    static Store instance;
    return instance;
}

void ensureLoaded(Store& s) {
    if (s.loaded) {
        return;
    }
    // Set before the read, so a resource that cannot be opened is tried once and later lookups
    // find an empty table.
    s.loaded = true;
    QFile file(QStringLiteral(":/quorvane/bundle-info.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const auto object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // toString() yields an empty string for anything but a JSON string, so a number in the
        // resource reads as absent.
        s.values.insert(it.key(), it.value().toString());
    }
}

} // namespace

std::optional<QString> BundleInfo::value(const QString& key) {
    auto& s = store();
    QMutexLocker lock(&s.mutex);
    ensureLoaded(s);
    QString result;
    // Presence decides, not content: an empty override still hides the built value.
    if (auto it = s.overrides.constFind(key); it != s.overrides.constEnd()) {
        result = *it;
    } else {
        result = s.values.value(key);
    }
    if (result.isEmpty()) {
        return std::nullopt;
    }
    return result;
}

QString BundleInfo::identifier() {
    return value(QStringLiteral("CFBundleIdentifier")).value_or(QString());
}
QString BundleInfo::shortVersion() {
    return value(QStringLiteral("CFBundleShortVersionString")).value_or(QString());
}
QString BundleInfo::buildNumber() {
    return value(QStringLiteral("CFBundleVersion")).value_or(QString());
}

void BundleInfo::setOverrideForTesting(const QString& key, const QString& value) {
    auto& s = store();
    QMutexLocker lock(&s.mutex);
    s.overrides.insert(key, value);
}

void BundleInfo::clearOverridesForTesting() {
    auto& s = store();
    QMutexLocker lock(&s.mutex);
    s.overrides.clear();
}

} // namespace quorvane
