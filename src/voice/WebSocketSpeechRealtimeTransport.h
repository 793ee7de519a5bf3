#pragma once

// The realtime speech transport over our own WebSocket client (WebSocketConnection). Main
// thread. Owns its current connection; a call in flight keeps that connection alive until it
// returns, so close() during a receive or ping fails that call instead of leaving it hanging.
// Errors: see SpeechRealtimeTransporting.

#include "voice/SpeechRealtimeTransporting.h"
#include "voice/WebSocketConnection.h"

#include <memory>

namespace quorvane {

class WebSocketSpeechRealtimeTransport final : public SpeechRealtimeTransporting {
public:
    explicit WebSocketSpeechRealtimeTransport(WebSocketConnection::Options options = {});
    ~WebSocketSpeechRealtimeTransport() override;

    void connect(const QUrl& url, const WebSocketHeaders& headers) override;
    QCoro::Task<void> send(QByteArray text) override;
    QCoro::Task<QString> receive() override;
    QCoro::Task<void> sendPing() override;
    void close() override;

private:
    WebSocketConnection::Options m_options;
    std::shared_ptr<WebSocketConnection> m_connection;
};

} // namespace quorvane
