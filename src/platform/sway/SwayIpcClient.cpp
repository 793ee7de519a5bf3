/*
 * Speaks sway's IPC protocol over a local socket, with blocking requests, requests with a
 * callback, and events. Bytes from the socket go through FrameDecoder, and handle sorts the
 * complete messages: events are queued for eventReceived, and replies go to the oldest entry of
 * m_pending, since they carry no serial of their own. Callbacks and events wait in m_deferred
 * until a later turn or dispatchPending, so they do not run inside a blocking request. A broken
 * stream, a timeout or a closed socket ends in loseConnection, and the client does not connect
 * again after that.
 */
#include "platform/sway/SwayIpcClient.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTimer>
#include <cstring>

namespace quorvane {

namespace SwayIpc {

// A frame is the magic, the payload length, the type and then the payload. The length leaves out
// the header: for the payload "nop" it is 3.
QByteArray encode(Request type, const QByteArray& payload) {
    QByteArray frame;
    frame.reserve(static_cast<qsizetype>(headerSize) + payload.size());
    frame.append(magic, static_cast<qsizetype>(magicSize));
    const auto length = static_cast<std::uint32_t>(payload.size());
    const auto code = static_cast<std::uint32_t>(type);
    // Both numbers are copied in the byte order of this machine, as the protocol expects.
    frame.append(reinterpret_cast<const char*>(&length), sizeof length);
    frame.append(reinterpret_cast<const char*>(&code), sizeof code);
    frame.append(payload);
    return frame;
}

// Takes one complete message off the buffer. No value means either that more bytes are needed or
// that the stream is broken, which isBroken tells apart; once broken, it yields nothing more.
std::optional<Message> FrameDecoder::next() {
    if (m_broken || m_buffer.size() < static_cast<qsizetype>(headerSize)) {
        return std::nullopt;
    }
    if (std::memcmp(m_buffer.constData(), magic, magicSize) != 0) {
        m_broken = true;
        return std::nullopt;
    }
    std::uint32_t length = 0;
    std::uint32_t type = 0;
    // Copied out rather than read through a cast pointer, since the buffer need not be aligned for
    // these numbers.
    std::memcpy(&length, m_buffer.constData() + magicSize, sizeof length);
    std::memcpy(&type, m_buffer.constData() + magicSize + sizeof length, sizeof type);
    // Checked before waiting for the payload, or a senseless length would keep the decoder
    // collecting bytes for a frame that never ends.
    if (length > maxPayloadSize) {
        m_broken = true;
        return std::nullopt;
    }
    const qsizetype total = static_cast<qsizetype>(headerSize) + static_cast<qsizetype>(length);
    // The partial frame stays whole in the buffer. With a length of 10 and only 4 payload bytes
    // here, nothing is removed until the other 6 are appended.
    if (m_buffer.size() < total) {
        return std::nullopt;
    }
    Message message{type, m_buffer.mid(static_cast<qsizetype>(headerSize), static_cast<qsizetype>(length))};
    m_buffer.remove(0, total);
    return message;
}

QString subscriptionName(Event event) {
    switch (event) {
    case Event::workspace:
        return QStringLiteral("workspace");
    case Event::output:
        return QStringLiteral("output");
    case Event::mode:
        return QStringLiteral("mode");
    case Event::window:
        return QStringLiteral("window");
    case Event::barConfigUpdate:
        return QStringLiteral("barconfig_update");
    case Event::binding:
        return QStringLiteral("binding");
    case Event::shutdown:
        return QStringLiteral("shutdown");
    case Event::tick:
        return QStringLiteral("tick");
    }
    return {};
}

} // namespace SwayIpc

using namespace SwayIpc;

// Returns a client only after a full exchange with the other end. The timeout applies to
// connecting and to the version request separately, so 500 ms can mean a wait of up to about a
// second.
std::unique_ptr<SwayIpcClient> SwayIpcClient::open(const QString& socketPath,
                                                   std::chrono::milliseconds timeout) {
    if (socketPath.isEmpty()) {
        return nullptr;
    }
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(socketPath);
    if (!socket->waitForConnected(static_cast<int>(timeout.count()))) {
        return nullptr;
    }
    std::unique_ptr<SwayIpcClient> client(new SwayIpcClient(std::move(socket)));
    const auto version = client->request(Request::getVersion, {}, timeout);
    // Any server could accept the connection; an answer with a "major" version shows that it
    // speaks this protocol.
    if (!version || !version->isObject() || !version->object().contains(QStringLiteral("major"))) {
        return nullptr;
    }
    client->m_version = version->object();
    return client;
}

QString SwayIpcClient::sessionSocketPath() {
    return qEnvironmentVariable("SWAYSOCK");
}

SwayIpcClient::SwayIpcClient(std::unique_ptr<QLocalSocket> socket) : m_socket(std::move(socket)) {
    // waitForReadyRead can emit this signal itself. While request waits, its own loop does the
    // reading.
    QObject::connect(m_socket.get(), &QLocalSocket::readyRead, this, [this] {
        if (!m_waiting) {
            readAvailable();
        }
    });
    QObject::connect(m_socket.get(), &QLocalSocket::disconnected, this, &SwayIpcClient::loseConnection);
    QObject::connect(m_socket.get(), &QLocalSocket::errorOccurred, this,
                     [this](QLocalSocket::LocalSocketError error) {
                         // A wait that ran out says so as an error too; whether that loses the connection is
                         // the waiter's call.
                         if (error != QLocalSocket::SocketTimeoutError) {
                             loseConnection();
                         }
                     });
}

// Requests still open are dropped without calling their callbacks, and timers bound to this object
// no longer fire.
SwayIpcClient::~SwayIpcClient() {
    // No signal from a socket that closes because we go.
    m_socket->disconnect(this);
}

bool SwayIpcClient::isConnected() const {
    return !m_lost && m_socket->state() == QLocalSocket::ConnectedState;
}

void SwayIpcClient::write(Request type, const QByteArray& payload) {
    m_socket->write(encode(type, payload));
    // Tries to send at once instead of leaving the bytes until the event loop runs.
    m_socket->flush();
}

// Sends a request and blocks for its reply without running the event loop. Replies to earlier send
// calls come first: with serials 4 and 5 pending and 5 awaited, the first reply defers the
// callback of 4 and the second ends the wait.
std::optional<QJsonDocument> SwayIpcClient::request(Request type, const QByteArray& payload,
                                                    std::chrono::milliseconds timeout) {
    if (!isConnected() || m_waiting) {
        // A wait inside a wait would take the outer caller's reply.
        return std::nullopt;
    }
    const std::uint64_t serial = m_nextSerial++;
    m_pending.push_back({serial, {}});
    write(type, payload);
    m_waiting = true;
    m_awaitedSerial = serial;
    m_awaitedReply.reset();
    bool answered = false;
    const QDeadlineTimer deadline(timeout);
    while (isConnected()) {
        readAvailable();
        // handle sets this to zero with a reply, loseConnection without one. In the second case
        // m_awaitedReply is still empty, so the caller gets no value.
        if (m_awaitedSerial == 0) {
            answered = true;
            break;
        }
        // Each wait gets only the time that is left, so a reply arriving in pieces cannot stretch
        // the total.
        if (deadline.hasExpired() ||
            !m_socket->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
    }
    m_waiting = false;
    if (!answered) {
        // A reply that comes late would be taken for the next request's.
        loseConnection();
        return std::nullopt;
    }
    return std::exchange(m_awaitedReply, std::nullopt);
}

// The callback comes on a later turn even when there is no connection, so callers need not expect
// it before send returns. It gets no value if the connection is lost before the reply.
void SwayIpcClient::send(Request type, const QByteArray& payload,
                         std::function<void(std::optional<QJsonDocument>)> onReply) {
    if (!isConnected()) {
        if (onReply) {
            QTimer::singleShot(0, this, [onReply = std::move(onReply)] { onReply(std::nullopt); });
        }
        return;
    }
    m_pending.push_back({m_nextSerial++, std::move(onReply)});
    write(type, payload);
}

// The array holds one result per command, in order. No value means that sway gave no usable
// answer, which differs from an array of failed commands.
std::optional<QJsonArray> SwayIpcClient::runCommand(const QString& commands) {
    const auto reply = request(Request::runCommand, commands.toUtf8());
    if (!reply || !reply->isArray()) {
        return std::nullopt;
    }
    return reply->array();
}

bool SwayIpcClient::subscribe(const std::vector<Event>& events) {
    QJsonArray names;
    for (const Event event : events) {
        names.append(subscriptionName(event));
    }
    // One request covers the whole list, and sway answers with a single success for all of it.
    const auto reply = request(Request::subscribe, QJsonDocument(names).toJson(QJsonDocument::Compact));
    return reply && reply->object().value(QStringLiteral("success")).toBool();
}

// Reads and delivers what has arrived without returning to the event loop. During a blocking
// request it does nothing, or callbacks would run inside that request.
void SwayIpcClient::dispatchPending() {
    if (m_waiting) {
        return;
    }
    if (isConnected()) {
        // Finding no data makes the socket report a timeout error, which the error handler in the
        // constructor ignores.
        m_socket->waitForReadyRead(0);
        readAvailable();
    }
    deliverDeferred();
}

void SwayIpcClient::readAvailable() {
    if (m_lost) {
        return;
    }
    m_decoder.append(m_socket->readAll());
    // One read can hold several messages, or the end of one and the start of the next; the rest
    // stays in the decoder.
    while (auto message = m_decoder.next()) {
        handle(std::move(*message));
    }
    if (m_decoder.isBroken()) {
        loseConnection();
    }
}

void SwayIpcClient::handle(Message message) {
    const QJsonDocument document = QJsonDocument::fromJson(message.payload);
    if (message.isEvent()) {
        // The event bit is removed to get the Event value: type 0x80000005 becomes 5, the binding
        // event. Events use up no pending entry, so they may come between a request and its reply.
        const auto event = static_cast<Event>(message.type & ~eventBit);
        defer([this, event, object = document.object()] { emit eventReceived(event, object); });
        return;
    }
    if (m_pending.empty()) {
        // A reply nobody asked for: the stream is out of step.
        loseConnection();
        return;
    }
    Pending pending = std::move(m_pending.front());
    m_pending.pop_front();
    // The awaited reply is stored directly instead of deferred, because request is blocking and
    // looks for it right after this read.
    if (pending.serial == m_awaitedSerial) {
        m_awaitedSerial = 0;
        m_awaitedReply = document;
        return;
    }
    if (!pending.onReply) {
        return;
    }
    defer([onReply = std::move(pending.onReply), document] { onReply(document); });
}

void SwayIpcClient::defer(std::function<void()> work) {
    m_deferred.push_back(std::move(work));
    // One timer serves the whole batch, and the work runs in the order it was added.
    if (!m_deferredScheduled) {
        m_deferredScheduled = true;
        QTimer::singleShot(0, this, &SwayIpcClient::deliverDeferred);
    }
}

void SwayIpcClient::deliverDeferred() {
    m_deferredScheduled = false;
    // The queue is taken out first: an item may make a request that defers more work, which then
    // goes into a new batch with its own timer instead of changing the list being walked.
    auto work = std::exchange(m_deferred, {});
    for (auto& item : work) {
        item();
    }
}

// May be called from several places for the same loss; only the first call has an effect.
void SwayIpcClient::loseConnection() {
    if (m_lost) {
        return;
    }
    m_lost = true;
    // Disconnected first, since abort would otherwise signal back into this object.
    m_socket->disconnect(this);
    m_socket->abort();
    auto orphans = std::exchange(m_pending, {});
    m_awaitedSerial = 0;
    // Waiters learn it from isConnected(); callbacks and the signal come on the next turn, so
    // nobody is called back from inside their own request.
    QTimer::singleShot(0, this, [this, orphans = std::move(orphans)] {
        // Events and replies that arrived before the loss are delivered first, then the unanswered
        // callbacks, and connectionLost comes last.
        deliverDeferred();
        for (const auto& pending : orphans) {
            if (pending.onReply) {
                pending.onReply(std::nullopt);
            }
        }
        emit connectionLost();
    });
}

} // namespace quorvane
