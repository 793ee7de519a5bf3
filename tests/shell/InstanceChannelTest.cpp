// The single-instance channel over a real local socket: what the running program takes from a
// second process and what it refuses (another user, an over-long message, a URL that is not a
// sign-in callback, a hot-key id that is not well formed, a message that never ends).
#include "shell/SingleInstanceChannel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using Refusal = InstanceListener::Refusal;

// A callback that passes the check: scheme quorvane, host auth, no port. The refused URLs in the
// case table each differ in one of these.
const QString callback = QStringLiteral("quorvane://auth/apple/callback?code=C1&state=S1");

// Everything the listener signalled, in order of arrival. Assigning {} empties it, which a test
// does before each step it wants to judge alone.
struct Heard {
    int reopens = 0;
    QStringList urls;
    QStringList hotKeys;
    std::vector<Refusal> refusals;
};

class InstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here keeps the test body from running, so no test works with an empty
        // path.
        ASSERT_TRUE(folder.isValid());
        path = InstanceChannel::socketPathIn(folder.path());
    }

    // The caller owns the listener and has to let go of it before the fixture ends, because the
    // connected lambdas write to this fixture's heard. They are connected before listening starts,
    // so no early signal is lost.
    std::unique_ptr<InstanceListener> listen(InstanceListener::Options options = {}) {
        auto listener = std::make_unique<InstanceListener>(options, nullptr);
        QObject::connect(listener.get(), &InstanceListener::reopenRequested, [this] { ++heard.reopens; });
        QObject::connect(listener.get(), &InstanceListener::callbackURLReceived,
                         [this](const QString& url) { heard.urls << url; });
        QObject::connect(listener.get(), &InstanceListener::hotKeyRequested,
                         [this](const QString& id) { heard.hotKeys << id; });
        QObject::connect(listener.get(), &InstanceListener::requestRefused,
                         [this](Refusal reason) { heard.refusals.push_back(reason); });
        EXPECT_TRUE(listener->listen(path));
        return listener;
    }

    // Runs a blocking client beside the event loop, as a second process would.
    template <typename F> auto beside(F&& client) {
        // The listener answers from this thread's event loop, so a blocking client called here
        // would wait for itself. The async policy matters: a deferred future would never report
        // ready.
        auto future = std::async(std::launch::async, std::forward<F>(client));
        // A timeout only records a failure; get() below still waits until the client returns.
        EXPECT_TRUE(test::waitUntil([&] { return future.wait_for(0ms) == std::future_status::ready; }, 10s));
        return future.get();
    }

    ForwardResult forward(const InstanceRequest& request) {
        return beside([this, request] { return forwardToRunningInstance(path, request); });
    }

    // Sends raw bytes and returns the answer.
    QByteArray sendRaw(const QByteArray& bytes) {
        // An empty answer means either that the connection failed or that the listener closed it
        // without a word, so tests also look at the refusals heard.
        return beside([this, bytes] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray native = QFile::encodeName(path);
            // The bytes are copied without their terminating NUL; the zeroed address supplies it
            // as long as the path is shorter than the field.
            std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
            QByteArray answer;
            // MSG_NOSIGNAL makes a send to an already closed connection return an error instead of
            // raising SIGPIPE, which would end the test program.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                ::send(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL);
                char buffer[64];
                ssize_t n = 0;
                // Reads until the listener closes the connection. This side stays open meanwhile,
                // so the listener never sees an end of input that could pass for the end of a
                // message.
                while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) {
                    answer.append(buffer, n);
                }
            }
            ::close(fd);
            return answer;
        });
    }

    QTemporaryDir folder;
    QString path;
    Heard heard;
};

TEST_F(InstanceChannelTest, NobodyListeningIsNoInstanceEvenWithAStaleSocketFile) {
    // Called directly, not through forward(): with nobody listening, no event loop has to run for
    // the answer.
    EXPECT_EQ(forwardToRunningInstance(path, InstanceRequest::reopen()), ForwardResult::noInstance);
    { auto crashed = listen(); }
    // A program that ended without removing its socket leaves a file nobody answers on.
    QFile stale(path);
    // An ordinary file stands in for the dead socket. Linux does not let a socket file be opened
    // for writing, so this also fails if the listener destroyed above had left its socket behind.
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    EXPECT_EQ(forwardToRunningInstance(path, InstanceRequest::reopen()), ForwardResult::noInstance);
    // The next first program takes the place over.
    auto listener = listen();
    EXPECT_EQ(forward(InstanceRequest::reopen()), ForwardResult::delivered);
    EXPECT_EQ(heard.reopens, 1);
}

TEST_F(InstanceChannelTest, WhatTheRunningProgramTakesAndWhatItRefuses) {
    auto listener = listen();
    // Only its owner can reach the socket at all.
    EXPECT_EQ(QFile::permissions(path) &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());
    // An empty refusal means that the request has to be taken without any refusal signal.
    struct Case {
        const char* name;
        InstanceRequest request;
        ForwardResult result;
        std::optional<Refusal> refusal;
    };
    // Each refused case also expects a signal from the listener, so the request has to travel
    // there unfiltered and be judged on the receiving side. The two long ids pin the limit: the
    // maximum length passes, one more character is malformed.
    const std::vector<Case> cases = {
        {"reopen", InstanceRequest::reopen(), ForwardResult::delivered, std::nullopt},
        {"sign-in callback", InstanceRequest::open(callback), ForwardResult::delivered, std::nullopt},
        {"another host", InstanceRequest::open(QStringLiteral("quorvane://settings/open")),
         ForwardResult::refused, Refusal::notACallback},
        {"another scheme",
         InstanceRequest::open(QStringLiteral("https://auth/apple/callback?code=c&state=s")),
         ForwardResult::refused, Refusal::notACallback},
        {"a callback with a port",
         InstanceRequest::open(QStringLiteral("quorvane://auth:1/apple/callback?code=c&state=s")),
         ForwardResult::refused, Refusal::notACallback},
        {"hot key", InstanceRequest::hotKey(QStringLiteral("k_40-100")), ForwardResult::delivered,
         std::nullopt},
        {"the longest hot-key id", InstanceRequest::hotKey(QString(InstanceChannel::maxHotKeyIdLength, u'A')),
         ForwardResult::delivered, std::nullopt},
        {"a hot-key id one longer",
         InstanceRequest::hotKey(QString(InstanceChannel::maxHotKeyIdLength + 1, u'A')),
         ForwardResult::refused, Refusal::malformed},
        {"an empty hot-key id", InstanceRequest::hotKey(QString()), ForwardResult::refused,
         Refusal::malformed},
        {"a hot-key id with a space", InstanceRequest::hotKey(QStringLiteral("40 100")),
         ForwardResult::refused, Refusal::malformed},
        {"a hot-key id with a slash", InstanceRequest::hotKey(QStringLiteral("../x")), ForwardResult::refused,
         Refusal::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard = {};
        EXPECT_EQ(forward(c.request), c.result);
        if (c.refusal) {
            // Polling keeps the check independent of whether the signal or the client's answer
            // comes first.
            EXPECT_TRUE(test::waitUntil([&] { return !heard.refusals.empty(); }, 2s));
            // Stops the test on a wrong count, since front() needs an element.
            ASSERT_EQ(heard.refusals.size(), 1u);
            EXPECT_EQ(heard.refusals.front(), *c.refusal);
            EXPECT_EQ(heard.reopens, 0);
            EXPECT_TRUE(heard.urls.isEmpty());
            EXPECT_TRUE(heard.hotKeys.isEmpty());
        } else {
            EXPECT_TRUE(heard.refusals.empty());
        }
        // Only hot keys have their content compared here; the size test below compares a delivered
        // URL.
        if (c.request.kind == InstanceRequest::Kind::hotKey && c.result == ForwardResult::delivered) {
            EXPECT_EQ(heard.hotKeys, QStringList{c.request.hotKeyId});
        }
    }
}

TEST_F(InstanceChannelTest, TheSizeCapHoldsToTheByte) {
    auto listener = listen();
    // "open " + URL + "\n" of exactly the cap is taken; one byte more is not.
    const QString prefix = callback + QStringLiteral("&pad=");
    // The 6 is five bytes for "open " and one for the line end. The prefix has 52 characters (47
    // of callback, 5 of "&pad="), so the padding is the cap less 58. Characters equal bytes
    // because all of it is ASCII.
    const qsizetype padding = InstanceChannel::maxMessageBytes - 6 - prefix.size();
    const QString fits = prefix + QString(padding, QLatin1Char('x'));
    // Guards the arithmetic: if the encoding gains or loses a byte, the test stops here instead of
    // probing the wrong length.
    ASSERT_EQ(InstanceRequest::open(fits).encoded().size(), InstanceChannel::maxMessageBytes);
    EXPECT_EQ(forward(InstanceRequest::open(fits)), ForwardResult::delivered);
    EXPECT_EQ(heard.urls, QStringList{fits});

    heard = {};
    const QString tooLong = fits + QLatin1Char('x');
    EXPECT_EQ(forward(InstanceRequest::open(tooLong)), ForwardResult::refused);
    EXPECT_TRUE(heard.urls.isEmpty());
    ASSERT_EQ(heard.refusals.size(), 1u);
    EXPECT_EQ(heard.refusals.front(), Refusal::tooLong);

    // Without a line end, the cap ends the read as well: the rest is never taken in.
    heard = {};
    // The client never sends a line end and still gets an answer, so the refusal has to come from
    // the length alone.
    EXPECT_EQ(sendRaw(QByteArray(3 * InstanceChannel::maxMessageBytes, 'a')), QByteArray("refused\n"));
    ASSERT_EQ(heard.refusals.size(), 1u);
    EXPECT_EQ(heard.refusals.front(), Refusal::tooLong);
}

TEST_F(InstanceChannelTest, AMessageThatNeverEndsIsDropped) {
    InstanceListener::Options options;
    // Short, so that the test need not sit out the default timeout.
    options.messageTimeout = 200ms;
    auto listener = listen(options);
    // The start of "reopen" without a line end. The client then keeps its connection open and
    // waits, so the listener has to give up by itself, and it does so without an answer.
    EXPECT_EQ(sendRaw(QByteArrayLiteral("reop")), QByteArray());
    EXPECT_TRUE(test::waitUntil([&] { return !heard.refusals.empty(); }, 2s));
    EXPECT_EQ(heard.refusals.front(), Refusal::timedOut);
    EXPECT_EQ(heard.reopens, 0);
    // The same listener still serves after the drop. This message is complete but names no known
    // request, hence an answer and another reason.
    EXPECT_EQ(sendRaw(QByteArrayLiteral("shutdown\n")), QByteArray("refused\n"));
    // Nothing was reset in between, so the timeout is still at the front and the new refusal is at
    // the back.
    EXPECT_EQ(heard.refusals.back(), Refusal::malformed);
}

TEST_F(InstanceChannelTest, APeerOfAnotherUserIsRefusedUnread) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "starting a peer as another user needs root";
    }
    // A socket the other user can reach at all: a folder they may enter, a socket for everyone.
    QTemporaryDir shared(QStringLiteral("/tmp/quorvane-instance-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    // Mode 0711: others may pass through the folder to a path they know, but not list it.
    ASSERT_TRUE(QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ExeGroup | QFile::ExeOther));
    // Replaces the fixture's path, whose folder only its owner may enter. It has to happen before
    // listen() and runPeer, which both read it.
    path = InstanceChannel::socketPathIn(shared.path());
    // The peer program, where the other user may run it.
    const QString peer = shared.filePath(QStringLiteral("peer"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANE_INSTANCE_PEER), peer));
    ASSERT_TRUE(QFile::setPermissions(peer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                QFile::ExeGroup));
    InstanceListener::Options options;
    // With the usual permissions the other user could not even connect. Opening the socket to
    // everyone leaves the refusal to the listener's own check of who is calling.
    options.reachableByEveryone = true;
    auto listener = listen(options);

    // A real process is needed because the user id under test belongs to the process at the other
    // end.
    auto runPeer = [&](bool asNobody) {
        QProcess process;
        if (asNobody) {
            // setpriv changes user and group, drops the supplementary groups and then runs the
            // same peer with the same arguments.
            process.start(QStringLiteral("setpriv"),
                          {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), peer, path, QStringLiteral("open"), callback});
        } else {
            process.start(peer, {path, QStringLiteral("open"), callback});
        }
        EXPECT_TRUE(process.waitForStarted(5000));
        // Waits with the event loop running, since the listener in this thread has to answer the
        // peer before it can end.
        EXPECT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10s));
        // Error output is joined on, so a failed start of setpriv or the peer shows up in the
        // comparison's message.
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed() +
               QString::fromUtf8(process.readAllStandardError()).trimmed();
    };
    // The same peer as this user is heard: the set-up itself lets requests through.
    EXPECT_EQ(runPeer(false), QStringLiteral("delivered"));
    EXPECT_EQ(heard.urls, QStringList{callback});

    heard = {};
    // "noInstance" here would mean that the peer never got through; "refused" shows that it
    // reached the listener.
    EXPECT_EQ(runPeer(true), QStringLiteral("refused"));
    EXPECT_TRUE(heard.urls.isEmpty());
    ASSERT_EQ(heard.refusals.size(), 1u);
    EXPECT_EQ(heard.refusals.front(), Refusal::otherUser);
}

} // namespace
} // namespace quorvane
