/*
 * Stores and fetches text credentials through a store the caller supplies. Reading, writing and
 * removing build the identifier in the same way, so a value written by set() is found again under
 * its key. Text is held as UTF-8 bytes.
 */
#include "shared/KeychainHelper.h"

#include "core/BundleInfo.h"
#include "shared/AppSettings.h"

namespace quorvane {

bool KeychainHelper::isValidUnicode(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            // A high surrogate needs a low one right after it, and the pair is then skipped
            // together. D83D DE00 passes; D83D alone fails.
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()) {
                return false;
            }
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

QString KeychainHelper::service() {
    return QStringLiteral("com.quorvane.app");
}

std::optional<QString> KeychainHelper::makeAccessGroup(const std::optional<QString>& prefix,
                                                       const QString& appGroup) {
    if (!prefix) {
        return std::nullopt;
    }
    const QString trimmed = prefix->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // Nothing is put between the parts, so the prefix must bring its own separator: "ABC." and
    // "group" give "ABC.group".
    return trimmed + appGroup;
}

std::optional<QString> KeychainHelper::accessGroup() {
    // Fixed on first use: the group is part of the identifier, so a change would make stored items
    // unfindable.
    static const std::optional<QString> group = makeAccessGroup(
        BundleInfo::value(QStringLiteral("AppIdentifierPrefix")), AppSettings::appGroupIdentifier());
    return group;
}

CredentialIdentifier KeychainHelper::identifier(const QString& key) {
    return {service(), key, accessGroup()};
}

std::optional<QString> KeychainHelper::string(CredentialDataStoring& store, const QString& key) {
    const auto bytes = store.data(identifier(key));
    if (!bytes) {
        return std::nullopt;
    }
    return QString::fromUtf8(*bytes);
}

bool KeychainHelper::set(CredentialDataStoring& store, const QString& value, const QString& key) {
    // toUtf8() would replace a lone surrogate and a different text would read back; refusing
    // leaves the store untouched.
    if (!isValidUnicode(value)) {
        return false;
    }
    return store.save(value.toUtf8(), identifier(key));
}

bool KeychainHelper::remove(CredentialDataStoring& store, const QString& key) {
    return store.remove(identifier(key));
}

std::function<std::optional<QString>(const QString& key)>
KeychainHelper::reader(CredentialDataStoring& store) {
    // The returned function keeps only a pointer, so the store must outlive it and its copies.
    CredentialDataStoring* credentials = &store;
    return [credentials](const QString& key) { return string(*credentials, key); };
}

} // namespace quorvane
