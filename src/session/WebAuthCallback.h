#pragma once

#include <QString>
#include <optional>

namespace quorvane {

// The code and state that the browser hands back through "quorvane://auth/apple/callback".
struct WebAuthCallbackParameters {
    QString code;
    QString state;
};

// The answer to a callback URL.
struct WebAuthCallbackResult {
    enum class Kind {
        valid,   // well-formed, and its state is the pending one
        ignored, // well-formed, but another state or nothing pending
        invalid, // not a well-formed callback
    };
    Kind kind = Kind::invalid;
    QString code;  // valid only
    QString state; // valid only

    static WebAuthCallbackResult makeValid(QString code, QString state) {
        return {Kind::valid, std::move(code), std::move(state)};
    }
    static WebAuthCallbackResult makeIgnored() { return {Kind::ignored, {}, {}}; }
    static WebAuthCallbackResult makeInvalid() { return {Kind::invalid, {}, {}}; }
};

// The format check of a callback, on the text exactly as the browser sent it: scheme
// "quorvane" and host "auth" with their letter case (QUrl would lower-case them), no user,
// password or port, path "/apple/callback", and non-empty values of the first "code" and the
// first "state" query items (decoded). Other items and a fragment do not matter.
std::optional<WebAuthCallbackParameters> parseWebAuthCallbackURL(const QString& rawText);

} // namespace quorvane
