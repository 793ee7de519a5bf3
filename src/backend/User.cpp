#include "backend/User.h"

#include "core/Clock.h"
#include "core/Localization.h"

namespace quorvane {

User User::fromBackendUser(const BackendUser& user) {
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

User User::fromJson(const QJsonObject& object) {
    User user;
    user.id = json::requireString(object, "id");
    user.email = json::optionalString(object, "email");
    user.createdAt = dateFromSecondsSinceReferenceDate(json::requireDouble(object, "createdAt"));
    user.updatedAt = dateFromSecondsSinceReferenceDate(json::requireDouble(object, "updatedAt"));
    user.displayName = json::optionalString(object, "displayName");
    user.providerFullname = json::optionalString(object, "providerFullname");
    user.avatarUrl = json::optionalString(object, "avatarUrl");
    user.phoneNumber = json::optionalString(object, "phoneNumber");
    user.customRewritePrompts = json::optionalString(object, "customRewritePrompts");
    return user;
}

} // namespace quorvane
