#pragma once

#include "backend/BackendUser.h"
#include "core/Json.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace quorvane {

// The signed-in user as the program holds, shows and caches it. Its stored form has camelCase
// keys (unlike the wire record) and its dates are seconds since 2001-01-01 UTC.
struct User {
    QString id;
    std::optional<QString> email;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QString> displayName;
    std::optional<QString> providerFullname;
    std::optional<QString> avatarUrl;
    std::optional<QString> phoneNumber;
    std::optional<QString> customRewritePrompts;

    // Copies the fields; the two times become the dates that many seconds after 1970.
    static User fromBackendUser(const BackendUser& user);

    // The display name when set (even empty), else the provider's full name when set (even
    // empty), else the localized "user.default_name".
    QString resolvedDisplayName() const;

    OrderedJson toJson() const;
    static User fromJson(const QJsonObject& object);

    friend bool operator==(const User&, const User&) = default;
};

} // namespace quorvane
