#pragma once

#include "core/Error.h"

#include <QString>
#include <optional>

namespace quorvane {

class NetworkError;

// The error the backend client shows to the rest of the program. Failures the backend reports
// (an HTTP status and perhaps an error code) go through fromStatus; transport failures inside
// the client are converted with fromNetworkError before they leave a service. The description
// is the error contract's message; the string payloads are never shown.
class BackendAPIError final : public Error {
public:
    enum class Kind {
        coded,                  // an error code without a case of its own
        networkError,           // the transport failed
        serverError,            // the backend failed (5xx) or answered with something unreadable
        unknownError,           // anything else
        invalidRequest,         // rejected as malformed
        authenticationRequired, // credential missing, expired or rejected
        permissionDenied,       // the account may not do this
        modelNotAvailable,      // the chosen model cannot be used
    };

    static BackendAPIError coded(QString code) { return {Kind::coded, std::move(code)}; }
    static BackendAPIError networkError(QString description) {
        return {Kind::networkError, std::move(description)};
    }
    static BackendAPIError serverError(QString message) { return {Kind::serverError, std::move(message)}; }
    static BackendAPIError unknownError(QString message) { return {Kind::unknownError, std::move(message)}; }
    static BackendAPIError invalidRequest() { return {Kind::invalidRequest, {}}; }
    static BackendAPIError authenticationRequired() { return {Kind::authenticationRequired, {}}; }
    static BackendAPIError permissionDenied() { return {Kind::permissionDenied, {}}; }
    static BackendAPIError modelNotAvailable() { return {Kind::modelNotAvailable, {}}; }

    // From an HTTP status, a message (empty when there is none) and the error body's or stream
    // event's code. A code, when given, decides alone (compared exactly); otherwise the status.
    static BackendAPIError fromStatus(int statusCode, const QString& message,
                                      const std::optional<QString>& code);
    static BackendAPIError fromNetworkError(const NetworkError& error);

    Kind kind() const { return m_kind; }
    // The payload of coded (the code), networkError (description), serverError and unknownError
    // (message); empty for the other cases.
    const QString& payload() const { return m_payload; }
    // The code of a coded error.
    std::optional<QString> code() const;

    QString localizedDescription() const override;

    friend bool operator==(const BackendAPIError& a, const BackendAPIError& b) {
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload;
    }

private:
    BackendAPIError(Kind kind, QString payload) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind m_kind;
    QString m_payload;
};

} // namespace quorvane
