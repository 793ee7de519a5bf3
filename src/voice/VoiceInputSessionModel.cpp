// The voice session's state, lifecycle and processing options; what happens after the
// recording stops is in VoiceInputSessionModelProcessing.cpp.
#include "voice/VoiceInputSessionModel.h"

#include "core/Clock.h"
#include "core/Localization.h"
#include "shared/AppSettings.h"
#include "shared/RewriteDefaults.h"
#include "textio/AccessibilityTextService.h"
#include "textio/TextReplacementService.h"
#include "voice/VoiceInputAIProcessor.h"
#include "voice/VoiceInputRecorder.h"
#include "voice/VoiceInputSoundFeedback.h"

#include <algorithm>

namespace quorvane {

// The service is held weakly. The lambda is a plain function that returns a task, not a coroutine,
// so with the service gone the CancellationError leaves at the call itself, before there is a task
// to await.
VoiceInputSessionModel::RetryHistory VoiceInputSessionModel::retryThrough(AIService& aiService) {
    QPointer<AIService> service(&aiService);
    return [service](QUuid historyID, std::function<void(const GenerationHistoryIdentity&)> onHistoryStarted,
                     PreviewHandler onPreview, CancellationToken token) -> QCoro::Task<QString> {
        if (!service) {
            throw CancellationError();
        }
        return service->retryGeneration(historyID, false, std::move(onHistoryStarted), std::move(onPreview),
                                        std::move(token));
    };
}

VoiceInputSessionModel::ContextCapture
VoiceInputSessionModel::captureThrough(AccessibilityTextService& textService) {
    // Unlike retryThrough, this keeps a bare pointer without a check, so the text service has to
    // outlive the returned function.
    AccessibilityTextService* service = &textService;
    return [service]() -> QCoro::Task<FocusedElementSnapshot> {
        // The accessibility capture refuses password fields; no copy fallback is tried here.
        return service->captureFocusedElement(std::nullopt, std::nullopt, false, true);
    };
}

VoiceInputSessionModel::VoiceInputSessionModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {
    loadProcessingDefaults();

    VoiceInputRecorder& recorder = m_dependencies.recorder;
    // Levels that arrive while idle or preparing are dropped, so a late one cannot undo the zero
    // that reset() has set.
    connect(&recorder, &VoiceInputRecorder::audioLevelChanged, this, [this](double level) {
        if (phase.get() == Phase::recording || phase.get() == Phase::processing) {
            audioLevel.set(std::clamp(level, 0.0, 1.0));
        }
    });
    connect(&recorder, &VoiceInputRecorder::pcmFrame, this,
            [this](const QByteArray& samples) { m_dependencies.processor.appendAudio(samples); });
    // The stop is posted, so it runs apart from the recorder's signal emission. If the user
    // stopped first, stop() just returns the running task, or nothing outside recording.
    connect(&recorder, &VoiceInputRecorder::maximumDurationReached, this, [this] {
        QPointer<VoiceInputSessionModel> self(this);
        postToMain(this, [self] {
            if (self) {
                self->stop();
            }
        });
    });
    // The next two callbacks are plain functions, not Qt connections, so nothing disconnects them
    // when the model dies; each checks this weak pointer instead.
    QPointer<VoiceInputSessionModel> self(this);
    m_dependencies.processor.setOnStreamingFailure([self](std::exception_ptr error) {
        if (self) {
            self->handleStreamingFailure(error);
        }
    });
    m_favoritesSubscription =
        m_dependencies.settings.favoriteTranslateLanguageIDs.subscribe([self](const QStringList& ids) {
            if (self) {
                self->favoriteLanguagesDidChange(ids);
            }
        });
}

// The processor and the settings outlive the model, so their callbacks are removed first. Running
// work is only told to cancel; unlike reset(), no signal is emitted and no phase changes here.
VoiceInputSessionModel::~VoiceInputSessionModel() {
    m_dependencies.processor.setOnStreamingFailure(nullptr);
    m_favoritesSubscription.reset();
    if (m_processingTask) {
        m_processingTask->token.cancel();
    }
    if (m_streamingOutput) {
        m_streamingOutput->cancel();
    }
}

// Runs at construction and again at each start(). With remembering off, a session opens with the
// default sliders, whatever values were saved before.
void VoiceInputSessionModel::loadProcessingDefaults() {
    AppSettings& settings = m_dependencies.settings;
    if (const auto language = settings.lastTranslateTargetLanguage()) {
        targetLanguage.set(TranslateTarget::from(*language));
    } else {
        targetLanguage.set(std::nullopt);
    }
    rewriteConfiguration.set(settings.rememberLastRewriteConfig.get()
                                 ? loadRewriteDefaults(settings.userDefaults())
                                 : RewriteConfig::defaults());
}

std::optional<SharedTask<void>> VoiceInputSessionModel::processingTask() const {
    if (!m_processingTask) {
        return std::nullopt;
    }
    return m_processingTask->task;
}

// The generation catches a task whose session has been replaced or torn down, the token one that
// was cancelled by itself. Work that resumes after a wait needs both to hold before it touches the
// session.
bool VoiceInputSessionModel::isCurrent(int generation, const CancellationToken& token) const {
    return generation == m_sessionGeneration && !token.isCancelled();
}

// A stale task must not drop its successor's handle: one started in generation 4 that ends when
// the session is at 5 changes nothing here.
void VoiceInputSessionModel::clearProcessingTask(int generation) {
    if (generation == m_sessionGeneration) {
        m_processingTask.reset();
    }
}

std::optional<QUuid> VoiceInputSessionModel::clientHistoryID() const {
    const auto& client = m_dependencies.processor.client();
    if (!client) {
        return std::nullopt;
    }
    const auto identity = client->historyIdentity();
    return identity ? std::optional<QUuid>(identity->id) : std::nullopt;
}

// Only prepares the state; the microphone starts with beginAudioCapture() or beginRecording(). The
// defaults are loaded first so that the configuration published at the end belongs to this
// session, and the phase is set before that, because publishing is silent while idle.
void VoiceInputSessionModel::start() {
    if (phase.get() != Phase::idle) {
        return;
    }
    loadProcessingDefaults();
    m_failedHistoryID.reset();
    if (m_processingTask) {
        m_processingTask->token.cancel();
        m_processingTask.reset();
    }
    // From here on, a capture or processing task left over from the previous session finds its
    // generation outdated.
    m_sessionGeneration += 1;
    isCollapsingToPreparing.set(false);
    collapseOrigin.set(std::nullopt);
    m_hasStartedSpeechProcessing = false;
    m_isAudioCaptureStarted = false;
    m_audioCaptureTask.reset();
    audioLevel.set(0);
    phase.set(Phase::preparing);
    Q_EMIT voiceStarted();
    publishProcessingConfiguration();
}

QCoro::Task<void> VoiceInputSessionModel::beginRecording() {
    QPointer<VoiceInputSessionModel> self(this);
    const int generation = m_sessionGeneration;
    auto capturing = beginAudioCapture();
    co_await std::move(capturing);
    // The session may have changed during the wait. The phase check also covers two overlapping
    // calls that joined one capture: the first to resume enters recording, the second finds the
    // phase changed and leaves, so the start cue plays once.
    if (!self || self->m_sessionGeneration != generation || self->phase.get() != Phase::preparing ||
        !self->m_isAudioCaptureStarted) {
        co_return;
    }
    self->phase.set(Phase::recording);
    self->m_dependencies.sounds.play(VoiceInputCue::start);
}

QCoro::Task<void> VoiceInputSessionModel::beginAudioCapture() {
    if (phase.get() != Phase::preparing || m_isAudioCaptureStarted) {
        co_return;
    }
    QPointer<VoiceInputSessionModel> self(this);
    // The capture is shared, so the early call made as the capsule appears and the later one from
    // beginRecording() wait for the same start instead of opening the microphone twice.
    if (m_audioCaptureTask) {
        auto joined = m_audioCaptureTask->result();
        co_await std::move(joined);
        co_return;
    }
    const int generation = m_sessionGeneration;
    SharedTask<void> task =
        SharedTask<void>::start([self, generation]() { return runAudioCapture(self, generation); });
    m_audioCaptureTask = task;
    std::exception_ptr failure;
    try {
        auto waiting = task.result();
        co_await std::move(waiting);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed capture is forgotten so that no later call joins it. If the generation moved on,
    // the field may already hold another session's capture and is left alone; the error reaches
    // the caller either way.
    if (failure) {
        if (self && self->m_sessionGeneration == generation) {
            self->m_audioCaptureTask.reset();
        }
        std::rethrow_exception(failure);
    }
}

// Static with a weak pointer, because the model can be destroyed while the recorder starts; a
// member coroutine would resume with a dangling this.
QCoro::Task<void> VoiceInputSessionModel::runAudioCapture(QPointer<VoiceInputSessionModel> self,
                                                          int generation) {
    if (!self || self->m_sessionGeneration != generation) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        // The processor starts before the recorder because each pcmFrame is passed straight to it,
        // and the first chunks must find it running.
        self->m_dependencies.processor.start();
        self->m_dependencies.processor.configureHistory(self->makeProcessingAction());
        auto starting = self->m_dependencies.recorder.start();
        co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        throw CancellationError();
    }
    if (failure) {
        // In an outdated generation the cleanup is skipped: whoever moved the generation on has
        // dealt with this session, and cancelling the processor now could hit a newer one.
        if (self->m_sessionGeneration == generation) {
            self->m_dependencies.processor.cancel();
            self->handleFailure(failure);
        }
        std::rethrow_exception(failure);
    }
    // A start that succeeds too late leaves the flag unset, and beginRecording() then does not
    // enter recording.
    if (self->m_sessionGeneration == generation) {
        self->m_isAudioCaptureStarted = true;
    }
}

std::optional<SharedTask<void>> VoiceInputSessionModel::stop() {
    if (m_processingTask) {
        return m_processingTask->task;
    }
    if (phase.get() != Phase::recording) {
        return std::nullopt;
    }
    Q_EMIT voiceStopped();
    // The phase changes before the task starts, so the processing already finds the target
    // language locked and a streaming failure no longer ends the session through
    // handleStreamingFailure().
    phase.set(Phase::processing);
    audioLevel.set(0);
    QPointer<VoiceInputSessionModel> self(this);
    const int generation = m_sessionGeneration;
    CancellationToken token;
    SharedTask<void> task = SharedTask<void>::start(
        [self, generation, token]() { return runProcessing(self, generation, token); });
    // A processing that ended at once has already cleared itself.
    if (generation == m_sessionGeneration && !task.isFinished()) {
        // Keeping a finished task would leave processingTask() set with nothing to clear it until
        // the next start() or reset().
        m_processingTask = RunningTask{task, token};
    }
    return task;
}

void VoiceInputSessionModel::cancel() {
    if (phase.get() == Phase::recording) {
        reset();
        m_dependencies.sounds.play(VoiceInputCue::cancel);
        return;
    }
    // Read before reset(), which clears the flag. A cancel while preparing is therefore silent
    // until the capture has really started.
    const bool captureStarted = m_isAudioCaptureStarted;
    reset();
    if (captureStarted) {
        m_dependencies.sounds.play(VoiceInputCue::cancel);
    }
}

// The generation moves first, so anything that reacts to the cancellations below already sees
// itself as outdated. It emits voiceEnded even when no session runs, but never requestClose:
// closing the capsule is left to the caller.
void VoiceInputSessionModel::reset() {
    m_sessionGeneration += 1;
    if (m_streamingOutput) {
        m_streamingOutput->cancel();
        m_streamingOutput.reset();
    }
    if (m_processingTask) {
        m_processingTask->token.cancel();
        m_processingTask.reset();
    }
    m_audioCaptureTask.reset();
    m_isAudioCaptureStarted = false;
    m_dependencies.processor.cancel();
    m_dependencies.recorder.cancel();
    audioLevel.set(0);
    m_hasStartedSpeechProcessing = false;
    phase.set(Phase::idle);
    Q_EMIT voiceEnded();
}

void VoiceInputSessionModel::beginCollapseToPreparing() {
    if (isCollapsingToPreparing.get()) {
        return;
    }
    // The origin is set before the flag, so an observer woken by the flag reads the matching
    // origin.
    collapseOrigin.set(m_hasStartedSpeechProcessing ? VoiceInputCollapseOrigin::processing
                                                    : VoiceInputCollapseOrigin::recording);
    isCollapsingToPreparing.set(true);
}

void VoiceInputSessionModel::handleStreamingFailure(const std::exception_ptr& error) {
    if (phase.get() != Phase::preparing && phase.get() != Phase::recording) {
        return;
    }
    // A capture still starting becomes outdated here and will not report a second failure.
    m_sessionGeneration += 1;
    m_audioCaptureTask.reset();
    m_isAudioCaptureStarted = false;
    // Taken before the processor is cancelled. handleFailure() replaces it only if the client
    // still has a history record, so the ID survives for a retry.
    m_failedHistoryID = clientHistoryID();
    m_dependencies.processor.failHistory(error, makeProcessingAction());
    m_dependencies.processor.cancel();
    handleFailure(error);
}

void VoiceInputSessionModel::handleFailure(const std::exception_ptr& error) {
    if (isCancellation(error)) {
        // Whoever cancelled ends the session; a cancellation is never shown or recorded.
        return;
    }
    if (const auto id = clientHistoryID()) {
        m_failedHistoryID = id;
    }
    m_dependencies.processor.failHistory(error, makeProcessingAction());
    // The session ends before the error is announced, so listeners get requestClose first and
    // requestError second.
    endSession();
    Q_EMIT requestError(error);
}

void VoiceInputSessionModel::endSession() {
    m_dependencies.recorder.cancel();
    audioLevel.set(0);
    Q_EMIT voiceEnded();
    // A failure during processing keeps that phase while the capsule closes; reset() brings it
    // back to idle. Failures in earlier phases return to idle here.
    if (phase.get() != Phase::processing) {
        phase.set(Phase::idle);
    }
    Q_EMIT requestClose();
}

qint64 VoiceInputSessionModel::rewriteOption(RewriteSliderDimension dimension) const {
    return rewriteConfiguration.get().index(dimension);
}

// Sliders can also be moved during processing, unlike the target language. The value is then
// saved, but no configuration signal goes out.
void VoiceInputSessionModel::setRewriteOption(RewriteSliderDimension dimension, qint64 value) {
    RewriteConfig configuration = rewriteConfiguration.get();
    configuration.setIndex(value, dimension);
    rewriteConfiguration.set(configuration);
    saveRewriteDefault(dimension, configuration, m_dependencies.settings);
    publishProcessingConfiguration();
}

void VoiceInputSessionModel::selectTargetLanguage(const QString& id) {
    if (phase.get() == Phase::processing) {
        return;
    }
    // An ID that is not among the available targets selects none, which means a rewrite, and the
    // stored last language is cleared along with it.
    targetLanguage.set(TranslateTarget::find(TranslateTarget::available(m_dependencies.settings), id));
    m_dependencies.settings.storeLastTranslateTargetLanguageID(
        targetLanguage.get() ? TranslateLanguage::language(targetLanguage.get()->id) : std::nullopt);
    publishProcessingConfiguration();
}

void VoiceInputSessionModel::resetProcessingOptions() {
    if (phase.get() == Phase::processing) {
        return;
    }
    const RewriteConfig defaults = RewriteConfig::defaults();
    rewriteConfiguration.set(defaults);
    for (RewriteSliderDimension dimension : allRewriteSliderDimensions()) {
        saveRewriteDefault(dimension, defaults, m_dependencies.settings);
    }
    // This call also publishes the configuration, so resetting the sliders and the target sends
    // one signal instead of one for each slider.
    selectTargetLanguage(QString());
}

void VoiceInputSessionModel::favoriteLanguagesDidChange(const QStringList& ids) {
    if (phase.get() == Phase::processing) {
        return;
    }
    // A target that is no longer a favorite falls back to a rewrite: with "de" selected and the
    // list now "fr" and "ja", the target becomes none. During processing the choice stays as it
    // is.
    if (targetLanguage.get() && !ids.contains(targetLanguage.get()->id)) {
        targetLanguage.set(std::nullopt);
        publishProcessingConfiguration();
    }
}

void VoiceInputSessionModel::publishProcessingConfiguration() {
    if (phase.get() == Phase::preparing || phase.get() == Phase::recording) {
        Q_EMIT voiceConfigurationChanged(tutorialSnapshot(makeProcessingAction()));
    }
}

// The target alone decides the kind; the slider values are filled in for a translation too. Each
// call stamps the current time, so two actions built from the same options can still differ.
VoiceInputProcessingAction VoiceInputSessionModel::makeProcessingAction() const {
    VoiceInputProcessingAction action;
    const auto& target = targetLanguage.get();
    action.kind =
        target ? VoiceInputProcessingAction::Kind::translate : VoiceInputProcessingAction::Kind::rewrite;
    action.rewriteConfig = rewriteConfiguration.get();
    if (target) {
        action.translateLanguage = TranslateLanguage{target->id, QString(), target->name, target->code};
    }
    // Milliseconds become fractional seconds: 1500 ms gives 1.5.
    action.createdAt = double(m_dependencies.clock.now().toMSecsSinceEpoch()) / 1000.0;
    return action;
}

// Mode and language come from the action, but tone and structure come from the current sliders, so
// a slider moved after the action was made shows up here.
OnboardingVoiceSnapshot
VoiceInputSessionModel::tutorialSnapshot(const VoiceInputProcessingAction& action) const {
    OnboardingVoiceSnapshot snapshot;
    snapshot.mode = action.kind == VoiceInputProcessingAction::Kind::translate ? VoiceInputMode::translate
                                                                               : VoiceInputMode::rewrite;
    snapshot.toneIndex = rewriteConfiguration.get().toneIndex;
    snapshot.structuredIndex = rewriteConfiguration.get().structuredIndex;
    snapshot.languageID = action.translateLanguage ? action.translateLanguage->id : QString();
    return snapshot;
}

// The generic text covers both an exception that is not an Error and an Error whose description is
// empty.
QString VoiceInputSessionModel::errorMessage(const std::exception_ptr& error) {
    const QString description =
        errorAs<Error>(error) ? errorAs<Error>(error)->localizedDescription() : QString();
    if (!description.isEmpty()) {
        return description;
    }
    return L(QStringLiteral("voice_input.error.generic"));
}

} // namespace quorvane
