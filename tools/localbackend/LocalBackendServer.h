#pragma once

#include "HttpMessage.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <functional>
#include <optional>

class QTcpSocket;

namespace localbackend {

class RealtimeSpeechEndpoint;

// A failure that tests ask for on one path. Set through POST /__localbackend/failures with a
// JSON object of the same fields ("path", "mode", "status", "code", "shape", "after_chunks",
// "delay_ms", "times", "retryable"). The realtime speech modes are listed in
// RealtimeSpeechEndpoint.h.
struct FailureRule {
    QByteArray path;
    // "error_body": answer `status` with an error body of `shape` ("nested" {"error":{"code"}},
    //               "flat" {"code"}, "html", "empty"), carrying `code` when given.
    // "cut_stream": close a streamed answer after `afterChunks` chunks, before "[DONE]".
    // "error_chunk": after `afterChunks` chunks send {"error":"...","code":code}.
    // "malformed_chunk": after `afterChunks` chunks send a "data:" line that is no JSON.
    // "slow_first_byte": wait `delayMs` before the first byte of the answer, then answer normally.
    // "no_stream_version": answer a stream without the stream-version header (and without [DONE]).
    // "slow_pieces": the realtime answer's pieces `delayMs` apart.
    QString mode;
    int status = 500;
    std::optional<QString> code;
    QString shape = QStringLiteral("nested");
    int afterChunks = 1;
    int delayMs = 0;
    // How many requests it applies to; negative: until cleared.
    int times = -1;
    // The realtime "error_event" mode: the event's "retryable".
    bool retryable = false;
};

// One request as the backend received it.
struct ReceivedRequest {
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// The local backend: the HTTP API of the product's backend on 127.0.0.1 with deterministic
// answers, plus a control API under /__localbackend/ for tests.
//
// The release feed, GET /api/releases/latest (no token needed), answers
// {"version":"0.1.0","release_page":"https://quorvane.app/releases/0.1.0"} until a test replaces
// the body with POST /__localbackend/release (served verbatim, so a newer version, a broken feed
// or a page that is not https can be scripted; DELETE restores the default); "error_body"
// failures apply to it as to every path.
//
// An endpoint that needs more than one answer (the realtime speech WebSocket) registers an
// upgrade handler for its path: the handler gets the parsed request, the socket (which it owns
// from then on) and the failure rule taken for the request.
class LocalBackendServer : public QObject {
    Q_OBJECT
public:
    using UpgradeHandler = std::function<void(const HttpRequest& request, QTcpSocket* socket,
                                              const std::optional<FailureRule>& failure)>;

    explicit LocalBackendServer(QObject* parent = nullptr);

    // Listens on 127.0.0.1:`port` (0 picks a free port).
    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const { return m_server.errorString(); }

    void setChunkDelayMs(int milliseconds) { m_chunkDelayMs = milliseconds; }
    void addUpgradeHandler(const QByteArray& path, UpgradeHandler handler);

    // Requests with this bearer token are authorised (sign-ins add theirs too).
    void addToken(const QString& token) { m_tokens.insert(token); }

private:
    void accept();
    void handle(QTcpSocket* socket, const HttpRequest& request);
    void route(QTcpSocket* socket, const HttpRequest& request, const std::optional<FailureRule>& failure);
    void control(QTcpSocket* socket, const HttpRequest& request);
    std::optional<FailureRule> takeFailure(const QByteArray& path);
    bool authorised(const HttpRequest& request) const;

    void generate(QTcpSocket* socket, const HttpRequest& request, const std::optional<FailureRule>& failure);
    void speechToText(QTcpSocket* socket, const HttpRequest& request,
                      const std::optional<FailureRule>& failure);
    void webAuthStart(QTcpSocket* socket, const HttpRequest& request);
    void webAuthAuthorize(QTcpSocket* socket, const HttpRequest& request);
    void webAuthExchange(QTcpSocket* socket, const HttpRequest& request);
    void appleCallback(QTcpSocket* socket, const HttpRequest& request);
    void userStatus(QTcpSocket* socket);
    void updateProfile(QTcpSocket* socket, const HttpRequest& request);

    // Streams "data:" lines of `chunks` with small delays, then "[DONE]", as the failure allows.
    void stream(QTcpSocket* socket, const QList<QJsonObject>& chunks,
                const std::optional<FailureRule>& failure);
    QJsonObject loginAnswer(const QString& message);
    QJsonObject userJson() const;

    QTcpServer m_server;
    int m_chunkDelayMs = 15;
    QHash<QByteArray, UpgradeHandler> m_upgradeHandlers;
    RealtimeSpeechEndpoint* m_realtime = nullptr;
    QList<FailureRule> m_failures;
    QList<ReceivedRequest> m_received;
    QSet<QString> m_tokens;
    // state -> callback scheme of a started browser sign-in; code -> state once authorised.
    QHash<QString, QString> m_pendingStates;
    QHash<QString, QString> m_issuedCodes;
    int m_counter = 0;
    QJsonObject m_user;
    // The answer of GET /api/models when a test replaced it (served as is).
    std::optional<QByteArray> m_modelsAnswer;
    // The answer of GET /api/releases/latest when a test replaced it (served as is).
    std::optional<QByteArray> m_releaseFeedAnswer;
    qint64 m_profileUpdates = 0;
};

} // namespace localbackend
