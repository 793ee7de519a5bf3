// The client against a scripted loopback peer: exact bodies for the stream rules, the status
// rule, error bodies, headers, the token's safety rules, time-outs and cancellation.
#include "backend/NetworkClient.h"
#include "backend/BackendModel.h"
#include "core/Async.h"
#include "localbackend/ScriptedHttpServer.h"
#include "shared/BackendAPIError.h"
#include "shared/ErrorContract.h"
#include "shared/InMemoryCredentialStore.h"
#include "shared/KeychainHelper.h"
#include "shared/NetworkError.h"
#include "shared/URLError.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace quorvane {
namespace {

using test::httpAnswer;
using test::ScriptedHttpServer;
using Steps = QList<ScriptedHttpServer::Step>;

class NetworkClientTest : public ::testing::Test {
protected:
    NetworkClient::Options options(std::optional<QString> token = std::nullopt) {
        NetworkClient::Options o;
        o.baseURL = [this] { return base; };
        o.readToken = [token](const QString& account) {
            EXPECT_EQ(account, NetworkClient::jwtKeychainKey);
            return token;
        };
        return o;
    }

    // Runs one streamed POST; returns the chunks' contents and what was thrown.
    std::pair<QStringList, std::exception_ptr> stream(NetworkClient& client, CancellationToken token = {}) {
        QStringList contents;
        auto error = test::thrownBy([&] {
            test::run(client.streamRequest(
                "/api/generate", HTTPMethod::POST, QByteArray("{}"), {}, true,
                [&](const BackendStreamResponse& chunk) { contents << chunk.content.value_or("<none>"); },
                token));
        });
        return {contents, error};
    }

    // The head of the last request whose request line starts with `start` (a client may retry a
    // request on a fresh connection when the peer closed the old one).
    QByteArray requestHead(const QByteArray& start) const { return requestHead(start, server); }
    static QByteArray requestHead(const QByteArray& start, const ScriptedHttpServer& peer) {
        QByteArray found;
        for (const QByteArray& raw : peer.requests()) {
            if (raw.startsWith(start)) {
                found = raw.left(raw.indexOf("\r\n\r\n") + 2);
            }
        }
        return found;
    }

    ScriptedHttpServer server;
    QString base = server.baseUrl();
};

const NetworkError* networkError(const std::exception_ptr& error) {
    return errorAs<NetworkError>(error);
}

// The kind of a NetworkError, or nothing for any other outcome.
std::optional<NetworkError::Kind> failureKind(const std::exception_ptr& error) {
    const NetworkError* failure = errorAs<NetworkError>(error);
    return failure ? std::optional(failure->kind()) : std::nullopt;
}

// `text` as one gzip member.
QByteArray gzip(const QByteArray& text) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, text.size())), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

TEST_F(NetworkClientTest, StreamEndRules) {
    const QByteArray v2 = "X-Quorvane-Stream-Version: 2\r\n";
    struct Case {
        const char* name;
        QByteArray answer;
        QStringList contents;
        std::optional<NetworkError::Kind> failure;
    };
    const std::vector<Case> cases{
        {"no version, no done", httpAnswer(200, {}, "data: {\"content\":\"a\"}\n\n"), {"a"}, std::nullopt},
        {"version 2 needs done",
         httpAnswer(200, v2, "data: {\"content\":\"a\"}\n\n"),
         {"a"},
         NetworkError::Kind::invalidResponse},
        {"version header any case",
         httpAnswer(200, "x-quorvane-stream-version: 2\r\n", "data: {}\n"),
         {"<none>"},
         NetworkError::Kind::invalidResponse},
        {"doubled version header",
         httpAnswer(200, v2 + v2, "data: {\"content\":\"a\"}\n"),
         {"a"},
         NetworkError::Kind::invalidResponse},
        {"version values in one header",
         httpAnswer(200, "X-Quorvane-Stream-Version: 2, 2\r\n", "data: {\"content\":\"a\"}\n"),
         {"a"},
         NetworkError::Kind::invalidResponse},
        {"a list without 2 is no version",
         httpAnswer(200, "X-Quorvane-Stream-Version: 1\r\nX-Quorvane-Stream-Version: 3\r\n",
                    "data: {\"content\":\"a\"}\n"),
         {"a"},
         std::nullopt},
        {"leading space is no version",
         httpAnswer(200, "X-Quorvane-Stream-Version:  02\r\n", "data: {}\n"),
         {"<none>"},
         std::nullopt},
        {"done ends it, later lines unread",
         httpAnswer(200, v2, "data: {\"content\":\"a\"}\n\ndata:  [DONE] \n\ndata: {\"content\":\"late\"}\n"),
         {"a"},
         std::nullopt},
        {"unterminated last line",
         httpAnswer(200, {}, "data: {\"content\":\"a\"}\ndata: {\"content\":\"b\"}"),
         {"a"},
         NetworkError::Kind::invalidResponse},
        {"crlf",
         httpAnswer(200, v2, "data: {\"content\":\"a\"}\r\n\r\ndata: [DONE]\r\n"),
         {"a"},
         std::nullopt},
        {"empty payload", httpAnswer(200, {}, "data:\n"), {}, NetworkError::Kind::invalidResponse},
        {"number content",
         httpAnswer(200, {}, "data: {\"content\":1}\n"),
         {},
         NetworkError::Kind::invalidResponse},
        {"error chunk",
         httpAnswer(200, v2, "data: {\"content\":\"a\"}\ndata: {\"code\":\"MODEL_UNAVAILABLE\"}\n"),
         {"a"},
         NetworkError::Kind::apiFailure},
        {"raw control character in a chunk",
         httpAnswer(200, {}, "data: {\"content\":\"a\x01z\"}\n"),
         {},
         NetworkError::Kind::invalidResponse},
        {"escaped lone surrogate in a chunk",
         httpAnswer(200, {},
                    R"(data: {"content":"a\ud800z"})"
                    "\n"),
         {QStringLiteral("a\uFFFDz")},
         std::nullopt},
        {"204 empty", httpAnswer(204, {}, {}), {}, std::nullopt},
        {"line over the cap",
         httpAnswer(200, {}, "data: {\"content\":\"" + QByteArray(300, 'x') + "\"}\n"),
         {},
         NetworkError::Kind::invalidResponse},
    };
    auto o = options();
    o.maxStreamLineBytes = 256;
    NetworkClient client(o);
    for (const auto& c : cases) {
        server.setAnswer(c.answer);
        const auto [contents, error] = stream(client);
        EXPECT_EQ(contents, c.contents) << c.name;
        if (c.failure) {
            EXPECT_EQ(failureKind(error), *c.failure) << c.name << ": " << describeError(error).toStdString();
        } else {
            EXPECT_FALSE(error) << c.name << ": " << describeError(error).toStdString();
        }
    }
}

TEST_F(NetworkClientTest, ChunksArriveBeforeTheStreamEnds) {
    server.setAnswer(
        Steps{{httpAnswer(200, "X-Quorvane-Stream-Version: 2\r\n", "data: {\"content\":\"first\"}\n"), 0},
              {"data: {\"content\":\"second\"}\n", 400},
              {"data: [DONE]\n", 0}});
    NetworkClient client(options());
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> arrivals;
    test::run(
        client.streamRequest("/api/generate", HTTPMethod::POST, QByteArray("{}"), {}, false,
                             [&](const BackendStreamResponse&) { arrivals.push_back(clock.elapsed()); }));
    ASSERT_EQ(arrivals.size(), 2u);
    // The first chunk was handed on while the second was still 400 ms away.
    EXPECT_LT(arrivals[0] + 200, arrivals[1]);
}

// The link was fine; what the server sent was not: the user is told the service failed, not
// that the network is unreachable.
TEST_F(NetworkClientTest, ASuccessfulAnswerWhoseBodyDoesNotDecodeFailsAsInvalid) {
    const QByteArray gzipped = "Content-Encoding: gzip\r\n";
    // Qt decodes what it announced it accepts; a body that is no gzip ends the reply with
    // Qt's own error although the status says success.
    const QByteArray notGzip = "this is not gzip\ndata: [DONE]\n";
    // A good member, then bytes that are no second one.
    const QByteArray trailingBytes = gzip("data: {\"content\":\"a\"}\n") + "\ndata: [DONE]\n";
    // Far more text than the compressed bytes, past Qt's decompression safety threshold.
    const QByteArray bomb = gzip(QByteArray("data: {\"content\":\"a\"}\n").repeated(1'000'000));
    struct Case {
        const char* name;
        QByteArray answer;
        bool streamed;
    };
    const std::vector<Case> cases{
        {"stream: no gzip, forged done", httpAnswer(200, gzipped, notGzip), true},
        {"stream: bytes after the gzip, forged done", httpAnswer(200, gzipped, trailingBytes), true},
        {"stream: decompression bomb", httpAnswer(200, gzipped, bomb), true},
        {"json: no gzip", httpAnswer(200, gzipped, notGzip), false},
        {"json: decompression bomb", httpAnswer(200, gzipped, "{\"a\":\"" + bomb + "\"}"), false},
    };
    NetworkClient client(options());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setAnswer(c.answer);
        std::exception_ptr error;
        if (c.streamed) {
            QStringList contents;
            std::tie(contents, error) = stream(client);
            EXPECT_TRUE(contents.isEmpty() || contents.first() == "a")
                << contents.join('|').left(80).toStdString();
        } else {
            error = test::thrownBy([&] {
                test::run(client.requestData("/api/models", HTTPMethod::GET, std::nullopt, {}, false));
            });
        }
        const auto* failure = networkError(error);
        if (failure == nullptr) {
            ADD_FAILURE() << "not a network failure: " << describeError(error).toStdString();
            continue;
        }
        EXPECT_EQ(failure->kind(), NetworkError::Kind::invalidResponse);
        const QString shown =
            localizedErrorMessage(std::make_exception_ptr(BackendAPIError::fromNetworkError(*failure)));
        EXPECT_EQ(shown, errorContractMessage(ErrorCode::serviceUnavailable));
        EXPECT_NE(shown, errorContractMessage(ErrorCode::networkUnavailable));
    }
}

// The process's resident memory now.
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// Watches the main thread while a test runs: ticks every few milliseconds and keeps the longest
// gap between two ticks (how long the thread was held) and the highest resident memory.
class MainThreadWatch {
public:
    MainThreadWatch() {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(5);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longestGap = std::max(m_longestGap, m_sinceTick.restart());
            m_peakResident = std::max(m_peakResident, residentBytes());
        });
        m_baseline = residentBytes();
        m_sinceTick.start();
        m_ticker.start();
    }
    qint64 longestGapMs() const { return m_longestGap; }
    qint64 residentGrowth() const { return m_peakResident - m_baseline; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longestGap = 0;
    qint64 m_baseline = 0;
    qint64 m_peakResident = 0;
};

TEST_F(NetworkClientTest, AHugeAnswerStopsAtTheCapWithoutHoldingTheMainThread) {
    const QByteArray line = "data: {\"content\":\"" + QByteArray(1000, 'x') + "\"}\n";
    constexpr qint64 gibibyte = 1024LL * 1024 * 1024;
    const qint64 cap = NetworkClient::Options{}.maxStreamBytes;
    // Far more than memory would hold if the client kept it: bounded, the run costs a few MiB.
    // Under the address sanitizer freed blocks wait in its quarantine (256 MiB) before reuse.
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 memoryBound = 64LL * 1024 * 1024 + 256LL * 1024 * 1024;
#else
    constexpr qint64 memoryBound = 64LL * 1024 * 1024;
#endif
    struct Case {
        const char* name;
        bool streamed;
    };
    for (const Case& c : {Case{"stream", true}, Case{"json", false}}) {
        SCOPED_TRACE(c.name);
        server.setAnswer(Steps{{httpAnswer(200, {}, {}), 0, 1}, {line, 0, gibibyte / line.size()}});
        NetworkClient client(options()); // the built-in caps
        qint64 received = 0;
        std::exception_ptr error;
        const MainThreadWatch watch;
        if (c.streamed) {
            error = test::thrownBy([&] {
                test::run(
                    client.streamRequest("/api/generate", HTTPMethod::POST, QByteArray("{}"), {}, false,
                                         [&](const BackendStreamResponse&) { received += line.size(); }));
            });
        } else {
            error = test::thrownBy([&] {
                test::run(client.requestData("/api/models", HTTPMethod::GET, std::nullopt, {}, false));
            });
        }
        EXPECT_EQ(failureKind(error), NetworkError::Kind::invalidResponse)
            << describeError(error).toStdString();
        if (c.streamed) {
            // Everything up to the cap was handed on, nothing past it.
            EXPECT_LE(received, cap);
            EXPECT_GE(received, cap - 256 * 1024);
        }
        EXPECT_LE(watch.longestGapMs(), 50);
        EXPECT_LE(watch.residentGrowth(), memoryBound);
    }
}

// A peer on a thread of its own that answers one request by writing as fast as the socket takes
// it, whatever the client's main thread is doing, as a server on another machine does. (The
// scripted peer shares the main thread and so only ever writes as fast as the client reads.)
class FloodingPeer {
public:
    FloodingPeer(QByteArray head, QByteArray block, qint64 repeats, QByteArray tail)
        : m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, head, block, repeats, tail] { serve(head, block, repeats, tail); });
    }
    ~FloodingPeer() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    bool waitFor(int fd, short events) const {
        while (!m_stop) {
            pollfd entry{fd, events, 0};
            if (::poll(&entry, 1, 50) > 0) {
                return true;
            }
        }
        return false;
    }
    bool writeAll(int fd, const QByteArray& bytes) const {
        for (qsizetype sent = 0; sent < bytes.size();) {
            if (!waitFor(fd, POLLOUT)) {
                return false;
            }
            const ssize_t n = ::send(fd, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += n;
        }
        return true;
    }
    void serve(const QByteArray& head, const QByteArray& block, qint64 repeats, const QByteArray& tail) {
        if (!waitFor(m_listener, POLLIN)) {
            return;
        }
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            return;
        }
        // The whole request (no body, or the small "{}") before the answer.
        QByteArray request;
        char buffer[4096];
        const auto complete = [&request] {
            return request.contains("\r\n\r\n") &&
                   (!request.toLower().contains("content-length:") || request.endsWith("{}"));
        };
        while (!complete()) {
            if (!waitFor(connection, POLLIN)) {
                break;
            }
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            request.append(buffer, n);
        }
        bool open = writeAll(connection, head);
        for (qint64 i = 0; open && i < repeats; ++i) {
            open = writeAll(connection, block);
        }
        if (open) {
            writeAll(connection, tail);
        }
        ::close(connection);
    }

    int m_listener;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The most this process has held resident since the last reset, and the reset (to what it holds
// now).
qint64 peakResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return 0;
}
bool resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// A large answer that arrives faster than the client takes it stays in Qt's bounded buffer
// whatever the request's method: a streamed POST (a generation) as much as a GET.
TEST_F(NetworkClientTest, ALargeFastAnswerIsHeldInABoundedBufferForEveryMethod) {
    const QByteArray line = "data: {\"content\":\"" + QByteArray(1000, 'x') + "\"}\n";
    // An answer far larger than the bound (the cap raised to let all of it through), so that a
    // buffer that grows with the answer stands out from the process's own noise.
    constexpr qint64 answerBytes = 96LL * 1024 * 1024;
    const qint64 lines = answerBytes / line.size();
#if defined(__SANITIZE_ADDRESS__)
    // Freed blocks wait in the sanitizer's quarantine and every block carries red zones, so the
    // peak says more about the allocator than about the client's buffer.
    GTEST_SKIP() << "peak memory is the address sanitizer's own under it";
#endif
    constexpr qint64 peakBound = 32LL * 1024 * 1024;
    struct Case {
        HTTPMethod method;
        std::optional<QByteArray> body;
    };
    for (const auto& [method, body] : {Case{HTTPMethod::POST, QByteArray("{}")}, Case{HTTPMethod::GET, {}}}) {
        SCOPED_TRACE(rawValue(method).toStdString());
        FloodingPeer peer("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n",
                          line, lines, "data: [DONE]\n");
        base = peer.baseUrl();
        auto o = options();
        o.maxStreamBytes = 2 * answerBytes;
        NetworkClient client(o);
        qint64 received = 0;
        // Reading slowly, as a main thread busy with drawing does, so that the peer runs ahead.
        const auto onChunk = [&](const BackendStreamResponse&) {
            received += line.size();
            if (received % (256 * 1024) < line.size()) {
                ::usleep(2000);
            }
        };
        ASSERT_TRUE(resetPeakResident());
        const qint64 before = peakResidentBytes();
        const auto error = test::thrownBy(
            [&] { test::run(client.streamRequest("/api/generate", method, body, {}, false, onChunk)); });
        const qint64 growth = peakResidentBytes() - before;
        EXPECT_FALSE(error) << describeError(error).toStdString();
        EXPECT_EQ(received, lines * line.size());
        EXPECT_LE(growth, peakBound) << "peak growth " << growth / 1024 << " KiB";
    }
}

// A client that goes while a request waits for its answer (the program ending mid-request)
// takes its replies with it: the request ends as cancelled instead of waiting for ever on a
// reply that is gone.
TEST_F(NetworkClientTest, ARequestEndsWhenItsClientGoesMidTransfer) {
    server.setAnswer(Steps{{"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n", 0},
                           {"data: {\"content\":\"late\"}\n\n", 60000}});
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "JSON");
        auto client = std::make_unique<NetworkClient>(options());
        bool finished = false;
        std::exception_ptr error;
        auto drive = [&](NetworkClient* target) -> QCoro::Task<void> {
            try {
                if (streamed) {
                    auto streaming =
                        target->streamRequest("/api/generate", HTTPMethod::POST, QByteArray("{}"), {}, false,
                                              [](const BackendStreamResponse&) {}, {});
                    co_await std::move(streaming);
                } else {
                    auto requesting =
                        target->requestData("/api/user", HTTPMethod::GET, std::nullopt, {}, false, {});
                    co_await std::move(requesting);
                }
            } catch (...) {
                error = std::current_exception();
            }
            finished = true;
        };
        const qsizetype before = server.requests().size();
        auto running = drive(client.get());
        ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() > before; }));
        test::spin(std::chrono::milliseconds(50)); // the head has arrived; the body never comes
        EXPECT_FALSE(finished);
        client.reset();
        EXPECT_TRUE(test::waitUntil([&] { return finished; }));
        EXPECT_TRUE(isCancellation(error));
    }
}

TEST_F(NetworkClientTest, RefusedStatusesAndErrorBodies) {
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        BackendAPIError expected;
    };
    const QByteArray longBody = "{\"code\":\"QUOTA\",\"pad\":\"" + QByteArray(70'000, 'p') + "\"}";
    const QByteArray hugeBody = "{\"code\":\"QUOTA\",\"pad\":\"" + QByteArray(5 * 1024 * 1024, 'p') + "\"}";
    const std::vector<Case> cases{
        {"top-level code wins", 400, R"({"code":"TOP","error":{"code":"INNER"}})",
         BackendAPIError::coded("TOP")},
        {"nested code", 403, R"({"error":{"code":"PERMISSION_DENIED"}})",
         BackendAPIError::permissionDenied()},
        {"numeric top falls back", 500, R"({"code":7,"error":{"code":"INNER"}})",
         BackendAPIError::coded("INNER")},
        {"html", 401, "<html>nope</html>", BackendAPIError::authenticationRequired()},
        {"empty 429", 429, "", BackendAPIError::coded("RATE_LIMITED")},
        {"300", 300, "", BackendAPIError::unknownError("HTTP 300: ")},
        // No proxy is configured: the status is the server's own answer.
        {"407 from the server", 407, "", BackendAPIError::unknownError("HTTP 407: ")},
        {"407 with a code", 407, R"({"code":"PROXY_REFUSED"})", BackendAPIError::coded("PROXY_REFUSED")},
        {"error body cut at 64 KiB", 500, longBody, BackendAPIError::serverError("")},
        // Past the JSON answer's cap too: the status still decides.
        {"error body cut at the cap", 500, hugeBody, BackendAPIError::serverError("")},
    };
    NetworkClient client(options());
    for (const auto& c : cases) {
        server.setAnswer(httpAnswer(c.status, {}, c.body));
        for (bool streamed : {false, true}) {
            std::exception_ptr error;
            if (streamed) {
                error = stream(client).second;
            } else {
                error = test::thrownBy([&] {
                    test::run(client.requestData("/api/models", HTTPMethod::GET, std::nullopt, {}, false));
                });
            }
            const auto* failure = networkError(error);
            ASSERT_NE(failure, nullptr) << c.name;
            ASSERT_EQ(failure->kind(), NetworkError::Kind::apiFailure) << c.name;
            if (std::string(c.name) == "error body cut at 64 KiB" && !streamed) {
                // A JSON exchange reads the whole body.
                EXPECT_EQ(*failure->backendError(), BackendAPIError::coded("QUOTA"));
                continue;
            }
            EXPECT_EQ(*failure->backendError(), c.expected) << c.name << (streamed ? " (streamed)" : "");
        }
    }
}

TEST_F(NetworkClientTest, JsonAnswersDecodeOrFail) {
    NetworkClient client(options());
    server.setAnswer(
        httpAnswer(299, {}, R"({"models":[{"id":"a","name":"A","provider":"p","is_default":true}]})"));
    const auto models = test::run(
        client.request<BackendModelsResponse>("/api/models", HTTPMethod::GET, std::nullopt, {}, false));
    ASSERT_EQ(models.models.size(), 1u);
    EXPECT_EQ(models.models[0].id, "a");

    for (const QByteArray& body : {QByteArray(), QByteArray(R"({"models":[{"id":"a"}]})")}) {
        server.setAnswer(httpAnswer(200, {}, body));
        const auto error = test::thrownBy([&] {
            test::run(client.request<BackendModelsResponse>("/api/models", HTTPMethod::GET, std::nullopt, {},
                                                            false));
        });
        ASSERT_NE(networkError(error), nullptr);
        EXPECT_EQ(networkError(error)->kind(), NetworkError::Kind::decodingError);
    }
}

TEST_F(NetworkClientTest, RequestHeadersAndToken) {
    server.setAnswer(httpAnswer(200, {}, "data: [DONE]\n"));
    {
        NetworkClient client(options());
        test::run(client.requestData("/user/status", HTTPMethod::GET, std::nullopt, {}, true));
        const QByteArray head = requestHead("GET /user/status HTTP/1.1\r\n");
        EXPECT_TRUE(head.contains("Content-Type: application/json\r\n"));
        EXPECT_FALSE(head.toLower().contains("authorization:"));
    }
    NetworkClient client(options(QStringLiteral("jwt-1")));
    test::run(client.requestData("/api/models", HTTPMethod::GET, std::nullopt, {}, false));
    const QByteArray models = requestHead("GET /api/models");
    ASSERT_FALSE(models.isEmpty());
    EXPECT_FALSE(models.toLower().contains("authorization:"));

    test::run(client.streamRequest(
        "/api/speech-to-text", HTTPMethod::POST, QByteArray("x"),
        {{"content-type", "multipart/form-data; boundary=B"}, {"Authorization", "Bearer mine"}}, true,
        [](const BackendStreamResponse&) {}));
    const QByteArray head = requestHead("POST /api/speech-to-text");
    EXPECT_TRUE(head.contains("content-type: multipart/form-data; boundary=B\r\n"));
    EXPECT_FALSE(head.contains("application/json"));
    EXPECT_TRUE(head.contains("Accept: text/event-stream\r\n"));
    EXPECT_TRUE(head.contains("Authorization: Bearer jwt-1\r\n"));
    EXPECT_FALSE(head.contains("Bearer mine"));
}

TEST_F(NetworkClientTest, TheKeychainTokenIsReadForEveryRequest) {
    // The program's token reader over a credential store, as the composition root hands it in.
    InMemoryCredentialStore credentials;
    ASSERT_TRUE(KeychainHelper::set(credentials, "stored-jwt", NetworkClient::jwtKeychainKey));
    NetworkClient::Options o;
    o.baseURL = [this] { return base; };
    o.readToken = KeychainHelper::reader(credentials);
    NetworkClient client(o);
    server.setAnswer(httpAnswer(200, {}, "{}"));
    test::run(client.requestData("/user/status", HTTPMethod::GET, std::nullopt, {}, true));
    EXPECT_TRUE(requestHead("GET /user/status").contains("Authorization: Bearer stored-jwt\r\n"));
    // Signed out in between: the next request goes without it.
    ASSERT_TRUE(KeychainHelper::remove(credentials, NetworkClient::jwtKeychainKey));
    test::run(client.requestData("/api/models", HTTPMethod::GET, std::nullopt, {}, true));
    EXPECT_FALSE(requestHead("GET /api/models").contains("Authorization"));
}

TEST_F(NetworkClientTest, UnsafeOrMalformedRequestsAreNotSent) {
    struct Case {
        const char* name;
        QString base;
        bool requiresAuth;
        HTTPHeaders headers;
    };
    const std::vector<Case> cases{
        {"token in the clear to another host", "http://quorvane.invalid", true, {}},
        {"not http", "ftp://127.0.0.1:1", false, {}},
        {"file url", "file:///etc", false, {}},
        {"empty base", "", false, {}},
        {"header injection", {}, false, {{"X-A", "1\r\nX-B: 2"}}},
    };
    for (const auto& c : cases) {
        base = c.base.isNull() ? server.baseUrl() : c.base;
        NetworkClient client(options(QStringLiteral("jwt")));
        const auto error = test::thrownBy([&] {
            test::run(
                client.requestData("/user/status", HTTPMethod::GET, std::nullopt, c.headers, c.requiresAuth));
        });
        ASSERT_NE(networkError(error), nullptr) << c.name;
        EXPECT_EQ(networkError(error)->kind(), NetworkError::Kind::invalidURL) << c.name;
    }
    EXPECT_TRUE(server.requests().isEmpty());
    // Without a stored token, plain http to another host is allowed to be built.
    base = "http://quorvane.invalid";
    NetworkClient anonymous(options());
    EXPECT_NO_THROW(anonymous.makeRequest("/x", HTTPMethod::GET, {}, true));
    base = "http://localhost:1";
    NetworkClient local(options(QStringLiteral("jwt")));
    EXPECT_NO_THROW(local.makeRequest("/x", HTTPMethod::GET, {}, true));
}

TEST_F(NetworkClientTest, RedirectsStayOnTheSameOrigin) {
    ScriptedHttpServer other; // another port is another origin
    other.setAnswer(httpAnswer(200, {}, "{}"));
    server.setAnswer(httpAnswer(302, "Location: " + other.baseUrl().toUtf8() + "/user/status\r\n", {}));
    NetworkClient client(options(QStringLiteral("jwt")));
    const auto error = test::thrownBy(
        [&] { test::run(client.requestData("/user/status", HTTPMethod::GET, std::nullopt, {}, true)); });
    EXPECT_NE(networkError(error), nullptr) << describeError(error).toStdString();
    test::spin(std::chrono::milliseconds(50));
    EXPECT_TRUE(other.requests().isEmpty());

    ScriptedHttpServer same;
    base = same.baseUrl();
    same.setAnswer(httpAnswer(307, "Location: /api/models?page=2\r\n", {}));
    const auto redirected = test::thrownBy(
        [&] { test::run(client.requestData("/api/models", HTTPMethod::GET, std::nullopt, {}, false)); });
    // The scripted peer answers every request alike, so the client follows until it gives up;
    // what matters is that it went back to the same origin.
    EXPECT_NE(networkError(redirected), nullptr);
    // (The first request may be sent twice: Qt retries it on a fresh connection when the peer
    // closed the old one.)
    EXPECT_FALSE(requestHead("GET /api/models?page=2 HTTP/1.1", same).isEmpty());
}

TEST_F(NetworkClientTest, AStreamFollowsASameOriginRedirectOnly) {
    const QByteArray streamed =
        httpAnswer(200, "X-Quorvane-Stream-Version: 2\r\n", "data: {\"content\":\"moved\"}\ndata: [DONE]\n");
    NetworkClient client(options(QStringLiteral("jwt")));
    for (const int status : {307, 308}) {
        SCOPED_TRACE(status);
        ScriptedHttpServer same;
        base = same.baseUrl();
        // The redirect's own body is no part of the answer.
        same.setAnswerFor("/api/generate", {{httpAnswer(status, "Location: /api/generate/next\r\n",
                                                        "data: {\"content\":\"redirect page\"}\n"),
                                             0}});
        same.setAnswerFor("/api/generate/next", {{streamed, 0}});
        const auto [contents, error] = stream(client);
        EXPECT_FALSE(error) << describeError(error).toStdString();
        EXPECT_EQ(contents, QStringList{"moved"});
        // The same method and body again, with the token: the origin is the same.
        const QByteArray again = requestHead("POST /api/generate/next HTTP/1.1", same);
        EXPECT_TRUE(again.contains("Authorization: Bearer jwt\r\n")) << again.toStdString();
        ASSERT_FALSE(same.requests().isEmpty());
        EXPECT_TRUE(same.requests().last().endsWith("\r\n\r\n{}"));

        ScriptedHttpServer other; // another port is another origin
        other.setAnswer(streamed);
        same.setAnswerFor(
            "/api/generate",
            {{httpAnswer(status, "Location: " + other.baseUrl().toUtf8() + "/api/generate\r\n", {}), 0}});
        const auto [elsewhere, refused] = stream(client);
        EXPECT_TRUE(elsewhere.isEmpty());
        EXPECT_NE(networkError(refused), nullptr) << describeError(refused).toStdString();
        test::spin(std::chrono::milliseconds(50));
        EXPECT_TRUE(other.requests().isEmpty());
    }
}

TEST_F(NetworkClientTest, TimeOutsAndTransportFailures) {
    server.setAnswer(Steps{{httpAnswer(200, {}, "data: {\"content\":\"a\"}\n"), 0}, {"data: {}\n", 3000}});
    auto o = options();
    o.requestTimeout = std::chrono::milliseconds(300);
    NetworkClient idle(o);
    auto [contents, error] = stream(idle);
    EXPECT_EQ(contents, QStringList{"a"});
    ASSERT_NE(networkError(error), nullptr);
    EXPECT_EQ(networkError(error)->kind(), NetworkError::Kind::networkFailure);
    EXPECT_NE(errorAs<URLError>(networkError(error)->underlying()), nullptr);

    // Nobody listens there.
    base = "http://127.0.0.1:1";
    NetworkClient refused(options());
    error = test::thrownBy(
        [&] { test::run(refused.requestData("/x", HTTPMethod::GET, std::nullopt, {}, false)); });
    ASSERT_NE(networkError(error), nullptr);
    EXPECT_EQ(networkError(error)->kind(), NetworkError::Kind::networkFailure);
}

// The most the kernel buffers of a socket's outgoing bytes (net.ipv4.tcp_wmem).
qint64 socketSendBufferMax() {
    QFile limits(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
    if (!limits.open(QIODevice::ReadOnly)) {
        return 4 * 1024 * 1024;
    }
    return limits.readAll().simplified().split(' ').value(2).toLongLong();
}

TEST_F(NetworkClientTest, ASlowUploadThatKeepsMovingOutlivesTheIdleTimeOut) {
    // The peer takes the body slowly, and answers only once all of it is in: nothing is received
    // for the seconds the upload lasts. Qt counts a byte as sent once the kernel has it, and the
    // kernel takes up to its send-buffer limit at once, so the rate is such that this last
    // stretch without progress stays well under the idle time-out.
    const auto idle = std::chrono::milliseconds(1000);
    const qint64 rate = 2 * socketSendBufferMax();
    const QByteArray upload(4 * rate, 'u');
    server.setReadBytesPerSecond(rate);
    server.setAnswer(httpAnswer(200, {}, "data: {\"content\":\"heard\"}\n"));
    auto o = options();
    o.requestTimeout = idle;
    NetworkClient client(o);
    for (bool streamed : {true, false}) {
        SCOPED_TRACE(streamed ? "stream" : "json");
        const auto before = server.requests().size();
        QElapsedTimer clock;
        clock.start();
        std::exception_ptr error;
        if (streamed) {
            error = test::thrownBy([&] {
                test::run(client.streamRequest("/api/speech-to-text", HTTPMethod::POST, upload, {}, false,
                                               [](const BackendStreamResponse&) {}));
            });
        } else {
            error = test::thrownBy([&] {
                test::run(client.requestData("/user/profile", HTTPMethod::PATCH, upload, {}, false));
            });
        }
        EXPECT_FALSE(error) << describeError(error).toStdString();
        ASSERT_EQ(server.requests().size(), before + 1);
        EXPECT_TRUE(server.requests().last().endsWith(upload));
        // Otherwise the case shows nothing: the upload must have run well past the time-out.
        EXPECT_GT(clock.elapsed(), 2 * idle.count());
    }
}

TEST_F(NetworkClientTest, CancellationAbortsTheReply) {
    server.setAnswer(Steps{{httpAnswer(200, {}, "data: {\"content\":\"a\"}\n"), 0}, {"data: {}\n", 3000}});
    NetworkClient client(options());
    CancellationToken token;
    QStringList contents;
    QElapsedTimer clock;
    clock.start();
    const auto error = test::thrownBy([&] {
        test::run(client.streamRequest(
            "/api/generate", HTTPMethod::POST, QByteArray("{}"), {}, false,
            [&](const BackendStreamResponse& chunk) {
                contents << chunk.content.value_or("");
                token.cancel();
            },
            token));
    });
    EXPECT_TRUE(isCancellation(error)) << describeError(error).toStdString();
    EXPECT_EQ(contents, QStringList{"a"});
    EXPECT_LT(clock.elapsed(), 2500);

    // Cancelled before it starts: nothing is sent.
    const auto before = server.requests().size();
    const auto early = test::thrownBy(
        [&] { test::run(client.requestData("/x", HTTPMethod::GET, std::nullopt, {}, false, token)); });
    EXPECT_TRUE(isCancellation(early));
    EXPECT_EQ(server.requests().size(), before);
}

// A server may send informational heads (100 Continue unasked, 103 Early Hints) before its
// answer. Qt 6.4 skips a 100 and reads the answer after it; any other 1xx head ends the reply
// with the answer behind it dropped, which the user is told is an invalid answer from the
// service, never an error status of its own ("HTTP 103").
TEST_F(NetworkClientTest, InformationalHeadsBeforeTheAnswer) {
    const QByteArray streamAnswer =
        httpAnswer(200, "Content-Type: text/event-stream\r\n", "data: {\"content\":\"a\"}\n\ndata: [DONE]\n");
    const QByteArray jsonAnswer = httpAnswer(200, "Content-Type: application/json\r\n", "{\"ok\":true}");
    struct Case {
        const char* name;
        QByteArray heads;
        bool answerRead;
    };
    const std::vector<Case> cases{
        {"continue nobody asked for", "HTTP/1.1 100 Continue\r\n\r\n", true},
        {"two continues", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n", true},
        {"early hints", "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n", false},
        {"processing, then early hints", "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n",
         false},
    };
    NetworkClient client(options());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setAnswer(c.heads + streamAnswer);
        const auto [contents, streamError] = stream(client);
        server.setAnswer(c.heads + jsonAnswer);
        QByteArray body;
        const auto jsonError = test::thrownBy([&] {
            body = test::run(client.requestData("/api/user", HTTPMethod::GET, std::nullopt, {}, false));
        });
        if (c.answerRead) {
            EXPECT_EQ(contents, QStringList{"a"});
            EXPECT_FALSE(streamError) << describeError(streamError).toStdString();
            EXPECT_FALSE(jsonError) << describeError(jsonError).toStdString();
            EXPECT_EQ(body, "{\"ok\":true}");
            continue;
        }
        for (const auto& error : {streamError, jsonError}) {
            ASSERT_EQ(failureKind(error), NetworkError::Kind::invalidResponse)
                << describeError(error).toStdString();
            EXPECT_EQ(localizedErrorMessage(
                          std::make_exception_ptr(BackendAPIError::fromNetworkError(*networkError(error)))),
                      errorContractMessage(ErrorCode::serviceUnavailable));
        }
    }
}

} // namespace
} // namespace quorvane
