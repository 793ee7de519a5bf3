#pragma once

#include "core/Error.h"

#include <QString>
#include <optional>

namespace quorvane {

// The error of the realtime speech client.
class SpeechRealtimeClientError final : public Error {
public:
    enum class Kind {
        server, // the realtime service reported an error
        invalidURL,
        notConnected,
        emptyResult,
        cancelled,
        bufferLimitExceeded, // the captured audio exceeded the client's buffer limit
        responseTimedOut,    // no final answer within the client's time limit
    };

    // `message` is the service's own text and is never shown; `code` the service's error code.
    static SpeechRealtimeClientError server(QString message, bool retryable, std::optional<QString> code) {
        SpeechRealtimeClientError error(Kind::server);
        error.m_message = std::move(message);
        error.m_retryable = retryable;
        error.m_code = std::move(code);
        return error;
    }
    static SpeechRealtimeClientError invalidURL() { return SpeechRealtimeClientError(Kind::invalidURL); }
    static SpeechRealtimeClientError notConnected() { return SpeechRealtimeClientError(Kind::notConnected); }
    static SpeechRealtimeClientError emptyResult() { return SpeechRealtimeClientError(Kind::emptyResult); }
    static SpeechRealtimeClientError cancelled() { return SpeechRealtimeClientError(Kind::cancelled); }
    static SpeechRealtimeClientError bufferLimitExceeded() {
        return SpeechRealtimeClientError(Kind::bufferLimitExceeded);
    }
    static SpeechRealtimeClientError responseTimedOut() {
        return SpeechRealtimeClientError(Kind::responseTimedOut);
    }

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    bool isRetryable() const { return m_retryable; }
    const std::optional<QString>& code() const { return m_code; }

    // Empty for emptyResult and cancelled.
    QString localizedDescription() const override;

private:
    explicit SpeechRealtimeClientError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    QString m_message;
    bool m_retryable = false;
    std::optional<QString> m_code;
};

} // namespace quorvane
