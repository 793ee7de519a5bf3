#pragma once

// RFC 6455 framing for the client side of a WebSocket: frames we send are masked; frames we
// receive must not be. Pure functions and one incremental decoder; no I/O, no threads. The
// decoder is fed bytes straight from the network, so it caps what it holds and refuses any
// frame that breaks the protocol (WebSocketProtocolError, carrying the close code to answer).

#include "core/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane {

enum class WebSocketOpcode : quint8 {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

// Close codes of RFC 6455 section 7.4.1 that this client sends or answers with.
namespace WebSocketCloseCode {
constexpr quint16 normal = 1000;
constexpr quint16 goingAway = 1001;
constexpr quint16 protocolError = 1002;
constexpr quint16 messageTooBig = 1009;
} // namespace WebSocketCloseCode

// The peer broke the framing rules; `closeCode` is what we answer before dropping the link.
class WebSocketProtocolError final : public Error {
public:
    WebSocketProtocolError(quint16 closeCode, QString reason)
        : m_closeCode(closeCode), m_reason(std::move(reason)) {}
    quint16 closeCode() const { return m_closeCode; }
    const QString& reason() const { return m_reason; }
    QString localizedDescription() const override;

private:
    quint16 m_closeCode;
    QString m_reason;
};

using WebSocketMask = std::array<quint8, 4>;

// A fresh masking key from the system's random source (RFC 6455 section 5.3 wants it
// unpredictable).
WebSocketMask makeWebSocketMask();

// Appends one final (FIN) client frame carrying `payload` masked with `mask`.
void appendWebSocketFrame(QByteArray& out, WebSocketOpcode opcode, QByteArrayView payload,
                          WebSocketMask mask);
QByteArray encodeWebSocketFrame(WebSocketOpcode opcode, QByteArrayView payload, WebSocketMask mask);
// The payload of a close frame: the code in network order, then the UTF-8 reason (none here).
QByteArray webSocketClosePayload(quint16 code);

// Incremental decoder of the frames a server sends. Fragments of one message are joined;
// control frames (ping, pong, close) may arrive between fragments and come out on their own.
class WebSocketFrameDecoder {
public:
    struct Event {
        enum class Type { text, binary, ping, pong, close };
        Type type;
        QByteArray payload;
        // close only: the peer's code (1005 when it gave none).
        quint16 closeCode = 0;
    };

    // A whole message (all fragments together) may hold at most `maxMessageBytes`.
    explicit WebSocketFrameDecoder(qsizetype maxMessageBytes = 1024 * 1024);

    // Decodes as much of `bytes` (with what was left from before) as forms whole frames and
    // appends the events to `events`. Throws WebSocketProtocolError; the decoder is dead after
    // that and throws the same again.
    void feed(QByteArrayView bytes, std::vector<Event>& events);

    // Bytes held while waiting for the rest of a frame or message.
    qsizetype bufferedBytes() const { return m_buffer.size() - m_offset + m_message.size(); }

private:
    [[noreturn]] void fail(quint16 code, const QString& reason);
    bool decodeOne(std::vector<Event>& events);

    qsizetype m_maxMessageBytes;
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    // The message being reassembled from fragments.
    bool m_inMessage = false;
    Event::Type m_messageType = Event::Type::text;
    QByteArray m_message;
    std::optional<WebSocketProtocolError> m_failure;
};

} // namespace quorvane
