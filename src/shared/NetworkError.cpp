/*
 * Builds the backend client's errors and turns each into user-facing text. Every factory starts
 * from the private constructor with a kind and adds at most one payload: a backend error, a status
 * or an underlying exception. errorDescription then switches on the kind and reads just the
 * payload that belongs to it. Underlying exceptions are kept for callers and never reach the text.
 */
#include "NetworkError.h"

#include "core/Localization.h"
#include "shared/ErrorContract.h"

namespace quorvane {

NetworkError NetworkError::apiFailure(BackendAPIError error) {
    NetworkError result(Kind::apiFailure);
    result.m_backendError = std::move(error);
    return result;
}

NetworkError NetworkError::httpError(int statusCode) {
    NetworkError result(Kind::httpError);
    result.m_statusCode = statusCode;
    return result;
}

NetworkError NetworkError::encodingError(std::exception_ptr underlying) {
    NetworkError result(Kind::encodingError);
    result.m_underlying = std::move(underlying);
    return result;
}

NetworkError NetworkError::decodingError(std::exception_ptr underlying) {
    NetworkError result(Kind::decodingError);
    result.m_underlying = std::move(underlying);
    return result;
}

NetworkError NetworkError::networkFailure(std::exception_ptr underlying) {
    NetworkError result(Kind::networkFailure);
    result.m_underlying = std::move(underlying);
    return result;
}

NetworkError NetworkError::invalidURL() {
    return NetworkError(Kind::invalidURL);
}

NetworkError NetworkError::invalidResponse() {
    return NetworkError(Kind::invalidResponse);
}

QString NetworkError::errorDescription() const {
    switch (m_kind) {
    case Kind::apiFailure:
        // The unchecked dereference relies on apiFailure() being the one factory that sets this
        // kind, and it always fills m_backendError.
        return m_backendError->localizedDescription();
    case Kind::httpError:
        return BackendAPIError::fromStatus(m_statusCode, QString(), std::nullopt).localizedDescription();
    case Kind::encodingError:
    case Kind::invalidURL:
        return errorContractMessage(ErrorCode::invalidRequest);
    case Kind::decodingError:
    case Kind::invalidResponse:
        return errorContractMessage(ErrorCode::serviceUnavailable);
    case Kind::networkFailure:
        return L(QStringLiteral("network.error.generic_message"));
    }
    // Reached only if m_kind holds a value outside the enum.
    return errorContractMessage(ErrorCode::internalError);
}

} // namespace quorvane
