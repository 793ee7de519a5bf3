// The AI service against the local backend: real requests over loopback, read back from what the
// backend received.
#include "AIServiceFixture.h"

#include "backend/APIService.h"
#include "backend/NetworkClient.h"
#include "backend/UserService.h"
#include "history/GenerationHistoryAudioFile.h"
#include "localbackend/LocalBackendFixture.h"
#include "shared/AIServiceError.h"
#include "shared/BackendAPIError.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::LocalBackendFixture;

// Puts the real client stack in place of the base fixture's fakes: the base constructor has
// already built a service over them, and this one replaces it with a service whose requests go
// through NetworkClient to the local backend. The base's scripts and recorded requests therefore
// play no part here, and tests read what arrived through requestsTo(). Settings, history,
// analytics, clock and the refresh counter are still the base's.
struct BackendFixture : test::AIServiceFixture {
    // Both lambdas read the fixture when the client calls them, so a test can change or reset the
    // token after construction and the next request follows it.
    BackendFixture()
        : client(NetworkClient::Options{.baseURL = [this] { return backend.baseUrl(); },
                                        .readToken = [this](const QString&) { return token; }}),
          api(client), users(client) {
        backend.addToken(QStringLiteral("t0k3n"));
        auto deps = AIService::Dependencies::makeFor(api, [this]() -> QCoro::Task<void> {
            co_await users.fetchUserStatus();
            // Counted once the status request has returned, so after waiting for refreshes == 1 a
            // test can expect /user/status among the received requests. A status request that
            // throws leaves the count unchanged.
            ++refreshes;
        });
        deps.settings = &settings;
        deps.historyStore = &history;
        deps.analytics = &analytics;
        deps.clock = &clock;
        deps.uploadEncoder = std::make_shared<const AacEncoderModuleLoader>();
        service = std::make_unique<AIService>(std::move(deps));
    }

    // Matches by prefix, so a target with a query string counts too, as would a longer path with
    // the same start. The order of arrival is kept, which lets a test index the first and the
    // second request.
    QList<LocalBackendFixture::ReceivedRequest> requestsTo(const QByteArray& path) {
        QList<LocalBackendFixture::ReceivedRequest> matching;
        for (const auto& request : backend.receivedRequests()) {
            if (request.target.startsWith(path)) {
                matching.append(request);
            }
        }
        return matching;
    }

    // The order of these members matters: api and users are constructed from client, and since
    // destruction runs in reverse, the client is gone before the backend it talks to.
    LocalBackendFixture backend;
    // Starts as the token registered with the backend in the constructor; an empty optional makes
    // requests go out without an Authorization header.
    std::optional<QString> token = QStringLiteral("t0k3n");
    NetworkClient client;
    APIService api;
    UserService users;
};

TEST(AIServiceBackend, RewriteStreamsInOrderWithTheExactRequestAndRefreshesTheUser) {
    BackendFixture f;
    ASSERT_TRUE(f.backend.isRunning()) << f.backend.startError().toStdString();
    f.settings.selectedBasicModelId.set(QStringLiteral("local-reasoning"));
    // With a model that can reason, the switched-off setting has to reach the backend as an
    // explicit false, not as a missing field.
    f.settings.basicModelReasoningEnabled.set(false);
    AIServiceGenerationOptions options;
    // Only the text before the selection is given, so the expected body has contextBefore and no
    // contextAfter.
    options.rewriteContext = {QStringLiteral("Dear team,"), std::nullopt};
    QStringList pieces;
    test::run(f.service->rewrite(QStringLiteral("please send the report today"),
                                 RewriteConfig{3, 4, 1, 0, 2, 1}, options,
                                 [&](const QString& piece) { pieces.append(piece); }));
    // More than one piece shows that the text came as a stream; joining the pieces then checks
    // that none was lost or reordered.
    EXPECT_GT(pieces.size(), 1);
    EXPECT_EQ(pieces.join(QString()),
              QStringLiteral("Rewritten [length 3, depth 4, tone 1, emotion 0, emoji 2, "
                             "structured 1]: please send the report today"));
    const auto generate = f.requestsTo("/api/generate");
    ASSERT_EQ(generate.size(), 1);
    // The parsed objects are compared whole, so an additional field fails the test just as a
    // missing one does. RewriteConfig{3, 4, 1, 0, 2, 1} maps in order to length, depth, tone,
    // emotion, emoji and structured.
    EXPECT_EQ(json::parseObject(generate[0].body), test::jsonObject(R"({"type":"rewrite",
        "text":"please send the report today","model_id":"local-reasoning","reasoning_enabled":false,
        "config":{"length":3,"depth":4,"tone":1,"emotion":0,"emoji":2,"structured":1},
        "contextBefore":"Dear team,"})"));
    EXPECT_EQ(generate[0].header("Authorization"), QByteArray("Bearer t0k3n"));
    EXPECT_EQ(f.eventNames(), (std::vector<QString>{QStringLiteral("generation_started"),
                                                    QStringLiteral("generation_succeeded")}));
    // The refresh runs on after rewrite() has finished, so it has to be waited for before its
    // request is counted.
    EXPECT_TRUE(test::waitUntil([&] { return f.refreshes == 1; }));
    EXPECT_EQ(f.requestsTo("/user/status").size(), 1);
}

TEST(AIServiceBackend, TranslationStreamsInOrder) {
    BackendFixture f;
    ASSERT_TRUE(f.backend.isRunning());
    QStringList pieces;
    AIServiceGenerationOptions options;
    // Given on purpose without a configuration: the expected body below has no reservedWords,
    // because a plain translation leaves them out.
    options.reservedWords = QStringList{QStringLiteral("Quorvane")};
    test::run(f.service->translate(QStringLiteral("good morning to everyone here"), QStringLiteral("fr"),
                                   std::nullopt, options,
                                   [&](const QString& piece) { pieces.append(piece); }));
    EXPECT_GT(pieces.size(), 1);
    EXPECT_EQ(pieces.join(QString()), QStringLiteral("Translated to fr: good morning to everyone here"));
    const auto generate = f.requestsTo("/api/generate");
    ASSERT_EQ(generate.size(), 1);
    EXPECT_EQ(json::parseObject(generate[0].body),
              test::jsonObject(
                  R"({"type":"translate","text":"good morning to everyone here","target_language":"fr"})"));
    const auto events = f.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("action")).toString(), QStringLiteral("translate"));
    EXPECT_EQ(events[0].properties.value(QStringLiteral("targetLanguage")).toString(), QStringLiteral("fr"));
}

TEST(AIServiceBackend, ModelListFailureFailsTheRunBeforeAnyGeneration) {
    BackendFixture f;
    ASSERT_TRUE(f.backend.isRunning());
    // A chosen model makes the run look it up in the model list before generating, which is the
    // request that is made to fail next.
    f.settings.selectedBasicModelId.set(QStringLiteral("local-basic"));
    ASSERT_TRUE(f.backend.failNext(QStringLiteral("/api/models"),
                                   {.mode = QStringLiteral("error_body"), .status = 503}));
    auto error =
        test::thrownBy([&] { test::run(f.service->rewrite(QStringLiteral("x"), RewriteConfig{}, {}, {})); });
    EXPECT_NE(errorAs<AIServiceError>(error), nullptr);
    EXPECT_TRUE(f.requestsTo("/api/generate").isEmpty());
    EXPECT_EQ(f.eventNames(), (std::vector<QString>{QStringLiteral("generation_started"),
                                                    QStringLiteral("generation_failed")}));
    // A refresh would start on a later turn of the event loop, so checking the count at once would
    // pass even if one were pending. The wait gives it time to show.
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(f.refreshes, 0);
}

// The token is cancelled from inside the preview handler, while the rest of the nine words is
// still to come. The run must then end as a cancellation: one piece delivered, no
// generation_failed event and no refresh, since being stopped by the user is not a failure.
TEST(AIServiceBackend, CancellationMidStreamReportsOnlyTheStart) {
    BackendFixture f;
    ASSERT_TRUE(f.backend.isRunning());
    CancellationToken token;
    QStringList pieces;
    auto error = test::thrownBy([&] {
        test::run(f.service->rewrite(
            QStringLiteral("one two three four five six seven eight nine"), RewriteConfig{}, {},
            [&](const QString& piece) {
                pieces.append(piece);
                token.cancel();
            },
            token));
    });
    EXPECT_TRUE(isCancellation(error));
    EXPECT_EQ(pieces.size(), 1);
    EXPECT_EQ(f.eventNames(), std::vector<QString>{QStringLiteral("generation_started")});
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(f.refreshes, 0);
}

// Builds a failed record with a recording by hand, then retries it. The retry has to take the
// action and its input language from the record, encode the stored audio and write the outcome
// back into the same record.
TEST(AIServiceBackend, AudioRetryUploadsTheStoredRecordingAsAac) {
    BackendFixture f;
    ASSERT_TRUE(f.backend.isRunning());
    VoiceInputProcessingAction action;
    action.kind = VoiceInputProcessingAction::Kind::rewrite;
    action.rewriteConfig = RewriteConfig{};
    action.inputLanguage = QStringLiteral("en-US");
    action.createdAt = 1'700'000'000;
    const auto record = f.history.beginRecord(std::nullopt, action, f.clock.now());
    {
        // The scope ends the writer's life before the retry reads the recording; close() comes
        // first so that the audio is complete by then.
        GenerationHistoryAudioFile audio(f.history, record.id);
        audio.append(QByteArray(16000 * 2, '\x10'));
        audio.close();
    }
    // The attempt is ended as failed with an empty result, so the succeeded status and the text
    // checked at the end can only come from the retry.
    f.history.finishAttempt(record.identity(), QString(), QStringLiteral("failed"), QStringLiteral("X"));

    const QString text = test::run(f.service->retryGeneration(record.id, false, {}));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Transcribed "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("audio/mp4"))) << text.toStdString();
    const auto uploads = f.requestsTo("/api/speech-to-text");
    ASSERT_EQ(uploads.size(), 1);
    const QByteArray contentType = uploads[0].header("Content-Type").value_or(QByteArray());
    EXPECT_TRUE(contentType.startsWith("multipart/form-data; boundary=Boundary-"))
        << contentType.toStdString();
    // In a multipart body an empty line separates a part's headers from its value, hence the two
    // line breaks before en-US and the one after it.
    EXPECT_TRUE(uploads[0].body.contains("name=\"input_language\"\r\n\r\nen-US\r\n"));
    // The encoded copy made for the upload must be gone once the run is over, which is the
    // opposite of uploadSpeechToText(), where the file belongs to the caller.
    EXPECT_TRUE(f.temporaryFiles().isEmpty());
    const auto stored = f.history.records(f.clock.now());
    // Still one record: a retry updates the old entry and adds none.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].status, GenerationHistoryRecord::Status::succeeded);
    EXPECT_EQ(stored[0].result, text);
    EXPECT_TRUE(test::waitUntil([&] { return f.refreshes == 1; }));
}

// Writes the bytes under a new UUID name, so calls do not collide in the shared temporary folder.
// The content need not be real audio, as the upload sends the file as it is. The caller removes
// the file; one left behind would show up in temporaryFiles().
QString writeSpeechFile(const QByteArray& bytes) {
    const QString path = AppPaths::privateTemporaryDirectory() + QStringLiteral("/speech-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".m4a");
    createFileExclusively(path, bytes);
    return path;
}

VoiceInputProcessingAction spokenTranslation() {
    VoiceInputProcessingAction action;
    action.kind = VoiceInputProcessingAction::Kind::translate;
    action.translateLanguage = TranslateLanguage::allLanguages().front();
    action.inputLanguage = QString(); // present but empty: still sent
    action.createdAt = 1'700'000'000;
    return action;
}

// Follows one upload from both ends: the text and pieces the caller gets, and the multipart body
// the backend received. The backend's answer repeats the byte count, type, file name and action,
// so comparing it checks that each of them arrived.
TEST(AIServiceBackendUpload, SendsTheActionAndTheFileAndStreamsTheText) {
    BackendFixture f;
    ASSERT_TRUE(f.backend.isRunning());
    const QString path = writeSpeechFile(QByteArray(1000, 'a'));
    const QString name = QFileInfo(path).fileName();
    auto text = std::make_shared<StreamedText>();
    QStringList pieces;
    test::run(f.service->uploadSpeechToText(path, spokenTranslation(), {}, text,
                                            [&](const QString& piece) { pieces.append(piece); }));
    const QString expected = QStringLiteral("Transcribed 1000 bytes of audio/mp4 from %1 as translate to %2")
                                 .arg(name, TranslateLanguage::allLanguages().front().name);
    EXPECT_EQ(text->value(), expected);
    EXPECT_GT(pieces.size(), 1);
    EXPECT_EQ(pieces.join(QString()), expected);
    // The upload neither makes nor deletes files: the caller does.
    EXPECT_TRUE(QFileInfo::exists(path));

    const auto uploads = f.requestsTo("/api/speech-to-text");
    ASSERT_EQ(uploads.size(), 1);
    const QByteArray contentType = uploads[0].header("Content-Type").value_or(QByteArray());
    const QByteArray boundary = contentType.mid(QByteArray("multipart/form-data; boundary=").size());
    // The prefix Boundary- has 9 characters, which leaves 36 for the part that differs between
    // uploads.
    EXPECT_EQ(boundary.size(), 45);
    // The language is the first part. Its value is empty, so the three line breaks are the end of
    // the header line, the empty line after the headers and the end of the value.
    EXPECT_TRUE(uploads[0].body.startsWith(
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"input_language\"\r\n\r\n\r\n"));
    EXPECT_TRUE(
        uploads[0].body.contains("filename=\"" + name.toUtf8() + "\"\r\nContent-Type: audio/mp4\r\n"));
    // The boundary with two more hyphens behind it closes a multipart body; without it a receiver
    // would take the body as cut off.
    EXPECT_TRUE(uploads[0].body.endsWith("--" + boundary + "--\r\n"));
    EXPECT_EQ(uploads[0].header("Authorization"), QByteArray("Bearer t0k3n"));
    EXPECT_TRUE(test::waitUntil([&] { return f.refreshes == 1; }));

    // A second upload has a boundary of its own.
    test::run(f.service->uploadSpeechToText(path, spokenTranslation(), {}, std::make_shared<StreamedText>()));
    const auto again = f.requestsTo("/api/speech-to-text");
    // The list still holds the first upload, so the new one is at index 1.
    ASSERT_EQ(again.size(), 2);
    EXPECT_NE(again[1].header("Content-Type"), contentType);
    QFile::remove(path);
}

// The backend sends two chunks and then an error inside the stream, after the response has begun.
// The caller holds the StreamedText itself, so what came before the error can still be read
// although the call throws.
TEST(AIServiceBackendUpload, ErrorChunkKeepsTheEarlierPiecesAndFails) {
    BackendFixture f;
    ASSERT_TRUE(f.backend.isRunning());
    const QString path = writeSpeechFile(QByteArray(10, 'a'));
    ASSERT_TRUE(
        f.backend.failNext(QStringLiteral("/api/speech-to-text"), {.mode = QStringLiteral("error_chunk"),
                                                                   .code = QStringLiteral("UPSTREAM_TIMEOUT"),
                                                                   .afterChunks = 2}));
    auto text = std::make_shared<StreamedText>();
    auto error = test::thrownBy(
        [&] { test::run(f.service->uploadSpeechToText(path, spokenTranslation(), {}, text, {})); });
    // The backend client reports an error chunk as the backend error of its code, which the
    // upload passes on as it is.
    const auto* ai = errorAs<AIServiceError>(error);
    ASSERT_NE(ai, nullptr);
    ASSERT_EQ(ai->kind(), AIServiceError::Kind::backend);
    EXPECT_EQ(ai->backendError()->code(), QStringLiteral("UPSTREAM_TIMEOUT"));
    EXPECT_FALSE(text->value().isEmpty());
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(f.refreshes, 0);
    QFile::remove(path);
}

// A missing token does not stop the request on this side: it is sent without the header, and the
// error comes from the backend's refusal.
TEST(AIServiceBackendUpload, WithoutATokenTheBackendRefusesAndNothingIsRefreshed) {
    BackendFixture f;
    ASSERT_TRUE(f.backend.isRunning());
    f.token.reset();
    const QString path = writeSpeechFile(QByteArray(10, 'a'));
    auto error = test::thrownBy([&] {
        test::run(f.service->uploadSpeechToText(path, spokenTranslation(), {},
                                                std::make_shared<StreamedText>(), {}));
    });
    const auto* ai = errorAs<AIServiceError>(error);
    ASSERT_NE(ai, nullptr);
    ASSERT_EQ(ai->kind(), AIServiceError::Kind::backend);
    EXPECT_EQ(ai->backendError()->kind(), BackendAPIError::Kind::authenticationRequired);
    const auto uploads = f.requestsTo("/api/speech-to-text");
    ASSERT_EQ(uploads.size(), 1);
    // header() gives an optional, so this checks that the header is absent, not that it is empty.
    EXPECT_FALSE(uploads[0].header("Authorization"));
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(f.refreshes, 0);
    QFile::remove(path);
}

} // namespace
} // namespace quorvane
