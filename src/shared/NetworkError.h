#pragma once

#include "core/Error.h"
#include "shared/BackendAPIError.h"

#include <exception>
#include <optional>

namespace quorvane {

// The error inside the backend client. Services turn it into a BackendAPIError
// (BackendAPIError::fromNetworkError) before it leaves them.
class NetworkError final : public Error {
public:
    enum class Kind {
        apiFailure,      // status outside 200...299: the backend error made from it
        httpError,       // a bare HTTP status
        encodingError,   // a request record failed to encode
        decodingError,   // a successful answer did not decode
        networkFailure,  // any other failure of the exchange (transport, URL loading)
        invalidURL,      // base URL and path do not form a URL
        invalidResponse, // not an HTTP response, or a malformed streamed answer
    };

    static NetworkError apiFailure(BackendAPIError error);
    static NetworkError httpError(int statusCode);
    static NetworkError encodingError(std::exception_ptr underlying);
    static NetworkError decodingError(std::exception_ptr underlying);
    static NetworkError networkFailure(std::exception_ptr underlying);
    static NetworkError invalidURL();
    static NetworkError invalidResponse();

    Kind kind() const { return m_kind; }
    // The backend error of apiFailure, else null.
    const BackendAPIError* backendError() const { return m_backendError ? &*m_backendError : nullptr; }
    // The status of httpError, else 0.
    int statusCode() const { return m_statusCode; }
    // The error under encodingError, decodingError and networkFailure (may be null).
    const std::exception_ptr& underlying() const { return m_underlying; }

    // The user-facing text of the case.
    QString errorDescription() const;
    QString localizedDescription() const override { return errorDescription(); }

private:
    explicit NetworkError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::optional<BackendAPIError> m_backendError;
    int m_statusCode = 0;
    std::exception_ptr m_underlying;
};

} // namespace quorvane
