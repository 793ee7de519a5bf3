/*
 * Forwards the transport's calls to one WebSocketConnection at a time, which connect replaces and
 * close gives up. Without a connection, send, receive and sendPing fail with notConnected. Each of
 * these takes its own shared pointer before it waits, so a connect or close in the meantime can
 * change m_connection without pulling the object away from the waiting call.
 */
#include "voice/WebSocketSpeechRealtimeTransport.h"

#include "shared/SpeechRealtimeClientError.h"
#include "voice/SpeechRealtimeProtocol.h"

namespace quorvane {

WebSocketSpeechRealtimeTransport::WebSocketSpeechRealtimeTransport(WebSocketConnection::Options options)
    : m_options(std::move(options)) {}

WebSocketSpeechRealtimeTransport::~WebSocketSpeechRealtimeTransport() {
    close();
}

void WebSocketSpeechRealtimeTransport::connect(const QUrl& url, const WebSocketHeaders& headers) {
    // The client closes the previous socket before it reconnects; one left open is closed here,
    // even while a call in flight still holds it.
    if (m_connection) {
        m_connection->close(WebSocketCloseCode::goingAway);
    }
    m_connection = std::make_shared<WebSocketConnection>(m_options);
    m_connection->open(url, headers);
}

QCoro::Task<void> WebSocketSpeechRealtimeTransport::send(QByteArray text) {
    std::shared_ptr<WebSocketConnection> connection = m_connection;
    if (!connection) {
        throw SpeechRealtimeClientError::notConnected();
    }
    auto sending = connection->sendText(std::move(text));
    co_await std::move(sending);
}

QCoro::Task<QString> WebSocketSpeechRealtimeTransport::receive() {
    // The copy also makes sure that the refusal read after the wait belongs to the connection that
    // failed, not to a newer one.
    std::shared_ptr<WebSocketConnection> connection = m_connection;
    if (!connection) {
        throw SpeechRealtimeClientError::notConnected();
    }
    std::exception_ptr failure;
    try {
        auto receiving = connection->receive();
        WebSocketMessage message = co_await std::move(receiving);
        co_return decodeServerMessage(message.payload);
    } catch (...) {
        failure = std::current_exception();
    }
    // A refused upgrade explains the failure better than the exception from the wait, so it is
    // looked at first. If it maps to no error of its own, the caught exception goes on unchanged;
    // that includes one thrown by decodeServerMessage.
    if (const auto& refusal = connection->refusal()) {
        if (auto refused = refusedUpgradeError(*refusal)) {
            throw *refused;
        }
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> WebSocketSpeechRealtimeTransport::sendPing() {
    std::shared_ptr<WebSocketConnection> connection = m_connection;
    if (!connection) {
        throw SpeechRealtimeClientError::notConnected();
    }
    auto pinging = connection->ping();
    co_await std::move(pinging);
}

void WebSocketSpeechRealtimeTransport::close() {
    // The member is emptied before the connection is closed, so a repeated call, such as the
    // destructor's after an explicit close, does nothing.
    if (auto connection = std::exchange(m_connection, nullptr)) {
        connection->close(WebSocketCloseCode::goingAway);
    }
}

} // namespace quorvane
