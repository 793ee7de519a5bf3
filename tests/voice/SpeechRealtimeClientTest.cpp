// The realtime client's session rules, played against a scripted transport: ordering of audio
// around "ready", the stop and its answer, cancel, the deadline and heartbeat, the caps, the
// token rule, the history attempt and when the upload fallback is allowed.
#include "voice/SpeechRealtimeClient.h"

#include "ScriptedRealtimeTransport.h"
#include "history/GenerationHistoryStore.h"
#include "shared/URLError.h"
#include "shared/UserNotices.h"
#include "support/FakeClock.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::ScriptedRealtimeTransport;
using Kind = SpeechRealtimeClientError::Kind;
using State = SpeechRealtimeClient::State;

const QString ready = QStringLiteral(R"({"type":"ready"})");
const QString done = QStringLiteral(R"({"type":"done"})");
// Built through QJsonDocument so that quotes or other special characters in the text are escaped.
QString content(const char* text) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"type", "content"}, {"content", text}}).toJson(QJsonDocument::Compact));
}

// The fill byte tells chunks apart when a frame is decoded again. The default size is even, which
// matters to the history tests: an odd-sized chunk is refused there.
QByteArray chunk(char fill, qsizetype size = 3200) {
    return QByteArray(size, fill);
}

// Undoes the packing of an audio frame: the bytes travel as base64 in the "audio" field.
QByteArray audioOf(const QByteArray& frame) {
    return QByteArray::fromBase64(
        QJsonDocument::fromJson(frame).object().value("audio").toString().toLatin1());
}

// A client wired to a scripted transport. The fixture holds its own share of the transport, so the
// journal can still be read after a test has let the client go. Failures that the client announces
// through its handler are collected in `failures`, apart from those thrown to an awaiter.
struct ClientFixture {
    explicit ClientFixture(SpeechRealtimeClientConfiguration configuration = defaults(),
                           std::optional<QString> token = QStringLiteral("t0k3n")) {
        transport = std::make_shared<ScriptedRealtimeTransport>();
        // The token lambda reads `bearer` when it is called, so it is fine that the token is
        // stored only afterwards. It captures `this`, so a fixture must stay where it was built.
        client = std::make_shared<SpeechRealtimeClient>(
            std::move(configuration), transport, [this] { return bearer; },
            std::make_shared<const AacEncoderModuleLoader>());
        bearer = std::move(token);
        client->setOnConnectionFailure([this](std::exception_ptr error) { failures.push_back(error); });
    }

    static SpeechRealtimeClientConfiguration defaults() {
        SpeechRealtimeClientConfiguration configuration;
        // Nothing is dialled, as the transport is scripted. The loopback address matters all the
        // same: it lets the token go out over plain http.
        configuration.baseURL = QStringLiteral("http://127.0.0.1:9");
        configuration.inputLanguage = QStringLiteral("de");
        // An hour keeps pings out of the journals that tests compare entry by entry. Tests of the
        // heartbeat shorten it.
        configuration.heartbeatInterval = std::chrono::hours(1);
        configuration.stopResponseTimeout = std::chrono::seconds(20);
        configuration.historyAudioQueueLabel = QStringLiteral("test.history-audio");
        return configuration;
    }

    // Runs finish() to its end and returns the text streamed until then, even when it failed:
    // content "a" followed by a server error gives "a" and sets `error`. Without an `error`
    // pointer the exception goes on to the test, so an unexpected failure is not swallowed.
    QStringList finish(std::exception_ptr* error = nullptr, QStringList* pieces = nullptr) {
        auto text = std::make_shared<StreamedText>();
        try {
            test::run(client->finish(VoiceInputProcessingAction{}, text, [pieces](const QString& piece) {
                if (pieces) {
                    pieces->append(piece);
                }
            }));
        } catch (...) {
            if (!error) {
                throw;
            }
            *error = std::current_exception();
        }
        return {text->value()};
    }

    std::optional<QString> bearer;
    std::shared_ptr<ScriptedRealtimeTransport> transport;
    std::shared_ptr<SpeechRealtimeClient> client;
    std::vector<std::exception_ptr> failures;
};

// Tests assert this pointer before they read the kind, because the error may be of another type,
// such as URLError.
const SpeechRealtimeClientError* speechError(const std::exception_ptr& error) {
    return errorAs<SpeechRealtimeClientError>(error);
}

TEST(SpeechRealtimeClient, AudioBeforeReadyLeavesInOrderBeforeLaterAudioAndBeforeTheStop) {
    ClientFixture f;
    // Takes away the "ready" that each scripted connection starts with, so the client stays
    // connecting until the test pushes one.
    f.transport->onConnect = {};
    f.client->start();
    f.client->appendAudio(chunk('a'));
    f.client->appendAudio(chunk('b'));
    // Turns the event loop so that audio sent too early would show up in the journal.
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(f.transport->journal, QStringList{"connect"});
    EXPECT_EQ(f.client->state(), State::connecting);

    f.transport->push(ready);
    ASSERT_TRUE(test::waitUntil([&] { return f.client->state() == State::ready; }));
    // Appended as soon as the state is ready. Each scripted send takes a turn of the event loop,
    // so the buffered chunks may still be on their way out, and this one must queue behind them.
    f.client->appendAudio(chunk('c'));
    // The answer may come early: it waits unread until the stop frame is out.
    f.transport->push(content("Hel"));
    f.transport->push(content("lo"));
    f.transport->push(done);
    QStringList pieces;
    EXPECT_EQ(f.finish(nullptr, &pieces), QStringList{"Hello"});
    // The callback gets each piece as it came, while the text object holds them joined.
    EXPECT_EQ(pieces, (QStringList{"Hel", "lo"}));
    EXPECT_EQ(f.transport->journal,
              (QStringList{"connect", "send:audio", "send:audio", "send:audio", "send:stop", "close"}));
    // Three audio frames and the stop frame, which is the last at index 3.
    ASSERT_EQ(f.transport->frames.size(), 4);
    EXPECT_EQ(audioOf(f.transport->frames[0]), chunk('a'));
    EXPECT_EQ(audioOf(f.transport->frames[1]), chunk('b'));
    EXPECT_EQ(audioOf(f.transport->frames[2]), chunk('c'));
    EXPECT_EQ(f.client->state(), State::finished);
    EXPECT_EQ(f.transport->urls.value(0).toString(),
              QStringLiteral("http://127.0.0.1:9/api/speech-to-text/realtime?input_language=de"));
    EXPECT_EQ(f.transport->headers.value(0), (WebSocketHeaders{{"Authorization", "Bearer t0k3n"}}));
}

TEST(SpeechRealtimeClient, FinishWhileConnectingWaitsForReadyAndFlushesFirst) {
    ClientFixture f;
    // The connection opens with an answer but no "ready", so the client has to read past both
    // messages and go on waiting.
    f.transport->onConnect = {QStringLiteral(R"({"type":"content","content":"early"})"), done};
    f.client->start();
    f.client->appendAudio(chunk('a'));
    auto text = std::make_shared<StreamedText>();
    // A QCoro task starts running at the call, not when it is awaited, so finishing has already
    // begun when the next chunk is offered.
    auto finishing = f.client->finish(VoiceInputProcessingAction{}, text, {});
    // Chunks after finish are no longer taken.
    f.client->appendAudio(chunk('z'));
    f.transport->push(ready);
    f.transport->push(content("late"));
    f.transport->push(done);
    test::run(std::move(finishing));
    // Content and done before ready belonged to nothing.
    EXPECT_EQ(text->value(), QStringLiteral("late"));
    EXPECT_EQ(f.transport->journal, (QStringList{"connect", "send:audio", "send:stop", "close"}));
    // One chunk of 3200 bytes; with the refused one it would be 6400.
    EXPECT_EQ(f.client->recordedBytes(), 3200);
}

TEST(SpeechRealtimeClient, TheAnswerDecidesHowFinishEnds) {
    struct Case {
        const char* name;
        QStringList messages;
        QString text;
        std::optional<Kind> failure;
        // Checked for every failing case, so the false default also states that an empty result is
        // not retryable.
        bool retryable = false;
        std::optional<QString> code;
    };
    // Unknown or repeated messages are skipped without ending the answer: "a", junk and "b" still
    // give "ab". An answer without any text is a failure, even though "done" arrived.
    const Case cases[] = {
        {"content then done", {content("x"), done}, "x", std::nullopt},
        {"only empty content", {content(""), done}, "", Kind::emptyResult},
        {"done alone", {done}, "", Kind::emptyResult},
        {"ready again is ignored",
         {ready, content("a"), QStringLiteral("junk"), content("b"), done},
         "ab",
         std::nullopt},
        {"retryable error",
         {content("a"),
          QStringLiteral(R"({"type":"error","error":" busy ","retryable":true,"code":"BUSY"})")},
         "a",
         Kind::server,
         true,
         QStringLiteral("BUSY")},
        {"error without retryable",
         {QStringLiteral(R"({"type":"error","error":"no"})")},
         "",
         Kind::server,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientFixture f;
        f.client->start();
        // Without this wait the messages could be read before "ready" was and be dropped as
        // belonging to nothing.
        ASSERT_TRUE(test::waitUntil([&] { return f.client->state() == State::ready; }));
        for (const QString& message : c.messages) {
            f.transport->push(message);
        }
        std::exception_ptr error;
        // Text that came before the failure is kept: the retryable case still yields "a".
        EXPECT_EQ(f.finish(&error), QStringList{c.text});
        if (!c.failure) {
            EXPECT_FALSE(error);
        } else {
            ASSERT_TRUE(speechError(error));
            EXPECT_EQ(speechError(error)->kind(), *c.failure);
            EXPECT_EQ(speechError(error)->isRetryable(), c.retryable);
            if (c.code) {
                EXPECT_EQ(speechError(error)->code(), c.code);
            }
        }
        // A server error is an answer too, so the session counts as finished and not as failed.
        // Compare the stop deadline test, where no end of the answer comes.
        EXPECT_EQ(f.client->state(), State::finished);
        EXPECT_FALSE(f.transport->connected());
        // A second finish never sends a second stop.
        std::exception_ptr again;
        f.finish(&again);
        ASSERT_TRUE(speechError(again));
        EXPECT_EQ(speechError(again)->kind(), Kind::cancelled);
        EXPECT_EQ(f.transport->count("send:stop"), 1);
    }
}

TEST(SpeechRealtimeClient, ErrorBeforeReadyIsRetriedOnlyAsOftenAsDelaysAreConfigured) {
    struct Case {
        const char* name;
        bool retryable;
        QList<std::chrono::milliseconds> delays;
        // The first attempt plus one for each configured delay, if the error is retryable: two
        // delays give three connects. A final error stops after the first.
        int connects;
    };
    const Case cases[] = {
        {"retryable, no delays", true, {}, 1},
        {"retryable, two delays", true, {std::chrono::milliseconds(1), std::chrono::milliseconds(1)}, 3},
        {"final, two delays", false, {std::chrono::milliseconds(1), std::chrono::milliseconds(1)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto configuration = ClientFixture::defaults();
        configuration.connectRetryDelays = c.delays;
        ClientFixture f(configuration);
        // The transport loads these messages on every connect, so each retry meets the same error.
        f.transport->onConnect = {c.retryable
                                      ? QStringLiteral(R"({"type":"error","error":"x","retryable":true})")
                                      : QStringLiteral(R"({"type":"error","error":"x","code":"NOPE"})")};
        f.client->start();
        std::exception_ptr error;
        try {
            // Awaiting here is what makes the failure count as delivered, so that the handler is
            // not called as well.
            test::run(f.client->waitUntilConnected());
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(speechError(error));
        EXPECT_EQ(speechError(error)->kind(), Kind::server);
        EXPECT_EQ(speechError(error)->isRetryable(), c.retryable);
        EXPECT_EQ(f.transport->count("connect"), c.connects);
        EXPECT_EQ(f.client->state(), State::failed);
        EXPECT_FALSE(f.transport->connected());
        EXPECT_TRUE(f.failures.empty()) << "a failure someone awaits is not announced";
    }
}

TEST(SpeechRealtimeClient, NoDoneWithinTheStopDeadlineIsResponseTimedOut) {
    auto configuration = ClientFixture::defaults();
    // Short enough for a quick test; the fixture's usual deadline is 20 seconds.
    configuration.stopResponseTimeout = std::chrono::milliseconds(30);
    ClientFixture f(configuration);
    f.client->start();
    f.client->appendAudio(chunk('a'));
    // Content alone does not end the answer, so finish() goes on waiting for "done" until the
    // deadline passes.
    f.transport->push(content("partial"));
    std::exception_ptr error;
    f.finish(&error);
    ASSERT_TRUE(speechError(error));
    EXPECT_EQ(speechError(error)->kind(), Kind::responseTimedOut);
    EXPECT_EQ(f.client->state(), State::failed);
    EXPECT_FALSE(f.transport->connected());
    // After the stop frame nothing falls back, not even a time-out.
    EXPECT_FALSE(f.client->shouldFallBackToUpload(error, CancellationToken()));
}

TEST(SpeechRealtimeClient, FailedPingFailsTheSessionOnceAndKeepsRecording) {
    auto configuration = ClientFixture::defaults();
    configuration.heartbeatInterval = std::chrono::milliseconds(5);
    ClientFixture f(configuration);
    int pings = 0;
    f.transport->pingAnswer = [&pings] {
        // Pings 1 and 2 are answered with null and succeed; the third fails.
        return ++pings < 3 ? std::exception_ptr()
                           : std::make_exception_ptr(URLError(QNetworkReply::RemoteHostClosedError));
    };
    f.client->start();
    ASSERT_TRUE(test::waitUntil([&] { return !f.failures.empty(); }));
    // Long enough for several more heartbeats at 5 ms each, so a ping after the failure or a
    // second notice would be seen.
    test::spin(std::chrono::milliseconds(30));
    ASSERT_EQ(f.failures.size(), 1u);
    EXPECT_EQ(pings, 3);
    EXPECT_EQ(f.client->state(), State::failed);
    EXPECT_FALSE(f.client->recordingError()) << "a failed ping leaves the recording usable";
    // Recording and sending part ways after the failure: the chunk counts as recorded for a later
    // upload, but no frame leaves.
    f.client->appendAudio(chunk('a'));
    EXPECT_EQ(f.client->recordedBytes(), 3200);
    EXPECT_EQ(f.transport->count("send:audio"), 0);
    std::exception_ptr error;
    // finish() ends with the error that broke the session earlier, and not with a general "not
    // connected".
    f.finish(&error);
    const auto* url = errorAs<URLError>(error);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->code(), QNetworkReply::RemoteHostClosedError);
    EXPECT_TRUE(f.client->shouldFallBackToUpload(f.failures[0], CancellationToken()));
}

TEST(SpeechRealtimeClient, FailedAudioSendFailsFinishWithoutAStopFrame) {
    ClientFixture f;
    // Sends are counted from 0, so 'a' gets through and 'b' fails. Had 'c' reached the transport,
    // the journal would show a second "failed:audio".
    f.transport->failSendFrom = 1;
    f.client->start();
    ASSERT_TRUE(test::waitUntil([&] { return f.client->state() == State::ready; }));
    for (char c : {'a', 'b', 'c'}) {
        f.client->appendAudio(chunk(c));
    }
    std::exception_ptr error;
    f.finish(&error);
    ASSERT_TRUE(errorAs<URLError>(error));
    // The failed send poisons the later ones: they never reach the socket.
    EXPECT_EQ(f.transport->journal, (QStringList{"connect", "send:audio", "failed:audio", "close"}));
    // The stop frame never left, so the service has not been asked to process anything and an
    // upload cannot do the work twice.
    EXPECT_FALSE(f.client->processingSubmitted());
    EXPECT_TRUE(f.client->shouldFallBackToUpload(error, CancellationToken()));
}

TEST(SpeechRealtimeClient, CancelSendsOneCancelFrameAfterAllAudioOnlyWhenReady) {
    {
        SCOPED_TRACE("ready");
        ClientFixture f;
        f.client->start();
        ASSERT_TRUE(test::waitUntil([&] { return f.client->state() == State::ready; }));
        f.client->appendAudio(chunk('a'));
        f.client->appendAudio(chunk('b'));
        f.client->cancel();
        // The second call must add nothing: the journal below holds a single cancel frame.
        f.client->cancel();
        // The client may go at once; the cancel frame still follows the audio.
        f.client.reset();
        // Watches the transport because the client no longer exists. The wait ends when the last
        // queued frame is out and the connection has been closed.
        ASSERT_TRUE(test::waitUntil([&] { return !f.transport->connected(); }));
        EXPECT_EQ(f.transport->journal,
                  (QStringList{"connect", "send:audio", "send:audio", "send:cancel", "close"}));
    }
    {
        SCOPED_TRACE("connecting");
        ClientFixture f;
        // With no "ready" the audio stays in the buffer. Cancel then drops it and closes without a
        // cancel frame, and the recorded bytes go back to 0.
        f.transport->onConnect = {};
        f.client->start();
        f.client->appendAudio(chunk('a'));
        f.client->cancel();
        test::spin(std::chrono::milliseconds(20));
        EXPECT_EQ(f.transport->journal, (QStringList{"connect", "close"}));
        EXPECT_EQ(f.client->state(), State::cancelled);
        EXPECT_EQ(f.client->recordedBytes(), 0);
        std::exception_ptr error;
        // A finish after cancel fails at once as cancelled; there is no answer to wait for.
        f.finish(&error);
        ASSERT_TRUE(speechError(error));
        EXPECT_EQ(speechError(error)->kind(), Kind::cancelled);
    }
}

TEST(SpeechRealtimeClient, RecordingStopsAtThreeHundredSecondsAndTheSessionGoesOn) {
    ClientFixture f;
    f.client->start();
    ASSERT_TRUE(test::waitUntil([&] { return f.client->state() == State::ready; }));
    // Leaves room for exactly 100 bytes below the cap.
    f.client->appendAudio(chunk('a', SpeechRealtimeClient::maximumRecordedBytes - 100));
    // Cut to its first 100 bytes, which fill the recording to the cap. The next chunk finds no
    // room and is dropped whole.
    f.client->appendAudio(chunk('b', 3200));
    f.client->appendAudio(chunk('c', 3200));
    EXPECT_EQ(f.client->recordedBytes(), SpeechRealtimeClient::maximumRecordedBytes);
    f.transport->push(content("x"));
    f.transport->push(done);
    // Called without an error pointer, so the test fails if reaching the cap had broken the
    // session.
    f.finish();
    // The dropped chunk does not leave as an empty frame.
    ASSERT_EQ(f.transport->count("send:audio"), 2);
    EXPECT_EQ(audioOf(f.transport->frames[1]), chunk('b', 100));
}

TEST(SpeechRealtimeClient, PreReadyBufferOverflowFailsTheSessionAndBlocksTheFallback) {
    auto configuration = ClientFixture::defaults();
    // Room for exactly two chunks of 3200 bytes. A full buffer is still fine; the third chunk
    // would make it 9600 and overflows.
    configuration.maximumBufferedAudioBytes = 6400;
    ClientFixture f(configuration);
    f.transport->onConnect = {};
    f.client->start();
    f.client->appendAudio(chunk('a'));
    f.client->appendAudio(chunk('b'));
    EXPECT_TRUE(f.failures.empty());
    f.client->appendAudio(chunk('c'));
    // Checked without turning the event loop, so the failure has to be announced within
    // appendAudio itself.
    ASSERT_EQ(f.failures.size(), 1u);
    EXPECT_EQ(speechError(f.failures[0])->kind(), Kind::bufferLimitExceeded);
    EXPECT_EQ(f.client->recordingError(), f.failures[0]);
    EXPECT_EQ(f.client->state(), State::failed);
    EXPECT_FALSE(f.client->acceptsAudio());
    // This error would allow the fallback in a healthy session. Here it is refused because the
    // overflow left a gap in the recording, so an upload would lack audio.
    EXPECT_FALSE(f.client->shouldFallBackToUpload(
        std::make_exception_ptr(SpeechRealtimeClientError::notConnected()), CancellationToken()));
    EXPECT_THROW(test::run(f.client->prepareUploadFallback()), SpeechRealtimeClientError);
}

TEST(SpeechRealtimeClient, FallbackIsAllowedOnlyForPassingFailuresBeforeTheStop) {
    // Passing failures are network errors, a retryable server error, a lost connection and a
    // time-out. A cancelled network request is a URLError too, yet it is refused like the other
    // forms of cancelling.
    const std::pair<std::exception_ptr, bool> cases[] = {
        {std::make_exception_ptr(URLError(QNetworkReply::TimeoutError)), true},
        {std::make_exception_ptr(URLError(QNetworkReply::SslHandshakeFailedError)), true},
        {std::make_exception_ptr(URLError(QNetworkReply::OperationCanceledError)), false},
        {std::make_exception_ptr(SpeechRealtimeClientError::server({}, true, std::nullopt)), true},
        {std::make_exception_ptr(SpeechRealtimeClientError::server({}, false, std::nullopt)), false},
        {std::make_exception_ptr(SpeechRealtimeClientError::notConnected()), true},
        {std::make_exception_ptr(SpeechRealtimeClientError::responseTimedOut()), true},
        {std::make_exception_ptr(SpeechRealtimeClientError::invalidURL()), false},
        {std::make_exception_ptr(SpeechRealtimeClientError::emptyResult()), false},
        {std::make_exception_ptr(SpeechRealtimeClientError::cancelled()), false},
        {std::make_exception_ptr(SpeechRealtimeClientError::bufferLimitExceeded()), false},
        {std::make_exception_ptr(CancellationError()), false},
    };
    // The client is never started, so no stop frame or recording error can influence the answer:
    // only the error itself counts.
    ClientFixture f;
    int index = 0;
    for (const auto& [error, allowed] : cases) {
        SCOPED_TRACE(index++);
        EXPECT_EQ(f.client->shouldFallBackToUpload(error, CancellationToken()), allowed);
    }
    // A cancelled caller overrules an error that was allowed a moment ago.
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_FALSE(f.client->shouldFallBackToUpload(cases[0].first, cancelled));
    // Comes last because a cancelled session refuses every fallback from then on.
    f.client->cancel();
    EXPECT_FALSE(f.client->shouldFallBackToUpload(cases[0].first, CancellationToken()));
}

TEST(SpeechRealtimeClient, TokenGoesOnlyOverTlsOrToLoopbackAndNeverSplitsAHeader) {
    struct Case {
        const char* base;
        std::optional<QString> token;
        bool connects;
        bool header;
    };
    // Plain http to a remote host is refused only when there is a token to protect; an empty token
    // counts as none and connects without the header. A token with a line break is refused even
    // over TLS, since it would start a header of its own.
    const Case cases[] = {
        {"http://127.0.0.1:9", QStringLiteral("t"), true, true},
        {"https://api.example.com", QStringLiteral("t"), true, true},
        {"http://api.example.com", std::nullopt, true, false},
        {"http://api.example.com", QStringLiteral(""), true, false},
        {"http://api.example.com", QStringLiteral("t"), false, false},
        {"https://api.example.com", QStringLiteral("t\r\nX-Evil: 1"), false, false},
        {"not a url", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        auto configuration = ClientFixture::defaults();
        configuration.baseURL = QString::fromUtf8(c.base);
        ClientFixture f(configuration, c.token);
        f.client->start();
        std::exception_ptr error;
        try {
            test::run(f.client->waitUntilConnected());
        } catch (...) {
            error = std::current_exception();
        }
        // A refused address must be caught before the transport is touched, and so there is no
        // connect in the journal.
        EXPECT_EQ(f.transport->count("connect"), c.connects ? 1 : 0);
        if (!c.connects) {
            ASSERT_TRUE(speechError(error));
            EXPECT_EQ(speechError(error)->kind(), Kind::invalidURL);
            continue;
        }
        EXPECT_FALSE(error);
        // The header list is empty unless a token was sent, as Authorization is the one header the
        // client adds.
        EXPECT_EQ(!f.transport->headers.value(0).isEmpty(), c.header);
    }
}

TEST(SpeechRealtimeClient, WaitUntilConnectedBeforeStartIsNotConnected) {
    ClientFixture f;
    try {
        test::run(f.client->waitUntilConnected());
        // Reached only if the wait returned normally; without it, a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "returned";
    } catch (const SpeechRealtimeClientError& error) {
        EXPECT_EQ(error.kind(), Kind::notConnected);
    }
    EXPECT_TRUE(f.transport->journal.isEmpty());
}

// A history store in a folder of its own. The random part of the name keeps records of one
// scenario out of the next, although they share the test home.
struct HistoryFixture {
    HistoryFixture()
        : folder(test::testHome() + QStringLiteral("/history-") +
                 QUuid::createUuid().toString(QUuid::WithoutBraces)),
          store(
              folder, [] { return std::optional<QString>(QStringLiteral("acct")); }, notices, clock) {}

    // The record is begun inside withLock, as is each direct read of its audio in these tests.
    GenerationHistoryRecord begin() {
        return store.withLock(
            [&](const QString&) { return store.beginRecord(std::nullopt, std::nullopt, clock.now()); });
    }
    std::optional<GenerationHistoryRecord> find(const QUuid& id) {
        for (auto& record : store.records(clock.now())) {
            if (record.id == id) {
                return record;
            }
        }
        return std::nullopt;
    }

    // The order of these members matters: they are built as declared, and the store takes the
    // clock, the folder and the notices in its constructor. It is also destroyed before them.
    test::FakeClock clock;
    QString folder;
    UserNotices notices;
    GenerationHistoryStore store;
};

TEST(SpeechRealtimeClient, HistoryAttemptIsFinishedWithAudioAndDiscardedWithout) {
    {
        SCOPED_TRACE("audio written, then settled");
        // The history fixture comes before the client fixture in each scenario, so the client,
        // which was handed the store by reference, is destroyed first.
        HistoryFixture h;
        ClientFixture f;
        const auto record = h.begin();
        f.client->attachHistory(record, h.store);
        f.client->start();
        f.client->appendAudio(chunk('a'));
        f.client->appendAudio(chunk('b'));
        f.client->settleHistory(QStringLiteral("the text"), std::nullopt);
        // Has no effect once the attempt is settled: the record is still found and counts as
        // succeeded.
        f.client->discardHistory();
        const auto stored = h.find(record.id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->status, GenerationHistoryRecord::Status::succeeded);
        // Read without turning the event loop after settling, so both chunks must have reached the
        // file by the time settleHistory returned.
        const QByteArray audio =
            h.store.withLock([&](const QString&) { return h.store.audioData(record.id); });
        EXPECT_EQ(audio, chunk('a') + chunk('b'));
        // Settled: later audio goes nowhere near the record.
        f.client->appendAudio(chunk('c'));
        test::spin(std::chrono::milliseconds(10));
        // Still the two chunks of 3200 bytes; the third would have made it 9600.
        EXPECT_EQ(h.store.withLock([&](const QString&) { return h.store.audioData(record.id); }).size(),
                  6400);
    }
    {
        SCOPED_TRACE("cancelled before any audio");
        HistoryFixture h;
        ClientFixture f;
        const auto record = h.begin();
        f.client->attachHistory(record, h.store);
        f.client->start();
        f.client->cancel();
        // The cancel has already settled the attempt by discarding it, so a late result must not
        // bring the record back.
        f.client->settleHistory(QStringLiteral("late"), std::nullopt);
        EXPECT_FALSE(h.find(record.id));
        EXPECT_TRUE(f.client->historySettled());
    }
    {
        SCOPED_TRACE("settled with a failure but no audio");
        HistoryFixture h;
        ClientFixture f;
        const auto record = h.begin();
        f.client->attachHistory(record, h.store);
        // A failure without audio leaves nothing worth keeping or retrying, so the record is
        // removed instead of being stored as failed.
        f.client->settleHistory(QString(), SpeechHistoryFailure{QStringLiteral("m"), QStringLiteral("C")});
        EXPECT_FALSE(h.find(record.id));
    }
}

TEST(SpeechRealtimeClient, HistoryWriteFailureFailsTheSessionAndBlocksTheFallback) {
    HistoryFixture h;
    ClientFixture f;
    const auto record = h.begin();
    f.client->attachHistory(record, h.store);
    f.client->start();
    ASSERT_TRUE(test::waitUntil([&] { return f.client->state() == State::ready; }));
    // An odd-sized chunk is refused by the history file.
    f.client->appendAudio(chunk('a', 3));
    // The refusal may arrive later than the append, so the test waits for the announced failure
    // before it looks at the state.
    ASSERT_TRUE(test::waitUntil([&] { return !f.failures.empty(); }));
    EXPECT_EQ(f.client->state(), State::failed);
    EXPECT_FALSE(f.client->acceptsAudio());
    // A time-out would normally allow the upload. It is refused here because the history file
    // lacks a chunk, as after a buffer overflow.
    EXPECT_FALSE(f.client->shouldFallBackToUpload(
        std::make_exception_ptr(URLError(QNetworkReply::TimeoutError)), CancellationToken()));
}

} // namespace
} // namespace quorvane
