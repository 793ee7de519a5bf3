/*
 * Lets a second start of the program hand its request to the one already running, over a Unix
 * socket in a private folder. The starting side sends one line with forwardToRunningInstance() and
 * waits for a one-line reply; InstanceListener accepts the connection, compares the peer's user,
 * reads the line, answers and emits the matching signal. The start lock belongs around this: take
 * it, try to forward, and listen only when nobody answered, because listen() removes a socket file
 * that is in its way.
 */
#include "SingleInstanceChannel.h"

#include "app/shell/AppLaunchFlags.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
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
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor twice.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The kernel recorded these credentials when the connection was made, so they don't depend on
// anything the peer sends. Empty when they can't be read, which accept() treats as a refusal.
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

// Returns an empty string when there is no runtime directory or the folder fails a check, so
// callers must test for it before building paths.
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
    // An existing folder is fine at this point; the checks below decide whether it is usable.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    // Only a folder of our own that nobody else can enter will do.
    struct stat info {};
    // lstat doesn't follow links, so a symbolic link in the folder's place fails S_ISDIR even if
    // it leads to a directory.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        return {};
    }
    // 0077 selects the group's and others' bits: a folder of mode 0755 leaves 0055 and is narrowed
    // to 0700.
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        return {};
    }
    return folder;
}

QString InstanceChannel::socketPathIn(const QString& folder) {
    return folder + QStringLiteral("/instance.socket");
}

// The newline ends the message for the reader, and "open " is the five-byte prefix that read()
// strips again.
QByteArray InstanceRequest::encoded() const {
    if (kind == Kind::reopen) {
        return QByteArrayLiteral("reopen\n");
    }
    return QByteArrayLiteral("open ") + url.toUtf8() + '\n';
}

// Until the connection stands, every failure is noInstance, which tells the caller it may start up
// itself. After that somebody is listening, so every failure is refused.
ForwardResult forwardToRunningInstance(const QString& socketPath, const InstanceRequest& request,
                                       std::chrono::milliseconds timeout) {
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    // An equal length is rejected too, to leave room for the terminating zero that the cleared
    // struct supplies.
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
    while (sent < message.size()) {
        // MSG_NOSIGNAL turns a connection closed by the listener into an error return instead of a
        // SIGPIPE that would end the program.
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
    // The timeout starts after sending and covers the whole reply. The remaining time is worked
    // out anew each round, so a reply arriving byte by byte can't extend it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The size limit ends the loop for a peer that keeps sending without a newline.
    while (!reply.contains('\n') && reply.size() < 64) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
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
        // The peer closed or the read failed; what has arrived so far is still compared below.
        if (n <= 0) {
            break;
        }
        reply.append(buffer, n);
    }
    return reply == "ok\n" ? ForwardResult::delivered : ForwardResult::refused;
}

InstanceStartLock::InstanceStartLock(const QString& folder)
    : m_lock(std::make_unique<QLockFile>(folder + QStringLiteral("/instance.lock"))) {
    // With 0, a lock isn't taken for stale because of its age, however long its holder runs.
    m_lock->setStaleLockTime(0);
    // Waits up to five seconds for another start to finish. The outcome is read through
    // isLocked(), which callers must check.
    m_lock->tryLock(5000);
}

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
    // Has to be set before listen(), which applies it to the socket file. It governs who can
    // connect; accept() still compares the user.
    m_server->setSocketOptions(m_options.reachableByEveryone ? QLocalServer::WorldAccessOption
                                                             : QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceListener::accept);
}

InstanceListener::~InstanceListener() {
    // Read first, because close() clears the server's name.
    const QString path = m_server->fullServerName();
    m_server->close();
    if (!path.isEmpty()) {
        QFile::remove(path);
    }
}

bool InstanceListener::listen(const QString& socketPath) {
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
    // One newConnection signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Pending sockets belong to the server; from here the listener owns them until their
        // deleteLater.
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const uid_t accepted = m_options.acceptedUid.value_or(::getuid());
        const std::optional<uid_t> peer = peerUid(socket->socketDescriptor());
        if (!peer || *peer != accepted) {
            // Nothing of another user's message is read.
            socket->abort();
            socket->deleteLater();
            Q_EMIT requestRefused(Refusal::otherUser);
            continue;
        }
        // Limits how long a client may take to complete its line. As a child of the socket the
        // timer dies with it, and answer() finds it there.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [this, socket] {
            socket->abort();
            socket->deleteLater();
            Q_EMIT requestRefused(Refusal::timedOut);
        });
        timer->start(m_options.messageTimeout);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Data that came in before readyRead was connected would otherwise wait for a signal that
        // may not come again.
        if (socket->bytesAvailable() > 0) {
            read(socket);
        }
    }
}

void InstanceListener::read(QLocalSocket* socket) {
    // A socket gets one answer; bytes arriving after it are ignored.
    if (socket->property("quorvaneDone").toBool()) {
        return;
    }
    QByteArray buffer = socket->property("quorvaneBuffer").toByteArray();
    // Reads at most one byte past the limit, enough to tell a message that fits from one that
    // doesn't. The partial line is kept on the socket, so concurrent clients don't mix.
    buffer += socket->read(m_options.maxMessageBytes + 1 - buffer.size());
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0) {
        // The limit includes the newline. With a limit of 10, ten bytes without one are already
        // too long, since the newline would be the eleventh.
        if (buffer.size() >= m_options.maxMessageBytes) {
            socket->setProperty("quorvaneDone", true);
            answer(socket, false);
            Q_EMIT requestRefused(Refusal::tooLong);
            return;
        }
        socket->setProperty("quorvaneBuffer", buffer);
        return;
    }
    socket->setProperty("quorvaneDone", true);
    if (end + 1 > m_options.maxMessageBytes) {
        answer(socket, false);
        Q_EMIT requestRefused(Refusal::tooLong);
        return;
    }
    const QByteArray line = buffer.left(end);
    if (line == "reopen") {
        answer(socket, true);
        Q_EMIT reopenRequested();
        return;
    }
    if (line.startsWith("open ")) {
        const QString url = QString::fromUtf8(line.mid(5));
        // The same classification decides whatever the sender checked; other URLs are refused and
        // don't reach a signal.
        if (classifyIncomingURL(url) == IncomingURLKind::authCallback) {
            answer(socket, true);
            Q_EMIT callbackURLReceived(url);
            return;
        }
        answer(socket, false);
        Q_EMIT requestRefused(Refusal::notACallback);
        return;
    }
    answer(socket, false);
    Q_EMIT requestRefused(Refusal::malformed);
}

// Stops the timer so that a slow disconnect isn't reported as a timeout as well.
// disconnectFromServer() lets pending bytes go out first, and the disconnected signal then deletes
// the socket.
void InstanceListener::answer(QLocalSocket* socket, bool taken) {
    for (QTimer* timer : socket->findChildren<QTimer*>()) {
        timer->stop();
    }
    socket->write(taken ? QByteArrayLiteral("ok\n") : QByteArrayLiteral("refused\n"));
    socket->flush();
    socket->disconnectFromServer();
}

} // namespace quorvane
