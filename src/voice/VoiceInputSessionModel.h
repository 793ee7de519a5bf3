#pragma once

// The state of one voice input, from the voice hot key to the text in the focused application:
// the phases idle -> preparing -> recording -> processing, the processing options (rewrite
// sliders or a translation target), and the shared endings. After a recording stops it applies
// the speech gate, reads the text around the cursor, hands the speech to the voice processor
// and pastes the answer through the paced paste stream; it also re-runs a failed voice
// generation from its history record.
//
// Threads: main thread only. Every task remembers the session generation when it starts and
// does nothing once that changed (start, reset, a realtime failure) or it was cancelled: a
// stale task pastes nothing, writes no history and plays no cue.
// Errors: beginRecording() throws what starting the capture threw (after ending the session
// through requestClose and requestError). Everything else reports through the signals; a
// cancellation is never reported.
// Ownership: the voice panel controller owns the model for the program's lifetime; the
// collaborators in Dependencies outlive it.
//
// The text around the cursor comes only from `contextCapture`, which reads the focused element
// through the accessibility capture: that capture never reads a password field (it fails, and
// the speech then goes out without context). No other way of reading it is tried.

#include "ai/AIService.h"
#include "core/CancellationToken.h"
#include "core/Published.h"
#include "core/SharedTask.h"
#include "shared/RewriteConfig.h"
#include "shared/VoiceInputCollapseOrigin.h"
#include "shared/VoiceInputProcessingAction.h"
#include "textio/FocusedElementSnapshot.h"
#include "textio/TranslateTarget.h"
#include "tutorialevents/OnboardingTutorialEvent.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

class AccessibilityTextService;
class AppSettings;
class Clock;
class TextReplacementService;
class TextReplacementStream;
class VoiceInputAIProcessor;
class VoiceInputRecorder;
class VoiceInputSoundFeedback;
struct VoiceInputRecordingResult;

class VoiceInputSessionModel final : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, preparing, recording, processing };

    using RetryHistory = std::function<QCoro::Task<QString>(
        QUuid historyID, std::function<void(const GenerationHistoryIdentity&)> onHistoryStarted,
        PreviewHandler onPreview, CancellationToken token)>;
    using ContextCapture = std::function<QCoro::Task<FocusedElementSnapshot>()>;

    struct Dependencies {
        VoiceInputRecorder& recorder;
        VoiceInputAIProcessor& processor;
        VoiceInputSoundFeedback& sounds;
        const TextReplacementService& replacementService;
        AppSettings& settings;
        RetryHistory retryHistory;
        ContextCapture contextCapture;
        const Clock& clock;
    };

    // The history retry of the AI service (a stored voice generation is uploaded again).
    static RetryHistory retryThrough(AIService& aiService);
    // The focused element of the frontmost application, a caret allowed, without the element
    // tree search.
    static ContextCapture captureThrough(AccessibilityTextService& textService);

    explicit VoiceInputSessionModel(Dependencies dependencies, QObject* parent = nullptr);
    ~VoiceInputSessionModel() override;

    // --- Observed by the capsule.
    Published<Phase> phase{Phase::idle};
    Published<bool> isCollapsingToPreparing{false};
    Published<std::optional<VoiceInputCollapseOrigin>> collapseOrigin;
    Published<double> audioLevel{0.0};
    // None: a rewrite.
    Published<std::optional<TranslateTarget>> targetLanguage;
    Published<RewriteConfig> rewriteConfiguration;

    // --- Driven by the voice panel controller.
    // Begins a session (idle only).
    void start();
    // Starts the capture (preparing only): called as the capsule appears, so the first word
    // is heard while the capsule still rises. A second call joins the first. Throws what
    // starting the capture threw, after ending the session as beginRecording() does.
    QCoro::Task<void> beginAudioCapture();
    // Starts the capture unless it runs already, and enters recording once the capsule stands.
    QCoro::Task<void> beginRecording();
    // Ends the recording and starts the processing; a second stop joins the first. None
    // outside recording.
    std::optional<SharedTask<void>> stop();
    // The user's cancel: tears the session down and plays the cancel cue once capture started.
    void cancel();
    // Tears the session down silently.
    void reset();
    // Re-runs a failed voice generation from its history record; none while a processing task
    // exists or a session runs (unless the capsule is closing).
    std::optional<SharedTask<void>> retry(QUuid historyID);
    void beginCollapseToPreparing();

    const std::optional<QUuid>& failedHistoryID() const { return m_failedHistoryID; }
    std::optional<SharedTask<void>> processingTask() const;
    int sessionGeneration() const { return m_sessionGeneration; }
    bool hasStartedSpeechProcessing() const { return m_hasStartedSpeechProcessing; }
    bool isAudioCaptureStarted() const { return m_isAudioCaptureStarted; }

    // The user-facing text of an error: its own description, else "voice_input.error.generic".
    static QString errorMessage(const std::exception_ptr& error);

    // --- Processing options (the capsule).
    qint64 rewriteOption(RewriteSliderDimension dimension) const;
    void setRewriteOption(RewriteSliderDimension dimension, qint64 value);
    void selectTargetLanguage(const QString& id);
    void resetProcessingOptions();

    VoiceInputProcessingAction makeProcessingAction() const;
    OnboardingVoiceSnapshot tutorialSnapshot(const VoiceInputProcessingAction& action) const;

Q_SIGNALS:
    // Asks the controller to close the capsule.
    void requestClose();
    // The whole text produced so far, once the first paste was not taken.
    void streamingPreview(const QString& text);
    // A finished text the focused application did not take, or took only in part (then the
    // whole text, after the close request, and the length of its start the application holds;
    // the rest after it is not in the application).
    void retainUnconsumedResult(const QString& text, qsizetype insertedLength = 0);
    // An error to show (never a cancellation).
    void requestError(std::exception_ptr error);

    // For the interactive tutorial.
    void voiceStarted();
    void voiceStopped();
    void voiceEnded();
    void voiceConfigurationChanged(const quorvane::OnboardingVoiceSnapshot& snapshot);
    // Only once the whole text went into the target.
    void voiceSucceeded(const quorvane::OnboardingVoiceSnapshot& snapshot);

private:
    struct RunningTask {
        SharedTask<void> task;
        CancellationToken token;
    };

    void loadProcessingDefaults();
    void favoriteLanguagesDidChange(const QStringList& ids);
    void publishProcessingConfiguration();
    void handleStreamingFailure(const std::exception_ptr& error);
    void handleFailure(const std::exception_ptr& error);
    void endSession();
    void clearProcessingTask(int generation);
    bool isCurrent(int generation, const CancellationToken& token) const;
    std::optional<QUuid> clientHistoryID() const;
    std::shared_ptr<TextReplacementStream> makeStream(int generation, CancellationToken token);

    static QCoro::Task<void> runAudioCapture(QPointer<VoiceInputSessionModel> self, int generation);
    static QCoro::Task<void> runProcessing(QPointer<VoiceInputSessionModel> self, int generation,
                                           CancellationToken token);
    static QCoro::Task<VoiceInputProcessingAction> attachRewriteContext(QPointer<VoiceInputSessionModel> self,
                                                                        VoiceInputProcessingAction action);
    // `action`: the processed one, whose success the tutorial hears of; none for a retry.
    static QCoro::Task<void> finishStreaming(QPointer<VoiceInputSessionModel> self,
                                             std::shared_ptr<TextReplacementStream> stream, int generation,
                                             CancellationToken token,
                                             std::optional<VoiceInputProcessingAction> action);
    static QCoro::Task<void> runRetry(QPointer<VoiceInputSessionModel> self, QUuid historyID, int generation,
                                      CancellationToken token);

    Dependencies m_dependencies;
    std::optional<QUuid> m_failedHistoryID;
    std::optional<RunningTask> m_processingTask;
    std::shared_ptr<TextReplacementStream> m_streamingOutput;
    int m_sessionGeneration = 0;
    bool m_hasStartedSpeechProcessing = false;
    bool m_isAudioCaptureStarted = false;
    std::optional<SharedTask<void>> m_audioCaptureTask;
    Subscription m_favoritesSubscription;
};

} // namespace quorvane
