#pragma once

#include "backend/WireRecord.h"

#include <QString>
#include <optional>

namespace quorvane {

// The answer of GET "/auth/apple/web/start?callback_scheme=...".
struct AppleWebAuthStartResponse {
    QString authorizationUrl; // "authorizationUrl": the address the browser opens
    QString state;            // must come back with the callback
    qint64 expiresAt = 0;     // "expiresAt"; read as a bare integer

    OrderedJson toJson() const;
    static AppleWebAuthStartResponse fromJson(const QJsonObject& object);
};

// The body of POST "/auth/apple/web/exchange".
struct AppleWebAuthExchangeRequest {
    QString code;
    QString state;

    OrderedJson toJson() const;
    static AppleWebAuthExchangeRequest fromJson(const QJsonObject& object);
};

// The body of POST "/auth/apple/callback".
struct BackendLoginRequest {
    struct FullName {
        std::optional<QString> givenName;  // "givenName"
        std::optional<QString> familyName; // "familyName"

        OrderedJson toJson() const;
        static FullName fromJson(const QJsonObject& object);
    };

    QString token;
    std::optional<QString> email;
    std::optional<FullName> fullName;         // "fullName"
    std::optional<QString> authorizationCode; // "authorizationCode"

    OrderedJson toJson() const;
    static BackendLoginRequest fromJson(const QJsonObject& object);
};

// Who signed in, as the sign-in answer names it.
struct BackendLoginUser {
    QString id;
    std::optional<QString> email;

    OrderedJson toJson() const;
    static BackendLoginUser fromJson(const QJsonObject& object);
};

// The answer of the exchange and of the direct sign-in.
struct BackendLoginResponse {
    QString message;
    BackendLoginUser user;
    QString token; // the backend token that authorises later requests

    OrderedJson toJson() const;
    static BackendLoginResponse fromJson(const QJsonObject& object);
};

} // namespace quorvane
