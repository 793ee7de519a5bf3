/*
 * Carries one request line from a newly started process to the one already running, over a Unix
 * socket. The sending side is plain blocking POSIX code, while the listening side is driven by Qt
 * signals. Each connection that passes the uid check gets its own InstanceMessageReader in
 * m_readers and one timer. Arriving bytes go through that reader, and its outcome picks both the
 * reply and the signal. A starting program needs the folder first, then the start lock, then a
 * failed forward, and only then listen(), because listen() may delete the socket file it finds.
 */
#include "SingleInstanceChannel.h"

#include "shell/AppLaunchFlags.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvane {

namespace {

// Closes a descriptor on every path out.
class FileDescriptor {
public:
    // Takes ownership of the descriptor. A negative value is accepted and never closed, so the
    // result of ::socket() can be wrapped before it is checked.
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same number twice, and by then the number could belong to another
    // open file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The kernel records these credentials when the peer connects, so they do not depend on anything
// the peer sends. An empty result means the peer is unknown, which accept() treats like a wrong
// uid.
std::optional<uid_t> peerUid(qintptr descriptor) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials)) {
        return std::nullopt;
    }
    return credentials.uid;
}

} // namespace

QString InstanceChannel::privateFolder() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    if (runtime.isEmpty()) {
        return {};
    }
    const QString folder = runtime + QStringLiteral("/quorvane");
    const QByteArray native = QFile::encodeName(folder);
    // EEXIST is not a failure here: the checks below judge whatever already has this name.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    // Only a folder of our own that nobody else can enter will do.
    struct stat info {};
    // lstat does not follow links, so a symbolic link with this name fails S_ISDIR even when it
    // points to a folder of this user.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        return {};
    }
    // The mask keeps the group and other bits: a folder at 0755 leaves 0055 and is tightened, one
    // at 0700 leaves 0 and needs no chmod.
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        return {};
    }
    return folder;
}

QString InstanceChannel::socketPathIn(const QString& folder) {
    return folder + QStringLiteral("/instance.socket");
}

// The empty test is needed because all_of is true for an empty range. Explicit ASCII ranges keep
// out letters of other scripts, as well as the space and newline that have a meaning in the wire
// form.
bool InstanceChannel::isHotKeyId(QStringView id) {
    return !id.isEmpty() && id.size() <= maxHotKeyIdLength && std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
               c == QLatin1Char('_');
    });
}

// The reader stops at the first newline, so url and hotKeyId must not contain one; they are not
// checked here. A hot key with id "a" becomes "hot-key a\n", 10 bytes.
QByteArray InstanceRequest::encoded() const {
    switch (kind) {
    case Kind::reopen:
        return QByteArrayLiteral("reopen\n");
    case Kind::open:
        return QByteArrayLiteral("open ") + url.toUtf8() + '\n';
    case Kind::hotKey:
        return QByteArrayLiteral("hot-key ") + hotKeyId.toUtf8() + '\n';
    }
    return {};
}

// noInstance is returned only before any byte is sent. Once connected, every failure, including a
// timeout, is refused. The timeout covers the wait for the reply, not connecting or sending.
ForwardResult forwardToRunningInstance(const QString& socketPath, const InstanceRequest& request,
                                       std::chrono::milliseconds timeout) {
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    // The strict bound leaves at least one byte of the zeroed array after the path, which
    // terminates it.
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof(address.sun_path)) {
        return ForwardResult::noInstance;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        return ForwardResult::noInstance;
    }
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // No socket file, or one that nobody listens on any more (a program that crashed).
        return ForwardResult::noInstance;
    }
    const QByteArray message = request.encoded();
    qsizetype sent = 0;
    // A stream socket may take only part of the message, so the loop goes on from `sent`.
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the process.
    while (sent < message.size()) {
        const ssize_t n = ::send(socket.get(), message.constData() + sent,
                                 static_cast<std::size_t>(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return ForwardResult::refused;
        }
        sent += n;
    }
    QByteArray reply;
    // Fixed once on the steady clock, so interrupted calls and partial replies use up the same
    // allowance and a change of system time has no effect.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reply.contains('\n') && reply.size() < 64) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than one millisecond rounds down to 0 and counts as expired. This also keeps a
        // negative value from poll, which would then wait without limit.
        if (left.count() <= 0) {
            return ForwardResult::refused;
        }
        pollfd entry{socket.get(), POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return ForwardResult::refused;
        }
        char buffer[64];
        const ssize_t n = ::recv(socket.get(), buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The peer closed or the read failed. What has arrived is still judged below, where a
        // reply without its newline cannot match.
        if (n <= 0) {
            break;
        }
        reply.append(buffer, n);
    }
    return reply == "ok\n" ? ForwardResult::delivered : ForwardResult::refused;
}

InstanceMessageReader::InstanceMessageReader(qsizetype maxMessageBytes)
    : m_maxMessageBytes(maxMessageBytes) {}

// With a cap of 4096, an empty buffer leaves room for 4097 bytes and one holding 4000 leaves 97.
qsizetype InstanceMessageReader::room() const {
    // One byte beyond the cap, so that a message one byte too long is seen as such.
    return m_outcome == Outcome::waiting ? m_maxMessageBytes + 1 - m_buffer.size() : 0;
}

InstanceMessageReader::Outcome InstanceMessageReader::feed(QByteArrayView bytes) {
    if (m_outcome != Outcome::waiting) {
        return m_outcome;
    }
    m_buffer.append(bytes.first(std::min(bytes.size(), room())));
    m_outcome = decide();
    if (m_outcome != Outcome::waiting) {
        // The URL and id are separate strings by now, so nothing refers to the buffer any more.
        m_buffer.clear();
    }
    return m_outcome;
}

InstanceMessageReader::Outcome InstanceMessageReader::decide() {
    const qsizetype end = m_buffer.indexOf('\n');
    if (end < 0) {
        // The newline would need one more byte: with a cap of 4096, 4095 bytes without one still
        // wait, while 4096 are already too long.
        return m_buffer.size() >= m_maxMessageBytes ? Outcome::tooLong : Outcome::waiting;
    }
    if (end + 1 > m_maxMessageBytes) {
        return Outcome::tooLong;
    }
    // The view ends before the newline, and anything after it is ignored.
    const QByteArrayView line = QByteArrayView(m_buffer).first(end);
    if (line == "reopen") {
        return Outcome::reopen;
    }
    if (line.startsWith("open ")) {
        QString url = QString::fromUtf8(line.sliced(5));
        if (classifyIncomingURL(url) != IncomingURLKind::authCallback) {
            return Outcome::notACallback;
        }
        m_url = std::move(url);
        return Outcome::open;
    }
    if (line.startsWith("hot-key ")) {
        // 8 is the length of "hot-key ". An empty id fails the check and ends as malformed.
        QString id = QString::fromUtf8(line.sliced(8));
        if (!InstanceChannel::isHotKeyId(id)) {
            return Outcome::malformed;
        }
        m_hotKeyId = std::move(id);
        return Outcome::hotKey;
    }
    return Outcome::malformed;
}

// Waits up to five seconds and reports nothing itself, so the caller must ask isLocked(). A stale
// time of 0 means a lock never expires by age alone, however long a slow start holds it.
InstanceStartLock::InstanceStartLock(const QString& folder)
    : m_lock(std::make_unique<QLockFile>(folder + QStringLiteral("/instance.lock"))) {
    m_lock->setStaleLockTime(0);
    m_lock->tryLock(5000);
}

// Defined here because destroying the unique_ptr needs the complete QLockFile, which the header
// only declares. Destruction also releases a held lock.
InstanceStartLock::~InstanceStartLock() = default;

bool InstanceStartLock::isLocked() const {
    return m_lock->isLocked();
}

void InstanceStartLock::unlock() {
    m_lock->unlock();
}

InstanceListener::InstanceListener(QObject* parent) : InstanceListener(Options{}, parent) {}

InstanceListener::InstanceListener(Options options, QObject* parent)
    : QObject(parent), m_options(options), m_server(new QLocalServer(this)) {
    // Has to be set before listen() to take effect. The uid check in accept() applies with either
    // option.
    m_server->setSocketOptions(m_options.reachableByEveryone ? QLocalServer::WorldAccessOption
                                                             : QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceListener::accept);
}

InstanceListener::~InstanceListener() {
    // Read before close(), which clears the name. It is empty when listening never succeeded, and
    // then no file is removed.
    const QString path = m_server->fullServerName();
    m_server->close();
    if (!path.isEmpty()) {
        QFile::remove(path);
    }
}

bool InstanceListener::listen(const QString& socketPath) {
    // A leftover socket file makes this fail even when no process uses it, so the first failure is
    // not final.
    if (m_server->listen(socketPath)) {
        return true;
    }
    // The caller holds the start lock and found nobody answering: the file is stale.
    QLocalServer::removeServer(socketPath);
    return m_server->listen(socketPath);
}

QString InstanceListener::socketPath() const {
    return m_server->fullServerName();
}

void InstanceListener::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const uid_t accepted = m_options.acceptedUid.value_or(::getuid());
        const std::optional<uid_t> peer = peerUid(socket->socketDescriptor());
        // Done before a reader or readyRead handler exists for the socket. Missing credentials
        // count as a mismatch.
        if (!peer || *peer != accepted) {
            // Nothing of another user's message is read.
            socket->abort();
            socket->deleteLater();
            Q_EMIT requestRefused(Refusal::otherUser);
            continue;
        }
        // A child of the socket, so it goes away with it and answer() can find it. It is not
        // restarted when bytes arrive: the limit is for the whole message.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [this, socket] {
            socket->abort();
            socket->deleteLater();
            Q_EMIT requestRefused(Refusal::timedOut);
        });
        timer->start(m_options.messageTimeout);
        m_readers.insert(socket, InstanceMessageReader(m_options.maxMessageBytes));
        // The pointer serves only as a key here, since the socket is already being destroyed.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_readers.remove(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Bytes that came in before readyRead was connected may raise no further signal, so they
        // are read now.
        if (socket->bytesAvailable() > 0) {
            read(socket);
        }
    }
}

void InstanceListener::read(QLocalSocket* socket) {
    const auto found = m_readers.find(socket);
    // Once a message is decided, later bytes are ignored, so a connection gets one answer and one
    // signal.
    if (found == m_readers.end() || found->outcome() != InstanceMessageReader::Outcome::waiting) {
        return;
    }
    InstanceMessageReader& reader = *found;
    using Outcome = InstanceMessageReader::Outcome;
    switch (reader.feed(socket->read(reader.room()))) {
    case Outcome::waiting:
        return;
    case Outcome::reopen:
        answer(socket, true);
        Q_EMIT reopenRequested();
        return;
    case Outcome::open:
        // The reply goes out before the signal, so slow slots do not hold up the waiting sender.
        // Closing only schedules the socket's deletion, so the reader is still in m_readers when
        // its URL is used.
        answer(socket, true);
        Q_EMIT callbackURLReceived(reader.url());
        return;
    case Outcome::hotKey:
        answer(socket, true);
        Q_EMIT hotKeyRequested(reader.hotKeyId());
        return;
    case Outcome::tooLong:
        answer(socket, false);
        Q_EMIT requestRefused(Refusal::tooLong);
        return;
    case Outcome::notACallback:
        answer(socket, false);
        Q_EMIT requestRefused(Refusal::notACallback);
        return;
    case Outcome::malformed:
        answer(socket, false);
        Q_EMIT requestRefused(Refusal::malformed);
        return;
    }
}

void InstanceListener::answer(QLocalSocket* socket, bool taken) {
    // A timer left running could fire while the socket closes and report timedOut for a request
    // already answered.
    for (QTimer* timer : socket->findChildren<QTimer*>()) {
        timer->stop();
    }
    socket->write(taken ? QByteArrayLiteral("ok\n") : QByteArrayLiteral("refused\n"));
    socket->flush();
    // Unlike abort(), this lets pending bytes go out before closing. The disconnected signal then
    // leads to deletion of the socket and removal of its reader.
    socket->disconnectFromServer();
}

} // namespace quorvane
