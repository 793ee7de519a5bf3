/*
 * Runs the local backend as a child process for the life of the fixture and steers it over
 * loopback HTTP. The constructor blocks until the child prints its address, and the port taken
 * from that line is used by every later request. The control methods go through control(), which
 * builds a request by hand and sends it with rawExchange() on a fresh connection. A failed start
 * leaves its reason in m_startError; the other methods do not check it.
 */
#include "localbackend/LocalBackendFixture.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>

#include <csignal>
#include <sys/prctl.h>

namespace quorvane::test {

std::optional<QByteArray> LocalBackendFixture::ReceivedRequest::header(const QByteArray& name) const {
    // Names compare without regard to case, as HTTP requires; of repeated headers the first one
    // received wins.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

LocalBackendFixture::LocalBackendFixture(int chunkDelayMs) : m_process(std::make_unique<QProcess>()) {
    m_process->setProgram(QStringLiteral(QUORVANE_LOCALBACKEND_PATH));
    // Port 0 lets the system pick a free port, so fixtures running side by side do not collide;
    // the real number is read from the child's output.
    m_process->setArguments({QStringLiteral("--port"), QStringLiteral("0"),
                             QStringLiteral("--chunk-delay-ms"), QString::number(chunkDelayMs)});
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // A test that crashes must not leave its backend running.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start();
    if (!m_process->waitForStarted(5000)) {
        m_startError = m_process->errorString();
        return;
    }
    static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    QByteArray output;
    QDeadlineTimer deadline(10000);
    // Output may come in pieces, so it is gathered up to the first newline. A wait that fails
    // means the time is up or the child has ended, and the match below then decides.
    while (!deadline.hasExpired() && !output.contains('\n')) {
        if (!m_process->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
        output += m_process->readAllStandardOutput();
    }
    const auto match = listening.match(QString::fromUtf8(output));
    if (!match.hasMatch()) {
        m_startError = QStringLiteral("the local backend did not say where it listens: ") +
                       QString::fromUtf8(output + m_process->readAllStandardError());
        return;
    }
    m_port = static_cast<quint16>(match.captured(1).toUInt());
}

LocalBackendFixture::~LocalBackendFixture() {
    // Asks with SIGTERM first and kills only after 3 s; the second wait reaps the killed child
    // before the QProcess is destroyed.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
}

QString LocalBackendFixture::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QByteArray LocalBackendFixture::rawExchange(const QByteArray& request, int timeoutMs) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    if (!socket.waitForConnected(timeoutMs)) {
        return {};
    }
    socket.write(request);
    socket.waitForBytesWritten(timeoutMs);
    QByteArray answer;
    // The answer is not parsed for its length: reading goes on until the peer closes or the time
    // runs out, and whatever has arrived by then is returned. A request that leaves the connection
    // open therefore takes the full timeout.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
            break;
        }
        if (socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            answer += socket.readAll();
        } else if (socket.state() != QAbstractSocket::ConnectedState) {
            // The peer may close with its last bytes still buffered, so they are drained before
            // leaving.
            answer += socket.readAll();
            break;
        }
    }
    return answer;
}

LocalBackendFixture::Reply LocalBackendFixture::control(const QByteArray& method, const QByteArray& path,
                                                        const QByteArray& body) {
    QByteArray request = method + " /__localbackend/" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // "Connection: close" makes the backend's hang-up mark the end of the answer, so rawExchange()
    // returns at once instead of waiting out its timeout.
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const QByteArray answer = rawExchange(request);
    Reply reply;
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.1 ") || headEnd < 0) {
        return reply;
    }
    // The status code follows the nine characters of "HTTP/1.1 ": "HTTP/1.1 204 No Content" gives
    // 204. The body starts after the four bytes of the blank line.
    reply.status = answer.mid(9, 3).toInt();
    reply.body = answer.mid(headEnd + 4);
    return reply;
}

bool LocalBackendFixture::addToken(const QString& token) {
    return control("POST", "tokens", QJsonDocument(QJsonObject{{"token", token}}).toJson()).status == 204;
}

bool LocalBackendFixture::fail(const QString& path, const Failure& failure) {
    QJsonObject rule{{"path", path},
                     {"mode", failure.mode},
                     {"status", failure.status},
                     {"shape", failure.shape},
                     {"after_chunks", failure.afterChunks},
                     {"delay_ms", failure.delayMs},
                     {"times", failure.times},
                     {"retryable", failure.retryable}};
    // The key is left out when no code is set, so the backend can tell "none given" from an empty
    // one.
    if (failure.code) {
        rule.insert("code", *failure.code);
    }
    return control("POST", "failures", QJsonDocument(rule).toJson()).status == 204;
}

bool LocalBackendFixture::setModelsAnswer(const QByteArray& json) {
    return control("POST", "models", json).status == 204;
}

bool LocalBackendFixture::resetModels() {
    return control("DELETE", "models").status == 204;
}

bool LocalBackendFixture::setReleaseFeedAnswer(const QByteArray& json) {
    return control("POST", "release", json).status == 204;
}

bool LocalBackendFixture::resetReleaseFeed() {
    return control("DELETE", "release").status == 204;
}

bool LocalBackendFixture::clearFailures() {
    return control("DELETE", "failures").status == 204;
}

QJsonArray LocalBackendFixture::realtimeSessions() {
    // A failed request or a body that is not JSON also ends up as an empty array, so an empty
    // result alone does not prove that no session took place.
    return QJsonDocument::fromJson(control("GET", "realtime").body).object().value("sessions").toArray();
}

bool LocalBackendFixture::clearRealtimeSessions() {
    return control("DELETE", "realtime").status == 204;
}

bool LocalBackendFixture::clearReceivedRequests() {
    return control("DELETE", "requests").status == 204;
}

QList<LocalBackendFixture::ReceivedRequest> LocalBackendFixture::receivedRequests() {
    const Reply reply = control("GET", "requests");
    QList<ReceivedRequest> result;
    const QJsonArray list = QJsonDocument::fromJson(reply.body).object().value("requests").toArray();
    for (const QJsonValue& value : list) {
        const QJsonObject object = value.toObject();
        ReceivedRequest request;
        request.method = object.value("method").toString().toLatin1();
        request.target = object.value("target").toString().toLatin1();
        // Headers come as [name, value] pairs rather than as an object, which keeps their order
        // and any repeated names.
        for (const QJsonValue& header : object.value("headers").toArray()) {
            const QJsonArray pair = header.toArray();
            request.headers.append({pair.at(0).toString().toLatin1(), pair.at(1).toString().toLatin1()});
        }
        // The body travels as base64 because JSON strings cannot carry arbitrary bytes, such as an
        // audio upload.
        request.body = QByteArray::fromBase64(object.value("body_base64").toString().toLatin1());
        result.append(std::move(request));
    }
    return result;
}

} // namespace quorvane::test
