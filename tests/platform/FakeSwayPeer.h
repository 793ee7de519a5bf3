/*
 * Speaks sway's framed socket protocol from the server's end. A serving thread accepts a client,
 * reads header and payload, and writes back the frames the script returns, while the test may push
 * events on the same connection. m_connection tells both threads which descriptor is live, with -1
 * for none, and m_writing keeps their frames from mixing. The script runs on the serving thread,
 * so state it shares with the test needs its own guarding.
 */
#pragma once

#include "platform/sway/SwayIpcClient.h"

#include <QByteArrayList>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace quorvane::test {

// Header of 14 bytes: the 6-byte magic, then length and type in the machine's own byte order. The
// length counts the payload alone, so "{}" gives a length of 2 and a frame of 16 bytes.
inline QByteArray frame(std::uint32_t type, const QByteArray& payload) {
    QByteArray bytes("i3-ipc");
    const auto length = static_cast<std::uint32_t>(payload.size());
    bytes.append(reinterpret_cast<const char*>(&length), 4);
    bytes.append(reinterpret_cast<const char*>(&type), 4);
    return bytes + payload;
}

inline QByteArray eventFrame(SwayIpc::Event event, const QByteArray& payload) {
    return frame(SwayIpc::eventBit | static_cast<std::uint32_t>(event), payload);
}

inline const QByteArray versionReply = R"({"major":1,"minor":7,"patch":0,"human_readable":"1.7"})";

// A stand-in for sway's socket on a thread of its own (the client's bounded waits block the
// main thread): connections one after the other, each request answered with what the script
// returns (replies and events, raw frames), and events pushed by the test.
class FakeSwayPeer {
public:
    using Script = std::function<QByteArrayList(std::uint32_t type, const QByteArray& payload)>;

    explicit FakeSwayPeer(Script script) : m_script(std::move(script)) {
        m_path = m_folder.filePath(QStringLiteral("ipc.sock"));
        m_listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.toLocal8Bit().constData(), sizeof address.sun_path - 1);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 1) != 0) {
            ADD_FAILURE() << "cannot listen on " << m_path.toStdString();
        }
        // Started last, when the socket is already listening, so a client may connect as soon as
        // the constructor returns.
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeSwayPeer() {
        // The serving thread may be blocked in read() or in accept(). Hanging up ends the first
        // and shutting the listener ends the second; otherwise the join would wait forever.
        hangUp();
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    const QString& path() const { return m_path; }
    // Sends `bytes` (an event) on the current connection, as sway does on its own.
    void push(const QByteArray& bytes) {
        std::lock_guard lock(m_writing);
        const int connection = m_connection;
        // With no client connected the event is dropped silently, so a test has to connect before
        // it pushes.
        if (connection >= 0 &&
            ::write(connection, bytes.constData(), static_cast<std::size_t>(bytes.size())) < 0) {
            ADD_FAILURE() << "cannot write to the client";
        }
    }
    // Ends the connection as a quitting compositor does.
    void hangUp() {
        // Only shuts the connection down, which makes the blocked read() return. Closing the
        // descriptor stays with serve(), so it is closed once.
        const int connection = m_connection.exchange(-1);
        if (connection >= 0) {
            ::shutdown(connection, SHUT_RDWR);
        }
    }

private:
    // A stream may deliver fewer bytes than asked for, so it reads on until `size` is reached.
    // False means end of stream or an error; a size of 0 succeeds at once, as for requests without
    // payload.
    static bool readExactly(int fd, char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t got = ::read(fd, data, size);
            if (got <= 0) {
                return false;
            }
            data += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // One connection after the other, until the listener is shut.
    void serve() {
        while (true) {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0) {
                return;
            }
            m_connection = connection;
            answer(connection);
            int current = connection;
            // Resets to -1 only if this connection is still the current one, since hangUp() may
            // have done so already. It comes before the close, so the number is withdrawn before
            // the system can reuse it.
            m_connection.compare_exchange_strong(current, -1);
            ::close(connection);
        }
    }

    void answer(int connection) {
        char header[SwayIpc::headerSize];
        while (readExactly(connection, header, sizeof header)) {
            std::uint32_t length = 0;
            std::uint32_t type = 0;
            // The offsets skip the 6-byte magic: length at 6, type at 10. Copying avoids a
            // misaligned read.
            std::memcpy(&length, header + 6, 4);
            std::memcpy(&type, header + 10, 4);
            QByteArray payload(static_cast<qsizetype>(length), Qt::Uninitialized);
            if (!readExactly(connection, payload.data(), length)) {
                return;
            }
            for (const QByteArray& bytes : m_script(type, payload)) {
                // Locked per frame, so a pushed event may fall between two replies but not inside
                // one.
                std::lock_guard lock(m_writing);
                if (::write(connection, bytes.constData(), static_cast<std::size_t>(bytes.size())) !=
                    bytes.size()) {
                    return;
                }
            }
        }
    }

    Script m_script;
    QTemporaryDir m_folder;
    QString m_path;
    int m_listener = -1;
    std::atomic<int> m_connection{-1};
    std::mutex m_writing;
    std::thread m_thread;
};

} // namespace quorvane::test
