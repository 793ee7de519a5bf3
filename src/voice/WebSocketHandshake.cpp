/*
 * Writes the upgrade request and judges the server's answer to it. The key from makeWebSocketKey
 * must go both into makeUpgradeRequest and, unchanged, into acceptsUpgrade, which recomputes the
 * expected accept value from it. Between the two, parseResponseHead turns the raw head into an
 * HttpResponseHead, or into nothing if a line is malformed.
 */
#include "voice/WebSocketHandshake.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace quorvane {

QByteArray makeWebSocketKey() {
    // Left uninitialized because the generator overwrites all 16 bytes as four 32-bit words. In
    // Base64 they make 24 characters.
    QByteArray nonce(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(nonce.data()),
                                         reinterpret_cast<quint32*>(nonce.data() + nonce.size()));
    return nonce.toBase64();
}

QByteArray webSocketAcceptValue(const QByteArray& key) {
    static const QByteArray guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    // The key is hashed as its Base64 text, not as the 16 bytes behind it. The raw 20-byte digest
    // is what gets encoded, not its hex form.
    return QCryptographicHash::hash(key + guid, QCryptographicHash::Sha1).toBase64();
}

bool isSafeHeaderText(const QByteArray& text) {
    // A line break inside a value would end that header and let the rest be read as a further
    // header line.
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

QByteArray makeUpgradeRequest(const QUrl& url, const QByteArray& key, const WebSocketHeaders& extra) {
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url.hasQuery()) {
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    }
    const bool secure = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("wss");
    const int defaultPort = secure ? 443 : 80;
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    // Only an IPv6 address has a colon here, and QUrl gives it without brackets. They keep the
    // address apart from the port: ::1 with port 8080 becomes [::1]:8080.
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    // A URL without a port yields the default and adds nothing. A wss URL with port 80 differs
    // from 443, so ":80" is written.
    if (url.port(defaultPort) != defaultPort) {
        host += ':' + QByteArray::number(url.port());
    }
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                         "\r\nSec-WebSocket-Version: 13\r\n";
    for (const auto& [name, value] : extra) {
        request += name + ": " + value + "\r\n";
    }
    request += "\r\n";
    return request;
}

std::optional<QByteArray> HttpResponseHead::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<HttpResponseHead> parseResponseHead(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty()) {
        return std::nullopt;
    }
    QByteArray statusLine = lines.first();
    if (statusLine.endsWith('\r')) {
        statusLine.chop(1);
    }
    // "HTTP/1.1 101 Switching Protocols"; the reason phrase may be empty.
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ') {
        return std::nullopt;
    }
    // The size check guarantees the three characters at 9 to 11. The limit of 100 below also
    // refuses a text such as "099", which reads as 99.
    const QByteArray code = statusLine.mid(9, 3);
    bool ok = false;
    const int status = code.toInt(&ok);
    if (!ok || code.size() != 3 || status < 100 || (statusLine.size() > 12 && statusLine[12] != ' ')) {
        return std::nullopt;
    }
    HttpResponseHead result;
    result.status = status;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        // A head that ends in a line break leaves an empty last piece after the split.
        if (line.isEmpty()) {
            continue;
        }
        // Only the first colon separates, so a value may hold more of them. Without a colon the
        // index is -1, and with nothing before it 0; either one rejects the whole head.
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed();
        if (colon <= 0 || name.isEmpty()) {
            return std::nullopt;
        }
        result.headers.append({name, line.mid(colon + 1).trimmed()});
    }
    return result;
}

bool acceptsUpgrade(const HttpResponseHead& head, const QByteArray& key) {
    if (head.status != 101) {
        return false;
    }
    const auto upgrade = head.header("Upgrade");
    if (!upgrade || upgrade->compare("websocket", Qt::CaseInsensitive) != 0) {
        return false;
    }
    const auto connection = head.header("Connection");
    if (!connection) {
        return false;
    }
    bool namesUpgrade = false;
    // Connection is a comma-separated list, so "keep-alive, Upgrade" counts as well.
    for (const QByteArray& token : connection->split(',')) {
        if (token.trimmed().compare("upgrade", Qt::CaseInsensitive) == 0) {
            namesUpgrade = true;
        }
    }
    if (!namesUpgrade) {
        return false;
    }
    // A missing header is an empty optional, which equals no value and so refuses the upgrade. The
    // comparison is exact, since case matters in Base64.
    if (head.header("Sec-WebSocket-Accept") != webSocketAcceptValue(key)) {
        return false;
    }
    // We offered neither; a server that picks one anyway speaks something we cannot read.
    return !head.header("Sec-WebSocket-Extensions") && !head.header("Sec-WebSocket-Protocol");
}

} // namespace quorvane
