#pragma once

#include "backend/WireRecord.h"

#include <QString>
#include <optional>

namespace quorvane {

// The backend's full user record (snake_case keys). Times are whole seconds since 1970.
struct BackendUser {
    QString id;
    std::optional<QString> email;
    qint64 createdAt = 0;                        // "created_at"
    qint64 updatedAt = 0;                        // "updated_at"
    std::optional<QString> displayName;          // "display_name"
    std::optional<QString> providerFullname;     // "provider_fullname"
    std::optional<QString> avatarUrl;            // "avatar_url"
    std::optional<QString> phoneNumber;          // "phone_number"
    std::optional<QString> customRewritePrompts; // "custom_rewrite_prompts"

    OrderedJson toJson() const;
    static BackendUser fromJson(const QJsonObject& object);
};

// The backend's settings for deleting an account.
struct AccountDeletionConfiguration {
    bool enabled = false;
    std::optional<qint64> deadlineDays; // "deadline_days"
    qint64 receiptRetentionDays = 0;    // "receipt_retention_days"

    OrderedJson toJson() const;
    static AccountDeletionConfiguration fromJson(const QJsonObject& object);
};

// The answer of GET "/user/status". A malformed "account_deletion" fails the whole answer.
struct BackendUserStatusResponse {
    BackendUser user;
    std::optional<AccountDeletionConfiguration> accountDeletion; // "account_deletion"

    OrderedJson toJson() const;
    static BackendUserStatusResponse fromJson(const QJsonObject& object);
};

// The state of a deletion request of the account (camelCase keys). The times stay the strings
// the backend sent.
struct AccountDeletionStatus {
    enum class State { pending, processing, completed };

    QString requestId; // "requestId"
    State status = State::pending;
    QString requestedAt;                  // "requestedAt"
    QString deadlineAt;                   // "deadlineAt"
    std::optional<QString> completedAt;   // "completedAt"
    bool appleRevocationRequired = false; // "appleRevocationRequired"
    bool delayed = false;

    static QString rawValue(State state);
    static std::optional<State> stateFromRawValue(const QString& raw);

    OrderedJson toJson() const;
    static AccountDeletionStatus fromJson(const QJsonObject& object);
};

// The body of PATCH "/user/profile": only the members that are set are written, so an update
// names exactly what it changes.
struct BackendUpdateProfileRequest {
    std::optional<QString> displayName;          // "display_name"
    std::optional<QString> avatarUrl;            // "avatar_url"
    std::optional<QString> customRewritePrompts; // "custom_rewrite_prompts"

    OrderedJson toJson() const;
    static BackendUpdateProfileRequest fromJson(const QJsonObject& object);
};

} // namespace quorvane
