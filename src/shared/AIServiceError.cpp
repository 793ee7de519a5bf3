/*
 * Creates the service errors that carry a payload and picks the text shown for each kind, without
 * using the stored message or the underlying exception.
 */
#include "AIServiceError.h"

#include "core/Localization.h"
#include "shared/ErrorContract.h"

namespace quorvane {

AIServiceError AIServiceError::backend(BackendAPIError error) {
    AIServiceError result(Kind::backend);
    result.m_backendError = std::move(error);
    return result;
}

AIServiceError AIServiceError::apiError(QString message) {
    AIServiceError result(Kind::apiError);
    result.m_message = std::move(message);
    return result;
}

AIServiceError AIServiceError::networkError(std::exception_ptr underlying) {
    AIServiceError result(Kind::networkError);
    result.m_underlying = std::move(underlying);
    return result;
}

AIServiceError AIServiceError::streamError(QString message) {
    AIServiceError result(Kind::streamError);
    result.m_message = std::move(message);
    return result;
}

QString AIServiceError::localizedDescription() const {
    switch (m_kind) {
    case Kind::backend:
        // Only backend() creates this kind and it fills m_backendError, so the optional can be
        // dereferenced here.
        return m_backendError->localizedDescription();
    case Kind::apiError:
    case Kind::streamError:
    case Kind::invalidResponse:
        return errorContractMessage(ErrorCode::serviceUnavailable);
    case Kind::networkError:
        return L(QStringLiteral("network.error.generic_message"));
    case Kind::invalidURL:
        return errorContractMessage(ErrorCode::invalidRequest);
    case Kind::noData:
        return L(QStringLiteral("ai.error.no_data"));
    }
    // The switch lists every kind and has no default, so a compiler can warn when a new kind lacks
    // a text; this line covers values outside the enum.
    return errorContractMessage(ErrorCode::internalError);
}

} // namespace quorvane
