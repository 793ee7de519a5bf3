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
        expired, // well-formed with the pending state, but after the attempt expired
        invalid, // not a well-formed callback
    };
    Kind kind = Kind::invalid;
    QString code;  // valid only
    QString state; // valid only

    static WebAuthCallbackResult makeValid(QString code, QString state) {
        return {Kind::valid, std::move(code), std::move(state)};
    }
    static WebAuthCallbackResult makeIgnored() { return {Kind::ignored, {}, {}}; }
    static WebAuthCallbackResult makeExpired() { return {Kind::expired, {}, {}}; }
    static WebAuthCallbackResult makeInvalid() { return {Kind::invalid, {}, {}}; }
};

// Whether `rawText`, exactly as the browser sent it, is the callback's address: a well-formed URL
// whose scheme is "quorvane" and whose host is "auth", both in that letter case (QUrl would
// lower-case them), with no user, password or port, and the path "/apple/callback" as written
// (QUrl would decode "%63allback"). Its query and fragment are not looked at. The instance
// channel passes on only such addresses, and the parser below reads only such addresses, so the
// two never disagree on what is a callback.
bool isWebAuthCallbackAddress(const QString& rawText);

// The format check of a callback: its address (above), and non-empty values of the first
// "code" and the first "state" query items (decoded). Other items and a fragment do not matter.
std::optional<WebAuthCallbackParameters> parseWebAuthCallbackURL(const QString& rawText);

} // namespace quorvane
