#pragma once

// One client WebSocket over QTcpSocket or QSslSocket (RFC 6455), with coroutine calls.
//
// Thread: main thread only (the sockets live there). Ownership: hold it in a shared_ptr; a
// coroutine that awaits one of its calls keeps its own reference, so closing or dropping the
// connection never leaves an awaiter hanging: every pending call fails.
//
// Errors: transport failures are URLError (the QNetworkReply code closest to the socket's:
// ConnectionRefusedError, HostNotFoundError, TimeoutError, RemoteHostClosedError,
// SslHandshakeFailedError ...). Our own close() fails pending calls with
// URLError(OperationCanceledError). A refused upgrade is URLError(ProtocolFailure) and keeps the
// answer's status and headers (refusal()). A framing fault of the peer is answered with the
// close code it calls for and surfaces as URLError(ProtocolFailure).
//
// Safety: TLS verification always stays on; the only TLS setting a caller may give is the
// configuration of this one socket (a test adds its own CA there). Every message read is capped
// (maxMessageBytes), and so are the messages queued while nobody reads (maxQueuedBytes) and the
// answer head of the handshake.

#include "voice/Completion.h"
#include "voice/WebSocketFrame.h"
#include "voice/WebSocketHandshake.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <deque>
#include <exception>
#include <optional>
#include <vector>

class QTcpSocket;

namespace quorvane {

struct WebSocketMessage {
    bool isBinary = false;
    QByteArray payload;
};

class WebSocketConnection final : public QObject {
    Q_OBJECT
public:
    struct Options {
        // No handshake within this long fails the connection (TimeoutError).
        std::chrono::milliseconds handshakeTimeout{30'000};
        // The whole connection ends after this long (TimeoutError).
        std::chrono::milliseconds lifetime{600'000};
        qsizetype maxMessageBytes = 1024 * 1024;
        qsizetype maxQueuedBytes = 8 * 1024 * 1024;
        qsizetype maxHandshakeBytes = 16 * 1024;
        // Only for https/wss; the system's defaults when absent.
        std::optional<QSslConfiguration> tls;
    };

    enum class State { idle, connecting, open, closed };

    explicit WebSocketConnection(Options options, QObject* parent = nullptr);
    ~WebSocketConnection() override;

    // Starts connecting to an http/ws or https/wss URL (others fail at once with
    // UnsupportedProtocolError) and sends the upgrade with `headers`. Returns at once; failures
    // show in the next call. Once only.
    void open(const QUrl& url, const WebSocketHeaders& headers);

    // The next text or binary message, oldest first; messages that came before a failure are
    // still handed out, then the failure is thrown.
    QCoro::Task<WebSocketMessage> receive();
    // Sends one text message; returns once its bytes were written to the socket. Calls made
    // while the handshake runs are sent, in order, when it succeeds.
    QCoro::Task<void> sendText(QByteArray utf8);
    // Sends a ping and returns when a pong arrives; no time-out of its own.
    QCoro::Task<void> ping();
    // Sends a close frame with `code` (when open), lets the socket write it out and go, and
    // fails every pending call. Does not wait for the peer's close. Idempotent.
    void close(quint16 code = WebSocketCloseCode::goingAway);

    State state() const { return m_state; }
    // The answer of a refused upgrade (any status but 101), once it arrived.
    const std::optional<HttpResponseHead>& refusal() const { return m_refusal; }

private:
    struct PendingSend {
        qint64 writtenTarget = 0;
        Completion<void> done;
    };

    void onConnected();
    void onReadyRead();
    void onBytesWritten(qint64 bytes);
    void onSocketError();
    void readHandshake();
    void readFrames(QByteArrayView bytes);
    void writeFrame(WebSocketOpcode opcode, QByteArrayView payload, Completion<void>* done);
    void failWith(std::exception_ptr error);
    void releaseSocket(bool graceful);

    Options m_options;
    State m_state = State::idle;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_key;
    QByteArray m_handshakeBuffer;
    WebSocketFrameDecoder m_decoder;
    std::optional<HttpResponseHead> m_refusal;
    std::exception_ptr m_failure;
    QTimer m_handshakeTimer;
    QTimer m_lifetimeTimer;

    std::deque<WebSocketMessage> m_messages;
    qsizetype m_queuedBytes = 0;
    std::optional<Completion<WebSocketMessage>> m_receiver;
    // Text frames asked for before the handshake finished.
    std::vector<std::pair<QByteArray, Completion<void>>> m_beforeOpen;
    std::deque<PendingSend> m_sends;
    std::deque<Completion<void>> m_pings;
    qint64 m_queuedForWrite = 0;
    qint64 m_written = 0;
};

} // namespace quorvane
