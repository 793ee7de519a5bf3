#pragma once

// An independent realtime speech peer built on Qt's own WebSocket server, so the client's
// framing is read by code that shares nothing with ours. It records what arrives and answers
// "stop" with the pieces a test sets. Main thread.

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QWebSocket>
#include <QWebSocketServer>
#include <optional>

namespace quorvane::test {

class QtWebSocketPeer : public QObject {
    Q_OBJECT
public:
    // Answer to "stop": these text messages, then (unless withholdDone) {"type":"done"}.
    QList<QByteArray> answer;
    // Binary messages sent before the text answer.
    QList<QByteArray> binaryAnswer;
    bool withholdDone = false;
    // Send "ready" at once on connect; else when sendReady() is called.
    bool readyOnConnect = true;
    // Fragment every message we send into frames of this many bytes (0: Qt's default).
    quint64 outgoingFrameSize = 0;

    // What arrived: each text message, the request's URL and Authorization, and the close code.
    QList<QJsonObject> messages;
    QList<QUrl> requestUrls;
    QList<QByteArray> authorizations;
    std::optional<int> closeCode;
    int pongs = 0;

    // With `tls`, the peer speaks only TLS with that configuration (its certificate and key).
    explicit QtWebSocketPeer(std::optional<QSslConfiguration> tls = std::nullopt)
        : m_server(QStringLiteral("peer"),
                   tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode),
          m_secure(tls.has_value()) {
        if (tls) {
            m_server.setSslConfiguration(*tls);
        }
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                m_socket = socket;
                if (outgoingFrameSize) {
                    socket->setOutgoingFrameSize(outgoingFrameSize);
                }
                requestUrls.append(socket->requestUrl());
                authorizations.append(socket->request().rawHeader("Authorization"));
                connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
                    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                    messages.append(message);
                    if (message.value("type") == QLatin1String("stop")) {
                        answerStop();
                    }
                });
                connect(socket, &QWebSocket::pong, this, [this] { ++pongs; });
                connect(socket, &QWebSocket::disconnected, this,
                        [this, socket] { closeCode = socket->closeCode(); });
                if (readyOnConnect) {
                    sendReady();
                }
            }
        });
    }

    QString baseUrl() const {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(m_secure ? "https" : "http")
            .arg(m_server.serverPort());
    }
    bool connected() const { return m_socket != nullptr; }

    void sendReady() {
        if (m_socket) {
            m_socket->sendTextMessage(QStringLiteral(R"({"type":"ready"})"));
        }
    }
    void ping() {
        if (m_socket) {
            m_socket->ping("are you there");
        }
    }

    QList<QString> typesReceived() const {
        QList<QString> types;
        for (const auto& message : messages) {
            types.append(message.value("type").toString());
        }
        return types;
    }

private:
    void answerStop() {
        if (!m_socket) {
            return;
        }
        // A ping between the stop and the answer: the client must answer it and read on.
        m_socket->ping("mid-answer");
        for (const QByteArray& binary : binaryAnswer) {
            m_socket->sendBinaryMessage(binary);
        }
        for (const QByteArray& text : answer) {
            m_socket->sendTextMessage(QString::fromUtf8(text));
        }
        if (!withholdDone) {
            m_socket->sendTextMessage(QStringLiteral(R"({"type":"done"})"));
        }
    }

    QWebSocketServer m_server;
    bool m_secure = false;
    QPointer<QWebSocket> m_socket;
};

} // namespace quorvane::test
