#pragma once

#include "HttpMessage.h"
#include "LocalBackendServer.h"

#include <QJsonArray>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace localbackend {

// "/api/speech-to-text/realtime": the realtime speech WebSocket, framed and unframed here from
// the raw bytes (RFC 6455, server side: client frames must be masked), so it checks the
// client's framing rather than sharing its codec.
//
// After the upgrade it sends {"type":"ready"}; it takes "audio" frames (Base64), one "stop"
// with a "processing_action" object, "cancel", pings and the close. After "stop" it answers
// "content" pieces of
//   "Heard <n> bytes in <f> audio frames (fnv1a64 <16 hex digits>) in <input_language> as
//    <kind>[ to <target name>| [<rewrite config>]]"
// and then {"type":"done"}. The checksum runs over every audio byte in arrival order, so a
// test can tell that each byte came, once and in order.
//
// Failure modes (FailureRule on this path): "refuse_upgrade" answers `status` with the header
// "X-Quorvane-Error-Code: <code>" when a code is given; "error_event" sends an "error" event
// with `retryable` and `code`, instead of "ready" when `after_chunks` is 0, else instead of the
// answer to "stop"; "no_ready" never sends "ready"; "drop_mid_stream" cuts the TCP connection
// after `after_chunks` audio frames; "slow_done" waits `delay_ms` before "done".
//
// Each connection leaves a journal entry (sessions()), read by tests through the control API.
class RealtimeSpeechEndpoint : public QObject {
    Q_OBJECT
public:
    explicit RealtimeSpeechEndpoint(std::function<bool(const HttpRequest&)> authorised,
                                    QObject* parent = nullptr);
    ~RealtimeSpeechEndpoint() override;

    void handle(const HttpRequest& request, QTcpSocket* socket, const std::optional<FailureRule>& failure);

    // One object per connection, oldest first: "input_language", "authorization" (whether a
    // bearer token came), "audio_frames", "audio_bytes", "checksum", "stop_frames",
    // "processing_action" (the last stop's), "cancel_frames", "frames_after_stop", "pings",
    // "close_code" (once the client closed), "protocol_error" (what was wrong, if anything),
    // "sequence" (the types of the text frames, in order, at most 1000).
    QJsonArray sessions() const;
    void clearSessions();

    struct Session;

private:
    std::function<bool(const HttpRequest&)> m_authorised;
    QList<std::shared_ptr<Session>> m_sessions;
};

} // namespace localbackend
