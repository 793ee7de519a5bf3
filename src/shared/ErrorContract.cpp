/*
 * Reduces an exception to a canonical code, and a code to a localized message. errorContractCode
 * tries the concrete error types in a fixed order, unwrapping backend errors held inside
 * AI-service and network errors, and ends at INTERNAL_ERROR. localizedErrorMessage does not go
 * through that code: it asks the error for its own description, which for a backend error may lead
 * back to errorContractMessage. The exception_ptr overloads rethrow to recover the object and then
 * call the reference overloads.
 */
#include "ErrorContract.h"

#include "core/Error.h"
#include "core/Localization.h"
#include "shared/AIServiceError.h"
#include "shared/BackendAPIError.h"
#include "shared/NetworkError.h"
#include "shared/SpeechRealtimeClientError.h"
#include "shared/URLError.h"

namespace quorvane {
namespace {

constexpr QLatin1String genericMessageKey{"error.contract.generic"};

// The flag, not the returned string, tells whether a code was found, because a coded error with an
// empty payload still counts as a match. serverError and unknownError leave the choice to the
// caller.
QString codeOfBackendError(const BackendAPIError& error, bool& matched) {
    matched = true;
    switch (error.kind()) {
    case BackendAPIError::Kind::coded:
        return error.payload();
    case BackendAPIError::Kind::networkError:
        return ErrorCode::networkUnavailable;
    case BackendAPIError::Kind::invalidRequest:
        return ErrorCode::invalidRequest;
    case BackendAPIError::Kind::authenticationRequired:
        return ErrorCode::unauthorized;
    case BackendAPIError::Kind::permissionDenied:
        return ErrorCode::permissionDenied;
    case BackendAPIError::Kind::modelNotAvailable:
        return ErrorCode::modelUnavailable;
    case BackendAPIError::Kind::serverError:
    case BackendAPIError::Kind::unknownError:
        break;
    }
    matched = false;
    return {};
}

// For wrapped backend errors, where the answer must be settled at once: no match becomes
// INTERNAL_ERROR instead of going on to the later type tests.
QString codeOfBackendErrorOrInternal(const BackendAPIError& error) {
    bool matched = false;
    QString code = codeOfBackendError(error, matched);
    return matched ? code : ErrorCode::internalError;
}

} // namespace

// Built on the first call and then shared by reference. Two codes may share a message key, but a
// second entry for the same code would have no effect, since the lookup stops at the first match.
const std::vector<std::pair<QString, QString>>& errorContractMessageKeys() {
    static const std::vector<std::pair<QString, QString>> keys{
        {ErrorCode::networkUnavailable, QStringLiteral("network.error.generic_message")},
        {ErrorCode::audioLimitExceeded, QStringLiteral("error.contract.audio_limit")},
        {ErrorCode::microphoneBusy, QStringLiteral("voice_input.error.microphone_busy")},
        {ErrorCode::unauthorized, QStringLiteral("backend.error.authentication_required")},
        {ErrorCode::rateLimited, QStringLiteral("error.contract.rate_limited")},
        {ErrorCode::tooManyRequests, QStringLiteral("error.contract.rate_limited")},
        {ErrorCode::modelUnavailable, QStringLiteral("backend.error.model_not_available")},
        {ErrorCode::upstreamTimeout, QStringLiteral("error.contract.service_timeout")},
        {ErrorCode::serviceUnavailable, QStringLiteral("error.contract.service_unavailable")},
        {ErrorCode::invalidRequest, QStringLiteral("backend.error.invalid_request")},
        {ErrorCode::badRequest, QStringLiteral("backend.error.invalid_request")},
        {ErrorCode::permissionDenied, QStringLiteral("backend.error.permission_denied")},
        {ErrorCode::notFound, QStringLiteral("error.contract.refresh")},
        {ErrorCode::conflict, QStringLiteral("error.contract.refresh")},
        {ErrorCode::internalError, genericMessageKey},
    };
    return keys;
}

QString errorContractCode(const std::exception& error) {
    // 1, 2: the AI service's wrappers.
    const auto* ai = dynamic_cast<const AIServiceError*>(&error);
    // An AI-service error of any kind other than backend or networkError is not answered here and
    // goes on to the later tests.
    if (ai && ai->kind() == AIServiceError::Kind::backend) {
        return codeOfBackendErrorOrInternal(*ai->backendError());
    }
    if (ai && ai->kind() == AIServiceError::Kind::networkError) {
        return ErrorCode::networkUnavailable;
    }
    const auto* backend = dynamic_cast<const BackendAPIError*>(&error);
    // 3
    if (backend && backend->kind() == BackendAPIError::Kind::networkError) {
        return ErrorCode::networkUnavailable;
    }
    // 4
    if (const auto* network = dynamic_cast<const NetworkError*>(&error)) {
        // The other kinds are not examined for a status: an httpError holding 401 gets no code in
        // this block, whereas converting it with BackendAPIError::fromNetworkError first would
        // lead to UNAUTHORIZED.
        if (network->kind() == NetworkError::Kind::networkFailure) {
            return ErrorCode::networkUnavailable;
        }
        if (network->kind() == NetworkError::Kind::apiFailure) {
            return codeOfBackendErrorOrInternal(*network->backendError());
        }
    }
    // 5
    if (backend) {
        // serverError and unknownError do not match and end at the last line. A serverError made
        // from a 503 thus has the code INTERNAL_ERROR, while its own description uses the
        // SERVICE_UNAVAILABLE message.
        bool matched = false;
        QString code = codeOfBackendError(*backend, matched);
        if (matched) {
            return code;
        }
    }
    // 6
    if (const auto* speech = dynamic_cast<const SpeechRealtimeClientError*>(&error)) {
        switch (speech->kind()) {
        case SpeechRealtimeClientError::Kind::bufferLimitExceeded:
            return ErrorCode::audioLimitExceeded;
        case SpeechRealtimeClientError::Kind::responseTimedOut:
            return ErrorCode::upstreamTimeout;
        case SpeechRealtimeClientError::Kind::server:
            // A code the server sent is returned even if the message table lacks it;
            // errorContractMessage then gives the generic text.
            return speech->code().value_or(ErrorCode::serviceUnavailable);
        case SpeechRealtimeClientError::Kind::invalidURL:
        case SpeechRealtimeClientError::Kind::notConnected:
        case SpeechRealtimeClientError::Kind::emptyResult:
        case SpeechRealtimeClientError::Kind::cancelled:
            break;
        }
    }
    // 7
    if (dynamic_cast<const URLError*>(&error)) {
        return ErrorCode::networkUnavailable;
    }
    return ErrorCode::internalError;
}

QString errorContractCode(const std::exception_ptr& error) {
    if (!error) {
        return ErrorCode::internalError;
    }
    // The object behind an exception_ptr can only be inspected by throwing it again. A thrown
    // value that is not a std::exception, such as an int, offers no type to test and becomes
    // INTERNAL_ERROR.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorContractCode(e);
    } catch (...) {
        return ErrorCode::internalError;
    }
}

QString errorContractMessage(const QString& code) {
    for (const auto& [known, key] : errorContractMessageKeys()) {
        if (known == code) {
            return L(key);
        }
    }
    return L(genericMessageKey);
}

QString localizedErrorMessage(const std::exception& error) {
    // Tested before the general case, so that a URLError shows the network message even if it has
    // a description of its own.
    if (dynamic_cast<const URLError*>(&error)) {
        return errorContractMessage(ErrorCode::networkUnavailable);
    }
    if (const auto* localized = dynamic_cast<const Error*>(&error)) {
        QString description;
        // A description that throws is treated like an empty one, which keeps the exception from
        // reaching the caller and lets the generic message take over.
        try {
            description = localized->localizedDescription();
        } catch (...) {
            description.clear();
        }
        if (!description.isEmpty()) {
            return description;
        }
    }
    return errorContractMessage(ErrorCode::internalError);
}

QString localizedErrorMessage(const std::exception_ptr& error) {
    if (!error) {
        return errorContractMessage(ErrorCode::internalError);
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return localizedErrorMessage(e);
    } catch (...) {
        return errorContractMessage(ErrorCode::internalError);
    }
}

} // namespace quorvane
