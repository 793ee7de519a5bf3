#include "localbackend/ScriptedHttpServer.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <sys/socket.h>
#include <utility>

namespace quorvane::test {
namespace {

constexpr qint64 maxQueuedAnswerBytes = 1024 * 1024;
constexpr qint64 repeatBlockBytes = 64 * 1024;
constexpr int throttleTickMs = 20;

} // namespace

// One connection: reads its request, then writes the script. A child of its socket, so it goes
// when the socket goes, with whatever of the script was still to come.
class ScriptedHttpServer::Connection : public QObject {
public:
    Connection(ScriptedHttpServer& server, QTcpSocket* socket)
        : QObject(socket), m_server(server), m_socket(socket) {
        if (server.m_readBytesPerSecond > 0) {
            m_readChunk = std::max<qint64>(1, server.m_readBytesPerSecond * throttleTickMs / 1000);
            m_socket->setReadBufferSize(m_readChunk);
            connect(&m_throttle, &QTimer::timeout, this, &Connection::readRequest);
            m_throttle.start(throttleTickMs);
        } else {
            connect(m_socket, &QTcpSocket::readyRead, this, &Connection::readRequest);
        }
        connect(m_socket, &QTcpSocket::bytesWritten, this, &Connection::writeRepeats);
    }

private:
    void readRequest() {
        m_buffer.append(m_readChunk > 0 ? m_socket->read(m_readChunk) : m_socket->readAll());
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            return;
        }
        qsizetype length = 0;
        for (const QByteArray& line : m_buffer.left(headEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        if (m_buffer.size() < headEnd + 4 + length) {
            return;
        }
        m_throttle.stop();
        disconnect(m_socket, &QTcpSocket::readyRead, this, nullptr);
        const QList<QByteArray> requestLine = m_buffer.left(m_buffer.indexOf("\r\n")).split(' ');
        const QByteArray target = requestLine.size() > 1 ? requestLine[1] : QByteArray();
        m_steps = m_server.m_answersByTarget.value(target, m_server.m_steps);
        m_server.m_requests.append(std::exchange(m_buffer, {}));
        nextStep();
    }

    void nextStep() {
        if (m_steps.isEmpty()) {
            m_socket->disconnectFromHost();
            return;
        }
        const Step step = m_steps.takeFirst();
        QTimer::singleShot(step.delayMs, this, [this, step] {
            if (step.repeat <= 1) {
                m_socket->write(step.bytes);
                m_socket->flush();
                nextStep();
                return;
            }
            const qint64 perBlock =
                std::max<qint64>(1, repeatBlockBytes / std::max<qsizetype>(1, step.bytes.size()));
            m_block = step.bytes.repeated(perBlock);
            m_blockRepeats = perBlock;
            m_repeatBytes = step.bytes;
            m_repeatsLeft = step.repeat;
            writeRepeats();
        });
    }

    // Tops the socket's queue up from the repeated step; once it is written out, the next step.
    void writeRepeats() {
        if (m_repeatsLeft == 0) {
            return;
        }
        while (m_repeatsLeft > 0 && m_socket->bytesToWrite() < maxQueuedAnswerBytes) {
            const qint64 count = std::min(m_repeatsLeft, m_blockRepeats);
            const QByteArray& bytes = count == m_blockRepeats ? m_block : m_repeatBytes.repeated(count);
            if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->write(bytes) < 0) {
                // The client has gone: the rest of the answer has nobody to go to.
                m_repeatsLeft = 0;
                return;
            }
            m_repeatsLeft -= count;
        }
        if (m_repeatsLeft == 0) {
            m_block.clear();
            nextStep();
        }
    }

    ScriptedHttpServer& m_server;
    QTcpSocket* m_socket;
    QByteArray m_buffer;
    qint64 m_readChunk = 0;
    QTimer m_throttle;
    QList<Step> m_steps;
    QByteArray m_block;
    QByteArray m_repeatBytes;
    qint64 m_blockRepeats = 0;
    qint64 m_repeatsLeft = 0;
};

ScriptedHttpServer::ScriptedHttpServer() {
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::accept);
    m_server.listen(QHostAddress::LocalHost, 0);
}

void ScriptedHttpServer::setReadBytesPerSecond(qint64 rate) {
    m_readBytesPerSecond = rate;
    if (rate > 0) {
        // A small receive window for the connections still to come (they take it over from the
        // listening socket), or the kernel would take the whole upload into its buffers at once
        // and nothing would be held back.
        const int size = 16 * 1024;
        ::setsockopt(static_cast<int>(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size,
                     sizeof size);
    }
}

QString ScriptedHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

QByteArray httpAnswer(int status, const QByteArray& headers, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

void ScriptedHttpServer::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        new Connection(*this, socket);
    }
}

} // namespace quorvane::test
