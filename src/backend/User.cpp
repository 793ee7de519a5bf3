/*
 * Converts a user between the backend's record, the value the program holds and the JSON it
 * stores. The two number scales must not be mixed: fromBackendUser counts seconds from 1970, while
 * toJson and fromJson count from the reference date. toJson and fromJson have to agree on each
 * key, or a stored user no longer loads whole.
 */
#include "backend/User.h"

#include "core/Clock.h"
#include "core/Localization.h"

#include <cmath>

namespace quorvane {

User User::fromBackendUser(const BackendUser& user) {
    // Filled by position, so this order must follow the fields of User; two of the optional
    // strings swapped would still compile.
    return {user.id,
            user.email,
            QDateTime::fromSecsSinceEpoch(user.createdAt, Qt::UTC),
            QDateTime::fromSecsSinceEpoch(user.updatedAt, Qt::UTC),
            user.displayName,
            user.providerFullname,
            user.avatarUrl,
            user.phoneNumber,
            user.customRewritePrompts};
}

QString User::resolvedDisplayName() const {
    if (displayName) {
        return *displayName;
    }
    if (providerFullname) {
        return *providerFullname;
    }
    return L(QStringLiteral("user.default_name"));
}

OrderedJson User::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insert("id", id);
    object.insertIfSet("email", email);
    object.insert("createdAt", secondsSinceReferenceDate(createdAt));
    object.insert("updatedAt", secondsSinceReferenceDate(updatedAt));
    object.insertIfSet("displayName", displayName);
    object.insertIfSet("providerFullname", providerFullname);
    object.insertIfSet("avatarUrl", avatarUrl);
    object.insertIfSet("phoneNumber", phoneNumber);
    object.insertIfSet("customRewritePrompts", customRewritePrompts);
    return object;
}

namespace {
// A stored date must be a real moment: finite and within about three thousand years.
QDateTime storedDate(const QJsonObject& object, const QString& key) {
    const double seconds = json::requireDouble(object, key);
    // A negated "less than" also refuses NaN, for which the comparison is false, and infinity.
    // 1e11 seconds is about 3,170 years either side of the reference date; exactly 1e11 is refused
    // too.
    if (!(std::abs(seconds) < 1e11)) {
        throw JsonDecodingError(JsonDecodingError::Kind::invalidValue, key);
    }
    return dateFromSecondsSinceReferenceDate(seconds);
}
} // namespace

// Throws at the first required key or date that fails, so a caller gets a complete user or none.
User User::fromJson(const QJsonObject& object) {
    User user;
    user.id = json::requireString(object, "id");
    user.email = json::optionalString(object, "email");
    user.createdAt = storedDate(object, QStringLiteral("createdAt"));
    user.updatedAt = storedDate(object, QStringLiteral("updatedAt"));
    user.displayName = json::optionalString(object, "displayName");
    user.providerFullname = json::optionalString(object, "providerFullname");
    user.avatarUrl = json::optionalString(object, "avatarUrl");
    user.phoneNumber = json::optionalString(object, "phoneNumber");
    user.customRewritePrompts = json::optionalString(object, "customRewritePrompts");
    return user;
}

} // namespace quorvane
