#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorvane {

class CredentialDataStoring;

// The record of an accepted account deletion, kept in the credential store under
// "com.quorvane.accountDeletion." + the backend base URL, so each backend has its own.
struct AccountDeletionReceipt {
    QString requestId;
    QString receiptSecret;
    QString userId;
    bool accepted = false;
    bool localCleanupComplete = false;

    // The JSON object with exactly the five keys; decode() throws JsonDecodingError when one is
    // missing or of another type (other keys are ignored).
    QByteArray encode() const;
    static AccountDeletionReceipt decode(const QByteArray& json);

    static QString keychainAccount();
    // The receipt in `store`; absent when no item is stored or it does not decode.
    static std::optional<AccountDeletionReceipt> loadStored(CredentialDataStoring& store);
    bool save(CredentialDataStoring& store) const;
};

} // namespace quorvane
