#pragma once

// One running program per user. The first process listens on a local socket in a private
// folder of the user's runtime folder; a later process hands its request to it and ends:
// a sign-in callback URL (what the browser opens through the "quorvane" scheme), a hot key the
// desktop reports by running the program (a binding's command, "--hot-key <id>") or, started
// with neither, "reopen" (show the main window).
//
// Wire form: one line of UTF-8, "reopen\n", "open <url>\n" or "hot-key <id>\n", at most maxMessageBytes bytes
// with its newline; the listener answers "ok\n" when it took the request, "refused\n" otherwise,
// and closes.
//
// The listener accepts a connection only from a peer of its own uid (SO_PEERCRED), drops a
// message over the cap or not ended within the time limit, and passes on only URLs that
// classify as sign-in callbacks and hot-key ids that are well formed (isHotKeyId). A URL's text is never
// logged (it carries the code and state).
//
// Threads: InstanceListener lives on the main thread. forwardToRunningInstance() is plain
// blocking socket code, usable before any QCoreApplication exists. Nothing throws.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace quorvane {

namespace InstanceChannel {
inline constexpr qsizetype maxMessageBytes = 4096;

// "<runtime folder>/quorvane" (made 0700 if missing); the runtime folder is $XDG_RUNTIME_DIR,
// else a private folder that Qt makes for this user. Empty when no private folder can be had.
QString privateFolder();
QString socketPathIn(const QString& folder);
inline constexpr qsizetype maxHotKeyIdLength = 64;
// A hot key's id as the channel carries it: 1 to maxHotKeyIdLength of [A-Za-z0-9_-]. What it
// names is the business of the hot-key source that made it.
bool isHotKeyId(QStringView id);
} // namespace InstanceChannel

struct InstanceRequest {
    enum class Kind { reopen, open, hotKey };
    Kind kind = Kind::reopen;
    QString url;      // open only
    QString hotKeyId; // hotKey only

    static InstanceRequest reopen() { return {Kind::reopen, {}, {}}; }
    static InstanceRequest open(QString url) { return {Kind::open, std::move(url), {}}; }
    static InstanceRequest hotKey(QString id) { return {Kind::hotKey, {}, std::move(id)}; }
    QByteArray encoded() const;
};

// The listener's reading of one message, without the socket: bytes go in as they arrive and the
// first line decides. A message is at most `maxMessageBytes` bytes with its newline; "reopen",
// "open " and a URL that classifies as a sign-in callback, or "hot-key " and a hot-key id.
// Values; any thread.
class InstanceMessageReader {
public:
    enum class Outcome { waiting, reopen, open, hotKey, tooLong, malformed, notACallback };

    explicit InstanceMessageReader(qsizetype maxMessageBytes = InstanceChannel::maxMessageBytes);

    // How many bytes it takes at most now (nothing once decided): a caller reads no more than that.
    qsizetype room() const;
    // Takes `bytes` (what is beyond room() is dropped) and returns the outcome so far; once it is
    // no longer `waiting` it stays.
    Outcome feed(QByteArrayView bytes);
    Outcome outcome() const { return m_outcome; }
    // The URL (open only).
    const QString& url() const { return m_url; }
    // The hot key's id (hotKey only).
    const QString& hotKeyId() const { return m_hotKeyId; }

private:
    Outcome decide();

    qsizetype m_maxMessageBytes;
    QByteArray m_buffer;
    Outcome m_outcome = Outcome::waiting;
    QString m_url;
    QString m_hotKeyId;
};

enum class ForwardResult {
    delivered,  // the running program took it
    refused,    // the running program answered, but did not take it
    noInstance, // nobody listens (no socket, or a stale one)
};

// Connects to `socketPath`, sends `request` and waits up to `timeout` for the answer.
ForwardResult forwardToRunningInstance(const QString& socketPath, const InstanceRequest& request,
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

// Held by a starting program from the check for a running one until it listens, so two
// programs started at the same moment do not both become the first.
class InstanceStartLock {
public:
    explicit InstanceStartLock(const QString& folder);
    ~InstanceStartLock();
    bool isLocked() const;
    void unlock();

private:
    std::unique_ptr<QLockFile> m_lock;
};

class InstanceListener final : public QObject {
    Q_OBJECT
public:
    enum class Refusal { otherUser, tooLong, malformed, notACallback, timedOut };

    struct Options {
        // Only tests widen this, to let a peer of another user reach the socket at all.
        bool reachableByEveryone = false;
        qsizetype maxMessageBytes = InstanceChannel::maxMessageBytes;
        std::chrono::milliseconds messageTimeout{2000};
        // The uid a peer must have; this process's own unless a test says otherwise.
        std::optional<uid_t> acceptedUid;
    };

    explicit InstanceListener(QObject* parent = nullptr);
    InstanceListener(Options options, QObject* parent);
    ~InstanceListener() override;

    // Listens on `socketPath`, replacing a stale socket file there. False when it could not.
    bool listen(const QString& socketPath);
    QString socketPath() const;

Q_SIGNALS:
    void reopenRequested();
    // Only URLs that classify as sign-in callbacks.
    void callbackURLReceived(const QString& rawURL);
    // A desktop binding of ours ran the program for the hot key `id` (well formed, not known).
    void hotKeyRequested(const QString& id);
    void requestRefused(quorvane::InstanceListener::Refusal reason);

private:
    void accept();
    void read(QLocalSocket* socket);
    void answer(QLocalSocket* socket, bool taken);

    Options m_options;
    QLocalServer* m_server = nullptr;
    QHash<QLocalSocket*, InstanceMessageReader> m_readers;
};

} // namespace quorvane
