/*
 * Runs retryGeneration against a history holding one or more stored generations and checks what
 * each attempt leaves behind. A test stores a record, scripts the backend's reply, runs the retry,
 * then reads the record back from the history and compares it with the copy taken before. Text
 * input goes out through the generate script and shows up in requests, while a recording goes
 * through the upload script and shows up in uploads. Scripts and the account must be set before
 * the retry they are meant for.
 */
#include "AIServiceFixture.h"

#include "history/GenerationHistoryAudioFile.h"
#include "shared/AIServiceError.h"
#include "shared/BackendAPIError.h"
#include "shared/ErrorContract.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::AIServiceFixture;
using Status = GenerationHistoryRecord::Status;

VoiceInputProcessingAction rewriteAction() {
    VoiceInputProcessingAction action;
    action.kind = VoiceInputProcessingAction::Kind::rewrite;
    // In the rewrite test's expected request these come out in order as length 1, depth 2, tone 3,
    // emotion 4, emoji 0 and structured 2, so a changed field order there shows up as a mismatch.
    action.rewriteConfig = RewriteConfig{1, 2, 3, 4, 0, 2};
    action.rewriteContext = VoiceInputRewriteContext{QStringLiteral("ctx-before"), std::nullopt};
    action.reservedWords = QStringList{QStringLiteral("Quorvane")};
    action.createdAt = 1'700'000'000;
    return action;
}

// Without a language the action is still a translation, but one that the retry must refuse before
// it sends a request. With one, the language list must not be empty, as its first entry is taken.
VoiceInputProcessingAction translateAction(bool withLanguage) {
    VoiceInputProcessingAction action;
    action.kind = VoiceInputProcessingAction::Kind::translate;
    if (withLanguage) {
        action.translateLanguage = TranslateLanguage::allLanguages().front();
    }
    action.createdAt = 1'700'000'000;
    return action;
}

QByteArray speech(qsizetype samples) {
    QByteArray pcm(samples * 2, '\0');
    for (qsizetype i = 0; i < samples; ++i) {
        // Only the high byte of each little-endian 16-bit sample is set. It climbs from -32 to 31
        // and starts over every 64 samples, so the signal is a sawtooth from -8192 to 7936 rather
        // than silence.
        pcm[i * 2 + 1] = static_cast<char>((i % 64) - 32);
    }
    return pcm;
}

struct RetryFixture : AIServiceFixture {
    // A failed record as a panel run or a voice input leaves it.
    GenerationHistoryRecord failedRecord(std::optional<QString> input,
                                         std::optional<VoiceInputProcessingAction> action,
                                         const QByteArray& audio = {}) {
        // The audio file is opened by record id, so the record has to be begun first. Text tests
        // pass no audio and get no file.
        const auto record = history.beginRecord(std::move(input), std::move(action), clock.now());
        if (!audio.isEmpty()) {
            GenerationHistoryAudioFile file(history, record.id);
            file.append(audio);
            file.close();
        }
        // Passing an error is what makes the attempt end as failed. The "old" values let a test
        // tell fields the retry rewrote from fields it left alone.
        history.finishAttempt(record.identity(), QStringLiteral("old result"), QStringLiteral("old error"),
                              QStringLiteral("OLD"));
        // The record returned by beginRecord was taken before the attempt finished, so the
        // finished state is read back. The record must still be listed here.
        return *stored(record.id);
    }
    // Looks the record up in the current listing and returns a copy. An empty optional means it is
    // not listed, which the deletion test relies on.
    std::optional<GenerationHistoryRecord> stored(const QUuid& id) {
        for (const auto& record : history.records(clock.now())) {
            if (record.id == id) {
                return record;
            }
        }
        return std::nullopt;
    }
};

TEST(RetryText, RunsTheStoredRewriteAndWritesTheResultIntoTheSameRecord) {
    RetryFixture f;
    const auto before = f.failedRecord(QStringLiteral("  stored input "), rewriteAction());
    // The surrounding spaces and the line break check that pieces are joined as they arrive: " New
    // " and "text\n" must give " New text\n", with nothing trimmed from the previews, the result
    // or the record.
    f.generateScript.pieces = {QStringLiteral(" New "), QStringLiteral("text\n")};
    std::optional<GenerationHistoryIdentity> started;
    QStringList previews;
    const QString result = test::run(f.service->retryGeneration(
        before.id, false, [&](const GenerationHistoryIdentity& identity) { started = identity; },
        [&](const QString& piece) { previews.append(piece); }));

    EXPECT_EQ(result, QStringLiteral(" New text\n"));
    EXPECT_EQ(previews, (QStringList{QStringLiteral(" New "), QStringLiteral("text\n")}));
    ASSERT_EQ(f.requests.size(), 1u);
    // The input keeps its outer spaces as well, and the context half left as nullopt adds no key
    // to the request.
    EXPECT_EQ(f.requests[0],
              test::jsonObject(R"({"type":"rewrite","text":"  stored input ","config":{"length":1,
        "depth":2,"tone":3,"emotion":4,"emoji":0,"structured":2},"contextBefore":"ctx-before",
        "reservedWords":["Quorvane"]})"));
    const auto after = f.stored(before.id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, Status::succeeded);
    EXPECT_EQ(after->result, QStringLiteral(" New text\n"));
    // Success has to clear the error and code of the earlier attempt, or the record would show a
    // result beside a stale failure.
    EXPECT_FALSE(after->error);
    EXPECT_FALSE(after->failureCode);
    ASSERT_TRUE(started);
    // A retry is a new attempt on the same request: the attempt id changes and matches the one
    // given to the start callback, while the request id stays.
    EXPECT_EQ(after->attemptID, started->attemptID);
    EXPECT_NE(after->attemptID, before.attemptID);
    EXPECT_EQ(after->requestID, before.requestID);
    EXPECT_EQ(f.eventNames(), (std::vector<QString>{QStringLiteral("generation_started"),
                                                    QStringLiteral("generation_succeeded")}));
}

struct FailedRetryCase {
    const char* name;
    std::optional<VoiceInputProcessingAction> action;
    QStringList pieces;
    // A predicate, because the cases differ in error type and in whether the error's code or kind
    // matters.
    std::function<bool(const std::exception_ptr&)> isExpected;
    // Tells whether a request reaches the backend. The start callback is expected in either case.
    bool startsGeneration;
};

class RetryTextFailure : public ::testing::TestWithParam<FailedRetryCase> {};

TEST_P(RetryTextFailure, MarksTheRecordFailedWithTheErrorsMessageAndCode) {
    const auto& c = GetParam();
    RetryFixture f;
    const auto before = f.failedRecord(QStringLiteral("input"), c.action);
    f.generateScript.pieces = c.pieces;
    int started = 0;
    auto error = test::thrownBy([&] {
        test::run(f.service->retryGeneration(before.id, false,
                                             [&](const GenerationHistoryIdentity&) { ++started; }));
    });
    EXPECT_TRUE(c.isExpected(error));
    // The attempt begins before the stored action is found unusable, so even a case that sends
    // nothing reports a start and must then be closed as failed.
    EXPECT_EQ(started, 1);
    const auto after = f.stored(before.id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, Status::failed);
    // A failed retry replaces the error and the code but keeps the earlier result.
    EXPECT_EQ(after->result, QStringLiteral("old result"));
    // The expected text and code are worked out from the exception the caller received, so record
    // and caller must agree on the failure.
    EXPECT_EQ(after->error, localizedErrorMessage(error));
    EXPECT_EQ(after->failureCode, errorContractCode(error));
    EXPECT_EQ(f.requests.size(), c.startsGeneration ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetryTextFailure,
    ::testing::Values(FailedRetryCase{"translation_without_target",
                                      translateAction(false),
                                      {},
                                      [](const std::exception_ptr& e) {
                                          const auto* h = errorAs<GenerationHistoryError>(e);
                                          return h && h->code() == GenerationHistoryError::Code::unavailable;
                                      },
                                      false},
                      FailedRetryCase{"no_action",
                                      std::nullopt,
                                      {},
                                      [](const std::exception_ptr& e) {
                                          return errorAs<GenerationHistoryError>(e) != nullptr;
                                      },
                                      false},
                      // "generation_succeeded" was reported, but nothing usable came back.
                      FailedRetryCase{"only_white_space",
                                      translateAction(true),
                                      {QStringLiteral("  "), QStringLiteral("\n")},
                                      [](const std::exception_ptr& e) {
                                          // The pieces "  " and "\n" do arrive, but together they
                                          // are only white space, which counts as no data.
                                          const auto* ai = errorAs<AIServiceError>(e);
                                          return ai && ai->kind() == AIServiceError::Kind::noData;
                                      },
                                      true}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(RetryText, RefusedRecordsAreLeftAlone) {
    RetryFixture f;
    // Begun and never finished, so this record still counts as being processed.
    const auto processing = f.history.beginRecord(QStringLiteral("busy"), rewriteAction(), f.clock.now());
    const auto succeeded = f.history.beginRecord(QStringLiteral("done"), rewriteAction(), f.clock.now());
    // No error is passed, so this record ends as succeeded. Retrying it is refused as long as the
    // second argument of retryGeneration is false.
    f.history.finishAttempt(succeeded.identity(), QStringLiteral("fine"), std::nullopt, std::nullopt);
    f.generateScript.pieces = {QStringLiteral("again")};
    for (const auto& id : {processing.id, succeeded.id}) {
        int started = 0;
        auto error = test::thrownBy([&] {
            test::run(
                f.service->retryGeneration(id, false, [&](const GenerationHistoryIdentity&) { ++started; }));
        });
        const auto* h = errorAs<GenerationHistoryError>(error);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->code(), GenerationHistoryError::Code::busy);
        // Zero starts: the refusal comes before a new attempt is opened, so the record needs no
        // repair afterwards.
        EXPECT_EQ(started, 0);
    }
    // Another account's record is not this user's to retry.
    const auto failed = f.failedRecord(QStringLiteral("theirs"), rewriteAction());
    f.account = QStringLiteral("acct-2");
    auto foreign = test::thrownBy([&] { test::run(f.service->retryGeneration(failed.id, false, {})); });
    EXPECT_NE(foreign, nullptr);
    // Back to the owner's account before reading, so that the lookup runs as the user who made the
    // record.
    f.account = QStringLiteral("acct-1");
    const auto untouched = f.stored(failed.id);
    ASSERT_TRUE(untouched);
    // The same attempt id shows that the foreign retry did not open an attempt.
    EXPECT_EQ(untouched->attemptID, failed.attemptID);
    EXPECT_EQ(untouched->status, Status::failed);
    // Checked before the permitted rerun below, which does send a request.
    EXPECT_TRUE(f.requests.empty());
    // A succeeded record may be run again when the caller allows it.
    EXPECT_EQ(test::run(f.service->retryGeneration(succeeded.id, true, {})), QStringLiteral("again"));
}

TEST(RetryText, CancelledRetryLeavesTheRecordFailedNotDeleted) {
    RetryFixture f;
    const auto before = f.failedRecord(QStringLiteral("input"), rewriteAction());
    f.generateScript.pieces = {QStringLiteral("a"), QStringLiteral("b")};
    CancellationToken token;
    auto error = test::thrownBy([&] {
        test::run(f.service->retryGeneration(
            before.id, false, {}, [&](const QString&) { token.cancel(); }, token));
    });
    EXPECT_TRUE(isCancellation(error));
    const auto after = f.stored(before.id);
    ASSERT_TRUE(after);
    // A record left in processing would be refused as busy by later retries, so cancellation must
    // close it as failed, with its own code.
    EXPECT_EQ(after->status, Status::failed);
    EXPECT_EQ(after->failureCode, errorContractCode(error));
}

TEST(RetryAudio, UploadsTheStoredRecordingAsAacAndStoresTheText) {
    RetryFixture f;
    const QByteArray pcm = speech(16000);
    // No input text but a stored recording: this is what sends the retry down the upload path.
    const auto before = f.failedRecord(std::nullopt, rewriteAction(), pcm);
    f.uploadScript.pieces = {QStringLiteral("Heard "), QStringLiteral("you")};
    const QString result = test::run(f.service->retryGeneration(before.id, false, {}));
    EXPECT_EQ(result, QStringLiteral("Heard you"));

    ASSERT_EQ(f.uploads.size(), 1u);
    EXPECT_TRUE(f.uploads[0].path.endsWith(QStringLiteral(".m4a")));
    EXPECT_TRUE(QFileInfo(f.uploads[0].path).fileName().startsWith(QStringLiteral("speech-")));
    // An MPEG-4 file ("ftyp" box), not the raw samples.
    EXPECT_EQ(f.uploads[0].fileBytes.mid(4, 4), QByteArray("ftyp"));
    // The boundary in the header has to be the one used in the body, or the server could not split
    // the parts.
    EXPECT_EQ(f.uploadContentTypes.at(0),
              QStringLiteral("multipart/form-data; boundary=") + f.uploads[0].boundary);
    EXPECT_TRUE(f.temporaryFiles().isEmpty());
    EXPECT_TRUE(f.eventNames().empty());
    // The refresh may come after the result has been returned, hence the wait instead of a direct
    // check.
    EXPECT_TRUE(test::waitUntil([&] { return f.refreshes == 1; }));

    const auto after = f.stored(before.id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, Status::succeeded);
    EXPECT_EQ(after->result, QStringLiteral("Heard you"));
}

TEST(RetryAudio, FailedUploadStillRemovesTheFileAndFailsTheRecord) {
    RetryFixture f;
    const auto before = f.failedRecord(std::nullopt, rewriteAction(), speech(4096));
    f.uploadScript.failure =
        std::make_exception_ptr(BackendAPIError::coded(QStringLiteral("UPSTREAM_TIMEOUT")));
    auto error = test::thrownBy([&] { test::run(f.service->retryGeneration(before.id, false, {})); });
    const auto* ai = errorAs<AIServiceError>(error);
    ASSERT_NE(ai, nullptr);
    // The caller sees the backend error wrapped in an AIServiceError, while the record below keeps
    // the backend's own code, UPSTREAM_TIMEOUT.
    EXPECT_EQ(ai->kind(), AIServiceError::Kind::backend);
    EXPECT_EQ(f.uploads.size(), 1u);
    EXPECT_TRUE(f.temporaryFiles().isEmpty());
    const auto after = f.stored(before.id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, Status::failed);
    EXPECT_EQ(after->failureCode, QStringLiteral("UPSTREAM_TIMEOUT"));
}

TEST(RetryAudio, RecordDeletedWhileTheFileIsWrittenIsNotUploaded) {
    RetryFixture f;
    // 80000 samples, five times the recording of the upload test, give the encoder more work while
    // the deletion comes in.
    const auto before = f.failedRecord(std::nullopt, rewriteAction(), speech(16000 * 5));
    // The deletion lands on the next turn of the event loop: after the audio was read, while the
    // AAC file is being written on its worker thread.
    auto onStarted = [&](const GenerationHistoryIdentity& identity) {
        // The id is copied because the identity reference need not outlive the callback, and the
        // timer fires after it.
        QTimer::singleShot(0, [&f, id = identity.id] { f.history.deleteRecord(id); });
    };
    auto error = test::thrownBy([&] { test::run(f.service->retryGeneration(before.id, false, onStarted)); });
    const auto* h = errorAs<GenerationHistoryError>(error);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->code(), GenerationHistoryError::Code::unavailable);
    EXPECT_TRUE(f.uploads.empty());
    // Giving up must also remove the file already being written, and must not bring the deleted
    // record back.
    EXPECT_TRUE(f.temporaryFiles().isEmpty());
    EXPECT_FALSE(f.stored(before.id));
}

} // namespace
} // namespace quorvane
