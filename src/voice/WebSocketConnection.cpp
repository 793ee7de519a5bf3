/*
 * Runs a client connection from the TCP or TLS connect through the HTTP upgrade to framed
 * messages, and turns socket signals into results for waiting coroutines. Incoming bytes go to
 * readHandshake() until the answer is accepted, then through the decoder in readFrames() to a
 * waiting receive() or a queue. Outgoing frames pass through writeFrame(), whose running byte
 * total lets onBytesWritten() tell which sends are done. Endings on either side go through
 * failWith(), which keeps the first error and fails whatever still waits. The state only moves
 * forward, so a closed connection can't be opened again.
 */
#include "voice/WebSocketConnection.h"

#include "shared/URLError.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace quorvane {
namespace {

// Folds socket errors into coarser reply codes: the proxy errors become UnknownProxyError, the TLS
// ones SslHandshakeFailedError, and a code not listed here UnknownNetworkError.
QNetworkReply::NetworkError replyErrorFor(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::TemporaryNetworkFailureError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::UnknownProxyError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

std::exception_ptr urlError(QNetworkReply::NetworkError code, const QString& detail) {
    return std::make_exception_ptr(URLError(code, detail));
}

} // namespace

// The decoder takes its limit from m_options, not from the moved-from parameter. This relies on
// m_options being declared before m_decoder in the class.
WebSocketConnection::WebSocketConnection(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_decoder(m_options.maxMessageBytes) {
    m_handshakeTimer.setSingleShot(true);
    m_lifetimeTimer.setSingleShot(true);
    connect(&m_handshakeTimer, &QTimer::timeout, this, [this] {
        failWith(urlError(QNetworkReply::TimeoutError, QStringLiteral("the upgrade took too long")));
    });
    connect(&m_lifetimeTimer, &QTimer::timeout, this, [this] {
        failWith(urlError(QNetworkReply::TimeoutError, QStringLiteral("the connection lived too long")));
    });
}

WebSocketConnection::~WebSocketConnection() {
    close();
}

void WebSocketConnection::open(const QUrl& url, const WebSocketHeaders& headers) {
    if (m_state != State::idle) {
        return;
    }
    m_state = State::connecting;
    const QString scheme = url.scheme();
    const bool secure = scheme == QLatin1String("https") || scheme == QLatin1String("wss");
    if (!secure && scheme != QLatin1String("http") && scheme != QLatin1String("ws")) {
        failWith(urlError(QNetworkReply::ProtocolUnknownError, QStringLiteral("not a WebSocket URL")));
        return;
    }
    // Kept as a member because readHandshake() checks the server's answer against this same key.
    m_key = makeWebSocketKey();
    const QByteArray request = makeUpgradeRequest(url, m_key, headers);
    QTcpSocket* socket = nullptr;
    if (secure) {
        auto* tls = new QSslSocket(this);
        if (m_options.tls) {
            tls->setSslConfiguration(*m_options.tls);
        }
        // Verification is never relaxed: a certificate error ends the handshake.
        tls->setPeerVerifyMode(QSslSocket::VerifyPeer);
        // With TLS the upgrade must wait for encrypted(); connected() comes earlier, before the
        // TLS handshake is done.
        connect(tls, &QSslSocket::encrypted, this, &WebSocketConnection::onConnected);
        socket = tls;
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::connected, this, &WebSocketConnection::onConnected);
    }
    m_socket = socket;
    // Audio frames are small and due at once; waiting for the previous frame's ACK would add up
    // to a delayed-ACK period to each.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The request waits on the socket until onConnected() sends it and clears the property.
    socket->setProperty("quorvane.upgradeRequest", request);
    connect(socket, &QTcpSocket::readyRead, this, &WebSocketConnection::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, &WebSocketConnection::onBytesWritten);
    connect(socket, &QTcpSocket::errorOccurred, this, &WebSocketConnection::onSocketError);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        failWith(urlError(QNetworkReply::RemoteHostClosedError, QStringLiteral("the connection was closed")));
    });
    // Both timers start before the connect, so the handshake limit covers name lookup, TCP, TLS
    // and the upgrade together, and the lifetime includes that time too.
    m_handshakeTimer.start(m_options.handshakeTimeout);
    m_lifetimeTimer.start(m_options.lifetime);
    const quint16 port = static_cast<quint16>(url.port(secure ? 443 : 80));
    if (secure) {
        static_cast<QSslSocket*>(socket)->connectToHostEncrypted(url.host(), port);
    } else {
        socket->connectToHost(url.host(), port);
    }
}

void WebSocketConnection::onConnected() {
    if (!m_socket) {
        return;
    }
    const QByteArray request = m_socket->property("quorvane.upgradeRequest").toByteArray();
    m_socket->setProperty("quorvane.upgradeRequest", QVariant());
    // The request has to count here, since bytesWritten will report its bytes as well. Left out,
    // m_written would run ahead and sends would resolve too early.
    m_queuedForWrite += request.size();
    m_socket->write(request);
}

void WebSocketConnection::onReadyRead() {
    if (!m_socket) {
        return;
    }
    if (m_state == State::connecting) {
        readHandshake();
        return;
    }
    if (m_state == State::open) {
        const QByteArray bytes = m_socket->readAll();
        readFrames(bytes);
    }
}

void WebSocketConnection::readHandshake() {
    // The read is capped so that an endless answer can't fill memory: with the default limit the
    // buffer holds at most 16384 + 4 = 16388 bytes, the 4 being the blank line that ends the head.
    // Anything beyond stays in the socket.
    m_handshakeBuffer += m_socket->read(m_options.maxHandshakeBytes + 4 - m_handshakeBuffer.size());
    const qsizetype end = m_handshakeBuffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_handshakeBuffer.size() > m_options.maxHandshakeBytes) {
            failWith(
                urlError(QNetworkReply::ProtocolFailure, QStringLiteral("the upgrade answer is too long")));
        }
        return;
    }
    const auto head = parseResponseHead(m_handshakeBuffer.left(end));
    // The server may send frames right behind its answer, so bytes after the blank line already
    // belong to the decoder.
    const QByteArray rest = m_handshakeBuffer.mid(end + 4);
    m_handshakeBuffer.clear();
    if (!head) {
        failWith(urlError(QNetworkReply::ProtocolFailure, QStringLiteral("the upgrade answer is no HTTP")));
        return;
    }
    if (head->status != 101) {
        // Stored before failWith() wakes anyone, so a caller that catches the error can already
        // read refusal().
        m_refusal = head;
        failWith(urlError(QNetworkReply::ProtocolFailure,
                          QStringLiteral("the upgrade was refused with status %1").arg(head->status)));
        return;
    }
    if (!acceptsUpgrade(*head, m_key)) {
        failWith(urlError(QNetworkReply::ProtocolFailure,
                          QStringLiteral("the upgrade answer does not accept us")));
        return;
    }
    m_handshakeTimer.stop();
    // Must be set before readFrames() runs below, which drops its events in any other state.
    m_state = State::open;
    auto waiting = std::move(m_beforeOpen);
    m_beforeOpen.clear();
    for (auto& [text, done] : waiting) {
        writeFrame(WebSocketOpcode::text, text, &done);
    }
    // These bytes have already been announced by readyRead, and no further signal is certain to
    // come for them, so they are decoded now.
    QByteArray more = rest + m_socket->readAll();
    if (!more.isEmpty()) {
        readFrames(more);
    }
}

void WebSocketConnection::readFrames(QByteArrayView bytes) {
    std::vector<WebSocketFrameDecoder::Event> events;
    std::exception_ptr fault;
    quint16 faultCode = 0;
    try {
        // The decoder may throw after it has filled in some events. The fault is held back so that
        // those messages are still delivered first.
        m_decoder.feed(bytes, events);
    } catch (const WebSocketProtocolError& error) {
        fault = urlError(QNetworkReply::ProtocolFailure, error.reason());
        faultCode = error.closeCode();
    }
    for (auto& event : events) {
        // Handling the previous event may have ended the connection, for example when a woken
        // reader calls close().
        if (m_state != State::open) {
            return;
        }
        switch (event.type) {
        case WebSocketFrameDecoder::Event::Type::text:
        case WebSocketFrameDecoder::Event::Type::binary: {
            // A waiting receiver implies an empty queue, so the sum matters only when nobody
            // reads. With the default of 8 MiB, eight messages of 1 MiB fit exactly and one more
            // byte closes the connection. Pending calls then see the error of our own close().
            if (m_queuedBytes + event.payload.size() > m_options.maxQueuedBytes) {
                close(WebSocketCloseCode::messageTooBig);
                return;
            }
            WebSocketMessage message{event.type == WebSocketFrameDecoder::Event::Type::binary,
                                     std::move(event.payload)};
            if (m_receiver) {
                // The slot is emptied before resolving, so a reader that calls receive() again at
                // once finds it free.
                auto receiver = std::move(*m_receiver);
                m_receiver.reset();
                receiver.resolve(std::move(message));
            } else {
                m_queuedBytes += message.payload.size();
                m_messages.push_back(std::move(message));
            }
            break;
        }
        case WebSocketFrameDecoder::Event::Type::ping:
            writeFrame(WebSocketOpcode::pong, event.payload, nullptr);
            break;
        case WebSocketFrameDecoder::Event::Type::pong:
            // Pongs may also come unasked (RFC 6455 5.5.3): one answers at most one ping.
            if (!m_pings.empty()) {
                // Pongs are matched to pings by order alone; the payload isn't compared.
                auto ping = std::move(m_pings.front());
                m_pings.pop_front();
                ping.resolve();
            }
            break;
        case WebSocketFrameDecoder::Event::Type::close: {
            const quint16 code = event.closeCode;
            // Echo the code (RFC 6455 5.5.1); 1005 means none was given and is never sent.
            const quint16 answer = (code == 1005 || code < 1000) ? WebSocketCloseCode::normal : code;
            writeFrame(WebSocketOpcode::close, webSocketClosePayload(answer), nullptr);
            // Must come before failWith(), which aborts a socket still held and would lose the
            // close frame just written. After this call m_socket is null and that abort finds
            // nothing.
            releaseSocket(true);
            failWith(urlError(QNetworkReply::RemoteHostClosedError,
                              QStringLiteral("the service closed the connection with code %1").arg(code)));
            return;
        }
        }
    }
    if (fault && m_state == State::open) {
        writeFrame(WebSocketOpcode::close, webSocketClosePayload(faultCode), nullptr);
        releaseSocket(true);
        failWith(fault);
    }
}

// Encodes and writes one frame. `done` is null for control frames, whose outcome nobody waits on;
// otherwise it is failed here or moved into m_sends.
void WebSocketConnection::writeFrame(WebSocketOpcode opcode, QByteArrayView payload, Completion<void>* done) {
    if (!m_socket) {
        if (done) {
            done->fail(m_failure ? m_failure
                                 : urlError(QNetworkReply::OperationCanceledError, QStringLiteral("closed")));
        }
        return;
    }
    // Frames from a client must be masked, with a new mask for each one (RFC 6455 5.3).
    const QByteArray frame = encodeWebSocketFrame(opcode, payload, makeWebSocketMask());
    if (m_socket->write(frame) != frame.size()) {
        if (done) {
            done->fail(urlError(QNetworkReply::UnknownNetworkError, m_socket->errorString()));
        }
        return;
    }
    m_queuedForWrite += frame.size();
    if (done) {
        // The target is the total of bytes queued so far. After a request of 200 bytes, frames of
        // 50 and 30 get the targets 250 and 280; once 260 bytes are written, only the first send
        // is done.
        m_sends.push_back(PendingSend{m_queuedForWrite, std::move(*done)});
    }
}

void WebSocketConnection::onBytesWritten(qint64 bytes) {
    m_written += bytes;
    // One signal may cover several frames or just part of one. Targets rise along the queue, so
    // the loop can stop at the first one not reached.
    while (!m_sends.empty() && m_sends.front().writtenTarget <= m_written) {
        auto send = std::move(m_sends.front());
        m_sends.pop_front();
        send.done.resolve();
    }
}

void WebSocketConnection::onSocketError() {
    if (!m_socket) {
        return;
    }
    failWith(urlError(replyErrorFor(m_socket->error()), m_socket->errorString()));
}

QCoro::Task<WebSocketMessage> WebSocketConnection::receive() {
    // The queue comes before the failure check, because failWith() leaves m_messages alone and
    // what arrived earlier must still be read.
    if (!m_messages.empty()) {
        WebSocketMessage message = std::move(m_messages.front());
        m_messages.pop_front();
        m_queuedBytes -= message.payload.size();
        co_return message;
    }
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    if (m_state == State::idle) {
        throw URLError(QNetworkReply::OperationCanceledError, QStringLiteral("not opened"));
    }
    if (m_receiver) {
        // One reader at a time; a second would steal messages from the first.
        throw URLError(QNetworkReply::OperationNotImplementedError, QStringLiteral("a receive is pending"));
    }
    Completion<WebSocketMessage> next;
    // The copy shares its result with `next`: resolving or failing m_receiver wakes the await
    // below. This also works while still connecting.
    m_receiver = next;
    WebSocketMessage message = co_await next;
    co_return message;
}

QCoro::Task<void> WebSocketConnection::sendText(QByteArray utf8) {
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    Completion<void> done;
    if (m_state == State::connecting) {
        // Held until readHandshake() writes it, or failed by failWith() if the upgrade doesn't
        // succeed.
        m_beforeOpen.emplace_back(std::move(utf8), done);
    } else if (m_state == State::open) {
        Completion<void> handle = done;
        writeFrame(WebSocketOpcode::text, utf8, &handle);
    } else {
        throw URLError(QNetworkReply::OperationCanceledError, QStringLiteral("not open"));
    }
    co_await done;
}

QCoro::Task<void> WebSocketConnection::ping() {
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    if (m_state != State::open) {
        throw URLError(QNetworkReply::OperationCanceledError, QStringLiteral("not open"));
    }
    Completion<void> pong;
    // Registered before the frame is written, so its place in the queue matches the order on the
    // wire. Without a pong it waits until the connection ends, at the latest when the lifetime
    // timer fires.
    m_pings.push_back(pong);
    writeFrame(WebSocketOpcode::ping, {}, nullptr);
    co_await pong;
}

void WebSocketConnection::close(quint16 code) {
    if (m_state == State::closed) {
        return;
    }
    if (m_state == State::open && m_socket) {
        writeFrame(WebSocketOpcode::close, webSocketClosePayload(code), nullptr);
        releaseSocket(true);
    } else {
        // Before the upgrade is accepted no close frame may be sent, so the socket is simply
        // dropped. From idle there is none, and the call just makes a later open() do nothing.
        releaseSocket(false);
    }
    failWith(urlError(QNetworkReply::OperationCanceledError, QStringLiteral("closed by us")));
}

void WebSocketConnection::releaseSocket(bool graceful) {
    QTcpSocket* socket = m_socket;
    // Cleared first, so that handlers running during the teardown see no socket and return.
    m_socket = nullptr;
    if (!socket) {
        return;
    }
    // Without this, the socket's own disconnected signal would come back into failWith().
    disconnect(socket, nullptr, this, nullptr);
    // Taken from its parent so that destroying the connection doesn't delete a socket still
    // writing out its last frames.
    socket->setParent(nullptr);
    if (graceful && socket->state() == QAbstractSocket::ConnectedState) {
        // The close frame and anything before it still go out; then the socket goes away on
        // its own, whether or not the peer answers.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that never finishes closing gets 2 seconds. The socket is the timer's context, so
        // the call is dropped if the socket is gone by then.
        QTimer::singleShot(2000, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->disconnectFromHost();
    } else {
        socket->abort();
        // Deleted later, not now, because this may run inside one of the socket's own signals.
        socket->deleteLater();
    }
}

void WebSocketConnection::failWith(std::exception_ptr error) {
    // The first error wins, so a close() after a time-out still leaves TimeoutError for later
    // calls. It is set before anyone is woken, since they may call in again and must get it
    // thrown.
    if (!m_failure) {
        m_failure = error;
    }
    m_state = State::closed;
    m_handshakeTimer.stop();
    m_lifetimeTimer.stop();
    releaseSocket(false);
    if (m_receiver) {
        auto receiver = std::move(*m_receiver);
        m_receiver.reset();
        receiver.fail(m_failure);
    }
    // Each list is moved out before its entries fail, so a woken caller can't change the one being
    // walked.
    auto sends = std::move(m_sends);
    m_sends.clear();
    for (auto& send : sends) {
        send.done.fail(m_failure);
    }
    auto waiting = std::move(m_beforeOpen);
    m_beforeOpen.clear();
    for (auto& [text, done] : waiting) {
        done.fail(m_failure);
    }
    auto pings = std::move(m_pings);
    m_pings.clear();
    for (auto& ping : pings) {
        ping.fail(m_failure);
    }
}

} // namespace quorvane
