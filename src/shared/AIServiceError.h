#pragma once

#include "core/Error.h"
#include "shared/BackendAPIError.h"

#include <QString>
#include <exception>
#include <optional>

namespace quorvane {

// The error of the AI generation service. Its texts come from the error contract; the message
// payloads of apiError and streamError are never shown.
class AIServiceError final : public Error {
public:
    enum class Kind { backend, apiError, networkError, streamError, invalidURL, noData, invalidResponse };

    static AIServiceError backend(BackendAPIError error);
    static AIServiceError apiError(QString message);
    static AIServiceError networkError(std::exception_ptr underlying);
    static AIServiceError streamError(QString message);
    static AIServiceError invalidURL() { return AIServiceError(Kind::invalidURL); }
    static AIServiceError noData() { return AIServiceError(Kind::noData); }
    static AIServiceError invalidResponse() { return AIServiceError(Kind::invalidResponse); }

    Kind kind() const { return m_kind; }
    // The backend error of `backend`, else null.
    const BackendAPIError* backendError() const { return m_backendError ? &*m_backendError : nullptr; }
    // The message of apiError and streamError.
    const QString& message() const { return m_message; }
    // The error under networkError (may be null).
    const std::exception_ptr& underlying() const { return m_underlying; }

    QString localizedDescription() const override;

private:
    explicit AIServiceError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::optional<BackendAPIError> m_backendError;
    QString m_message;
    std::exception_ptr m_underlying;
};

} // namespace quorvane
