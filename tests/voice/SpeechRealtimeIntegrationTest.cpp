// The realtime client over real sockets: against the local backend (whose own raw-byte
// WebSocket code checks our framing) and against Qt's WebSocket server as an independent peer;
// refusals also against a scripted raw HTTP peer; and the upload fallback end to end.
#include "QtWebSocketPeer.h"
#include "ai/AIServiceFixture.h"
#include "backend/APIService.h"
#include "backend/NetworkClient.h"
#include "backend/UserService.h"
#include "core/Files.h"
#include "localbackend/LocalBackendFixture.h"
#include "localbackend/ScriptedHttpServer.h"
#include "shared/AIServiceError.h"
#include "shared/BackendAPIError.h"
#include "shared/ErrorContract.h"
#include "shared/URLError.h"
#include "support/TestSupport.h"
#include "voice/SpeechRealtimeClientFactory.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::LocalBackendFixture;
using test::QtWebSocketPeer;
using Kind = SpeechRealtimeClientError::Kind;
using State = SpeechRealtimeClient::State;

const QString token = QStringLiteral("rt-t0k3n");

QByteArray pcm(char seed, qsizetype size = 3200) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char((seed * 131 + i * 7 + (i >> 9)) & 0xFF);
    }
    return bytes;
}

QString fnv1a64(const QByteArray& bytes) {
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : bytes) {
        hash = (hash ^ quint8(byte)) * 1099511628211ULL;
    }
    return QString::number(hash, 16).rightJustified(16, QLatin1Char('0'));
}

VoiceInputProcessingAction rewriteAction() {
    VoiceInputProcessingAction action;
    action.rewriteConfig = RewriteConfig{3, 4, 1, 0, 2, 1};
    action.rewriteContext = VoiceInputRewriteContext{QStringLiteral("Dear team,"), std::nullopt};
    return action;
}

const QJsonObject expectedRewriteWire =
    QJsonDocument::fromJson(
        R"({"kind":"rewrite","rewrite_config":{"length":3,"depth":4,"tone":1,"emotion":0,"emoji":2,"structured":1},
        "context":{"before":"Dear team,"}})")
        .object();

std::shared_ptr<SpeechRealtimeClient>
makeClient(const QString& baseURL, std::chrono::milliseconds stopTimeout = std::chrono::seconds(20),
           std::optional<QString> bearer = token, std::optional<QSslConfiguration> tls = std::nullopt) {
    SpeechRealtimeClientConfiguration configuration;
    configuration.baseURL = baseURL;
    configuration.inputLanguage = QStringLiteral("de");
    configuration.stopResponseTimeout = stopTimeout;
    configuration.heartbeatInterval = std::chrono::milliseconds(25);
    configuration.requestTimeout = std::chrono::seconds(5);
    auto builder = SpeechRealtimeClientFactory::builder(
        {.readToken = [bearer] { return bearer; },
         .tls = tls,
         .uploadEncoder = std::make_shared<const AacEncoderModuleLoader>()});
    return std::dynamic_pointer_cast<SpeechRealtimeClient>(builder(configuration));
}

struct Finished {
    QString text;
    QStringList pieces;
    std::exception_ptr error;
};

Finished finish(SpeechRealtimeClient& client, VoiceInputProcessingAction action = rewriteAction()) {
    Finished result;
    auto text = std::make_shared<StreamedText>();
    try {
        test::run(client.finish(std::move(action), text,
                                [&result](const QString& piece) { result.pieces.append(piece); }));
    } catch (...) {
        result.error = std::current_exception();
    }
    result.text = text->value();
    return result;
}

std::exception_ptr connectError(SpeechRealtimeClient& client) {
    try {
        test::run(client.waitUntilConnected());
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

QJsonObject lastSession(LocalBackendFixture& backend) {
    const QJsonArray sessions = backend.realtimeSessions();
    return sessions.isEmpty() ? QJsonObject() : sessions.last().toObject();
}

struct Backend {
    Backend() { backend.addToken(token); }
    LocalBackendFixture backend{1};
};

// --- Against the local backend

TEST(RealtimeAgainstLocalBackend, EarlyAudioArrivesInOrderBeforeLaterAudioAndTheContentComesBack) {
    Backend b;
    ASSERT_TRUE(b.backend.isRunning()) << b.backend.startError().toStdString();
    auto client = makeClient(b.backend.baseUrl());
    client->start();
    // Before the event loop runs: the socket is not even open yet.
    client->appendAudio(pcm(1));
    client->appendAudio(pcm(2, 96));
    test::run(client->waitUntilConnected());
    client->appendAudio(pcm(3, 65'536));
    client->appendAudio(pcm(4, 49'149));
    // Let the heartbeat ping a few times while streaming.
    test::spin(std::chrono::milliseconds(120));
    const Finished result = finish(*client);
    ASSERT_FALSE(result.error) << describeError(result.error).toStdString();
    const QByteArray all = pcm(1) + pcm(2, 96) + pcm(3, 65'536) + pcm(4, 49'149);
    EXPECT_EQ(result.text, QStringLiteral("Heard %1 bytes in 4 audio frames (fnv1a64 %2) in de as rewrite "
                                          "[length 3, depth 4, tone 1, emotion 0, emoji 2, structured 1]")
                               .arg(all.size())
                               .arg(fnv1a64(all)));
    EXPECT_GT(result.pieces.size(), 3);
    EXPECT_EQ(client->state(), State::finished);
    ASSERT_TRUE(test::waitUntil([&] { return lastSession(b.backend).contains("close_code"); }));
    const QJsonObject session = lastSession(b.backend);
    EXPECT_EQ(session.value("sequence").toArray(), QJsonArray({"audio", "audio", "audio", "audio", "stop"}));
    EXPECT_EQ(session.value("processing_action").toObject(), expectedRewriteWire);
    EXPECT_EQ(session.value("input_language").toString(), QStringLiteral("de"));
    EXPECT_TRUE(session.value("authorization").toBool());
    EXPECT_GE(session.value("pings").toInt(), 1);
    EXPECT_EQ(session.value("close_code").toInt(), 1001);
    EXPECT_FALSE(session.contains("protocol_error"))
        << session.value("protocol_error").toString().toStdString();
}

TEST(RealtimeAgainstLocalBackend, CancelWhenReadySendsOneCancelAfterAllAudioAndClosesGoingAway) {
    Backend b;
    ASSERT_TRUE(b.backend.isRunning());
    auto client = makeClient(b.backend.baseUrl());
    client->start();
    test::run(client->waitUntilConnected());
    client->appendAudio(pcm(1));
    client->appendAudio(pcm(2));
    client->cancel();
    client.reset();
    ASSERT_TRUE(test::waitUntil([&] { return lastSession(b.backend).contains("close_code"); }));
    const QJsonObject session = lastSession(b.backend);
    EXPECT_EQ(session.value("sequence").toArray(), QJsonArray({"audio", "audio", "cancel"}));
    EXPECT_EQ(session.value("cancel_frames").toInt(), 1);
    EXPECT_EQ(session.value("close_code").toInt(), 1001);
}

TEST(RealtimeAgainstLocalBackend, RefusedUpgradeIsFinalBelow500AndRetryableFrom500) {
    struct Case {
        int status;
        std::optional<QString> code;
        bool retryable;
    };
    const Case cases[] = {
        {401, QStringLiteral("UNAUTHORIZED"), false},
        {403, QStringLiteral("PERMISSION_DENIED"), false},
        {503, std::nullopt, true},
        {502, QStringLiteral("UPSTREAM_TIMEOUT"), true},
    };
    Backend b;
    ASSERT_TRUE(b.backend.isRunning());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_TRUE(b.backend.failNext("/api/speech-to-text/realtime",
                                       {.mode = "refuse_upgrade", .status = c.status, .code = c.code}));
        auto client = makeClient(b.backend.baseUrl());
        client->start();
        const std::exception_ptr error = connectError(*client);
        const auto* speech = errorAs<SpeechRealtimeClientError>(error);
        ASSERT_TRUE(speech) << describeError(error).toStdString();
        EXPECT_EQ(speech->kind(), Kind::server);
        EXPECT_EQ(speech->isRetryable(), c.retryable);
        EXPECT_EQ(speech->code(),
                  errorContractCode(BackendAPIError::fromStatus(c.status, QString(), c.code)));
        EXPECT_EQ(client->shouldFallBackToUpload(error, CancellationToken()), c.retryable);
    }
}

TEST(RealtimeAgainstLocalBackend, ServiceFailuresReachTheClientAsTheirErrors) {
    Backend b;
    ASSERT_TRUE(b.backend.isRunning());
    {
        SCOPED_TRACE("error event instead of ready");
        b.backend.failNext("/api/speech-to-text/realtime", {.mode = "error_event",
                                                            .code = QStringLiteral("UPSTREAM_BUSY"),
                                                            .afterChunks = 0,
                                                            .retryable = true});
        auto client = makeClient(b.backend.baseUrl());
        client->start();
        const auto* speech = errorAs<SpeechRealtimeClientError>(connectError(*client));
        ASSERT_TRUE(speech);
        EXPECT_EQ(speech->kind(), Kind::server);
        EXPECT_TRUE(speech->isRetryable());
        EXPECT_EQ(speech->message(), QStringLiteral("The local backend failed on purpose."));
        EXPECT_EQ(speech->code(), QStringLiteral("UPSTREAM_BUSY"));
    }
    {
        SCOPED_TRACE("error event answering the stop");
        b.backend.failNext("/api/speech-to-text/realtime", {.mode = "error_event", .afterChunks = 1});
        auto client = makeClient(b.backend.baseUrl());
        client->start();
        client->appendAudio(pcm(1));
        const Finished result = finish(*client);
        const auto* speech = errorAs<SpeechRealtimeClientError>(result.error);
        ASSERT_TRUE(speech);
        EXPECT_FALSE(speech->isRetryable());
        EXPECT_FALSE(client->shouldFallBackToUpload(result.error, CancellationToken()));
    }
    {
        SCOPED_TRACE("dropped while streaming");
        b.backend.failNext("/api/speech-to-text/realtime", {.mode = "drop_mid_stream", .afterChunks = 2});
        auto client = makeClient(b.backend.baseUrl());
        std::vector<std::exception_ptr> announced;
        client->setOnConnectionFailure([&](std::exception_ptr error) { announced.push_back(error); });
        client->start();
        test::run(client->waitUntilConnected());
        client->appendAudio(pcm(1));
        client->appendAudio(pcm(2));
        // Nobody awaits the client while it streams: the heartbeat finds the drop.
        ASSERT_TRUE(test::waitUntil([&] { return client->state() == State::failed; }));
        EXPECT_EQ(announced.size(), 1u);
        client->appendAudio(pcm(3));
        client->appendAudio(pcm(4));
        const Finished result = finish(*client);
        const auto* url = errorAs<URLError>(result.error);
        ASSERT_TRUE(url) << describeError(result.error).toStdString();
        EXPECT_FALSE(url->isCancelled());
        EXPECT_FALSE(client->processingSubmitted());
        EXPECT_TRUE(client->shouldFallBackToUpload(result.error, CancellationToken()));
        // What came after the drop is still recorded, for the upload.
        EXPECT_EQ(client->recordedBytes(), 4 * 3200);
        EXPECT_EQ(lastSession(b.backend).value("stop_frames").toInt(), 0);
    }
    {
        SCOPED_TRACE("no ready within the handshake time");
        b.backend.failNext("/api/speech-to-text/realtime", {.mode = "no_ready"});
        auto client = makeClient(b.backend.baseUrl());
        client->start();
        client->appendAudio(pcm(1));
        test::spin(std::chrono::milliseconds(100));
        EXPECT_EQ(client->state(), State::connecting);
        client->cancel();
        EXPECT_EQ(client->state(), State::cancelled);
    }
}

TEST(RealtimeAgainstLocalBackend, SlowDoneAfterAShortStopDeadlineIsResponseTimedOut) {
    Backend b;
    ASSERT_TRUE(b.backend.isRunning());
    b.backend.failNext("/api/speech-to-text/realtime", {.mode = "slow_done", .delayMs = 3000});
    auto client = makeClient(b.backend.baseUrl(), std::chrono::milliseconds(200));
    client->start();
    client->appendAudio(pcm(1));
    const Finished result = finish(*client);
    const auto* speech = errorAs<SpeechRealtimeClientError>(result.error);
    ASSERT_TRUE(speech) << describeError(result.error).toStdString();
    EXPECT_EQ(speech->kind(), Kind::responseTimedOut);
    EXPECT_FALSE(result.text.isEmpty()) << "the content before the deadline was still passed on";
    EXPECT_FALSE(client->shouldFallBackToUpload(result.error, CancellationToken()));
}

// --- Against Qt's WebSocket server

TEST(RealtimeAgainstQtServer, EarlyAudioArrivesInOrderAndTheFragmentedAnswerComesBack) {
    QtWebSocketPeer peer;
    peer.readyOnConnect = false;
    peer.outgoingFrameSize = 1000;
    const QByteArray big(65'536 - 40, 'x');
    peer.answer = {R"({"type":"content","content":"Hello "})",
                   R"({"type":"content","content":")" + big + R"("})"};
    peer.binaryAnswer = {QByteArray("{\"type\":\"content\",\"content\":\"b\xff\xfe!\"}")};
    auto client = makeClient(peer.baseUrl());
    client->start();
    client->appendAudio(pcm(1));
    client->appendAudio(pcm(2));
    ASSERT_TRUE(test::waitUntil([&] { return peer.connected(); }));
    test::spin(std::chrono::milliseconds(50));
    EXPECT_TRUE(peer.messages.isEmpty()) << "audio went out before ready";
    peer.sendReady();
    ASSERT_TRUE(test::waitUntil([&] { return client->state() == State::ready; }));
    client->appendAudio(pcm(3));
    peer.ping();
    const Finished result = finish(*client);
    ASSERT_FALSE(result.error) << describeError(result.error).toStdString();
    EXPECT_EQ(result.text,
              QString::fromUtf16(u"b\uFFFD\uFFFD!") + QStringLiteral("Hello ") + QString::fromLatin1(big));
    ASSERT_EQ(peer.typesReceived(), (QList<QString>{"audio", "audio", "audio", "stop"}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QByteArray::fromBase64(peer.messages[i].value("audio").toString().toLatin1()),
                  pcm(char(i + 1)));
    }
    EXPECT_EQ(peer.messages[3].value("processing_action").toObject(), expectedRewriteWire);
    EXPECT_EQ(peer.requestUrls.value(0).query(), QStringLiteral("input_language=de"));
    EXPECT_EQ(peer.authorizations.value(0), QByteArray("Bearer ") + token.toUtf8());
    EXPECT_GE(peer.pongs, 1);
    ASSERT_TRUE(test::waitUntil([&] { return peer.closeCode.has_value(); }));
    EXPECT_EQ(*peer.closeCode, 1001);
}

TEST(RealtimeAgainstQtServer, FramesAtTheLengthBoundariesArriveWhole) {
    QtWebSocketPeer peer;
    peer.answer = {R"({"type":"content","content":"ok"})"};
    auto client = makeClient(peer.baseUrl());
    client->start();
    test::run(client->waitUntilConnected());
    // Chunks whose frames fall around 125/126 and 65,535/65,536 bytes of payload.
    const qsizetype sizes[] = {72, 75, 78, 49'125, 49'128, 49'131};
    for (int i = 0; i < 6; ++i) {
        client->appendAudio(pcm(char(i + 10), sizes[i]));
    }
    const Finished result = finish(*client);
    ASSERT_FALSE(result.error) << describeError(result.error).toStdString();
    ASSERT_EQ(peer.messages.size(), 7);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(QByteArray::fromBase64(peer.messages[i].value("audio").toString().toLatin1()),
                  pcm(char(i + 10), sizes[i]));
    }
}

TEST(RealtimeAgainstQtServer, AnOversizedMessageClosesWithMessageTooBig) {
    QtWebSocketPeer peer;
    peer.outgoingFrameSize = 64 * 1024;
    peer.answer = {R"({"type":"content","content":")" + QByteArray(1024 * 1024, 'x') + R"("})"};
    auto client = makeClient(peer.baseUrl());
    client->start();
    client->appendAudio(pcm(1));
    const Finished result = finish(*client);
    const auto* url = errorAs<URLError>(result.error);
    ASSERT_TRUE(url) << describeError(result.error).toStdString();
    EXPECT_EQ(url->code(), QNetworkReply::ProtocolFailure);
    EXPECT_TRUE(result.text.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return peer.closeCode.has_value(); }));
    EXPECT_EQ(*peer.closeCode, 1009);
}

TEST(RealtimeAgainstQtServer, CancelWhenReadySendsOneCancelAfterAllAudioAndClosesGoingAway) {
    QtWebSocketPeer peer;
    auto client = makeClient(peer.baseUrl());
    client->start();
    test::run(client->waitUntilConnected());
    client->appendAudio(pcm(1));
    client->appendAudio(pcm(2));
    client->cancel();
    client.reset();
    ASSERT_TRUE(test::waitUntil([&] { return peer.closeCode.has_value(); }));
    EXPECT_EQ(peer.typesReceived(), (QList<QString>{"audio", "audio", "cancel"}));
    EXPECT_EQ(*peer.closeCode, 1001);
}

TEST(RealtimeAgainstQtServer, NoDoneWithinAShortStopDeadlineIsResponseTimedOut) {
    QtWebSocketPeer peer;
    peer.withholdDone = true;
    peer.answer = {R"({"type":"content","content":"partial"})"};
    auto client = makeClient(peer.baseUrl(), std::chrono::milliseconds(150));
    client->start();
    client->appendAudio(pcm(1));
    const Finished result = finish(*client);
    const auto* speech = errorAs<SpeechRealtimeClientError>(result.error);
    ASSERT_TRUE(speech);
    EXPECT_EQ(speech->kind(), Kind::responseTimedOut);
    EXPECT_EQ(result.text, QStringLiteral("partial"));
    ASSERT_TRUE(test::waitUntil([&] { return peer.closeCode.has_value(); }));
    EXPECT_EQ(*peer.closeCode, 1001);
}

// --- TLS: verification stays on; a test CA is trusted on the one socket that is told so

struct TestCertificates {
    QString folder = test::testHome() + QStringLiteral("/tls");
    QSslCertificate ca;
    QSslConfiguration server;
    bool made = false;

    TestCertificates() {
        QDir().mkpath(folder);
        QFile ext(folder + "/server.ext");
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
        ext.close();
        const QList<QStringList> steps = {
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Quorvane Test CA", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"},
            {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
            {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
             "-out", "server.pem", "-days", "2", "-extfile", "server.ext"},
        };
        for (const QStringList& arguments : steps) {
            QProcess openssl;
            openssl.setWorkingDirectory(folder);
            openssl.start(QStringLiteral("openssl"), arguments);
            if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
                ADD_FAILURE() << openssl.readAllStandardError().toStdString();
                return;
            }
        }
        ca = QSslCertificate::fromPath(folder + "/ca.pem").value(0);
        QFile key(folder + "/server.key");
        key.open(QIODevice::ReadOnly);
        server = QSslConfiguration::defaultConfiguration();
        server.setLocalCertificate(QSslCertificate::fromPath(folder + "/server.pem").value(0));
        server.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
        server.setPeerVerifyMode(QSslSocket::VerifyNone);
        made = !ca.isNull() && !server.privateKey().isNull();
    }
};

TEST(RealtimeOverTls, AnUntrustedCertificateFailsTheHandshakeAndATrustedOneCarriesTheSession) {
    TestCertificates certificates;
    ASSERT_TRUE(certificates.made);
    {
        SCOPED_TRACE("system trust only");
        QtWebSocketPeer peer(certificates.server);
        auto client = makeClient(peer.baseUrl());
        client->start();
        const std::exception_ptr error = connectError(*client);
        const auto* url = errorAs<URLError>(error);
        ASSERT_TRUE(url) << describeError(error).toStdString();
        EXPECT_EQ(url->code(), QNetworkReply::SslHandshakeFailedError);
        EXPECT_TRUE(peer.authorizations.isEmpty()) << "the token never left";
        EXPECT_TRUE(client->shouldFallBackToUpload(error, CancellationToken()));
    }
    {
        SCOPED_TRACE("the test CA on this socket");
        QtWebSocketPeer peer(certificates.server);
        peer.answer = {R"({"type":"content","content":"secret"})"};
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificate(certificates.ca);
        auto client = makeClient(peer.baseUrl(), std::chrono::seconds(20), token, trusting);
        client->start();
        client->appendAudio(pcm(1));
        const Finished result = finish(*client);
        ASSERT_FALSE(result.error) << describeError(result.error).toStdString();
        EXPECT_EQ(result.text, QStringLiteral("secret"));
        EXPECT_EQ(peer.authorizations.value(0), QByteArray("Bearer ") + token.toUtf8());
        // Nothing else learnt to trust the test CA.
        EXPECT_FALSE(QSslConfiguration::defaultConfiguration().caCertificates().contains(certificates.ca));
    }
}

// --- Refusals from a raw HTTP peer (Qt's server cannot refuse with a status of our choice)

TEST(RealtimeAgainstRawPeer, RefusalKeepsStatusAndErrorCodeHeaderAndBadUpgradesFail) {
    struct Case {
        const char* name;
        QByteArray answer;
        std::optional<bool> retryable; // none: not a server error
        std::optional<QString> code;
    };
    const Case cases[] = {
        {"401 with code", test::httpAnswer(401, "X-Quorvane-Error-Code: UNAUTHORIZED\r\n", "{}"), false,
         errorContractCode(BackendAPIError::fromStatus(401, QString(), QStringLiteral("UNAUTHORIZED")))},
        {"503 without code", test::httpAnswer(503, "", "busy"), true,
         errorContractCode(BackendAPIError::fromStatus(503, QString(), std::nullopt))},
        {"101 with a wrong accept value",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: bm90IHRoZSByaWdodCBvbmU=\r\n\r\n",
         std::nullopt, std::nullopt},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedHttpServer peer;
        peer.setAnswer(c.answer);
        auto client = makeClient(peer.baseUrl());
        client->start();
        const std::exception_ptr error = connectError(*client);
        if (c.retryable) {
            const auto* speech = errorAs<SpeechRealtimeClientError>(error);
            ASSERT_TRUE(speech) << describeError(error).toStdString();
            EXPECT_EQ(speech->isRetryable(), *c.retryable);
            EXPECT_EQ(speech->code(), c.code);
        } else {
            const auto* url = errorAs<URLError>(error);
            ASSERT_TRUE(url) << describeError(error).toStdString();
            EXPECT_EQ(url->code(), QNetworkReply::ProtocolFailure);
        }
        ASSERT_EQ(peer.requests().size(), 1);
        EXPECT_TRUE(
            peer.requests()[0].startsWith("GET /api/speech-to-text/realtime?input_language=de HTTP/1.1\r\n"));
    }
}

TEST(RealtimeAgainstRawPeer, NoTokenGoesInTheClearToAnotherHost) {
    // 192.0.2.1 is a documentation address: nothing may even be attempted.
    auto client = makeClient(QStringLiteral("http://192.0.2.1:9"));
    client->start();
    const auto* speech = errorAs<SpeechRealtimeClientError>(connectError(*client));
    ASSERT_TRUE(speech);
    EXPECT_EQ(speech->kind(), Kind::invalidURL);
}

// --- The upload fallback, end to end

struct FallbackFixture : test::AIServiceFixture {
    FallbackFixture()
        : client(NetworkClient::Options{.baseURL = [this] { return backend.baseUrl(); },
                                        .readToken = [](const QString&) { return std::optional(token); }}),
          api(client), users(client) {
        backend.addToken(token);
        auto deps = AIService::Dependencies::makeFor(api, []() -> QCoro::Task<void> { co_return; });
        deps.settings = &settings;
        deps.historyStore = &history;
        deps.analytics = &analytics;
        deps.clock = &clock;
        deps.uploadEncoder = std::make_shared<const AacEncoderModuleLoader>();
        deps.makeRealtimeClient = SpeechRealtimeClientFactory::builder(
            {.readToken = [] { return std::optional(token); },
             .uploadEncoder = std::make_shared<const AacEncoderModuleLoader>()});
        service = std::make_unique<AIService>(std::move(deps));
    }

    LocalBackendFixture backend{1};
    NetworkClient client;
    APIService api;
    UserService users;
};

QByteArray uploadedFile(const QByteArray& body) {
    const qsizetype part = body.indexOf("name=\"file\"");
    const qsizetype start = body.indexOf("\r\n\r\n", part) + 4;
    const qsizetype end = body.indexOf("\r\n--", start);
    return part < 0 || end < 0 ? QByteArray() : body.mid(start, end - start);
}

TEST(RealtimeFallback, RefusedWith503TwentySecondsOfAudioAreUploadedAsAacAndTheFileGoes) {
    FallbackFixture f;
    ASSERT_TRUE(f.backend.isRunning());
    f.backend.failNext("/api/speech-to-text/realtime", {.mode = "refuse_upgrade", .status = 503});
    auto made = f.service->makeRealtimeSpeechClient(QStringLiteral("de"), AIServiceGenerationOptions{});
    auto client = std::dynamic_pointer_cast<SpeechRealtimeClient>(made);
    ASSERT_TRUE(client);
    // 20 s in 100 ms chunks, as the recorder delivers them.
    for (int i = 0; i < 200; ++i) {
        client->appendAudio(pcm(char(i)));
    }
    QStringList preview;
    test::run(f.service->processVoiceInput(made, rewriteAction(), AIServiceGenerationOptions{},
                                           [&](const QString& piece) { preview.append(piece); }));
    EXPECT_TRUE(preview.join(QString()).startsWith(QStringLiteral("Transcribed ")));
    EXPECT_EQ(client->recordedBytes(), 0);
    // The record keeps the spoken audio for a later retry.
    const auto identity = client->historyIdentity();
    ASSERT_TRUE(identity);
    const QByteArray kept =
        f.history.withLock([&](const QString&) { return f.history.audioData(identity->id); });
    EXPECT_EQ(kept.size(), 200 * 3200);
    EXPECT_EQ(kept.left(3200), pcm(0));

    QByteArray upload;
    for (const auto& request : f.backend.receivedRequests()) {
        if (request.target == "/api/speech-to-text") {
            upload = request.body;
        }
    }
    const QByteArray file = uploadedFile(upload);
    ASSERT_FALSE(file.isEmpty());
    const QString copy = test::testHome() + QStringLiteral("/uploaded.m4a");
    QFile out(copy);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", copy});
    ASSERT_TRUE(ffprobe.waitForFinished(30000));
    const QJsonObject probe = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    const QJsonObject stream = probe.value("streams").toArray().at(0).toObject();
    EXPECT_EQ(stream.value("codec_name").toString(), QStringLiteral("aac"));
    EXPECT_EQ(stream.value("sample_rate").toString(), QStringLiteral("16000"));
    EXPECT_EQ(stream.value("channels").toInt(), 1);
    EXPECT_NEAR(probe.value("format").toObject().value("duration").toString().toDouble(), 20.0, 0.1);

    // The upload file held the user's voice: it is gone.
    const QStringList left =
        QDir(AppPaths::privateTemporaryDirectory()).entryList({QStringLiteral("speech-*")}, QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

} // namespace
} // namespace quorvane
