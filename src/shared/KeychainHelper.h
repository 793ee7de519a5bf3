#pragma once

#include "shared/ApplicationRuntimeMode.h"
#include "shared/CredentialIdentifier.h"

#include <QString>
#include <memory>
#include <optional>

namespace quorvane {

// String secrets of the signed-in user (the backend token, the account-deletion receipt) under
// the service "com.quorvane.app". Callable from any thread. Never throws and never reports:
// failures are false or none. In the unit-test mode the secrets stay in memory.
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
    static std::optional<QString> string(const QString& key);
    // True when stored. A string that is not valid Unicode (a lone surrogate) is refused.
    static bool set(const QString& value, const QString& key);
    // True when no item remains.
    static bool remove(const QString& key);
    // Whether `text` can be stored as a secret: no lone surrogate.
    static bool isValidUnicode(const QString& text);

    // The store of the whole process, as the composition root chose it by the runtime mode.
    static CredentialDataStoring& sharedCredentialStore();

    static CredentialIdentifier identifier(const QString& key);
};

} // namespace quorvane
