#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QLocalSocket;

namespace quorvane {

// The i3 / sway IPC wire format: "i3-ipc", then the payload's length and the message type as
// 32-bit integers in the host's byte order, then the payload (JSON for everything sway sends).
// Events carry the high bit in their type.
namespace SwayIpc {
inline constexpr char magic[] = "i3-ipc";
inline constexpr std::size_t magicSize = 6;
inline constexpr std::size_t headerSize = magicSize + 8;
// A reply or event larger than this is a broken peer, not a big tree.
inline constexpr std::uint32_t maxPayloadSize = 64u << 20;
inline constexpr std::uint32_t eventBit = 0x80000000u;

enum class Request : std::uint32_t {
    runCommand = 0,
    getWorkspaces = 1,
    subscribe = 2,
    getTree = 4,
    getVersion = 7,
    getConfig = 9,
};

enum class Event : std::uint32_t {
    workspace = 0,
    output = 1,
    mode = 2,
    window = 3,
    barConfigUpdate = 4,
    binding = 5,
    shutdown = 6,
    tick = 7,
};

struct Message {
    std::uint32_t type = 0; // with eventBit for events
    QByteArray payload;
    bool isEvent() const { return (type & eventBit) != 0; }
    bool operator==(const Message&) const = default;
};

QByteArray encode(Request type, const QByteArray& payload);

// Cuts a byte stream into messages. A wrong magic or an oversized length breaks the stream for
// good: nothing after it can be framed again.
class FrameDecoder {
public:
    void append(const QByteArray& bytes) { m_buffer.append(bytes); }
    // The next whole message, if one has arrived.
    std::optional<Message> next();
    bool isBroken() const { return m_broken; }

private:
    QByteArray m_buffer;
    bool m_broken = false;
};

// The subscription name sway expects for an event ("binding", "window", ...).
QString subscriptionName(Event event);
} // namespace SwayIpc

// One connection to the sway IPC socket, on the main thread. Events arrive through
// QLocalSocket's own notifications and are handed to `eventReceived`; requests either wait for
// their reply with a bounded wait (sway answers in about a millisecond; a compositor that does
// not answer in time is treated as gone) or take a callback. Replies come in the order the
// requests were written. Events and reply callbacks are handed out on a later turn of the main
// queue, never from inside a read or a wait, so a handler may make requests of its own and never
// runs in the middle of another caller's request. When the socket breaks (sway quit, a framing error, a
// missed reply) `connectionLost` is emitted once and every later request fails at once.
class SwayIpcClient final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultReplyTimeout{1000};

    // Connects to `socketPath` and asks for the version; null when nothing answers as sway
    // (or i3) does within `timeout`. This is the "is this a sway session" check.
    static std::unique_ptr<SwayIpcClient> open(const QString& socketPath,
                                               std::chrono::milliseconds timeout = defaultReplyTimeout);
    // $SWAYSOCK, empty when unset.
    static QString sessionSocketPath();

    ~SwayIpcClient() override;

    bool isConnected() const;
    // The `get_version` reply read while connecting.
    const QJsonObject& version() const { return m_version; }

    // Sends a request and waits for its reply; none when the connection is or becomes lost.
    std::optional<QJsonDocument> request(SwayIpc::Request type, const QByteArray& payload = {},
                                         std::chrono::milliseconds timeout = defaultReplyTimeout);
    // Sends a request; `onReply` (if any) runs on the main thread with the reply, or with none
    // when the connection is lost first.
    void send(SwayIpc::Request type, const QByteArray& payload,
              std::function<void(std::optional<QJsonDocument>)> onReply = {});

    // `run_command` with one or more commands (joined by ';' by the caller); the per-command
    // results sway answers ([{"success":…, "error":…}, …]). None when lost.
    std::optional<QJsonArray> runCommand(const QString& commands);
    // Subscribes this connection to the events; false when sway refused or the connection broke.
    bool subscribe(const std::vector<SwayIpc::Event>& events);
    // Reads what the socket already holds and hands out the events and replies waiting for the
    // next turn, now; never waits. For a caller that wants state the events keep current.
    void dispatchPending();

signals:
    void eventReceived(quorvane::SwayIpc::Event type, const QJsonObject& payload);
    void connectionLost();

private:
    explicit SwayIpcClient(std::unique_ptr<QLocalSocket> socket);

    struct Pending {
        std::uint64_t serial = 0;
        std::function<void(std::optional<QJsonDocument>)> onReply;
    };

    void write(SwayIpc::Request type, const QByteArray& payload);
    void readAvailable();
    void handle(SwayIpc::Message message);
    void defer(std::function<void()> work);
    void deliverDeferred();
    void loseConnection();

    std::unique_ptr<QLocalSocket> m_socket;
    SwayIpc::FrameDecoder m_decoder;
    QJsonObject m_version;
    std::deque<Pending> m_pending;
    std::uint64_t m_nextSerial = 1;
    // The reply a bounded wait is waiting for, and what came for it.
    std::uint64_t m_awaitedSerial = 0;
    std::optional<QJsonDocument> m_awaitedReply;
    bool m_waiting = false;
    // Events and callbacks waiting for the next turn.
    std::deque<std::function<void()>> m_deferred;
    bool m_deferredScheduled = false;
    bool m_lost = false;
};

} // namespace quorvane
