#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <memory>
#include <optional>

namespace quorvane::test {

// Starts the built local backend (quorvane-localbackend) on a free loopback port for one test
// and talks to its control API. Typical use:
//
//   LocalBackendFixture backend;            // starts it; ASSERT_TRUE(backend.isRunning())
//   backend.addToken("test-token");         // bearer token the backend accepts
//   NetworkClient client({.baseURL = backend.baseUrl(), .readToken = ...});
//   backend.failNext("/api/generate", {.mode = "cut_stream", .afterChunks = 2});
//   ... run the client ...
//   auto requests = backend.receivedRequests();   // what arrived, in order
//
// What the backend answers (deterministic):
//   POST /api/generate        stream with "X-Quorvane-Stream-Version: 2": {"status":"thinking"} first
//                             when "reasoning_enabled" is true, then the text
//                             "Rewritten [length L, depth D, tone T, emotion E, emoji J, structured S]:
//                             <text>" or "Translated to <target_language>: <text>", in pieces of three words,
//                             then "[DONE]". Unknown "model_id": 400 "MODEL_UNAVAILABLE".
//   GET  /api/models          local-basic (default, reasoning "false"), local-reasoning
//                             ("optional"), local-thinker ("true"); setModelsAnswer() replaces it.
//   POST /api/speech-to-text  multipart; stream of {"transcript","language_code"} then the text
//                             "Transcribed <n> bytes of <content type> from <file name> as <kind>..."
//   GET  /auth/apple/web/start?callback_scheme=S  {"authorizationUrl","state","expiresAt"}; the URL
//                             is the backend's own page, which redirects (302) to
//                             S://auth/apple/callback?code=C&state=<state>.
//   POST /auth/apple/web/exchange {"code","state"} of that redirect: a login answer with a new
//                             token the backend then accepts; anything else 401 "UNAUTHORIZED".
//   POST /auth/apple/callback {"token",...}: a login answer.
//   GET  /user/status, PATCH /user/profile: the one local user (id "local-user-1").
//   GET  /api/releases/latest  (no token) {"version":"0.1.0","release_page":
//                             "https://quorvane.app/releases/0.1.0"}; setReleaseFeedAnswer() replaces it.
// Endpoints that need a token answer 401 {"error":{"code":"UNAUTHORIZED"}} without one;
// malformed requests get 400 {"error":{"code":"INVALID_REQUEST","message":...}}.
//
// Every call blocks for at most a few seconds and does not run the event loop.
class LocalBackendFixture {
public:
    struct Failure {
        // "error_body", "cut_stream", "error_chunk", "malformed_chunk", "slow_first_byte",
        // "no_stream_version" (see tools/localbackend/LocalBackendServer.h); on the realtime
        // speech path "refuse_upgrade", "error_event", "no_ready", "drop_mid_stream", "slow_done"
        // (see tools/localbackend/RealtimeSpeechEndpoint.h).
        QString mode;
        int status = 500;
        std::optional<QString> code;
        // Error body shape: "nested" {"error":{"code"}}, "flat" {"code"}, "html", "empty".
        QString shape = QStringLiteral("nested");
        int afterChunks = 1;
        int delayMs = 0;
        // How many requests it applies to; negative: until clearFailures().
        int times = 1;
        // The realtime "error_event" mode: the event's "retryable".
        bool retryable = false;
    };

    struct ReceivedRequest {
        QByteArray method;
        // Path and query as sent.
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // The first header of that name (case-insensitive).
        std::optional<QByteArray> header(const QByteArray& name) const;
    };

    // Starts the backend; `chunkDelayMs` is the pause between streamed lines.
    explicit LocalBackendFixture(int chunkDelayMs = 15);
    ~LocalBackendFixture();
    LocalBackendFixture(const LocalBackendFixture&) = delete;
    LocalBackendFixture& operator=(const LocalBackendFixture&) = delete;

    bool isRunning() const { return m_port != 0; }
    // Why it did not start, when it did not.
    const QString& startError() const { return m_startError; }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:PORT", without a trailing slash.
    QString baseUrl() const;

    // Each returns false when the backend did not take the command.
    bool addToken(const QString& token);
    bool fail(const QString& path, const Failure& failure);
    bool failNext(const QString& path, Failure failure) {
        failure.times = 1;
        return fail(path, failure);
    }
    bool clearFailures();
    // Replaces the body of GET /api/models (served verbatim, valid or not); reset by
    // resetModels().
    bool setModelsAnswer(const QByteArray& json);
    bool resetModels();
    // Replaces the body of GET /api/releases/latest (served verbatim); reset by resetReleaseFeed().
    bool setReleaseFeedAnswer(const QByteArray& json);
    bool resetReleaseFeed();
    QList<ReceivedRequest> receivedRequests();
    bool clearReceivedRequests();
    // The journal of the realtime speech connections, oldest first (fields in
    // tools/localbackend/RealtimeSpeechEndpoint.h).
    QJsonArray realtimeSessions();
    bool clearRealtimeSessions();

    // One raw exchange with the backend (for tests of the backend itself): sends `request`
    // as is and returns every byte of the answer.
    QByteArray rawExchange(const QByteArray& request, int timeoutMs = 5000);

private:
    struct Reply {
        int status = 0;
        QByteArray body;
    };
    Reply control(const QByteArray& method, const QByteArray& path, const QByteArray& body = {});

    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_startError;
};

} // namespace quorvane::test
