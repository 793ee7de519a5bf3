/*
 * Serves a small HTTP backend on the loopback address, with fixed or echoing answers and failures
 * that can be switched on. accept() reads one request per connection, and handle() passes it to
 * the control routes, an upgrade handler or route(), which checks path, method and token before
 * calling an endpoint. Control requests change state that later requests read: failure rules,
 * tokens, replacement answers and the request log. Web sign-in runs through start, authorize and
 * exchange in that order and ends with a token for the protected endpoints. Answers leave whole
 * through writeResponse() or as timed events through stream().
 */
#include "LocalBackendServer.h"

#include "MultipartForm.h"
#include "RealtimeSpeechEndpoint.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace localbackend {
namespace {

// The closing slash belongs to the prefix, so control() can cut it off and compare the bare rest:
// "/__localbackend/health" becomes "health".
const QByteArray controlPrefix = "/__localbackend/";
// A fixed value keeps the user object the same from run to run. updateProfile() counts up from it
// instead of reading the clock.
constexpr qint64 userCreatedAt = 1'700'000'000;

// Compact output has no raw line breaks, since those inside strings are escaped. stream() depends
// on this, because it puts each object on a single "data:" line.
QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Sends a complete answer and ends the connection. disconnectFromHost() lets pending bytes go out
// before it closes, so it can directly follow the write. An empty content type leaves that header
// out, as the 204 answers need.
void writeResponse(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body,
                   const QList<QPair<QByteArray, QByteArray>>& extra = {}) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty()) {
        head += "Content-Type: " + contentType + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n";
    for (const auto& [name, value] : extra) {
        head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
}

void writeJson(QTcpSocket* socket, int status, const QJsonObject& object) {
    writeResponse(socket, status, "application/json", compact(object));
}

// An error body in one of the two shapes the backend uses (or none).
void writeError(QTcpSocket* socket, int status, const std::optional<QString>& code,
                const QString& shape = QStringLiteral("nested"), const QString& message = {}) {
    // The "html" and "empty" shapes ignore the code and the message; they give the client an error
    // without JSON to read.
    if (shape == QLatin1String("html")) {
        writeResponse(socket, status, "text/html; charset=utf-8",
                      "<html><body><h1>" + QByteArray::number(status) + "</h1></body></html>");
        return;
    }
    if (shape == QLatin1String("empty")) {
        writeResponse(socket, status, {}, {});
        return;
    }
    // With code UNAUTHORIZED, the nested shape gives {"error":{"code":"UNAUTHORIZED"}} and the
    // flat one {"code":"UNAUTHORIZED"}. A shape name that is not recognised ends up nested.
    QJsonObject inner;
    if (code) {
        inner.insert(QStringLiteral("code"), *code);
    }
    if (!message.isEmpty()) {
        inner.insert(QStringLiteral("message"), message);
    }
    if (shape == QLatin1String("flat")) {
        writeJson(socket, status, inner);
    } else {
        writeJson(socket, status, QJsonObject{{QStringLiteral("error"), inner}});
    }
}

void badRequest(QTcpSocket* socket, const QString& message,
                const QString& code = QStringLiteral("INVALID_REQUEST")) {
    writeError(socket, 400, code, QStringLiteral("nested"), message);
}

// Gives none for an empty body, broken JSON and valid JSON that is an array, so callers need a
// single check before they answer 400.
std::optional<QJsonObject> parseObject(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// A member that must be absent or of the given kind; false when present with another kind.
bool optionalOfType(const QJsonObject& object, const QString& key, QJsonValue::Type type) {
    const QJsonValue value = object.value(key);
    // JSON null counts as absent. Callers then read such a member with toString() or toObject(),
    // which give an empty value for it.
    return value.isUndefined() || value.isNull() || value.type() == type;
}

bool isWholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) {
        return false;
    }
    const double number = value.toDouble();
    // The cast drops the fraction, so 2.5 becomes 2 and no longer matches, while 2.0 passes as a
    // whole number.
    return number == static_cast<double>(static_cast<qint64>(number));
}

// Splits `text` into pieces of a few words, keeping every character, so that an answer arrives
// in several chunks.
QStringList pieces(const QString& text, int wordsPerPiece = 3) {
    QStringList result;
    QString current;
    int words = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        current += text[i];
        // A word ends at the last space of a run, so repeated spaces count once and stay with the
        // word before them. "one two three four" gives "one two three " and "four".
        if (text[i] == QLatin1Char(' ') && (i + 1 == text.size() || text[i + 1] != QLatin1Char(' '))) {
            if (++words == wordsPerPiece) {
                result.append(current);
                current.clear();
                words = 0;
            }
        }
    }
    // The rest may hold fewer words than a full piece. Empty text yields no pieces at all.
    if (!current.isEmpty()) {
        result.append(current);
    }
    return result;
}

QList<QJsonObject> contentChunks(const QString& text) {
    QList<QJsonObject> chunks;
    for (const QString& piece : pieces(text)) {
        chunks.append(QJsonObject{{QStringLiteral("content"), piece}});
    }
    return chunks;
}

// These ids must match the ones in modelsAnswer(). generate() checks against this list even when a
// control request has replaced the models answer.
const QStringList knownModels{QStringLiteral("local-basic"), QStringLiteral("local-reasoning"),
                              QStringLiteral("local-thinker")};

// "reasoning" is a string with the values "false", "optional" and "true", not a boolean. "labels"
// and "purpose" are missing from some entries, so a client must cope without them.
QJsonObject modelsAnswer() {
    QJsonArray models;
    models.append(QJsonObject{{"id", "local-basic"},
                              {"name", "Local Basic"},
                              {"provider", "local"},
                              {"is_default", true},
                              {"purpose", "Everyday rewrites"},
                              {"labels", "fast"},
                              {"reasoning", "false"}});
    models.append(QJsonObject{{"id", "local-reasoning"},
                              {"name", "Local Reasoning"},
                              {"provider", "local"},
                              {"is_default", false},
                              {"purpose", "Careful rewrites"},
                              {"reasoning", "optional"}});
    models.append(QJsonObject{{"id", "local-thinker"},
                              {"name", "Local Thinker"},
                              {"provider", "local"},
                              {"is_default", false},
                              {"reasoning", "true"}});
    return QJsonObject{{"models", models}};
}

// Lists the settings in the fixed order of the keys below, whatever their order in the request,
// and skips missing or null ones. A length of 2 and a tone of 1 give "length 2, tone 1"; an empty
// object gives an empty string. Other keys are ignored.
QString describeConfig(const QJsonObject& config) {
    QStringList parts;
    for (const char* key : {"length", "depth", "tone", "emotion", "emoji", "structured"}) {
        const QJsonValue value = config.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull()) {
            parts.append(
                QStringLiteral("%1 %2").arg(QLatin1String(key)).arg(static_cast<qint64>(value.toDouble())));
        }
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

LocalBackendServer::LocalBackendServer(QObject* parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &LocalBackendServer::accept);
    m_user = QJsonObject{{"id", "local-user-1"},
                         {"email", "local.user@example.invalid"},
                         {"created_at", userCreatedAt},
                         {"updated_at", userCreatedAt},
                         {"provider_fullname", "Local User"}};
    // The endpoint gets authorised() as a callback because handle() passes upgrade requests on
    // before route() would check the token. For the same reason its path is not in the table in
    // route().
    m_realtime =
        new RealtimeSpeechEndpoint([this](const HttpRequest& request) { return authorised(request); }, this);
    addUpgradeHandler("/api/speech-to-text/realtime", [this](const HttpRequest& request, QTcpSocket* socket,
                                                             const std::optional<FailureRule>& failure) {
        m_realtime->handle(request, socket, failure);
    });
}

// Binds to loopback, so other machines cannot connect. Port 0 lets the system choose a free port,
// which port() then reports. Returns false if the port cannot be opened.
bool LocalBackendServer::listen(quint16 port) {
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 LocalBackendServer::port() const {
    return m_server.serverPort();
}

// The path is compared exactly and without its query, and a registered handler takes precedence
// over the table in route().
void LocalBackendServer::addUpgradeHandler(const QByteArray& path, UpgradeHandler handler) {
    m_upgradeHandlers.insert(path, std::move(handler));
}

void LocalBackendServer::accept() {
    // One signal can stand for several waiting connections, so the queue is emptied here.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // The socket deletes itself once the connection ends. Code that uses it after a delay must
        // therefore hold it in a QPointer, as handle() and stream() do.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The lambda below shares ownership of the parser, so each connection has its own buffer
        // and a request may arrive over several reads.
        auto parser = std::make_shared<HttpRequestParser>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, parser] {
            const auto state = parser->feed(socket->readAll());
            if (state == HttpRequestParser::State::incomplete) {
                return;
            }
            // One request per connection: every answer closes it.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            if (state == HttpRequestParser::State::malformed) {
                badRequest(socket, parser->error());
                return;
            }
            handle(socket, parser->take());
        });
    }
}

// The scheme is matched with its exact case and one space, seven characters in all, and the rest
// is the token. Tokens enter the set through loginAnswer() or the "tokens" control route.
bool LocalBackendServer::authorised(const HttpRequest& request) const {
    const auto header = request.header("Authorization");
    if (!header || !header->startsWith("Bearer ")) {
        return false;
    }
    return m_tokens.contains(QString::fromUtf8(header->mid(7)));
}

// Finds the first rule for the path and uses up one of its turns. With times at 2, the first call
// leaves 1 and the second removes the rule; zero or a negative number is not counted down, so the
// rule stays until it is cleared. While it stays, later rules for the same path are not reached.
std::optional<FailureRule> LocalBackendServer::takeFailure(const QByteArray& path) {
    for (qsizetype i = 0; i < m_failures.size(); ++i) {
        if (m_failures[i].path != path) {
            continue;
        }
        // The copy must be taken before the removal below, which would destroy the rule.
        FailureRule rule = m_failures[i];
        if (m_failures[i].times > 0 && --m_failures[i].times == 0) {
            m_failures.removeAt(i);
        }
        return rule;
    }
    return std::nullopt;
}

void LocalBackendServer::handle(QTcpSocket* socket, const HttpRequest& request) {
    // Handled first, so that control requests neither appear in the request log nor use up a
    // failure rule.
    if (request.path.startsWith(controlPrefix)) {
        control(socket, request);
        return;
    }
    // Recorded before the checks, so requests later answered with 401, 404 or a planned failure
    // are in the log too.
    m_received.append({request.method, request.target, request.headers, request.body});
    if (auto handler = m_upgradeHandlers.constFind(request.path); handler != m_upgradeHandlers.constEnd()) {
        // Cuts the links from the socket to this server, leaving the handler to read the socket
        // alone. The deleteLater link has the socket itself as receiver and survives.
        disconnect(socket, nullptr, this, nullptr);
        (*handler)(request, socket, takeFailure(request.path));
        return;
    }
    const auto failure = takeFailure(request.path);
    // After the delay the request gets its normal answer, with no failure passed on. A delay of
    // zero falls through to the ordinary route.
    if (failure && failure->mode == QLatin1String("slow_first_byte") && failure->delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        // The request is captured by value, since the caller's object is gone when the timer
        // fires. The guard turns null if the client left in the meantime.
        QTimer::singleShot(failure->delayMs, this, [this, guard, request] {
            if (guard) {
                route(guard, request, std::nullopt);
            }
        });
        return;
    }
    // Answered before route() looks at the path, method or token, so the planned error also
    // replaces a 401 or 404.
    if (failure && failure->mode == QLatin1String("error_body")) {
        writeError(socket, failure->status, failure->code, failure->shape);
        return;
    }
    // Stream failures go to the endpoint, which applies them to its answer.
    route(socket, request, failure);
}

void LocalBackendServer::route(QTcpSocket* socket, const HttpRequest& request,
                               const std::optional<FailureRule>& failure) {
    const QByteArray& path = request.path;
    const QByteArray& method = request.method;
    struct Endpoint {
        const char* method;
        const char* path;
        bool needsToken;
    };
    // A new endpoint needs a row here and a branch in the chain below. A row without a branch
    // would pass the checks and leave the client without an answer.
    static const Endpoint endpoints[] = {
        {"POST", "/api/generate", true},
        {"GET", "/api/models", true},
        {"POST", "/api/speech-to-text", true},
        {"GET", "/auth/apple/web/start", false},
        {"GET", "/auth/apple/web/authorize", false},
        {"POST", "/auth/apple/web/exchange", false},
        {"POST", "/auth/apple/callback", false},
        {"GET", "/user/status", true},
        {"PATCH", "/user/profile", true},
        {"GET", "/api/releases/latest", false},
    };
    const Endpoint* match = nullptr;
    bool pathKnown = false;
    for (const auto& endpoint : endpoints) {
        if (path == endpoint.path) {
            pathKnown = true;
            if (method == endpoint.method) {
                match = &endpoint;
            }
        }
    }
    // The order of the checks decides the answer: an unknown path gives 404, a known path with the
    // wrong method 405, and a missing token counts only after both. GET on /api/generate is thus
    // 405 even without a token.
    if (!pathKnown) {
        writeError(socket, 404, QStringLiteral("NOT_FOUND"));
        return;
    }
    if (!match) {
        writeError(socket, 405, QStringLiteral("METHOD_NOT_ALLOWED"));
        return;
    }
    if (match->needsToken && !authorised(request)) {
        writeError(socket, 401, QStringLiteral("UNAUTHORIZED"));
        return;
    }
    // Only the two streaming endpoints receive the failure. On the others a stream failure has no
    // effect, although takeFailure() has already counted its turn.
    if (path == "/api/generate") {
        generate(socket, request, failure);
    } else if (path == "/api/models") {
        if (m_modelsAnswer) {
            writeResponse(socket, 200, "application/json", *m_modelsAnswer);
        } else {
            writeJson(socket, 200, modelsAnswer());
        }
    } else if (path == "/api/speech-to-text") {
        speechToText(socket, request, failure);
    } else if (path == "/auth/apple/web/start") {
        webAuthStart(socket, request);
    } else if (path == "/auth/apple/web/authorize") {
        webAuthAuthorize(socket, request);
    } else if (path == "/auth/apple/web/exchange") {
        webAuthExchange(socket, request);
    } else if (path == "/auth/apple/callback") {
        appleCallback(socket, request);
    } else if (path == "/user/status") {
        userStatus(socket);
    } else if (path == "/user/profile") {
        updateProfile(socket, request);
    } else if (path == "/api/releases/latest") {
        // Bytes posted to the "release" control route replace the built-in answer unchanged, until
        // a DELETE there restores it.
        writeResponse(socket, 200, "application/json",
                      m_releaseFeedAnswer.value_or(
                          R"({"version":"0.1.0","release_page":"https://quorvane.app/releases/0.1.0"})"));
    }
}

void LocalBackendServer::control(QTcpSocket* socket, const HttpRequest& request) {
    // Control requests carry no bearer token; the peer address is what is checked here.
    if (!socket->peerAddress().isLoopback()) {
        writeError(socket, 403, QStringLiteral("PERMISSION_DENIED"));
        return;
    }
    const QByteArray what = request.path.mid(controlPrefix.size());
    if (what == "health" && request.method == "GET") {
        writeJson(socket, 200, QJsonObject{{"status", "ok"}, {"port", port()}});
    } else if (what == "failures" && request.method == "POST") {
        const auto body = parseObject(request.body);
        if (!body || !body->value("path").isString() || !body->value("mode").isString()) {
            badRequest(socket, QStringLiteral("a failure needs a \"path\" and a \"mode\""));
            return;
        }
        // Missing members, and numbers or flags of the wrong type, fall back to defaults: status
        // 500, nested shape, failure after one chunk, no delay and no limit on the number of uses.
        FailureRule rule;
        rule.path = body->value("path").toString().toUtf8();
        rule.mode = body->value("mode").toString();
        rule.status = body->value("status").toInt(500);
        if (body->value("code").isString()) {
            rule.code = body->value("code").toString();
        }
        rule.shape = body->value("shape").toString(QStringLiteral("nested"));
        rule.afterChunks = body->value("after_chunks").toInt(1);
        rule.delayMs = body->value("delay_ms").toInt(0);
        rule.times = body->value("times").toInt(-1);
        rule.retryable = body->value("retryable").toBool(false);
        static const QStringList modes{"error_body",      "cut_stream",      "error_chunk",
                                       "malformed_chunk", "slow_first_byte", "no_stream_version",
                                       "refuse_upgrade",  "error_event",     "no_ready",
                                       "drop_mid_stream", "slow_done",       "slow_pieces"};
        // Refusing unknown names makes a misspelt mode fail at once instead of silently doing
        // nothing. handle() acts on "error_body" and "slow_first_byte", and stream() on
        // "cut_stream", "error_chunk", "malformed_chunk" and "no_stream_version". An upgrade
        // handler receives its rule whatever the mode.
        if (!modes.contains(rule.mode)) {
            badRequest(socket, QStringLiteral("unknown failure mode"));
            return;
        }
        m_failures.append(rule);
        writeResponse(socket, 204, {}, {});
    } else if (what == "failures" && request.method == "DELETE") {
        // Removes the rules for all paths, including those with turns left.
        m_failures.clear();
        writeResponse(socket, 204, {}, {});
    } else if (what == "requests" && request.method == "GET") {
        // Headers are listed as name and value pairs, not as an object, which keeps their order
        // and any repeats. Latin-1 maps each byte to one character, and the body goes out as
        // base64 because it may be binary.
        QJsonArray list;
        for (const auto& received : m_received) {
            QJsonArray headers;
            for (const auto& [name, value] : received.headers) {
                headers.append(QJsonArray{QString::fromLatin1(name), QString::fromLatin1(value)});
            }
            list.append(QJsonObject{{"method", QString::fromLatin1(received.method)},
                                    {"target", QString::fromLatin1(received.target)},
                                    {"headers", headers},
                                    {"body_base64", QString::fromLatin1(received.body.toBase64())}});
        }
        writeJson(socket, 200, QJsonObject{{"requests", list}});
    } else if (what == "requests" && request.method == "DELETE") {
        m_received.clear();
        writeResponse(socket, 204, {}, {});
    } else if (what == "models" && request.method == "POST") {
        // Served verbatim, so tests can also send lists the client must refuse.
        m_modelsAnswer = request.body;
        writeResponse(socket, 204, {}, {});
    } else if (what == "models" && request.method == "DELETE") {
        m_modelsAnswer.reset();
        writeResponse(socket, 204, {}, {});
    } else if (what == "release" && request.method == "POST") {
        m_releaseFeedAnswer = request.body;
        writeResponse(socket, 204, {}, {});
    } else if (what == "release" && request.method == "DELETE") {
        m_releaseFeedAnswer.reset();
        writeResponse(socket, 204, {}, {});
    } else if (what == "realtime" && request.method == "GET") {
        writeJson(socket, 200, QJsonObject{{"sessions", m_realtime->sessions()}});
    } else if (what == "realtime" && request.method == "DELETE") {
        m_realtime->clearSessions();
        writeResponse(socket, 204, {}, {});
    } else if (what == "tokens" && request.method == "POST") {
        // Registers a token directly, so a test can reach the protected endpoints without going
        // through sign-in.
        const auto body = parseObject(request.body);
        if (!body || !body->value("token").isString() || body->value("token").toString().isEmpty()) {
            badRequest(socket, QStringLiteral("a token is a non-empty string"));
            return;
        }
        m_tokens.insert(body->value("token").toString());
        writeResponse(socket, 204, {}, {});
    } else {
        // A known control name with the wrong method also ends here, as 404 and not 405.
        writeError(socket, 404, QStringLiteral("NOT_FOUND"));
    }
}

// Sends the head at once, prepares all events in a list and lets a timer write them. There is no
// Content-Length, so the end of the connection marks the end of the body.
void LocalBackendServer::stream(QTcpSocket* socket, const QList<QJsonObject>& chunks,
                                const std::optional<FailureRule>& failure) {
    const QString mode = failure ? failure->mode : QString();
    // Without the version header the closing [DONE] event is left out as well, and the client can
    // tell the end only by the closed connection.
    const bool versioned = mode != QLatin1String("no_stream_version");
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                      "Connection: close\r\n";
    if (versioned) {
        head += "X-Quorvane-Stream-Version: 2\r\n";
    }
    head += "\r\n";
    socket->write(head);

    QList<QByteArray> lines;
    // The value -1 never equals the index, so without a rule nothing is cut. Negative settings are
    // raised to 0, which fails before the first chunk.
    const int cutAt = failure ? std::max(0, failure->afterChunks) : -1;
    bool finished = false;
    // Runs one step past the last chunk so that a failure can also follow it. With three chunks, a
    // setting of 1 sends chunk 0 and then fails, 3 fails in place of [DONE], and 4 is never
    // reached, so the stream ends normally.
    for (qsizetype i = 0; i <= chunks.size() && !finished; ++i) {
        if (cutAt == i) {
            // Adds no event: the client gets the chunks so far and then a closed connection
            // without [DONE].
            if (mode == QLatin1String("cut_stream")) {
                finished = true;
                break;
            }
            if (mode == QLatin1String("error_chunk")) {
                QJsonObject error{{"error", "The local backend failed on purpose."}};
                // A non-empty mode implies a rule, so `failure` can be dereferenced here.
                if (failure->code) {
                    error.insert("code", *failure->code);
                }
                lines.append("data: " + compact(error) + "\n\n");
                finished = true;
                break;
            }
            // The event framing is intact and only the JSON inside breaks off, so the client's
            // JSON parser is what fails.
            if (mode == QLatin1String("malformed_chunk")) {
                lines.append("data: {\"content\": \n\n");
                finished = true;
                break;
            }
        }
        if (i == chunks.size()) {
            break;
        }
        lines.append("data: " + compact(chunks[i]) + "\n\n");
    }
    if (!finished && versioned) {
        lines.append("data: [DONE]\n\n");
    }

    // Write one line per tick so that the client sees the answer arrive piece by piece.
    QPointer<QTcpSocket> guard(socket);
    // The list is shared by pointer because the lambda keeps it between ticks and removes an event
    // from it each time.
    auto remaining = std::make_shared<QList<QByteArray>>(std::move(lines));
    auto timer = new QTimer(this);
    timer->setInterval(m_chunkDelayMs);
    connect(timer, &QTimer::timeout, this, [guard, remaining, timer] {
        // If the client has gone, the timer ends itself and the remaining events are dropped.
        if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
            timer->deleteLater();
            return;
        }
        // Closing takes a tick of its own after the last event. Two events therefore need three
        // intervals: two writes, then the disconnect.
        if (remaining->isEmpty()) {
            timer->deleteLater();
            guard->disconnectFromHost();
            return;
        }
        // flush() hands the bytes to the system now, so that neighbouring events are less likely
        // to leave together.
        guard->write(remaining->takeFirst());
        guard->flush();
    });
    timer->start();
}

// Checks the request member by member, answers the first problem with 400, and then streams a text
// built from the input, which lets a caller see what arrived. Nothing is streamed until all checks
// have passed.
void LocalBackendServer::generate(QTcpSocket* socket, const HttpRequest& request,
                                  const std::optional<FailureRule>& failure) {
    const auto body = parseObject(request.body);
    if (!body) {
        badRequest(socket, QStringLiteral("the body is no JSON object"));
        return;
    }
    const QString type = body->value("type").toString();
    if (!body->value("type").isString() ||
        (type != QLatin1String("rewrite") && type != QLatin1String("translate"))) {
        badRequest(socket, QStringLiteral("\"type\" is \"rewrite\" or \"translate\""));
        return;
    }
    if (!body->value("text").isString()) {
        badRequest(socket, QStringLiteral("\"text\" is a required string"));
        return;
    }
    // The context members and the reserved words are checked for their type but do not change the
    // answer.
    if (!optionalOfType(*body, "model_id", QJsonValue::String) ||
        !optionalOfType(*body, "reasoning_enabled", QJsonValue::Bool) ||
        !optionalOfType(*body, "target_language", QJsonValue::String) ||
        !optionalOfType(*body, "config", QJsonValue::Object) ||
        !optionalOfType(*body, "contextBefore", QJsonValue::String) ||
        !optionalOfType(*body, "contextAfter", QJsonValue::String) ||
        !optionalOfType(*body, "reservedWords", QJsonValue::Array)) {
        badRequest(socket, QStringLiteral("a member has the wrong type"));
        return;
    }
    const QJsonObject config = body->value("config").toObject();
    // Covers all members of the config, including ones describeConfig() does not print. Null is
    // allowed and means not set; 2.5 is refused.
    for (auto it = config.begin(); it != config.end(); ++it) {
        if (!it.value().isNull() && !isWholeNumber(it.value())) {
            badRequest(socket, QStringLiteral("slider positions are integers"));
            return;
        }
    }
    const QString model = body->value("model_id").toString();
    // A missing, null or empty model id is accepted and skips the lookup.
    if (!model.isEmpty() && !knownModels.contains(model)) {
        badRequest(socket, QStringLiteral("unknown model"), QStringLiteral("MODEL_UNAVAILABLE"));
        return;
    }
    const QString text = body->value("text").toString();
    QString answer;
    if (type == QLatin1String("translate")) {
        const QString target = body->value("target_language").toString();
        if (target.isEmpty()) {
            badRequest(socket, QStringLiteral("a translation needs \"target_language\""));
            return;
        }
        // Both strings go into one arg() call, which replaces the markers in a single pass. A "%2"
        // inside the language name is therefore left as it is.
        answer = QStringLiteral("Translated to %1: %2").arg(target, text);
    } else {
        // A length of 2 and the text "Hi" give "Rewritten [length 2]: Hi"; without a config the
        // brackets are empty.
        answer = QStringLiteral("Rewritten [%1]: %2").arg(describeConfig(config), text);
    }
    QList<QJsonObject> chunks;
    if (body->value("reasoning_enabled").toBool()) {
        // This status event counts as a chunk for failure rules, so with reasoning on, a failure
        // after one chunk comes before any text.
        chunks.append(QJsonObject{{"status", "thinking"}});
    }
    chunks.append(contentChunks(answer));
    stream(socket, chunks, failure);
}

// Reads the form, requires a file and an action, and streams a transcript event followed by a
// description of what was received. The audio itself is not examined; only its size enters the
// answer.
void LocalBackendServer::speechToText(QTcpSocket* socket, const HttpRequest& request,
                                      const std::optional<FailureRule>& failure) {
    const auto boundary = multipartBoundary(request.header("Content-Type").value_or(QByteArray()));
    if (!boundary) {
        badRequest(socket, QStringLiteral("the body must be multipart/form-data with a boundary"));
        return;
    }
    QString error;
    const auto parts = parseMultipartForm(request.body, *boundary, &error);
    if (!parts) {
        badRequest(socket, error);
        return;
    }
    // Points into `parts`, which must therefore stay alive and unchanged until the description is
    // built.
    const FormPart* file = nullptr;
    std::optional<QJsonObject> action;
    QString inputLanguage;
    // If a name occurs more than once, the last part wins. Parts with other names are ignored.
    for (const auto& part : *parts) {
        if (part.name == QLatin1String("file")) {
            file = &part;
        } else if (part.name == QLatin1String("processing_action")) {
            // Broken JSON leaves the action empty, so it is reported below in the same way as a
            // missing one.
            action = parseObject(part.data);
        } else if (part.name == QLatin1String("input_language")) {
            inputLanguage = QString::fromUtf8(part.data);
        }
    }
    if (!file || !file->filename || !file->contentType) {
        badRequest(socket, QStringLiteral("a \"file\" part with a file name and a content type is required"));
        return;
    }
    if (!action || !action->value("kind").isString()) {
        badRequest(socket, QStringLiteral("\"processing_action\" must be a JSON object with a \"kind\""));
        return;
    }
    const QString kind = action->value("kind").toString();
    // The size is filled in first and the three strings then together, so a file name containing
    // "%4" is not taken for a marker.
    QString description = QStringLiteral("Transcribed %1 bytes of %2 from %3 as %4")
                              .arg(file->data.size())
                              .arg(QString::fromUtf8(*file->contentType), *file->filename, kind);
    // A missing target language becomes an empty object, which fails the name check below. A
    // translation of 1200 bytes can end as "Transcribed 1200 bytes of audio/wav from a.wav as
    // translate to German"; other requests show their rewrite settings in brackets, if they have
    // any.
    const QJsonObject target = action->value("target_language").toObject();
    if (kind == QLatin1String("translate") && target.contains("name")) {
        description += QStringLiteral(" to ") + target.value("name").toString();
    } else if (action->value("rewrite_config").isObject()) {
        description +=
            QStringLiteral(" [") + describeConfig(action->value("rewrite_config").toObject()) + ']';
    }
    QList<QJsonObject> chunks;
    // The transcript comes before the description, so a failure after one chunk leaves the client
    // with the transcript alone. The language falls back to "en" when the form names none.
    chunks.append(
        QJsonObject{{"transcript", QStringLiteral("%1 bytes of speech").arg(file->data.size())},
                    {"language_code", inputLanguage.isEmpty() ? QStringLiteral("en") : inputLanguage}});
    chunks.append(contentChunks(description));
    stream(socket, chunks, failure);
}

void LocalBackendServer::webAuthStart(QTcpSocket* socket, const HttpRequest& request) {
    const auto scheme = request.queryItem(QStringLiteral("callback_scheme"));
    if (!scheme || scheme->isEmpty()) {
        badRequest(socket, QStringLiteral("\"callback_scheme\" is required"));
        return;
    }
    // States, codes and tokens draw on one counter. If it stands at 0, an undisturbed sign-in
    // gives local-state-1, local-code-2 and local-token-3.
    const QString state = QStringLiteral("local-state-%1").arg(++m_counter);
    // Keeps the scheme under the state, because the authorize request brings back only the state.
    m_pendingStates.insert(state, *scheme);
    // Asks port() for the real port, so the address is also right when the system chose it.
    const QString authorization =
        QStringLiteral("http://127.0.0.1:%1/auth/apple/web/authorize?state=%2").arg(port()).arg(state);
    writeJson(socket, 200,
              QJsonObject{{"authorizationUrl", authorization},
                          {"state", state},
                          {"expiresAt", QDateTime::currentSecsSinceEpoch() + 600}});
}

// Takes the place of the sign-in page: it asks nothing and redirects at once. The new code is tied
// to the state, and webAuthExchange() compares the two.
void LocalBackendServer::webAuthAuthorize(QTcpSocket* socket, const HttpRequest& request) {
    const QString state = request.queryItem(QStringLiteral("state")).value_or(QString());
    const auto scheme = m_pendingStates.constFind(state);
    if (scheme == m_pendingStates.constEnd()) {
        badRequest(socket, QStringLiteral("unknown sign-in state"));
        return;
    }
    const QString code = QStringLiteral("local-code-%1").arg(++m_counter);
    m_issuedCodes.insert(code, state);
    const QByteArray location =
        QStringLiteral("%1://auth/apple/callback?code=%2&state=%3").arg(*scheme, code, state).toUtf8();
    // The page repeats the target as a link, for a browser that shows the body instead of
    // following the redirect.
    const QByteArray page = "<!doctype html><html><body><p>Signed in to the local backend.</p>"
                            "<p><a href=\"" +
                            location + "\">Return to Quorvane</a></p></body></html>";
    writeResponse(socket, 302, "text/html; charset=utf-8", page, {{"Location", location}});
}

QJsonObject LocalBackendServer::loginAnswer(const QString& message) {
    const QString token = QStringLiteral("local-token-%1").arg(++m_counter);
    m_tokens.insert(token);
    return QJsonObject{{"message", message},
                       {"user", QJsonObject{{"id", m_user.value("id")}, {"email", m_user.value("email")}}},
                       {"token", token}};
}

void LocalBackendServer::webAuthExchange(QTcpSocket* socket, const HttpRequest& request) {
    const auto body = parseObject(request.body);
    if (!body || !body->value("code").isString() || !body->value("state").isString()) {
        badRequest(socket, QStringLiteral("\"code\" and \"state\" are required strings"));
        return;
    }
    const QString code = body->value("code").toString();
    const QString state = body->value("state").toString();
    // An unknown code looks up as an empty string, which would equal an empty state; the second
    // test rules that out. A failed attempt removes nothing, so the code can still be exchanged
    // with the right state.
    if (m_issuedCodes.value(code) != state || state.isEmpty()) {
        writeError(socket, 401, QStringLiteral("UNAUTHORIZED"));
        return;
    }
    // A code and its state are good for one exchange.
    m_issuedCodes.remove(code);
    m_pendingStates.remove(state);
    writeJson(socket, 200, loginAnswer(QStringLiteral("Signed in")));
}

// Signs in from a token the client already holds, without the state and code steps. The token's
// content is not examined: a non-empty string is enough, and the answer carries a newly made token
// instead.
void LocalBackendServer::appleCallback(QTcpSocket* socket, const HttpRequest& request) {
    const auto body = parseObject(request.body);
    if (!body || !body->value("token").isString() || body->value("token").toString().isEmpty() ||
        !optionalOfType(*body, "email", QJsonValue::String) ||
        !optionalOfType(*body, "fullName", QJsonValue::Object) ||
        !optionalOfType(*body, "authorizationCode", QJsonValue::String)) {
        badRequest(socket, QStringLiteral("\"token\" is a required string"));
        return;
    }
    writeJson(socket, 200, loginAnswer(QStringLiteral("Signed in with Apple")));
}

QJsonObject LocalBackendServer::userJson() const {
    return m_user;
}

// The user object includes what updateProfile() has stored, so a changed profile shows up here.
// The account deletion settings are fixed.
void LocalBackendServer::userStatus(QTcpSocket* socket) {
    writeJson(
        socket, 200,
        QJsonObject{{"user", userJson()},
                    {"account_deletion",
                     QJsonObject{{"enabled", true}, {"deadline_days", 30}, {"receipt_retention_days", 90}}}});
}

void LocalBackendServer::updateProfile(QTcpSocket* socket, const HttpRequest& request) {
    const auto body = parseObject(request.body);
    if (!body) {
        badRequest(socket, QStringLiteral("the body is no JSON object"));
        return;
    }
    // All members are checked before the second loop stores the first one, so a refused request
    // leaves the profile unchanged.
    for (const char* key : {"display_name", "avatar_url", "custom_rewrite_prompts"}) {
        if (!optionalOfType(*body, QLatin1String(key), QJsonValue::String)) {
            badRequest(socket, QStringLiteral("\"%1\" is a string").arg(QLatin1String(key)));
            return;
        }
    }
    for (const char* key : {"display_name", "avatar_url", "custom_rewrite_prompts"}) {
        // A missing or null member keeps its stored value, whereas an empty string replaces it.
        // Other members of the body are ignored.
        if (body->value(QLatin1String(key)).isString()) {
            m_user.insert(QLatin1String(key), body->value(QLatin1String(key)));
        }
    }
    // Grows by one with each accepted update, even if the body held nothing to store. Two updates
    // within the same second therefore still differ.
    m_user.insert("updated_at", userCreatedAt + ++m_profileUpdates);
    writeJson(socket, 200, QJsonObject{{"message", "Profile updated"}, {"user", userJson()}});
}

} // namespace localbackend
