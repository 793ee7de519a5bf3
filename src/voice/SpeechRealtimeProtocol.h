#pragma once

// The realtime speech protocol: the endpoint URL, the frames we send, the events we read, how a
// refused upgrade becomes an error, and which failures are worth a new connection. Pure
// functions; any thread.

#include "shared/SpeechRealtimeClientError.h"
#include "shared/VoiceInputProcessingAction.h"
#include "voice/WebSocketHandshake.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <exception>
#include <optional>
#include <variant>

namespace quorvane {

// What the service sends; every frame is one JSON object with a string "type".
struct SpeechRealtimeServerEvent {
    enum class Type { ready, content, error, done };
    Type type = Type::ready;
    // content: the piece of text, untrimmed. error: the message, trimmed.
    QString text;
    // error only.
    bool retryable = false;
    std::optional<QString> code;

    friend bool operator==(const SpeechRealtimeServerEvent&, const SpeechRealtimeServerEvent&) = default;
};

// What we send. Each frame is written whole by our own writer, which cannot fail.
namespace SpeechRealtimeOutboundMessage {
// {"type":"audio","audio":"<Base64 of the chunk>"}
QByteArray audio(QByteArrayView pcm);
// {"type":"stop","processing_action":{...}}: the action's wire form, always present.
QByteArray stop(const VoiceInputProcessingAction& action);
// {"type":"cancel"}
QByteArray cancel();
} // namespace SpeechRealtimeOutboundMessage

// The event in one message, or none for anything to pass over: no JSON object, no string
// "type", an unknown type (case matters), or a "content" without a non-empty string.
std::optional<SpeechRealtimeServerEvent> parseServerEvent(const QString& text);
// A message as it came off the socket: binary payloads are read as UTF-8 like text, with
// invalid sequences replaced by U+FFFD.
QString decodeServerMessage(const QByteArray& payload);

inline const QString realtimeSpeechPath = QStringLiteral("/api/speech-to-text/realtime");

// base URL text + the realtime path, with the one query item "input_language". None when that
// is no URL with an http(s) or ws(s) scheme and a host.
std::optional<QUrl> realtimeEndpointURL(const QString& baseURL, const QString& inputLanguage);

// Whether `url` may carry the bearer token: only over TLS, or in the clear to a loopback host.
bool mayCarryToken(const QUrl& url);

// A refused upgrade: status and "X-Quorvane-Error-Code" turned into the server error (not
// retryable below 500), with the canonical error-contract code. None for statuses below 400.
std::optional<SpeechRealtimeClientError> refusedUpgradeError(const HttpResponseHead& answer);

// Worth opening a new connection after `error`: a retryable server error, or a URLError of a
// passing network condition (time-out, lost connection, no network, refused, host not found).
bool isRetryableConnectError(const std::exception_ptr& error);

} // namespace quorvane
