#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

namespace quorvane::test {

// A loopback HTTP peer that answers every request with the same scripted raw bytes, written in
// steps with pauses, then closes the connection. For the client's edge cases whose exact bytes
// the local backend does not produce. Main thread; each connection's script lives with its socket,
// so a client that leaves early ends the script and leaves nothing behind.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    struct Step {
        QByteArray bytes;
        int delayMs = 0;
        // `bytes` written this many times over, only as fast as the client takes them (a few MiB
        // queued at most), so a huge answer costs the test no memory.
        qint64 repeat = 1;
    };

    ScriptedHttpServer();
    QString baseUrl() const;

    // The answer to every request from now on.
    void setAnswer(QList<Step> steps) { m_steps = std::move(steps); }
    // An answer of one piece.
    void setAnswer(const QByteArray& raw) { m_steps = {{raw, 0}}; }
    // The answer to requests for exactly `target` (the request line's path and query), instead
    // of the common one.
    void setAnswerFor(const QByteArray& target, QList<Step> steps) {
        m_answersByTarget.insert(target, std::move(steps));
    }

    // Requests are read at most this fast (0: at once), with small socket buffers, so that a
    // client's upload is held back the way a slow link holds it.
    void setReadBytesPerSecond(qint64 rate);

    // Every request received so far, head and body as raw bytes.
    const QList<QByteArray>& requests() const { return m_requests; }

private:
    class Connection;
    void accept();

    QTcpServer m_server;
    QList<Step> m_steps;
    QHash<QByteArray, QList<Step>> m_answersByTarget;
    qint64 m_readBytesPerSecond = 0;
    QList<QByteArray> m_requests;
};

// "HTTP/1.1 <status> X\r\n<headers>Connection: close\r\n\r\n<body>" without a length, so the body
// ends where the connection does.
QByteArray httpAnswer(int status, const QByteArray& headers, const QByteArray& body);

} // namespace quorvane::test
