/*
 * Maps the sign-in requests and answers to JSON and back. Each struct has a toJson and a fromJson
 * that use the same keys, and nested records are converted by their own pair before the outer one
 * takes them in. Values a record cannot do without are read with the require helpers, the others
 * with the optional ones, which leaves them unset when absent.
 */
#include "backend/BackendLoginResponse.h"

namespace quorvane {

OrderedJson AppleWebAuthStartResponse::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insert("authorizationUrl", authorizationUrl);
    object.insert("state", state);
    object.insert("expiresAt", expiresAt);
    return object;
}

AppleWebAuthStartResponse AppleWebAuthStartResponse::fromJson(const QJsonObject& object) {
    // The order follows the members of the struct. Braced initializers are evaluated from left to
    // right, so with several bad fields the first one here decides the error.
    return {json::requireString(object, "authorizationUrl"), json::requireString(object, "state"),
            json::requireInt(object, "expiresAt")};
}

OrderedJson AppleWebAuthExchangeRequest::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insert("code", code);
    object.insert("state", state);
    return object;
}

AppleWebAuthExchangeRequest AppleWebAuthExchangeRequest::fromJson(const QJsonObject& object) {
    // Both members are strings; the order must stay code, then state.
    return {json::requireString(object, "code"), json::requireString(object, "state")};
}

OrderedJson BackendLoginRequest::FullName::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insertIfSet("givenName", givenName);
    object.insertIfSet("familyName", familyName);
    return object;
}

BackendLoginRequest::FullName BackendLoginRequest::FullName::fromJson(const QJsonObject& object) {
    // Neither name is required, so an empty object is a valid full name.
    return {json::optionalString(object, "givenName"), json::optionalString(object, "familyName")};
}

OrderedJson BackendLoginRequest::toJson() const {
    OrderedJson object = OrderedJson::object();
    // In this request "token" carries the identity token given to loginWithApple; in the answer
    // the same key holds the backend's own token.
    object.insert("token", token);
    object.insertIfSet("email", email);
    // A full name that is present but has neither part set still writes the "fullName" key.
    if (fullName) {
        object.insert("fullName", fullName->toJson());
    }
    object.insertIfSet("authorizationCode", authorizationCode);
    return object;
}

BackendLoginRequest BackendLoginRequest::fromJson(const QJsonObject& object) {
    BackendLoginRequest request;
    request.token = json::requireString(object, "token");
    request.email = json::optionalString(object, "email");
    // Without the key, fullName stays unset, which differs from a full name with two unset parts.
    if (auto name = json::optionalObject(object, "fullName")) {
        request.fullName = FullName::fromJson(*name);
    }
    request.authorizationCode = json::optionalString(object, "authorizationCode");
    return request;
}

OrderedJson BackendLoginUser::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insert("id", id);
    object.insertIfSet("email", email);
    return object;
}

BackendLoginUser BackendLoginUser::fromJson(const QJsonObject& object) {
    return {json::requireString(object, "id"), json::optionalString(object, "email")};
}

OrderedJson BackendLoginResponse::toJson() const {
    OrderedJson object = OrderedJson::object();
    object.insert("message", message);
    object.insert("user", user.toJson());
    object.insert("token", token);
    return object;
}

BackendLoginResponse BackendLoginResponse::fromJson(const QJsonObject& object) {
    BackendLoginResponse response;
    response.message = json::requireString(object, "message");
    // The user object itself is required, though the email inside it is not.
    response.user = BackendLoginUser::fromJson(json::requireObject(object, "user"));
    // Required, so a parsed answer does not come back with the token key missing.
    response.token = json::requireString(object, "token");
    return response;
}

} // namespace quorvane
