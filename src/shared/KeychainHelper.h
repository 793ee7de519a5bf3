#pragma once

#include "shared/ApplicationRuntimeMode.h"
#include "shared/CredentialIdentifier.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

// String secrets of the signed-in user (the backend token, the account-deletion receipt) under
// the service "com.quorvane.app", in the credential store the caller is given (the composition
// root's: the keyring, or memory in the unit-test mode). Callable from any thread the store
// allows. Never throws and never reports: failures are false or none.
class KeychainHelper {
public:
    KeychainHelper() = delete;

    static QString service(); // "com.quorvane.app"
    // The access group of this run: the trimmed "AppIdentifierPrefix" of the information
    // dictionary directly followed by the app group, or none when the prefix is absent or blank.
    static std::optional<QString> accessGroup();
    static std::optional<QString> makeAccessGroup(const std::optional<QString>& prefix,
                                                  const QString& appGroup);

    // The secret under `key` (invalid UTF-8 reads with replacement characters), or none.
    static std::optional<QString> string(CredentialDataStoring& store, const QString& key);
    // True when stored. A string that is not valid Unicode (a lone surrogate) is refused.
    static bool set(CredentialDataStoring& store, const QString& value, const QString& key);
    // True when no item remains.
    static bool remove(CredentialDataStoring& store, const QString& key);
    // string() over `store`, as a reader of the secret under a given account; the store must
    // outlive the reader.
    static std::function<std::optional<QString>(const QString& key)> reader(CredentialDataStoring& store);
    // Whether `text` can be stored as a secret: no lone surrogate.
    static bool isValidUnicode(const QString& text);

    static CredentialIdentifier identifier(const QString& key);
};

} // namespace quorvane
