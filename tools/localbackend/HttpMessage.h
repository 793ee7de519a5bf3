#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace localbackend {

// One HTTP/1.1 request as it arrived, parsed from the raw bytes.
struct HttpRequest {
    QByteArray method;
    // The request target as sent (path and query, still percent-encoded).
    QByteArray target;
    QByteArray path;
    QByteArray query;
    QByteArray version;
    // Names as sent; look them up with header().
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of the first header of that name (case-insensitive), or none.
    std::optional<QByteArray> header(const QByteArray& name) const;
    // The decoded value of a query item, or none.
    std::optional<QString> queryItem(const QString& name) const;
};

// Incremental request parser: feed bytes as they arrive; a request is complete once its head
// and its Content-Length body are in. Malformed input is an error with a reason (the server
// answers 400). Limits keep a misbehaving client from growing the buffer without bound.
class HttpRequestParser {
public:
    static constexpr qsizetype maxHeadBytes = 64 * 1024;
    static constexpr qsizetype maxBodyBytes = 64 * 1024 * 1024;

    enum class State { incomplete, complete, malformed };

    State feed(const QByteArray& bytes);
    State state() const { return m_state; }
    const QString& error() const { return m_error; }
    // The complete request; the parser then starts over with the bytes after it.
    HttpRequest take();

private:
    State parse();
    State fail(const QString& reason);

    QByteArray m_buffer;
    State m_state = State::incomplete;
    QString m_error;
    std::optional<HttpRequest> m_head;
    qsizetype m_bodyStart = 0;
    qsizetype m_contentLength = 0;
};

QByteArray reasonPhrase(int status);

} // namespace localbackend
