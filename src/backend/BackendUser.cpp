/*
 * Converts the account records between their structs and JSON: the user, the deletion settings,
 * the status answer that nests both, a deletion request and a profile update. Mandatory members
 * are read with the json::require functions and optional ones with the json::optional functions,
 * while writing leaves unset optionals out. Each toJson and fromJson pair has to agree on its key
 * names, since the keys are spelled out separately on both sides. Nothing here catches a decoding
 * error, so one bad member fails the whole record.
 */
#include "backend/BackendUser.h"

namespace quorvane {

OrderedJson BackendUser::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insert("id", id);
    object.insertIfSet("email", email);
    object.insert("created_at", createdAt);
    object.insert("updated_at", updatedAt);
    object.insertIfSet("display_name", displayName);
    object.insertIfSet("provider_fullname", providerFullname);
    object.insertIfSet("avatar_url", avatarUrl);
    object.insertIfSet("phone_number", phoneNumber);
    object.insertIfSet("custom_rewrite_prompts", customRewritePrompts);
    return object;
}

BackendUser BackendUser::fromJson(const QJsonObject& object) {
    BackendUser user;
    user.id = json::requireString(object, "id");
    user.email = json::optionalString(object, "email");
    user.createdAt = json::requireInt(object, "created_at");
    user.updatedAt = json::requireInt(object, "updated_at");
    user.displayName = json::optionalString(object, "display_name");
    user.providerFullname = json::optionalString(object, "provider_fullname");
    user.avatarUrl = json::optionalString(object, "avatar_url");
    user.phoneNumber = json::optionalString(object, "phone_number");
    user.customRewritePrompts = json::optionalString(object, "custom_rewrite_prompts");
    return user;
}

OrderedJson AccountDeletionConfiguration::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insert("enabled", enabled);
    object.insertIfSet("deadline_days", deadlineDays);
    object.insert("receipt_retention_days", receiptRetentionDays);
    return object;
}

AccountDeletionConfiguration AccountDeletionConfiguration::fromJson(const QJsonObject& object) {
    // Filled by position, so the order here must stay that of the struct's declaration.
    return {json::requireBool(object, "enabled"), json::optionalInt(object, "deadline_days"),
            json::requireInt(object, "receipt_retention_days")};
}

OrderedJson BackendUserStatusResponse::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insert("user", user.toJson());
    // Without settings the key is left out altogether instead of being written as an empty object.
    if (accountDeletion) {
        object.insert("account_deletion", accountDeletion->toJson());
    }
    return object;
}

BackendUserStatusResponse BackendUserStatusResponse::fromJson(const QJsonObject& object) {
    BackendUserStatusResponse response;
    response.user = BackendUser::fromJson(json::requireObject(object, "user"));
    // Only an absent object leaves the settings empty. One that is there but lacks "enabled", for
    // instance, throws out of this function, and the user already decoded is lost with it.
    if (auto deletion = json::optionalObject(object, "account_deletion")) {
        response.accountDeletion = AccountDeletionConfiguration::fromJson(*deletion);
    }
    return response;
}

// The one place where the states are spelled: toJson writes these words and stateFromRawValue
// compares against them, so both directions stay in step.
QString AccountDeletionStatus::rawValue(State state) {
    switch (state) {
    case State::pending:
        return QStringLiteral("pending");
    case State::processing:
        return QStringLiteral("processing");
    case State::completed:
        return QStringLiteral("completed");
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return {};
}

// Finds the state by spelling out each candidate and comparing exactly, case included: "completed"
// matches on the third try, "Completed" gives nullopt.
std::optional<AccountDeletionStatus::State> AccountDeletionStatus::stateFromRawValue(const QString& raw) {
    // A new state must be added to this list as well as to the switch; otherwise it could be
    // written but not read back.
    for (State state : {State::pending, State::processing, State::completed}) {
        if (raw == rawValue(state)) {
            return state;
        }
    }
    return std::nullopt;
}

OrderedJson AccountDeletionStatus::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insert("requestId", requestId);
    object.insert("status", rawValue(status));
    object.insert("requestedAt", requestedAt);
    object.insert("deadlineAt", deadlineAt);
    object.insertIfSet("completedAt", completedAt);
    object.insert("appleRevocationRequired", appleRevocationRequired);
    object.insert("delayed", delayed);
    return object;
}

AccountDeletionStatus AccountDeletionStatus::fromJson(const QJsonObject& object) {
    AccountDeletionStatus status;
    status.requestId = json::requireString(object, "requestId");
    const auto state = stateFromRawValue(json::requireString(object, "status"));
    // An unknown word is an error and never falls back to the struct's default of pending, which
    // would pass off an unrecognised state as a waiting request.
    if (!state) {
        throw JsonDecodingError(JsonDecodingError::Kind::invalidValue, QStringLiteral("status"));
    }
    status.status = *state;
    status.requestedAt = json::requireString(object, "requestedAt");
    status.deadlineAt = json::requireString(object, "deadlineAt");
    status.completedAt = json::optionalString(object, "completedAt");
    status.appleRevocationRequired = json::requireBool(object, "appleRevocationRequired");
    status.delayed = json::requireBool(object, "delayed");
    return status;
}

// With only avatarUrl set the object has the single key "avatar_url"; with nothing set it is an
// empty object.
OrderedJson BackendUpdateProfileRequest::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insertIfSet("display_name", displayName);
    object.insertIfSet("avatar_url", avatarUrl);
    object.insertIfSet("custom_rewrite_prompts", customRewritePrompts);
    return object;
}

BackendUpdateProfileRequest BackendUpdateProfileRequest::fromJson(const QJsonObject& object) {
    // All three members have the same type, so the compiler would not notice a changed order; keep
    // that of the declaration.
    return {json::optionalString(object, "display_name"), json::optionalString(object, "avatar_url"),
            json::optionalString(object, "custom_rewrite_prompts")};
}

} // namespace quorvane
