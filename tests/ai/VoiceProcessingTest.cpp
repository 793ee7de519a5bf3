/*
 * Runs voice input through the service against a scripted speech client and a scripted upload,
 * then checks what the caller received, how the history record ended and whether temporary audio
 * was left behind. The fixture swaps in its own client factory, so each client the service builds
 * is also kept in lastClient for the test to script and inspect. A typical test calls
 * recordingClient to open a record and feed audio, sets the script, calls process, then looks the
 * record up again by its id. The script has to be in place before process, which plays it. The
 * parameterized cases at the end need no fixture.
 */
#include "AIServiceFixture.h"

#include "shared/AIServiceError.h"
#include "shared/BackendAPIError.h"
#include "shared/ErrorContract.h"
#include "shared/SpeechRealtimeClientError.h"
#include "support/ai/ScriptedSpeechRealtimeClient.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::ScriptedSpeechRealtimeClient;
using Status = GenerationHistoryRecord::Status;

// Makes two bytes per sample, low byte first, and fills in just the high one. The result is a
// sawtooth that repeats every 50 samples: i = 0 gives -25 * 256 = -6400 and i = 49 gives 24 * 256
// = 6144.
QByteArray speech(qsizetype samples) {
    QByteArray pcm(samples * 2, '\0');
    for (qsizetype i = 0; i < samples; ++i) {
        pcm[i * 2 + 1] = static_cast<char>((i % 50) - 25);
    }
    return pcm;
}

// The language here, fr, differs from the de-DE the fixture puts in the settings, so a test can
// see which of the two reaches the wire and the record.
VoiceInputProcessingAction dictationAction() {
    VoiceInputProcessingAction action;
    action.kind = VoiceInputProcessingAction::Kind::rewrite;
    action.rewriteConfig = RewriteConfig{};
    action.inputLanguage = QStringLiteral("fr");
    action.createdAt = 1'700'000'000;
    return action;
}

struct VoiceFixture : test::AIServiceFixture {
    // Copies the base fixture's dependencies, replaces the client factory alone and builds a new
    // service from them, so the rest of the base setup stays in use. The factory captures this, so
    // the fixture must stay at one address while the service lives.
    VoiceFixture() {
        settings.speechInputLanguageCode.set(QStringLiteral("de-DE"));
        auto deps = service->dependencies();
        deps.makeRealtimeClient = [this](const SpeechRealtimeClientConfiguration& configuration) {
            ++built;
            auto client = std::make_shared<ScriptedSpeechRealtimeClient>(configuration);
            // Shares ownership, so a test can still inspect a client that the service has already
            // dropped.
            lastClient = client;
            return client;
        };
        service = std::make_unique<AIService>(std::move(deps));
    }

    // A started client with a history record and `seconds` of speech fed to it.
    std::shared_ptr<ScriptedSpeechRealtimeClient>
    recordingClient(double seconds, std::optional<GenerationHistoryIdentity>* identity = nullptr) {
        AIServiceGenerationOptions options;
        // The callback keeps the pointer, so the optional it points to must still exist when the
        // service calls back. With a null pointer the identity is ignored.
        options.onHistoryStarted = [identity](const GenerationHistoryIdentity& started) {
            if (identity) {
                *identity = started;
            }
        };
        service->makeRealtimeSpeechClient(std::nullopt, options);
        // The return value of the call above is not used: the factory has just stored the client
        // here under its scripted type, which gives access to the script.
        auto client = lastClient;
        // At 16,000 samples a second, 0.5 seconds becomes 8,000 samples, or 16,000 bytes.
        client->feedAudio(speech(static_cast<qsizetype>(seconds * 16000)));
        return client;
    }

    // Reads the history anew on each call and returns a copy, so a test must ask again after
    // anything that may change the record. No value means the id is no longer listed.
    std::optional<GenerationHistoryRecord> record(const QUuid& id) {
        for (const auto& r : history.records(clock.now())) {
            if (r.id == id) {
                return r;
            }
        }
        return std::nullopt;
    }

    // Blocks until processing ends and returns the pieces delivered so far, even if it ended in an
    // error. Without an error pointer, a throw fails the test. With one, the exception is handed
    // over instead and is null if nothing was thrown, so the caller has to check it.
    QStringList process(std::shared_ptr<ScriptedSpeechRealtimeClient> client,
                        std::exception_ptr* error = nullptr) {
        QStringList pieces;
        auto thrown = test::thrownBy([&] {
            test::run(service->processVoiceInput(client, dictationAction(), {},
                                                 [&](const QString& piece) { pieces.append(piece); }));
        });
        if (error) {
            *error = thrown;
        } else {
            EXPECT_FALSE(thrown) << describeError(thrown).toStdString();
        }
        return pieces;
    }

    // Counts factory calls, which tells a refusal before the client is built from one that comes
    // after.
    int built = 0;
    std::shared_ptr<ScriptedSpeechRealtimeClient> lastClient;
};

TEST(RealtimeClientFactory, BuildsStartsAndOpensAProcessingRecord) {
    VoiceFixture f;
    std::optional<GenerationHistoryIdentity> identity;
    bool startedBeforeReturn = false;
    AIServiceGenerationOptions options;
    options.onHistoryStarted = [&](const GenerationHistoryIdentity& started) {
        identity = started;
        // True only if the client was already built but not yet started when the callback ran.
        // Together with the start count below, this fixes the order: build, open the record, tell
        // the caller, start.
        startedBeforeReturn = f.lastClient && f.lastClient->startCount() == 0;
    };
    auto client = f.service->makeRealtimeSpeechClient(std::nullopt, options);
    ASSERT_TRUE(identity);
    EXPECT_TRUE(startedBeforeReturn);
    EXPECT_EQ(f.lastClient->startCount(), 1);
    EXPECT_EQ(f.lastClient->historyIdentity(), identity);
    const auto& configuration = f.lastClient->configuration();
    EXPECT_EQ(configuration.inputLanguage, QStringLiteral("de-DE"));
    EXPECT_EQ(configuration.baseURL, QStringLiteral("http://127.0.0.1:9"));
    // This is 10 MiB. At the 32,000 bytes a second that recordingClient feeds, it would hold about
    // 327 seconds of speech.
    EXPECT_EQ(configuration.maximumBufferedAudioBytes, 10'485'760);
    EXPECT_TRUE(configuration.connectRetryDelays.isEmpty());
    EXPECT_EQ(configuration.stopResponseTimeout, std::chrono::seconds(60));
    EXPECT_EQ(configuration.heartbeatInterval, std::chrono::seconds(15));
    EXPECT_EQ(configuration.debugSessionID.size(), 8);
    const auto record = f.record(identity->id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, Status::processing);
    // A new record has neither input nor action. The action is there once processVoiceInput has
    // run, as the success test below checks.
    EXPECT_FALSE(record->input);
    EXPECT_FALSE(record->action);
}

// The tutorial's practice dictation: the client runs, the history stays as it was.
TEST(RealtimeClientFactory, PracticeDictationOpensNoRecord) {
    VoiceFixture f;
    // Compared by count, because without an identity there is no id to look up.
    const std::size_t before = f.history.records(f.clock.now()).size();
    bool told = false;
    AIServiceGenerationOptions options;
    options.recordsHistory = false;
    options.onHistoryStarted = [&](const GenerationHistoryIdentity&) { told = true; };
    auto client = f.service->makeRealtimeSpeechClient(std::nullopt, options);
    EXPECT_EQ(f.lastClient->startCount(), 1);
    EXPECT_FALSE(f.lastClient->historyIdentity());
    EXPECT_FALSE(told);
    EXPECT_EQ(f.history.records(f.clock.now()).size(), before);
}

TEST(RealtimeClientFactory, RefusesWhileAnAccountDeletionIsCleanedUp) {
    VoiceFixture f;
    // This flag is seen before the factory is called, so built stays 0 and no record is opened.
    f.db->setBool(true, QStringLiteral("accountDeletionCleanupPending"));
    auto error = test::thrownBy([&] { f.service->makeRealtimeSpeechClient(std::nullopt, {}); });
    const auto* backend = errorAs<BackendAPIError>(error);
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->code(), QStringLiteral("ACCOUNT_DELETED"));
    EXPECT_EQ(f.built, 0);
    EXPECT_TRUE(f.history.records(f.clock.now()).empty());
}

TEST(RealtimeClientFactory, RefusesWhenTheHistoryCarriesTheAccountDeletedMarker) {
    VoiceFixture f;
    // Unlike the pending flag in the test above, this marker stops the call only after the client
    // has been built. The call throws and returns nothing, so lastClient is the way to check that
    // the client was not started.
    f.history.markAccountDeleted();
    auto error = test::thrownBy([&] { f.service->makeRealtimeSpeechClient(std::nullopt, {}); });
    const auto* backend = errorAs<BackendAPIError>(error);
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->code(), QStringLiteral("ACCOUNT_DELETED"));
    // Built, but dropped without ever connecting.
    ASSERT_TRUE(f.lastClient);
    EXPECT_EQ(f.lastClient->startCount(), 0);
}

TEST(RealtimeClientFactory, WithoutAnAccountRunsWithoutHistory) {
    VoiceFixture f;
    // A missing account is not an error here: the client is still built and started, but it
    // carries no identity and the callback stays silent.
    f.account.reset();
    int started = 0;
    AIServiceGenerationOptions options;
    options.onHistoryStarted = [&](const GenerationHistoryIdentity&) { ++started; };
    // An explicit language wins over the de-DE from the settings.
    f.service->makeRealtimeSpeechClient(QStringLiteral("en-US"), options);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(f.lastClient->startCount(), 1);
    EXPECT_FALSE(f.lastClient->historyIdentity());
    EXPECT_EQ(f.lastClient->configuration().inputLanguage, QStringLiteral("en-US"));
}

TEST(VoiceProcessing, RealtimeSuccessStoresTheUntrimmedTextAndRefreshesOnce) {
    VoiceFixture f;
    std::optional<GenerationHistoryIdentity> identity;
    auto client = f.recordingClient(1.0, &identity);
    client->script.pieces = {QStringLiteral(" Bonjour"), QStringLiteral(" monde ")};
    const auto pieces = f.process(client);
    EXPECT_EQ(pieces, (QStringList{QStringLiteral(" Bonjour"), QStringLiteral(" monde ")}));
    // The client's language replaces the action's, on the wire and in the record.
    ASSERT_EQ(client->submittedActions().size(), 1u);
    EXPECT_EQ(client->submittedActions()[0].inputLanguage, QStringLiteral("de-DE"));
    const auto record = f.record(identity->id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, Status::succeeded);
    // The pieces are joined as they came: " Bonjour" and " monde " keep their outer spaces.
    EXPECT_EQ(record->result, QStringLiteral(" Bonjour monde "));
    ASSERT_TRUE(record->action);
    EXPECT_EQ(record->action->inputLanguage, QStringLiteral("de-DE"));
    EXPECT_TRUE(test::waitUntil([&] { return f.refreshes == 1; }));
    // The wait above returns at the first refresh. This extra 20 ms gives a second one time to
    // arrive, so that the exact count below can catch it.
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(f.refreshes, 1);
}

TEST(VoiceProcessing, LostConnectionFallsBackToTheUploadAndLeavesNoFile) {
    VoiceFixture f;
    std::optional<GenerationHistoryIdentity> identity;
    auto client = f.recordingClient(2.0, &identity);
    client->script.failure = std::make_exception_ptr(SpeechRealtimeClientError::notConnected());
    // The timing of the failure decides the path. Raised before submission, it leads to the
    // upload; FailureAfterSubmissionNeverFallsBack leaves this flag alone and expects no upload.
    client->script.failsBeforeSubmit = true;
    f.uploadScript.pieces = {QStringLiteral("Uploaded "), QStringLiteral("text")};
    const auto pieces = f.process(client);
    EXPECT_EQ(pieces, (QStringList{QStringLiteral("Uploaded "), QStringLiteral("text")}));
    ASSERT_EQ(client->preparedUploadFiles().size(), 1);
    ASSERT_EQ(f.uploads.size(), 1u);
    EXPECT_EQ(f.uploads[0].path, client->preparedUploadFiles()[0]);
    EXPECT_EQ(f.uploads[0].action.inputLanguage, QStringLiteral("de-DE"));
    // An MP4-family file starts with a four-byte box size followed by the type "ftyp", so this
    // shows that the audio was packed into a container and not sent as raw samples. The bytes come
    // from the upload script's own copy, since the file is gone by now.
    EXPECT_EQ(f.uploads[0].fileBytes.mid(4, 4), QByteArray("ftyp"));
    EXPECT_FALSE(QFileInfo::exists(client->preparedUploadFiles()[0]));
    EXPECT_TRUE(f.temporaryFiles().isEmpty());
    const auto record = f.record(identity->id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, Status::succeeded);
    EXPECT_EQ(record->result, QStringLiteral("Uploaded text"));
    // One refresh for one voice input: the upload's own.
    EXPECT_TRUE(test::waitUntil([&] { return f.refreshes == 1; }));
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(f.refreshes, 1);
}

TEST(VoiceProcessing, FailedFallbackUploadRemovesTheFileAndFailsTheRecord) {
    VoiceFixture f;
    std::optional<GenerationHistoryIdentity> identity;
    auto client = f.recordingClient(0.5, &identity);
    client->script.failure =
        std::make_exception_ptr(SpeechRealtimeClientError::server("busy", true, "UPSTREAM_TIMEOUT"));
    client->script.failsBeforeSubmit = true;
    // The speech client's failure only sends the service on to the upload. This second failure is
    // the one that ends the call.
    f.uploadScript.failure = std::make_exception_ptr(BackendAPIError::serverError(QStringLiteral("down")));
    std::exception_ptr error;
    f.process(client, &error);
    EXPECT_NE(errorAs<AIServiceError>(error), nullptr);
    ASSERT_EQ(client->preparedUploadFiles().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(client->preparedUploadFiles()[0]));
    EXPECT_TRUE(f.temporaryFiles().isEmpty());
    const auto record = f.record(identity->id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, Status::failed);
    // The expected code is taken from the error the caller caught, so the record and the caller
    // have to agree.
    EXPECT_EQ(record->failureCode, errorContractCode(error));
}

TEST(VoiceProcessing, BlankRealtimeResultDiscardsTheRecord) {
    VoiceFixture f;
    std::optional<GenerationHistoryIdentity> identity;
    auto client = f.recordingClient(1.0, &identity);
    client->script.pieces = {QStringLiteral("  "), QStringLiteral("\n")};
    std::exception_ptr error;
    const auto pieces = f.process(client, &error);
    // Pieces are passed on as they arrive, before the whole text is known to be blank, so the
    // caller has both of them despite the error.
    EXPECT_EQ(pieces.size(), 2);
    const auto* ai = errorAs<AIServiceError>(error);
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->kind(), AIServiceError::Kind::noData);
    // Not left "processing" forever: gone, with its audio.
    EXPECT_FALSE(f.record(identity->id));
    EXPECT_TRUE(client->historySettled());
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(f.refreshes, 0);
}

TEST(VoiceProcessing, FailureAfterSubmissionNeverFallsBack) {
    VoiceFixture f;
    std::optional<GenerationHistoryIdentity> identity;
    auto client = f.recordingClient(1.0, &identity);
    // With failsBeforeSubmit left at its default, the failure comes after the action was
    // submitted. From then on it is final: no file is prepared and no upload starts.
    client->script.failure = std::make_exception_ptr(SpeechRealtimeClientError::responseTimedOut());
    std::exception_ptr error;
    f.process(client, &error);
    const auto* ai = errorAs<AIServiceError>(error);
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->kind(), AIServiceError::Kind::backend);
    EXPECT_EQ(ai->backendError()->code(), QStringLiteral("UPSTREAM_TIMEOUT"));
    EXPECT_TRUE(client->preparedUploadFiles().isEmpty());
    EXPECT_TRUE(f.uploads.empty());
    const auto record = f.record(identity->id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, Status::failed);
    // The record keeps the code of the speech error itself, while the caller gets that error
    // wrapped as a backend one.
    EXPECT_EQ(record->failureCode,
              errorContractCode(std::make_exception_ptr(SpeechRealtimeClientError::responseTimedOut())));
}

TEST(VoiceProcessing, CancellingDuringTheUploadLeavesTheRecordToTheCaller) {
    VoiceFixture f;
    std::optional<GenerationHistoryIdentity> identity;
    auto client = f.recordingClient(1.0, &identity);
    client->script.failure = std::make_exception_ptr(SpeechRealtimeClientError::notConnected());
    client->script.failsBeforeSubmit = true;
    f.uploadScript.pieces = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    CancellationToken token;
    auto error = test::thrownBy([&] {
        // The token is cancelled from inside the piece callback, so the cancellation lands while
        // the upload is delivering its text. The temporary file must still be removed on this way
        // out.
        test::run(f.service->processVoiceInput(
            client, dictationAction(), {}, [&](const QString&) { token.cancel(); }, token));
    });
    EXPECT_TRUE(isCancellation(error));
    ASSERT_EQ(client->preparedUploadFiles().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(client->preparedUploadFiles()[0]));
    // Untouched here: the caller's cancellation of the client discards it.
    const auto record = f.record(identity->id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, Status::processing);
    // Cancelling the client is what drops the record; cancelling the token alone left it in
    // processing.
    client->cancel();
    EXPECT_FALSE(f.record(identity->id));
}

// One row of the mapping table. An empty backend means that the test does not look at the backend
// error at all, not that it must be absent.
struct SpeechErrorCase {
    const char* name;
    SpeechRealtimeClientError error;
    AIServiceError::Kind kind;
    std::optional<BackendAPIError> backend;
};

class SpeechErrorMapping : public ::testing::TestWithParam<SpeechErrorCase> {};

TEST_P(SpeechErrorMapping, BecomesTheServiceError) {
    const auto& c = GetParam();
    const AIServiceError mapped = AIService::makeBackendError(c.error);
    EXPECT_EQ(mapped.kind(), c.kind);
    if (c.backend) {
        ASSERT_NE(mapped.backendError(), nullptr);
        EXPECT_EQ(*mapped.backendError(), *c.backend);
    }
    // Checked for each row, so even a cancelled or empty result needs a text.
    EXPECT_FALSE(AIService::mapTransportError(c.error).isEmpty());
}

// The lambda at the end turns each row's name into part of the test name. GoogleTest accepts only
// letters, digits and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeechErrorMapping,
    ::testing::Values(
        SpeechErrorCase{"invalid_url", SpeechRealtimeClientError::invalidURL(), AIServiceError::Kind::backend,
                        BackendAPIError::coded("INVALID_REQUEST")},
        SpeechErrorCase{"not_connected", SpeechRealtimeClientError::notConnected(),
                        AIServiceError::Kind::networkError, std::nullopt},
        SpeechErrorCase{"empty", SpeechRealtimeClientError::emptyResult(), AIServiceError::Kind::noData,
                        std::nullopt},
        SpeechErrorCase{"cancelled", SpeechRealtimeClientError::cancelled(), AIServiceError::Kind::noData,
                        std::nullopt},
        SpeechErrorCase{"buffer", SpeechRealtimeClientError::bufferLimitExceeded(),
                        AIServiceError::Kind::backend, BackendAPIError::coded("INVALID_REQUEST")},
        SpeechErrorCase{"timeout", SpeechRealtimeClientError::responseTimedOut(),
                        AIServiceError::Kind::backend, BackendAPIError::coded("UPSTREAM_TIMEOUT")},
        // Without a code: a server error, not an unknown one; the server's words are not kept.
        SpeechErrorCase{"server_without_code", SpeechRealtimeClientError::server("boom", false, std::nullopt),
                        AIServiceError::Kind::backend, BackendAPIError::serverError(QString())},
        SpeechErrorCase{"server_with_code", SpeechRealtimeClientError::server("boom", false, "RATE_LIMITED"),
                        AIServiceError::Kind::backend, BackendAPIError::coded("RATE_LIMITED")}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

} // namespace
} // namespace quorvane
