#include "localbackend/ScriptedHttpServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace quorvane::test {

ScriptedHttpServer::ScriptedHttpServer() {
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::accept);
    m_server.listen(QHostAddress::LocalHost, 0);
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
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0) {
                return;
            }
            qsizetype length = 0;
            for (const QByteArray& line : buffer->left(headEnd).split('\n')) {
                if (line.toLower().startsWith("content-length:")) {
                    length = line.mid(15).trimmed().toLongLong();
                }
            }
            if (buffer->size() < headEnd + 4 + length) {
                return;
            }
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            m_requests.append(*buffer);
            auto steps = std::make_shared<QList<Step>>(m_steps);
            QPointer<QTcpSocket> guard(socket);
            auto next = std::make_shared<std::function<void()>>();
            *next = [guard, steps, next] {
                if (!guard) {
                    return;
                }
                if (steps->isEmpty()) {
                    guard->disconnectFromHost();
                    *next = nullptr; // break the cycle
                    return;
                }
                const Step step = steps->takeFirst();
                QTimer::singleShot(step.delayMs, guard, [guard, step, next] {
                    if (guard) {
                        guard->write(step.bytes);
                        guard->flush();
                    }
                    if (*next) {
                        (*next)();
                    }
                });
            };
            (*next)();
        });
    }
}

} // namespace quorvane::test
