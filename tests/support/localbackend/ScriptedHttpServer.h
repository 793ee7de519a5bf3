#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

namespace quorvane::test {

// A loopback HTTP peer that answers every request with the same scripted raw bytes, written in
// steps with pauses, then closes the connection. For the client's edge cases whose exact bytes
// the local backend does not produce.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    struct Step {
        QByteArray bytes;
        int delayMs = 0;
    };

    ScriptedHttpServer();
    QString baseUrl() const;

    // The answer to every request from now on.
    void setAnswer(QList<Step> steps) { m_steps = std::move(steps); }
    // An answer of one piece.
    void setAnswer(const QByteArray& raw) { m_steps = {{raw, 0}}; }

    // Every request received so far, head and body as raw bytes.
    const QList<QByteArray>& requests() const { return m_requests; }

private:
    void accept();

    QTcpServer m_server;
    QList<Step> m_steps;
    QList<QByteArray> m_requests;
};

// "HTTP/1.1 <status> X\r\n<headers>Connection: close\r\n\r\n<body>" without a length, so the body
// ends where the connection does.
QByteArray httpAnswer(int status, const QByteArray& headers, const QByteArray& body);

} // namespace quorvane::test
