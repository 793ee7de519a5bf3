#pragma once

// The opening handshake of a client WebSocket (RFC 6455 section 4): the upgrade request and
// the check of the server's answer head. Pure functions; no I/O.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <optional>

namespace quorvane {

using WebSocketHeaders = QList<QPair<QByteArray, QByteArray>>;

// A fresh Sec-WebSocket-Key: 16 bytes from the system's random source, in Base64.
QByteArray makeWebSocketKey();
// The Sec-WebSocket-Accept a server must answer for `key`.
QByteArray webSocketAcceptValue(const QByteArray& key);

// "GET <path>?<query> HTTP/1.1" with Host, the upgrade headers and `extra`. The caller has
// checked that no header holds CR, LF or NUL (isSafeHeaderText).
QByteArray makeUpgradeRequest(const QUrl& url, const QByteArray& key, const WebSocketHeaders& extra);
bool isSafeHeaderText(const QByteArray& text);

// The status line and headers of an HTTP answer.
struct HttpResponseHead {
    int status = 0;
    WebSocketHeaders headers;
    // The first header of that name (case-insensitive).
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// Parses the head (everything before the blank line, without it). None when it is no HTTP/1.x
// status line followed by well-formed header lines.
std::optional<HttpResponseHead> parseResponseHead(const QByteArray& head);

// Whether a 101 answer accepts our upgrade: "Upgrade: websocket", a "Connection" naming
// "Upgrade", the accept value of `key`, and no extension or subprotocol we did not ask for.
bool acceptsUpgrade(const HttpResponseHead& head, const QByteArray& key);

} // namespace quorvane
