#pragma once

// What the realtime speech client needs of a WebSocket: open, send a text, read a message,
// ping, close. Main thread; one socket at a time, replaced by every connect.
//
// Errors: every call but connect and close fails with SpeechRealtimeClientError::notConnected
// while no socket is open; a refused upgrade makes receive fail with the server error of the
// refusal (refusedUpgradeError); other failures are the socket's own (URLError).

#include "voice/WebSocketHandshake.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace quorvane {

class SpeechRealtimeTransporting {
public:
    virtual ~SpeechRealtimeTransporting() = default;

    // Opens a new socket for `url` (the old one is simply dropped) and starts the upgrade with
    // `headers`; returns at once. A refused upgrade shows in the next receive.
    virtual void connect(const QUrl& url, const WebSocketHeaders& headers) = 0;
    // One text message (UTF-8); returns once it was written to the socket.
    virtual QCoro::Task<void> send(QByteArray text) = 0;
    // The next message as text (binary ones read as UTF-8, invalid sequences replaced).
    virtual QCoro::Task<QString> receive() = 0;
    // A ping; returns when the pong arrives, with no time-out of its own.
    virtual QCoro::Task<void> sendPing() = 0;
    // Closes with 1001 (going away), no reason, without waiting for the peer; then no socket.
    virtual void close() = 0;
};

} // namespace quorvane
