// What the voice session does after the recording stops: the speech gate, the text around the
// cursor, the processing through the voice processor into the paste stream, the ending; and
// the retry of a stored voice generation.
#include "voice/VoiceInputSessionModel.h"

#include "textio/FocusedElementSnapshot.h"
#include "textio/SelectionContext.h"
#include "textio/TextReplacementService.h"
#include "voice/VoiceInputAIProcessor.h"
#include "voice/VoiceInputRecorder.h"
#include "voice/VoiceInputRecordingError.h"
#include "voice/VoiceInputSoundFeedback.h"

#include <cmath>

namespace quorvane {

std::shared_ptr<TextReplacementStream> VoiceInputSessionModel::makeStream(int generation,
                                                                          CancellationToken token) {
    QPointer<VoiceInputSessionModel> self(this);
    auto stream = m_dependencies.replacementService.makeStream(
        [self, generation, token](const QString& text) {
            if (self && self->isCurrent(generation, token)) {
                Q_EMIT self->streamingPreview(text);
            }
        },
        [](std::exception_ptr) {
            // A failed later paste keeps its text in the stream; the outcome decides the ending.
        });
    m_streamingOutput = stream;
    return stream;
}

QCoro::Task<void> VoiceInputSessionModel::runProcessing(QPointer<VoiceInputSessionModel> self, int generation,
                                                        CancellationToken token) {
    if (!self || self->phase.get() != Phase::processing) {
        co_return;
    }
    VoiceInputRecordingResult recording;
    try {
        recording = self->m_dependencies.recorder.stop();
    } catch (...) {
        self->handleFailure(std::current_exception());
        self->clearProcessingTask(generation);
        co_return;
    }
    self->m_dependencies.sounds.play(VoiceInputCue::end);

    const QString verdict = VoiceInputRecorder::classifyRecording(
        recording.sampleCount, recording.activeSampleCount, recording.duration, recording.maxPeakPower);
    if (verdict != QStringLiteral("upload")) {
        // No stop message goes out: cancelling the client also discards its history attempt.
        self->m_dependencies.processor.cancel();
        self->endSession();
        if (recording.duration >= 1.2 && recording.maxPeakPower < -100) {
            Q_EMIT self->requestError(std::make_exception_ptr(VoiceInputRecordingError::noInputSignal()));
        }
        self->clearProcessingTask(generation);
        co_return;
    }

    auto attaching = attachRewriteContext(self, self->makeProcessingAction());
    VoiceInputProcessingAction action = co_await std::move(attaching);
    if (!self) {
        co_return;
    }
    if (!self->isCurrent(generation, token)) {
        self->clearProcessingTask(generation);
        co_return;
    }

    self->m_hasStartedSpeechProcessing = true;
    self->m_failedHistoryID = self->clientHistoryID();
    std::shared_ptr<TextReplacementStream> stream = self->makeStream(generation, token);

    std::exception_ptr failure;
    try {
        auto processing = self->m_dependencies.processor.process(action, stream);
        co_await std::move(processing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        stream->cancel();
        co_return;
    }
    if (failure) {
        stream->cancel();
        if (self->isCurrent(generation, token)) {
            self->handleFailure(failure);
        }
        self->clearProcessingTask(generation);
        co_return;
    }
    if (self->isCurrent(generation, token)) {
        auto finishing = finishStreaming(self, stream, generation, token, action);
        co_await std::move(finishing);
    }
    if (self) {
        self->clearProcessingTask(generation);
    }
}

QCoro::Task<VoiceInputProcessingAction>
VoiceInputSessionModel::attachRewriteContext(QPointer<VoiceInputSessionModel> self,
                                             VoiceInputProcessingAction action) {
    if (!self || !self->m_dependencies.contextCapture) {
        co_return action;
    }
    std::optional<FocusedElementSnapshot> snapshot;
    try {
        auto capturing = self->m_dependencies.contextCapture();
        FocusedElementSnapshot captured = co_await std::move(capturing);
        snapshot = std::move(captured);
    } catch (...) {
        // No readable element (or a password field): the speech goes out without context.
    }
    if (!snapshot) {
        co_return action;
    }
    VoiceInputRewriteContext context =
        selectionContext(std::nullopt, *snapshot, selectionContextLength, true);
    if (context.before || context.after) {
        action.rewriteContext = std::move(context);
    }
    co_return action;
}

QCoro::Task<void> VoiceInputSessionModel::finishStreaming(QPointer<VoiceInputSessionModel> self,
                                                          std::shared_ptr<TextReplacementStream> stream,
                                                          int generation, CancellationToken token,
                                                          std::optional<VoiceInputProcessingAction> action) {
    if (stream->isPasting()) {
        auto finishing = stream->finish();
        co_await std::move(finishing);
    }
    if (!self || !self->isCurrent(generation, token)) {
        co_return;
    }
    self->m_streamingOutput.reset();
    const QString& text = stream->text();
    if (stream->outcome() == PasteOutcome::consumed && isBlankText(stream->unappliedText())) {
        // Everything the user said is in the target: the only ending that counts as a success.
        if (action && !isBlankText(text)) {
            Q_EMIT self->voiceSucceeded(self->tutorialSnapshot(*action));
        }
        self->endSession();
        co_return;
    }
    if (isBlankText(text)) {
        self->endSession();
        co_return;
    }
    if (stream->outcome() == PasteOutcome::consumed) {
        // The target took the beginning but pasting stopped (the user turned to another window,
        // the target stopped taking the text, a busy clipboard): the capsule goes, and the
        // result panel offers the rest, which follows exactly the start in the target.
        self->endSession();
        Q_EMIT self->retainUnconsumedResult(text, text.size() - stream->unappliedText().size());
        co_return;
    }
    self->m_dependencies.recorder.cancel();
    self->audioLevel.set(0);
    self->phase.set(Phase::idle);
    // The session is over for whoever waits on it, though the text stays with the user.
    Q_EMIT self->voiceEnded();
    Q_EMIT self->retainUnconsumedResult(text);
}

std::optional<SharedTask<void>> VoiceInputSessionModel::retry(QUuid historyID) {
    if (m_processingTask) {
        return std::nullopt;
    }
    if (phase.get() != Phase::idle && !isCollapsingToPreparing.get()) {
        return std::nullopt;
    }
    reset();
    m_failedHistoryID = historyID;
    isCollapsingToPreparing.set(false);
    collapseOrigin.set(std::nullopt);
    m_hasStartedSpeechProcessing = true;
    phase.set(Phase::processing);
    QPointer<VoiceInputSessionModel> self(this);
    const int generation = m_sessionGeneration;
    CancellationToken token;
    SharedTask<void> task = SharedTask<void>::start(
        [self, historyID, generation, token]() { return runRetry(self, historyID, generation, token); });
    if (generation == m_sessionGeneration && !task.isFinished()) {
        m_processingTask = RunningTask{task, token};
    }
    return task;
}

QCoro::Task<void> VoiceInputSessionModel::runRetry(QPointer<VoiceInputSessionModel> self, QUuid historyID,
                                                   int generation, CancellationToken token) {
    if (!self || !self->isCurrent(generation, token)) {
        co_return;
    }
    std::shared_ptr<TextReplacementStream> stream = self->makeStream(generation, token);
    std::exception_ptr failure;
    if (!self->m_dependencies.retryHistory) {
        failure = std::make_exception_ptr(VoiceInputRecordingError::notRecording());
    } else {
        try {
            std::weak_ptr<TextReplacementStream> weakStream = stream;
            PreviewHandler onPreview = [weakStream](const QString& piece) {
                if (auto target = weakStream.lock()) {
                    target->append(piece);
                }
            };
            auto onHistoryStarted = [](const GenerationHistoryIdentity&) {
                // The new attempt is named in the history itself; the session keeps the record id.
            };
            auto retrying = self->m_dependencies.retryHistory(historyID, onHistoryStarted, onPreview, token);
            QString finalText = co_await std::move(retrying);
            Q_UNUSED(finalText);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self) {
        stream->cancel();
        co_return;
    }
    if (failure) {
        stream->cancel();
        if (self->isCurrent(generation, token)) {
            self->handleFailure(failure);
        }
    } else if (self->isCurrent(generation, token)) {
        auto finishing = finishStreaming(self, stream, generation, token, std::nullopt);
        co_await std::move(finishing);
    }
    if (self) {
        self->clearProcessingTask(generation);
    }
}

} // namespace quorvane
