/*
 * Turns a deletion receipt into JSON text and back, and keeps it as one item in the credential
 * store. Saving encodes the struct and writes the text under the account name; loading reads the
 * item and decodes it again.
 */
#include "session/AccountDeletionReceipt.h"

#include "backend/NetworkClient.h"
#include "core/Json.h"
#include "shared/KeychainHelper.h"

namespace quorvane {

QByteArray AccountDeletionReceipt::encode() const {
    OrderedJson object = OrderedJson::object();
    object.insert(QStringLiteral("requestId"), requestId);
    object.insert(QStringLiteral("receiptSecret"), receiptSecret);
    object.insert(QStringLiteral("userId"), userId);
    object.insert(QStringLiteral("accepted"), accepted);
    object.insert(QStringLiteral("localCleanupComplete"), localCleanupComplete);
    return object.serialize();
}

AccountDeletionReceipt AccountDeletionReceipt::decode(const QByteArray& json) {
    const QJsonObject object = json::parseObject(json);
    AccountDeletionReceipt receipt;
    receipt.requestId = json::requireString(object, QStringLiteral("requestId"));
    receipt.receiptSecret = json::requireString(object, QStringLiteral("receiptSecret"));
    receipt.userId = json::requireString(object, QStringLiteral("userId"));
    receipt.accepted = json::requireBool(object, QStringLiteral("accepted"));
    receipt.localCleanupComplete = json::requireBool(object, QStringLiteral("localCleanupComplete"));
    return receipt;
}

QString AccountDeletionReceipt::keychainAccount() {
    return QStringLiteral("com.quorvane.accountDeletion.") + NetworkClient::baseURL();
}

std::optional<AccountDeletionReceipt> AccountDeletionReceipt::loadStored(CredentialDataStoring& store) {
    const auto text = KeychainHelper::string(store, keychainAccount());
    if (!text) {
        return std::nullopt;
    }
    // An item that fails to decode looks to callers like no receipt at all, so the cleanup in
    // SessionManager skips the receipt update for it instead of failing.
    try {
        return decode(text->toUtf8());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A false result is what SessionManager's cleanup turns into its receipt-storage error, so callers
// should not drop it.
bool AccountDeletionReceipt::save(CredentialDataStoring& store) const {
    return KeychainHelper::set(store, QString::fromUtf8(encode()), keychainAccount());
}

} // namespace quorvane
