/*
 * Serves prepared HTTP answers: a connection's bytes are gathered until the head is complete, the
 * head is stored in `requests`, and `answer` is written back before the connection closes. A test
 * sets `answer` before the request arrives and takes the address from url().
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

namespace quorvane::test {

// A one-answer-per-connection HTTP server on 127.0.0.1 for the avatar tests: it records each
// request's head and answers with what the test set.
class LoopbackHttpServer : public QTcpServer {
public:
    struct Answer {
        QByteArray status = "200 OK";
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool sendContentLength = true;
    };

    LoopbackHttpServer() {
        // Port 0 lets the system pick a free port, which url() then reads from serverPort().
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                // Shared with the handler below, so a head that arrives in several pieces is put
                // together across calls.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const int end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) {
                        return;
                    }
                    // Stores the head without its closing blank line.
                    requests.append(buffer->left(end));
                    QByteArray out = "HTTP/1.1 " + answer.status + "\r\nConnection: close\r\n";
                    for (const auto& header : answer.headers) {
                        out += header.first + ": " + header.second + "\r\n";
                    }
                    if (answer.sendContentLength) {
                        out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
                    }
                    out += "\r\n" + answer.body;
                    socket->write(out);
                    // Closes once the written bytes have gone out; with sendContentLength off,
                    // this close is what ends the body.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

    Answer answer;
    QList<QByteArray> requests;
};

} // namespace quorvane::test
