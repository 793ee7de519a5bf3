/*
 * Sorts failures from two sources, a backend reply and the transport, into one error type, and
 * gives that type its user-facing text. A transport error that carries an HTTP status is sent back
 * through the status rule, so both routes classify it alike. Of the payloads, only a coded error's
 * influences the text, and then merely as a lookup key.
 */
#include "BackendAPIError.h"

#include "core/Localization.h"
#include "shared/ErrorContract.h"
#include "shared/NetworkError.h"

namespace quorvane {

BackendAPIError BackendAPIError::fromStatus(int statusCode, const QString& message,
                                            const std::optional<QString>& code) {
    // The code wins even when it disagrees with the status: 429 with "UNAUTHORIZED" gives
    // authenticationRequired, not a rate-limit error. The message is dropped on this branch.
    if (code) {
        if (*code == ErrorCode::unauthorized) {
            return authenticationRequired();
        }
        if (*code == ErrorCode::permissionDenied) {
            return permissionDenied();
        }
        if (*code == ErrorCode::modelUnavailable) {
            return modelNotAvailable();
        }
        if (*code == ErrorCode::invalidRequest || *code == ErrorCode::badRequest) {
            return invalidRequest();
        }
        // An unfamiliar or empty code is kept as it came, so code() can still return it; the
        // generic text is chosen only when the description is asked for.
        return coded(*code);
    }
    switch (statusCode) {
    case 400:
        return invalidRequest();
    case 401:
        return authenticationRequired();
    case 403:
        return permissionDenied();
    case 429:
        return coded(ErrorCode::rateLimited);
    default:
        break;
    }
    if (statusCode >= 500 && statusCode <= 599) {
        return serverError(message);
    }
    // Reached by statuses such as 302 or 404; the latter gives the payload "HTTP 404: " followed
    // by the message.
    return unknownError(QStringLiteral("HTTP ") + QString::number(statusCode) + QStringLiteral(": ") +
                        message);
}

BackendAPIError BackendAPIError::fromNetworkError(const NetworkError& error) {
    switch (error.kind()) {
    case NetworkError::Kind::apiFailure:
        // An error of this kind must carry a backend error, which is passed on with its kind and
        // payload intact.
        return *error.backendError();
    case NetworkError::Kind::httpError:
        return fromStatus(error.statusCode(), error.errorDescription(), std::nullopt);
    case NetworkError::Kind::encodingError:
    case NetworkError::Kind::invalidURL:
        return invalidRequest();
    case NetworkError::Kind::decodingError:
    case NetworkError::Kind::invalidResponse:
        return serverError(error.errorDescription());
    case NetworkError::Kind::networkFailure:
        return networkError(error.errorDescription());
    }
    return unknownError(error.errorDescription());
}

std::optional<QString> BackendAPIError::code() const {
    if (m_kind == Kind::coded) {
        return m_payload;
    }
    return std::nullopt;
}

QString BackendAPIError::localizedDescription() const {
    switch (m_kind) {
    case Kind::coded:
        return errorContractMessage(m_payload);
    case Kind::networkError:
        return L(QStringLiteral("network.error.generic_message"));
    case Kind::serverError:
        return errorContractMessage(ErrorCode::serviceUnavailable);
    case Kind::unknownError:
        return errorContractMessage(ErrorCode::internalError);
    case Kind::invalidRequest:
        return L(QStringLiteral("backend.error.invalid_request"));
    case Kind::authenticationRequired:
        return L(QStringLiteral("backend.error.authentication_required"));
    case Kind::permissionDenied:
        return L(QStringLiteral("backend.error.permission_denied"));
    case Kind::modelNotAvailable:
        return L(QStringLiteral("backend.error.model_not_available"));
    }
    return errorContractMessage(ErrorCode::internalError);
}

} // namespace quorvane
