// A voice session from start to the pasted text, its gate, its endings, stale work, retry and
// processing options.
#include "VoiceInputSessionFixture.h"
#include "core/Localization.h"
#include "shared/BackendAPIError.h"
#include "shared/SpeechRealtimeClientError.h"
#include "textio/AccessibilityTextService.h"
#include "textio/ClipboardTransactionService.h"
#include "voice/VoiceInputRecordingError.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Phase = VoiceInputSessionModel::Phase;

// Drives a voice session through a scripted fixture and checks what comes out: pastes, cues,
// history records, errors and the order in which the journal notes them. A typical test starts
// recording, feeds seconds of speech, then stops and waits, or breaks in between with cancel,
// reset or a failure. GoogleTest builds a new fixture for each test, so tests share nothing. Tests
// that loop over cases reuse one fixture, so they clear by hand whatever they check again and
// reset the model between cases. Work left over from an ended session must not touch the next one,
// which several tests check by letting that work finish late.
class VoiceInputSessionModelTest : public ::testing::Test {
protected:
    test::VoiceInputSessionFixture f;
};

TEST_F(VoiceInputSessionModelTest, SpeechIsProcessedAndPastedAndTheRecordKeepsTheAudio) {
    f.focused.fullText = QStringLiteral("Dear team, | thanks.");
    // The caret sits at offset 11 with nothing selected. "Dear team, " is 11 characters long, so
    // the text splits right before the bar, and the bar is an ordinary character that belongs to
    // the part after the caret.
    f.focused.selectedRange = TextRange{11, 0};
    f.startRecording();
    EXPECT_EQ(f.model.phase.get(), Phase::recording);
    EXPECT_EQ(f.cues.played, std::vector<VoiceInputCue>{VoiceInputCue::start});
    f.speak(2.0);
    // Stops only after audio has reached the realtime client, so the run covers streaming during
    // the recording and not just what is sent at the end.
    ASSERT_TRUE(test::waitUntil([&] { return f.client()->appendedChunks() > 0; }));
    f.stopAndWait();

    EXPECT_EQ(f.pasted(), QStringLiteral("Hello world"));
    EXPECT_EQ(f.journal, QStringList{QStringLiteral("close")});
    EXPECT_TRUE(f.errors.empty());
    EXPECT_EQ(f.successes, 1);
    EXPECT_EQ(f.cues.played, (std::vector<VoiceInputCue>{VoiceInputCue::start, VoiceInputCue::end}));
    // The session ended while processing: the controller's close resets it.
    EXPECT_EQ(f.model.phase.get(), Phase::processing);
    EXPECT_FALSE(f.model.processingTask().has_value());

    const auto& submitted = f.client()->inner.submittedActions();
    // An ASSERT, because front() on an empty list below would be undefined behaviour; an EXPECT
    // would carry on into it.
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted.front().kind, VoiceInputProcessingAction::Kind::rewrite);
    ASSERT_TRUE(submitted.front().rewriteContext.has_value());
    EXPECT_EQ(submitted.front().rewriteContext->before, QStringLiteral("Dear team, "));
    EXPECT_EQ(submitted.front().rewriteContext->after, QStringLiteral("| thanks."));

    const auto records = f.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().status, GenerationHistoryRecord::Status::succeeded);
    EXPECT_EQ(records.front().result, QStringLiteral("Hello world"));
    // The audio is read under the history's lock, and its size must match the bytes spoken: the
    // record holds the full recording, not only its text.
    EXPECT_EQ(
        f.ai.history.withLock([&](const QString&) { return f.ai.history.audioData(records.front().id); })
            .size(),
        f.spokenBytes);
}

// Length is judged before signal. One second of silence ends as quietly as 0.8 s of speech, with
// just a close, while two seconds of silence is long enough to be told that there is no input
// signal.
TEST_F(VoiceInputSessionModelTest, ARefusedRecordingSendsNoStopAndLeavesNoRecord) {
    struct Case {
        const char* name;
        double seconds;
        bool silent;
        bool showsNoSignal;
    };
    const std::vector<Case> cases = {
        {"too short", 0.8, false, false},
        {"digital silence", 2.0, true, true},
        {"silence shorter than the minimum", 1.0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.journal.clear();
        f.errors.clear();
        f.model.reset();
        f.startRecording();
        f.speak(c.seconds, c.silent);
        f.stopAndWait();
        EXPECT_FALSE(f.client()->inner.processingSubmitted());
        // A refused recording has to cancel its realtime client too; leaving it unsubmitted is not
        // enough.
        EXPECT_EQ(f.client()->inner.state(), test::ScriptedSpeechRealtimeClient::State::cancelled);
        EXPECT_TRUE(f.records().empty());
        EXPECT_TRUE(f.pastes.isEmpty());
        if (c.showsNoSignal) {
            EXPECT_EQ(f.journal, (QStringList{QStringLiteral("close"), QStringLiteral("error")}));
            ASSERT_EQ(f.errors.size(), 1u);
            const auto* error = errorAs<VoiceInputRecordingError>(f.errors.front());
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->code(), VoiceInputRecordingError::Code::noInputSignal);
        } else {
            EXPECT_EQ(f.journal, QStringList{QStringLiteral("close")});
        }
    }
    // Counted over all three cases, as the loop does not zero it: the refusal comes before the
    // focused text is read.
    EXPECT_EQ(f.contextCaptures, 0);
}

// Cancel comes straight after stop(), before the event loop has run again. The end cue has already
// played by then, so the cancel cue follows it.
TEST_F(VoiceInputSessionModelTest, CancelDuringProcessingPastesAndReportsNothing) {
    f.startRecording();
    f.speak(2.0);
    auto task = f.model.stop();
    ASSERT_TRUE(task.has_value());
    // The context is being read: the late answer must change nothing.
    f.model.cancel();
    // Runs the cancelled task to its end. The pause after it gives late callbacks time to arrive;
    // without it the checks for "nothing happened" could pass simply because nothing had run yet.
    test::run(task->result());
    test::spin(std::chrono::milliseconds(30));
    EXPECT_TRUE(f.pastes.isEmpty());
    EXPECT_TRUE(f.previews.isEmpty());
    EXPECT_TRUE(f.errors.empty());
    EXPECT_EQ(f.successes, 0);
    EXPECT_EQ(f.model.phase.get(), Phase::idle);
    EXPECT_FALSE(f.client()->inner.processingSubmitted());
    EXPECT_TRUE(f.records().empty());
    EXPECT_EQ(f.cues.played,
              (std::vector<VoiceInputCue>{VoiceInputCue::start, VoiceInputCue::end, VoiceInputCue::cancel}));
}

TEST_F(VoiceInputSessionModelTest, CancelWhileTheAnswerStreamsStopsThePaste) {
    f.pieces = {QStringLiteral("one "), QStringLiteral("two "), QStringLiteral("three "),
                QStringLiteral("four")};
    f.startRecording();
    f.speak(2.0);
    auto task = f.model.stop();
    // Waits until the request is out, so that cancel meets an answer under way and not the earlier
    // context step.
    ASSERT_TRUE(test::waitUntil([&] { return f.client()->inner.processingSubmitted(); }));
    f.model.cancel();
    test::run(task->result());
    test::spin(std::chrono::milliseconds(30));
    // Only the last piece is checked. How many earlier pieces went in before the cancel depends on
    // timing, so a check on the exact text would be unstable.
    EXPECT_FALSE(f.pasted().contains(QStringLiteral("four")));
    EXPECT_TRUE(f.errors.empty());
    EXPECT_TRUE(f.unconsumed.isEmpty());
    EXPECT_EQ(f.successes, 0);
}

TEST_F(VoiceInputSessionModelTest, AStaleCaptureStartDoesNothing) {
    // Holds the permission request open, which parks beginRecording() in the middle of its work so
    // that the session can be reset underneath it.
    f.permission.holds = true;
    f.model.start();
    std::exception_ptr failure;
    bool finished = false;
    // The lambda needs a name that lives as long as the coroutine: its captures are stored in the
    // closure object, not in the coroutine frame, so resuming after a temporary closure was
    // destroyed would read freed memory.
    auto recording = [&]() -> QCoro::Task<void> {
        try {
            co_await f.model.beginRecording();
        } catch (...) {
            failure = std::current_exception();
        }
        // Set on both paths, after the catch, so the wait below ends whether beginRecording()
        // returned or threw.
        finished = true;
    };
    auto running = recording();
    // A QCoro task runs at once up to its first real suspension, so the request is already counted
    // without spinning the event loop.
    ASSERT_EQ(f.permission.requests, 1);
    f.model.reset();
    f.permission.release();
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    // The stale start ends as a cancellation, which lets its caller tell it from a real failure;
    // nothing reaches the error list.
    EXPECT_TRUE(isCancellation(failure));
    EXPECT_EQ(f.model.phase.get(), Phase::idle);
    EXPECT_TRUE(f.cues.played.empty());
    EXPECT_EQ(f.capture->starts, 0);
    EXPECT_FALSE(f.recorder.isCapturing());
    EXPECT_TRUE(f.errors.empty());
    EXPECT_TRUE(f.records().empty());

    // A new session after it works normally.
    f.permission.holds = false;
    f.startRecording();
    EXPECT_EQ(f.model.phase.get(), Phase::recording);
}

TEST_F(VoiceInputSessionModelTest, AResetBeforeTheContextIsReadDropsTheProcessing) {
    f.startRecording();
    f.speak(2.0);
    auto task = f.model.stop();
    // The context capture begins inside stop() itself. This proves that the reset below falls
    // between the request for the context and its answer.
    ASSERT_EQ(f.contextCaptures, 1);
    f.model.reset();
    // A new session starts while the old processing still waits for the context.
    f.startRecording();
    test::run(task->result());
    test::spin(std::chrono::milliseconds(20));
    EXPECT_TRUE(f.pastes.isEmpty());
    EXPECT_EQ(f.successes, 0);
    // The old task has finished by now. If it still wrote to the model, the new session would have
    // lost its recording phase.
    EXPECT_EQ(f.model.phase.get(), Phase::recording);
    EXPECT_EQ(f.clients.size(), 2u);
    // The front client belongs to the first session; the second session made its own.
    EXPECT_FALSE(f.clients.front()->inner.processingSubmitted());
}

TEST_F(VoiceInputSessionModelTest, APasswordFieldGivesNoContextButTheSpeechStillGoesOut) {
    // The read fails as it would in a secure text field. That failure costs only the context: the
    // speech is still submitted, pasted and recorded.
    f.contextFailure = std::make_exception_ptr(
        AccessibilityTextServiceError(AccessibilityTextServiceErrorCode::secureTextField));
    f.startRecording();
    f.speak(2.0);
    f.stopAndWait();
    ASSERT_EQ(f.client()->inner.submittedActions().size(), 1u);
    EXPECT_FALSE(f.client()->inner.submittedActions().front().rewriteContext.has_value());
    EXPECT_EQ(f.pasted(), QStringLiteral("Hello world"));
    ASSERT_EQ(f.records().size(), 1u);
    ASSERT_TRUE(f.records().front().action.has_value());
    // The stored action must lack the context as well, so that history agrees with what was sent.
    EXPECT_FALSE(f.records().front().action->rewriteContext.has_value());
}

// A paste the target did not consume hands the whole text over as unconsumed and counts as an
// ending, not a success. A blank answer has nothing to hand over and takes the error path instead.
TEST_F(VoiceInputSessionModelTest, AResultTheApplicationDidNotTakeIsKept) {
    struct Case {
        const char* name;
        QStringList pieces;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"text", {QStringLiteral("Kept "), QStringLiteral("text\n")}, true},
        // The service reports a blank answer as an empty result.
        {"only white space", {QStringLiteral("  "), QStringLiteral("\n")}, false},
    };
    f.pasteOutcome = PasteOutcome::notConsumed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.journal.clear();
        f.unconsumed.clear();
        f.insertedLengths.clear();
        f.successes = 0;
        f.pieces = c.pieces;
        f.model.reset();
        // Zeroed after reset(), so that only an ending of the session about to start is counted.
        f.endings = 0;
        f.startRecording();
        f.speak(2.0);
        f.stopAndWait();
        if (c.kept) {
            // The pieces are joined unchanged: "Kept " and "text\n" give "Kept text\n", with the
            // trailing newline still there.
            EXPECT_EQ(f.unconsumed, QStringList{c.pieces.join(QString())});
            EXPECT_EQ(f.insertedLengths, std::vector<qsizetype>{0}) << "none of it is in the target";
            EXPECT_EQ(f.journal, QStringList{QStringLiteral("unconsumed")});
            EXPECT_EQ(f.model.phase.get(), Phase::idle);
            // The text is not where the user asked for it: no success, but the session is over.
            EXPECT_EQ(f.successes, 0);
            EXPECT_EQ(f.endings, 1);
        } else {
            EXPECT_TRUE(f.unconsumed.isEmpty());
            EXPECT_EQ(f.successes, 0);
            EXPECT_EQ(f.journal, (QStringList{QStringLiteral("close"), QStringLiteral("error")}));
            // Nothing worth keeping: its record goes; the kept text's record stays.
            ASSERT_EQ(f.records().size(), 1u);
            // Depends on the order of the cases: the one record left is from the first case,
            // although two sessions have run.
            EXPECT_EQ(f.records().front().result, QStringLiteral("Kept text\n"));
        }
    }
}

// The answer comes in two pieces, "Hello " and "world". The first paste goes in and the second is
// stopped, either by an error or because the front window is no longer the one pasted into.
TEST_F(VoiceInputSessionModelTest, ALaterPasteThatDidNotGoInKeepsTheTextAndWhatWentInAndIsNoSuccess) {
    struct Case {
        const char* name;
        std::exception_ptr appendFailure;
        std::optional<std::uint64_t> windowAfterFirstPaste;
    };
    using Code = ClipboardTransactionErrorCode;
    const std::vector<Case> cases = {
        {"busy clipboard", std::make_exception_ptr(ClipboardTransactionError(Code::transactionBusy)), {}},
        {"window without a paste chord",
         std::make_exception_ptr(ClipboardTransactionError(Code::pasteEventUnavailable)),
         {}},
        {"the user turned to another window", nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.model.reset();
        // Every case begins in window 1. The third reports window 2 after the first paste, and
        // that alone must hold back the rest without any exception.
        f.frontWindow = 1;
        f.appendFailure = c.appendFailure;
        f.windowAfterFirstPaste = c.windowAfterFirstPaste;
        f.pastes.clear();
        f.journal.clear();
        f.unconsumed.clear();
        f.insertedLengths.clear();
        f.successes = 0;
        f.endings = 0;
        f.startRecording();
        f.speak(2.0);
        f.stopAndWait();

        EXPECT_EQ(f.pastes, QStringList{QStringLiteral("Hello ")}) << "only the first paste went in";
        // The capsule closes and the result panel gets the whole text, and how much of its
        // start is in the target: the rest is what it lacks.
        EXPECT_EQ(f.journal, (QStringList{QStringLiteral("close"), QStringLiteral("unconsumed")}));
        EXPECT_EQ(f.unconsumed, QStringList{QStringLiteral("Hello world")});
        // Six characters are in the target, so the missing part of "Hello world" starts at index
        // 6: "world".
        EXPECT_EQ(f.insertedLengths, std::vector<qsizetype>{QStringLiteral("Hello ").size()});
        EXPECT_EQ(f.successes, 0);
        EXPECT_EQ(f.endings, 1);
        EXPECT_TRUE(f.errors.empty());
        EXPECT_FALSE(f.model.processingTask().has_value());
    }

    // Every paste in: a success, and nothing kept.
    f.model.reset();
    f.frontWindow = 1;
    f.appendFailure = nullptr;
    // The last case left window 2 set here; without clearing it the second paste would be held
    // back again.
    f.windowAfterFirstPaste.reset();
    f.pastes.clear();
    f.journal.clear();
    f.unconsumed.clear();
    f.successes = 0;
    f.startRecording();
    f.speak(2.0);
    f.stopAndWait();
    EXPECT_EQ(f.pastes, (QStringList{QStringLiteral("Hello "), QStringLiteral("world")}));
    EXPECT_EQ(f.journal, QStringList{QStringLiteral("close")});
    EXPECT_TRUE(f.unconsumed.isEmpty());
    EXPECT_EQ(f.successes, 1);
}

// Two failures in a row: an empty result, then a server error. Both offer a history ID, but the
// retry uses the second, whose record is still there with its audio.
TEST_F(VoiceInputSessionModelTest, AFailedRealtimeLegIsOfferedForRetryFromTheStoredAudio) {
    f.realtimeFailure = std::make_exception_ptr(SpeechRealtimeClientError::emptyResult());
    f.pieces.clear();
    f.startRecording();
    f.speak(2.0);
    f.stopAndWait();
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(f.journal, (QStringList{QStringLiteral("close"), QStringLiteral("error")}));
    ASSERT_TRUE(f.model.failedHistoryID().has_value());
    EXPECT_EQ(*f.model.failedHistoryID(), f.client()->historyIdentity()->id);
    EXPECT_FALSE(VoiceInputSessionModel::errorMessage(f.errors.front()).isEmpty());

    // Keep a record with its audio to retry: a realtime error that is not empty.
    f.model.reset();
    f.errors.clear();
    f.journal.clear();
    f.realtimeFailure = std::make_exception_ptr(
        SpeechRealtimeClientError::server(QStringLiteral("boom"), false, QStringLiteral("INTERNAL_ERROR")));
    f.startRecording();
    f.speak(2.0);
    f.stopAndWait();
    ASSERT_EQ(f.errors.size(), 1u);
    // Copied before the retry starts, so the test does not depend on what the model does with its
    // own ID meanwhile.
    const QUuid failed = *f.model.failedHistoryID();
    // One record after two failed sessions: the one with the empty result was not kept.
    ASSERT_EQ(f.records().size(), 1u);
    EXPECT_EQ(f.records().front().status, GenerationHistoryRecord::Status::failed);

    // The retry answers from the upload script, not from the realtime pieces, so the pasted text
    // shows which route was taken.
    f.ai.uploadScript.pieces = {QStringLiteral("Retried "), QStringLiteral("text")};
    f.pastes.clear();
    f.journal.clear();
    f.model.beginCollapseToPreparing();
    auto retry = f.model.retry(failed);
    ASSERT_TRUE(retry.has_value());
    // A second retry while the first runs does nothing.
    EXPECT_FALSE(f.model.retry(failed).has_value());
    test::run(retry->result());
    EXPECT_EQ(f.pasted(), QStringLiteral("Retried text"));
    EXPECT_EQ(f.journal, QStringList{QStringLiteral("close")});
    ASSERT_EQ(f.ai.uploads.size(), 1u);
    EXPECT_FALSE(f.ai.uploads.front().fileBytes.isEmpty());
    // No cue for a retry.
    EXPECT_EQ(f.cues.played.back(), VoiceInputCue::end);
}

// The flag passed with the failure tells the two cases apart: with false the recording goes on
// without an error, with true the session closes, reports and offers its record for retry.
TEST_F(VoiceInputSessionModelTest, OnlyAFailureThatSpoilsTheRecordingEndsIt) {
    f.startRecording();
    f.client()->reportFailure(std::make_exception_ptr(SpeechRealtimeClientError::notConnected()), false);
    // Lets anything queued run first, so that the unchanged phase means the failure was really
    // ignored.
    test::spin();
    EXPECT_EQ(f.model.phase.get(), Phase::recording);
    EXPECT_TRUE(f.errors.empty());

    const int generation = f.model.sessionGeneration();
    f.client()->reportFailure(std::make_exception_ptr(SpeechRealtimeClientError::bufferLimitExceeded()),
                              true);
    EXPECT_EQ(f.model.phase.get(), Phase::idle);
    // The generation grows when the session ends, so work that remembered the older number can be
    // recognised as stale.
    EXPECT_GT(f.model.sessionGeneration(), generation);
    EXPECT_EQ(f.journal, (QStringList{QStringLiteral("close"), QStringLiteral("error")}));
    EXPECT_FALSE(f.recorder.isCapturing());
    EXPECT_EQ(f.model.failedHistoryID(), f.client()->historyIdentity()->id);
}

// start() is tried while recording and again while processing, and must leave the phase alone both
// times.
TEST_F(VoiceInputSessionModelTest, StopTwiceJoinsTheFirstAndStartIsRefusedOutsideIdle) {
    f.startRecording();
    f.speak(2.0);
    f.model.start();
    EXPECT_EQ(f.model.phase.get(), Phase::recording);
    auto first = f.model.stop();
    auto second = f.model.stop();
    ASSERT_TRUE(first && second);
    // Both calls hand back the same task, not two that happen to end alike; the single submission
    // at the end confirms it.
    EXPECT_TRUE(*first == *second);
    f.model.start();
    EXPECT_EQ(f.model.phase.get(), Phase::processing);
    test::run(first->result());
    EXPECT_EQ(f.client()->inner.submittedActions().size(), 1u);
}

// start() alone has not begun to capture, so cancelling there is silent. The cue list is not
// cleared between the two sessions, so a wrong early cancel cue would show up at its front.
TEST_F(VoiceInputSessionModelTest, CancelPlaysItsCueOnlyOnceCaptureStarted) {
    f.model.start();
    f.model.cancel();
    EXPECT_TRUE(f.cues.played.empty());
    f.startRecording();
    f.model.cancel();
    EXPECT_EQ(f.cues.played, (std::vector<VoiceInputCue>{VoiceInputCue::start, VoiceInputCue::cancel}));
    EXPECT_FALSE(f.recorder.isCapturing());
}

TEST_F(VoiceInputSessionModelTest, ProcessingOptionsFollowTheRememberSetting) {
    // A copy, since the test changes the setting itself at the end.
    const QStringList favorites = f.ai.settings.favoriteTranslateLanguageIDs.get();
    ASSERT_FALSE(favorites.isEmpty());
    for (bool remember : {false, true}) {
        SCOPED_TRACE(remember);
        f.ai.settings.rememberLastRewriteConfig.set(remember);
        f.model.reset();
        f.model.start();
        f.model.setRewriteOption(RewriteSliderDimension::tone, 9);
        // The value 9 is out of range and is brought down to 4, the top step.
        EXPECT_EQ(f.model.rewriteOption(RewriteSliderDimension::tone), 4);
        f.model.selectTargetLanguage(favorites.front());
        EXPECT_EQ(f.model.makeProcessingAction().kind, VoiceInputProcessingAction::Kind::translate);
        f.model.reset();
        f.model.start();
        // With remembering off, the new session falls back to the middle value 2 and has no target
        // language; with it on, the 4 and the language chosen in the session before come back.
        EXPECT_EQ(f.model.rewriteOption(RewriteSliderDimension::tone), remember ? 4 : 2);
        EXPECT_EQ(f.model.targetLanguage.get().has_value(), remember);
        // Clears the options at the end of each pass, so that what one pass chose cannot decide
        // the next.
        f.model.resetProcessingOptions();
    }
    // Removing the chosen language from the favourites clears the target.
    f.model.selectTargetLanguage(favorites.front());
    ASSERT_TRUE(f.model.targetLanguage.get().has_value());
    QStringList fewer = favorites;
    fewer.removeFirst();
    // The model reacts within set(): the check follows directly, with no event loop run in
    // between.
    f.ai.settings.favoriteTranslateLanguageIDs.set(fewer);
    EXPECT_FALSE(f.model.targetLanguage.get().has_value());
}

TEST_F(VoiceInputSessionModelTest, ErrorMessagesFallBackToTheGenericText) {
    // A cancellation has no message of its own, so it gets the generic text, whereas the missing
    // input signal below maps to a specific one.
    EXPECT_EQ(VoiceInputSessionModel::errorMessage(std::make_exception_ptr(CancellationError())),
              Localization::string(QStringLiteral("voice_input.error.generic")));
    EXPECT_EQ(VoiceInputSessionModel::errorMessage(
                  std::make_exception_ptr(VoiceInputRecordingError::noInputSignal())),
              LT(QStringLiteral("MacVoiceInput"), QStringLiteral("mac.voice_input.error.no_input_signal")));
}

} // namespace
} // namespace quorvane
