/*
 * Turns a growing byte buffer into HTTP requests. feed() appends bytes and calls parse(), which
 * waits for the blank line that ends the head, checks and stores that head once, and then waits
 * for as many body bytes as Content-Length announces. take() cuts the finished request out of the
 * buffer and parses what follows it. Malformed input is final: fail() keeps the reason, and later
 * bytes are ignored. Header and query lookups work on the stored raw bytes and decode on demand.
 */
#include "HttpMessage.h"

#include <QUrl>

namespace localbackend {
namespace {

// Compares plain ASCII ranges instead of using the locale-dependent character functions, so bytes
// of 0x80 and above are refused.
bool isTokenChar(char c) {
    if (c >= 'a' && c <= 'z') {
        return true;
    }
    if (c >= 'A' && c <= 'Z') {
        return true;
    }
    if (c >= '0' && c <= '9') {
        return true;
    }
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(const QByteArray& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (char c : text) {
        if (!isTokenChar(c)) {
            return false;
        }
    }
    return true;
}

// Strips spaces and tabs at both ends and keeps those inside. A value of blanks alone becomes
// empty, because begin then meets end.
QByteArray trimOws(const QByteArray& value) {
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && (value[begin] == ' ' || value[begin] == '\t')) {
        ++begin;
    }
    while (end > begin && (value[end - 1] == ' ' || value[end - 1] == '\t')) {
        --end;
    }
    return value.mid(begin, end - begin);
}

} // namespace

std::optional<QByteArray> HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// Splits the raw query first and decodes afterwards, so an encoded separator stays inside its
// value: for "a=1%262&b", item a is "1&2". Item b, which has no equals sign, gives an empty
// string, not none. The first match wins.
std::optional<QString> HttpRequest::queryItem(const QString& name) const {
    for (const QByteArray& pair : query.split('&')) {
        if (pair.isEmpty()) {
            continue;
        }
        const qsizetype equals = pair.indexOf('=');
        const QByteArray rawKey = equals < 0 ? pair : pair.left(equals);
        const QByteArray rawValue = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        QByteArray key = rawKey;
        // Plus signs must become spaces before percent-decoding, or an encoded plus would be lost:
        // "a%2Bb+c" decodes to "a+b c".
        key.replace('+', ' ');
        if (QString::fromUtf8(QByteArray::fromPercentEncoding(key)) == name) {
            QByteArray value = rawValue;
            value.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
        }
    }
    return std::nullopt;
}

HttpRequestParser::State HttpRequestParser::fail(const QString& reason) {
    m_error = reason;
    m_state = State::malformed;
    return m_state;
}

HttpRequestParser::State HttpRequestParser::feed(const QByteArray& bytes) {
    if (m_state == State::malformed) {
        return m_state;
    }
    m_buffer.append(bytes);
    return parse();
}

HttpRequestParser::State HttpRequestParser::parse() {
    // A stored head means an earlier call got this far, so only the body length is left to check.
    if (!m_head) {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_buffer.size() > maxHeadBytes) {
                return fail(QStringLiteral("request head too large"));
            }
            return m_state = State::incomplete;
        }
        // The size check above sees only heads without an end; this one catches a long head whose
        // end arrived in the same read.
        if (end > maxHeadBytes) {
            return fail(QStringLiteral("request head too large"));
        }
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        HttpRequest request;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            // The cut at `end` leaves the last line without its CR, so only the lines before it
            // must still have one.
            if (!line.endsWith('\r') && i + 1 < lines.size()) {
                return fail(QStringLiteral("line not ended by CRLF"));
            }
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            if (line.contains('\r') || line.contains('\0')) {
                return fail(QStringLiteral("stray control byte in the head"));
            }
            if (i == 0) {
                const QList<QByteArray> parts = line.split(' ');
                // Two spaces in a row would give an empty fourth part and fail here. The target
                // must be a path, so a full URL or "*" is refused.
                if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty() ||
                    !parts[1].startsWith('/')) {
                    return fail(QStringLiteral("malformed request line"));
                }
                if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") {
                    return fail(QStringLiteral("unsupported HTTP version"));
                }
                request.method = parts[0];
                request.target = parts[1];
                request.version = parts[2];
                const qsizetype question = request.target.indexOf('?');
                request.path = question < 0 ? request.target : request.target.left(question);
                request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
                continue;
            }
            const qsizetype colon = line.indexOf(':');
            // Position 0 would mean an empty name, and -1 no colon at all.
            if (colon <= 0) {
                return fail(QStringLiteral("malformed header line"));
            }
            const QByteArray name = line.left(colon);
            if (!isToken(name)) {
                return fail(QStringLiteral("malformed header name"));
            }
            request.headers.append({name, trimOws(line.mid(colon + 1))});
        }
        // Without a length the end of such a body is unknown to this parser, so the request is
        // refused.
        if (auto encoding = request.header("Transfer-Encoding")) {
            Q_UNUSED(encoding);
            return fail(QStringLiteral("transfer codings are not supported; send Content-Length"));
        }
        // No Content-Length means no body. The reset matters because the parser is reused after
        // take().
        m_contentLength = 0;
        if (auto length = request.header("Content-Length")) {
            bool ok = false;
            const qlonglong value = length->toLongLong(&ok);
            // toLongLong() also accepts forms such as "+5", so each character must be a digit. An
            // empty or overflowing value has already cleared `ok`.
            for (char c : *length) {
                if (c < '0' || c > '9') {
                    ok = false;
                }
            }
            if (!ok || value < 0) {
                return fail(QStringLiteral("malformed Content-Length"));
            }
            if (value > maxBodyBytes) {
                return fail(QStringLiteral("body too large"));
            }
            m_contentLength = value;
        }
        m_head = std::move(request);
        m_bodyStart = end + 4;
    }
    if (m_buffer.size() - m_bodyStart < m_contentLength) {
        return m_state = State::incomplete;
    }
    return m_state = State::complete;
}

// Call it only in the complete state, since m_head is dereferenced unchecked. The body must be
// copied before the buffer is cut, and the final parse() may leave the state complete again if a
// whole further request was buffered.
HttpRequest HttpRequestParser::take() {
    HttpRequest request = std::move(*m_head);
    request.body = m_buffer.mid(m_bodyStart, m_contentLength);
    m_buffer.remove(0, m_bodyStart + m_contentLength);
    m_head.reset();
    m_state = State::incomplete;
    parse();
    return request;
}

// Codes outside the list get a neutral word, which keeps the status line well formed.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace localbackend
