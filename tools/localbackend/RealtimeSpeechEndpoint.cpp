/*
 * Plays the server side of a speech WebSocket with repeatable answers. The handshake either ends
 * in an HTTP error or creates a session; from then on, incoming bytes are gathered in the
 * session's buffer, cut into frames, joined into text messages and handled by their JSON type.
 * Audio messages are only counted and checksummed, and the first valid stop is answered with a
 * sentence built from those totals, so a client can prove what arrived. A failure rule taken for
 * the request can alter nearly each of these steps. Sessions stay listed after their sockets
 * close, so their journals can be read later.
 */
#include "RealtimeSpeechEndpoint.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

namespace localbackend {

namespace {

// Limits the payload of a single frame and, with a little room for the frame's header, the unread
// input of a session.
constexpr qsizetype maxFrameBytes = 16 * 1024 * 1024;
constexpr quint64 fnvOffset = 14695981039346656037ULL;
constexpr quint64 fnvPrime = 1099511628211ULL;

// An unmasked server frame (FIN set).
QByteArray serverFrame(quint8 opcode, const QByteArray& payload) {
    QByteArray frame;
    frame.append(char(0x80 | opcode));
    const qsizetype n = payload.size();
    // WebSocket lengths have three forms, and the shortest that fits is used, high byte first. A
    // payload of 300 bytes gives 126, 0x01, 0x2C; from 65536 on, 127 is followed by eight bytes.
    if (n < 126) {
        frame.append(char(n));
    } else if (n < 65536) {
        frame.append(char(126));
        frame.append(char((n >> 8) & 0xFF));
        frame.append(char(n & 0xFF));
    } else {
        frame.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.append(char((quint64(n) >> shift) & 0xFF));
        }
    }
    return frame + payload;
}

QByteArray eventFrame(const QJsonObject& event) {
    return serverFrame(0x1, QJsonDocument(event).toJson(QJsonDocument::Compact));
}

// The code goes out high byte first and without a reason text: 1000 becomes the payload 0x03 0xE8.
QByteArray closeFrame(quint16 code) {
    QByteArray payload;
    payload.append(char(code >> 8));
    payload.append(char(code & 0xFF));
    return serverFrame(0x8, payload);
}

// Puts the action into words for the answer, so a client can see which settings arrived. A
// translate action with a named target gives " as translate to German" and leaves out any
// rewrite_config. The config's keys come in the fixed order below, whatever their order in the
// JSON: tone 2 and length 1 give " [length 1, tone 2]".
QString describeAction(const QJsonObject& action) {
    const QString kind = action.value("kind").toString();
    QString text = QStringLiteral(" as ") + kind;
    const QJsonObject target = action.value("target_language").toObject();
    if (kind == QLatin1String("translate") && target.contains("name")) {
        text += QStringLiteral(" to ") + target.value("name").toString();
    } else if (action.value("rewrite_config").isObject()) {
        QStringList parts;
        const QJsonObject config = action.value("rewrite_config").toObject();
        for (const char* key : {"length", "depth", "tone", "emotion", "emoji", "structured"}) {
            if (config.contains(QLatin1String(key))) {
                parts.append(QStringLiteral("%1 %2")
                                 .arg(QLatin1String(key))
                                 .arg(config.value(QLatin1String(key)).toInt()));
            }
        }
        text += QStringLiteral(" [") + parts.join(QStringLiteral(", ")) + ']';
    }
    return text;
}

// Cuts after every third space and keeps the spaces, so the joined pieces give the text back
// exactly. "in 1 audio frames" becomes "in 1 audio " and "frames".
QStringList threeWordPieces(const QString& text) {
    QStringList pieces;
    QString current;
    int words = 0;
    for (const QChar c : text) {
        current += c;
        if (c == QLatin1Char(' ') && ++words == 3) {
            pieces.append(current);
            current.clear();
            words = 0;
        }
    }
    if (!current.isEmpty()) {
        pieces.append(current);
    }
    return pieces;
}

} // namespace

// Has to be held by a shared_ptr, since timers and socket connections keep it alive through one.
// The socket is only watched, not owned: the QPointer turns null once the socket is destroyed.
struct RealtimeSpeechEndpoint::Session : std::enable_shared_from_this<Session> {
    QPointer<QTcpSocket> socket;
    std::optional<FailureRule> failure;
    // Received bytes not yet taken off as whole frames.
    QByteArray buffer;
    // Unmasked payload of the message being put together from its fragments.
    QByteArray fragments;
    // Opcode of the frame that began the message; continuation frames carry 0, so the kind has to
    // be remembered here.
    quint8 fragmentOpcode = 0;
    // Once set, nothing more is sent and read() stops, even if the socket still exists.
    bool closed = false;

    QString inputLanguage;
    // Whether the request had an Authorization header at all, not whether its token was accepted.
    bool authorization = false;
    qint64 audioFrames = 0;
    // Counts decoded bytes, not Base64 characters.
    qint64 audioBytes = 0;
    quint64 checksum = fnvOffset;
    int stopFrames = 0;
    QJsonObject processingAction;
    int cancelFrames = 0;
    int framesAfterStop = 0;
    int pings = 0;
    // The code from the client's close frame; stays empty when the connection ends in another way.
    std::optional<int> closeCode;
    // Holds the latest problem only; a later one replaces it.
    QString protocolError;
    QJsonArray sequence;

    bool failsWith(const char* mode) const { return failure && failure->mode == QLatin1String(mode); }

    void send(const QByteArray& bytes) {
        if (socket && !closed) {
            socket->write(bytes);
            socket->flush();
        }
    }
    void sendEvent(const QJsonObject& event) { send(eventFrame(event)); }
    // Reads the failure rule without a check, so call it only when the session has one. The blanks
    // and line break around the message are sent too, so a client showing it bare has to trim.
    void sendError() {
        QJsonObject error{{"type", "error"},
                          {"error", "  The local backend failed on purpose. \n"},
                          {"retryable", failure->retryable}};
        if (failure->code) {
            error.insert("code", *failure->code);
        }
        sendEvent(error);
    }
    // The close frame has to go out before closed is set, since send() drops everything
    // afterwards. disconnectFromHost() still lets the queued bytes leave first.
    void refuse(quint16 code, const QString& why) {
        protocolError = why;
        send(closeFrame(code));
        closed = true;
        if (socket) {
            socket->disconnectFromHost();
        }
    }

    // The checksum is written as 16 hex digits because a JSON number may lose precision above
    // 2^53. Without any audio it is the starting value, cbf29ce484222325.
    QJsonObject journal() const {
        QJsonObject entry{{"input_language", inputLanguage},
                          {"authorization", authorization},
                          {"audio_frames", audioFrames},
                          {"audio_bytes", audioBytes},
                          {"checksum", QString::number(checksum, 16).rightJustified(16, QLatin1Char('0'))},
                          {"stop_frames", stopFrames},
                          {"processing_action", processingAction},
                          {"cancel_frames", cancelFrames},
                          {"frames_after_stop", framesAfterStop},
                          {"pings", pings},
                          {"sequence", sequence}};
        if (closeCode) {
            entry.insert("close_code", *closeCode);
        }
        if (!protocolError.isEmpty()) {
            entry.insert("protocol_error", protocolError);
        }
        return entry;
    }

    // The timers are bound to context and are dropped if it is destroyed first. With afterChunks 0
    // the error_event was already sent at the handshake, so a stop then gets the normal answer.
    void answerStop(QObject* context) {
        if (failure && failure->mode == QLatin1String("error_event") && failure->afterChunks != 0) {
            sendError();
            return;
        }
        // Checksum and language go into one arg() call, so a percent sign in the client's language
        // is not taken for another placeholder. The action's text is appended afterwards for the
        // same effect.
        const QString text =
            QStringLiteral("Heard %1 bytes in %2 audio frames (fnv1a64 %3) in %4")
                .arg(audioBytes)
                .arg(audioFrames)
                .arg(QString::number(checksum, 16).rightJustified(16, QLatin1Char('0')), inputLanguage) +
            describeAction(processingAction);
        if (failsWith("slow_pieces")) {
            sendPiecesApart(threeWordPieces(text), failure->delayMs, context);
            return;
        }
        for (const QString& piece : threeWordPieces(text)) {
            sendEvent(QJsonObject{{"type", "content"}, {"content", piece}});
        }
        const int delay = failsWith("slow_done") ? failure->delayMs : 0;
        // Even with no delay, "done" waits for the event loop, after the pieces. If the connection
        // closes meanwhile, send() drops it.
        QTimer::singleShot(delay, context, [session = shared_from_this()] {
            session->sendEvent(QJsonObject{{"type", "done"}});
        });
    }

    // One piece now, the next `delayMs` later, then "done".
    void sendPiecesApart(QStringList pieces, int delayMs, QObject* context) {
        if (pieces.isEmpty()) {
            sendEvent(QJsonObject{{"type", "done"}});
            return;
        }
        sendEvent(QJsonObject{{"type", "content"}, {"content", pieces.takeFirst()}});
        // The list is captured after takeFirst(), so each round has one piece less and the
        // recursion ends. Three pieces 100 ms apart go out at 0, 100 and 200, and "done" at 300.
        QTimer::singleShot(delayMs, context, [session = shared_from_this(), pieces, delayMs, context] {
            session->sendPiecesApart(pieces, delayMs, context);
        });
    }

    // Text that is no JSON object has an empty type: it is journaled as "?" and ends up in the
    // unknown-frame branch, without closing the connection.
    void onText(const QByteArray& payload, QObject* context) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
        const QString type = document.object().value("type").toString();
        // Caps the journal for long recordings; the counters go on beyond it.
        if (sequence.size() < 1000) {
            sequence.append(type.isEmpty() ? QStringLiteral("?") : type);
        }
        // Runs before stopFrames is raised, so the first stop is not counted here but a second one
        // is.
        if (stopFrames > 0 && type != QLatin1String("cancel")) {
            ++framesAfterStop;
        }
        if (type == QLatin1String("audio")) {
            // Strict decoding: one bad character rejects the whole frame, which then adds nothing
            // to the totals.
            const auto decoded =
                QByteArray::fromBase64Encoding(document.object().value("audio").toString().toLatin1(),
                                               QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                protocolError = QStringLiteral("an audio frame is not Base64");
                return;
            }
            ++audioFrames;
            audioBytes += decoded.decoded.size();
            for (const char byte : decoded.decoded) {
                // FNV-1a: XOR first, then multiply, wrapping at 64 bits. It runs on across frames,
                // so the result depends on the bytes and not on how they were cut into frames. The
                // cast keeps bytes from 0x80 up from being sign-extended.
                checksum = (checksum ^ quint8(byte)) * fnvPrime;
            }
            // With afterChunks 3 the third audio frame is still counted, then the connection is
            // cut without a close frame.
            if (failsWith("drop_mid_stream") && audioFrames >= failure->afterChunks && socket) {
                closed = true;
                socket->abort();
            }
        } else if (type == QLatin1String("stop")) {
            ++stopFrames;
            const QJsonValue action = document.object().value("processing_action");
            if (!action.isObject() || !action.toObject().value("kind").isString()) {
                protocolError = QStringLiteral("a stop frame without a processing action");
                sendEvent(QJsonObject{{"type", "error"},
                                      {"error", "stop needs a processing_action"},
                                      {"retryable", false},
                                      {"code", "INVALID_REQUEST"}});
                return;
            }
            processingAction = action.toObject();
            // Only a first stop can start an answer; a later valid one just replaces the recorded
            // action.
            if (stopFrames == 1) {
                answerStop(context);
            }
        } else if (type == QLatin1String("cancel")) {
            // Only recorded: pieces already scheduled still go out.
            ++cancelFrames;
        } else {
            protocolError = QStringLiteral("an unknown frame");
        }
    }

    // Takes whole frames off the buffer.
    void read(QObject* context) {
        // One read may bring several frames or part of one. Each return for missing bytes leaves
        // the buffer as it is, so the next call starts again at the same frame header.
        while (!closed) {
            if (buffer.size() < 2) {
                return;
            }
            // Points into the buffer, so everything read through it, the mask included, has to be
            // used before the frame is removed below.
            const auto* p = reinterpret_cast<const quint8*>(buffer.constData());
            const bool fin = p[0] & 0x80;
            const quint8 opcode = p[0] & 0x0F;
            // These bits belong to extensions, and the handshake agrees to none.
            if (p[0] & 0x70) {
                refuse(1002, QStringLiteral("reserved bits"));
                return;
            }
            if (!(p[1] & 0x80)) {
                refuse(1002, QStringLiteral("an unmasked client frame"));
                return;
            }
            quint64 length = p[1] & 0x7F;
            qsizetype offset = 2;
            if (length == 126) {
                if (buffer.size() < 4) {
                    return;
                }
                length = qFromBigEndian<quint16>(p + 2);
                offset = 4;
                // A 5-byte payload announced through the two-byte form is refused; that form
                // starts at 126.
                if (length < 126) {
                    refuse(1002, QStringLiteral("a length not in its shortest form"));
                    return;
                }
            } else if (length == 127) {
                if (buffer.size() < 10) {
                    return;
                }
                length = qFromBigEndian<quint64>(p + 2);
                offset = 10;
                if (length < 65536) {
                    refuse(1002, QStringLiteral("a length not in its shortest form"));
                    return;
                }
            }
            // Has to come before the conversions to qsizetype below: a length near 2^64 would
            // overflow them.
            if (length > quint64(maxFrameBytes)) {
                refuse(1009, QStringLiteral("a frame too big"));
                return;
            }
            if (buffer.size() < offset + 4 + qsizetype(length)) {
                return;
            }
            const quint8* mask = p + offset;
            QByteArray payload = buffer.mid(offset + 4, qsizetype(length));
            // The four mask bytes repeat: with the mask 01 02 03 04 the fifth byte uses 01 again,
            // so 0x6E becomes 0x6F.
            for (qsizetype i = 0; i < payload.size(); ++i) {
                payload[i] = char(quint8(payload[i]) ^ mask[i % 4]);
            }
            // Removed before it is handled, so each way out below leaves the buffer at the start
            // of the next frame.
            buffer.remove(0, offset + 4 + qsizetype(length));

            if (opcode == 0x8) {
                // 1005 stands for "no code given" and must not be sent in a frame, so such a close
                // is answered with 1000. Other codes are echoed: 1001 is journaled and returned as
                // 1001.
                closeCode = payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : 1005;
                send(closeFrame(quint16(*closeCode == 1005 ? 1000 : *closeCode)));
                closed = true;
                if (socket) {
                    socket->disconnectFromHost();
                }
                return;
            }
            // Pings may come between the fragments of a message, so they are answered without
            // touching the fragments.
            if (opcode == 0x9) {
                ++pings;
                send(serverFrame(0xA, payload));
                continue;
            }
            if (opcode == 0xA) {
                continue;
            }
            if (opcode == 0x0) {
                fragments += payload;
            } else if (opcode == 0x1 || opcode == 0x2) {
                fragmentOpcode = opcode;
                fragments = payload;
            } else {
                refuse(1002, QStringLiteral("an unknown opcode"));
                return;
            }
            if (fin) {
                // Checked at the last fragment, so a binary message is refused once it is
                // complete.
                if (fragmentOpcode != 0x1) {
                    refuse(1003, QStringLiteral("a binary frame"));
                    return;
                }
                // Empties the fragments and hands over the message in one step. Handling it may
                // close the session, which the loop condition then sees.
                onText(std::exchange(fragments, {}), context);
            }
        }
    }
};

RealtimeSpeechEndpoint::RealtimeSpeechEndpoint(std::function<bool(const HttpRequest&)> authorised,
                                               QObject* parent)
    : QObject(parent), m_authorised(std::move(authorised)) {}

RealtimeSpeechEndpoint::~RealtimeSpeechEndpoint() = default;

// The checks run in a fixed order: malformed upgrade, scripted refusal, then token. So a
// refuse_upgrade rule also answers requests without a token.
void RealtimeSpeechEndpoint::handle(const HttpRequest& request, QTcpSocket* socket,
                                    const std::optional<FailureRule>& failure) {
    auto answer = [socket](int status, const QByteArray& code, const QByteArray& message) {
        const QByteArray body = "{\"error\":{\"code\":\"" + code + "\",\"message\":\"" + message + "\"}}";
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        if (!code.isEmpty()) {
            head += "X-Quorvane-Error-Code: " + code + "\r\n";
        }
        head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                "\r\nConnection: close\r\n\r\n";
        socket->write(head + body);
        socket->disconnectFromHost();
    };
    const QByteArray key = request.header("Sec-WebSocket-Key").value_or(QByteArray());
    // Connection may be a list such as "keep-alive, Upgrade", hence the search inside it. The key
    // has to decode to exactly 16 bytes.
    const bool upgrade =
        request.method == "GET" &&
        request.header("Upgrade").value_or(QByteArray()).compare("websocket", Qt::CaseInsensitive) == 0 &&
        request.header("Connection").value_or(QByteArray()).toLower().contains("upgrade") &&
        request.header("Sec-WebSocket-Version") == QByteArray("13") &&
        QByteArray::fromBase64(key).size() == 16;
    if (!upgrade) {
        answer(400, "INVALID_REQUEST", "a WebSocket upgrade is required");
        return;
    }
    if (failure && failure->mode == QLatin1String("refuse_upgrade")) {
        answer(failure->status, failure->code.value_or(QString()).toUtf8(), "refused on purpose");
        return;
    }
    if (!m_authorised(request)) {
        answer(401, "UNAUTHORIZED", "a bearer token is required");
        return;
    }

    auto session = std::make_shared<Session>();
    session->socket = socket;
    session->failure = failure;
    session->inputLanguage = request.queryItem(QStringLiteral("input_language")).value_or(QString());
    session->authorization = request.header("Authorization").has_value();
    m_sessions.append(session);

    // The key is hashed as the text received, not decoded, joined with the constant that RFC 6455
    // fixes for all servers.
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
            .toBase64();
    // Has to be written before any frame, since the client reads frames only after this header.
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " +
                  accept + "\r\n\r\n");
    // With afterChunks 0 the error takes the place of "ready"; with any other value it waits for
    // the stop.
    const bool errorFirst =
        failure && failure->mode == QLatin1String("error_event") && failure->afterChunks == 0;
    if (errorFirst) {
        session->sendError();
    } else if (!session->failsWith("no_ready")) {
        session->sendEvent(QJsonObject{{"type", "ready"}});
    }
    QObject* context = this;
    connect(socket, &QTcpSocket::readyRead, this, [session, context] {
        if (!session->socket) {
            return;
        }
        session->buffer += session->socket->readAll();
        // A frame header takes at most 14 bytes (2, 8 for the length, 4 for the mask), so a frame
        // of the largest size still passes.
        if (session->buffer.size() > maxFrameBytes + 16) {
            session->refuse(1009, QStringLiteral("too much unread input"));
            return;
        }
        session->read(context);
    });
    // Makes timers that fire later send nothing; the session itself stays in the list for its
    // journal.
    connect(socket, &QTcpSocket::disconnected, this, [session] { session->closed = true; });
}

// Lists open and closed sessions alike, in the order they were accepted.
QJsonArray RealtimeSpeechEndpoint::sessions() const {
    QJsonArray list;
    for (const auto& session : m_sessions) {
        list.append(session->journal());
    }
    return list;
}

// Drops only the list's references. An open connection keeps its session and goes on, but is no
// longer reported.
void RealtimeSpeechEndpoint::clearSessions() {
    m_sessions.clear();
}

} // namespace localbackend
