#pragma once

#include "ai/AvailableModel.h"
#include "ai/SpeechRealtimeClientInterface.h"
#include "ai/StreamedText.h"
#include "ai/aacmodule/AacEncoderModule.h"
#include "backend/BackendGenerateRequest.h"
#include "core/CancellationToken.h"
#include "history/GenerationHistoryRecord.h"
#include "shared/AnalyticsEvent.h"
#include "shared/RewriteConfig.h"
#include "shared/SpeechRealtimeClientError.h"
#include "shared/VoiceInputProcessingAction.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane {

class AIServiceError;
class APIService;
class AnalyticsService;
class AppSettings;
class Clock;
class GenerationHistoryStore;

// Where a run stands while it waits for the model's first words.
enum class GenerationWaitPhase { waiting, thinking };

// Per-run options of a generation.
struct AIServiceGenerationOptions {
    // None: the analytics facade's surface decides the entry point.
    std::optional<AnalyticsGenerationEntryPoint> analyticsEntryPoint;
    // None leaves the surface to the analytics facade.
    std::optional<AnalyticsSurface> analyticsSurface;
    // Text around the selection, sent as "contextBefore" and "contextAfter".
    VoiceInputRewriteContext rewriteContext;
    std::optional<QStringList> reservedWords;
    // Told the identity of the history attempt a retry or a voice input starts; the text runs
    // never call it (their caller owns the record).
    std::function<void(const GenerationHistoryIdentity&)> onHistoryStarted;
    // Told when the run waits for a reasoning model.
    std::function<void(GenerationWaitPhase)> onWaitPhase;
    // False: a voice input begins no history record (the tutorial's practice runs, which may run
    // for a signed-out user and leave the history as it was).
    bool recordsHistory = true;
};

using PreviewHandler = std::function<void(const QString&)>;

// The program's one entry for AI work: rewrite and translate runs with a streamed preview, the
// model choice and the model list, retries of stored generations, the speech-to-text upload, and
// the two ends of a realtime voice input. Main thread; every async operation is a coroutine that
// takes a CancellationToken and passes a cancellation through as CancellationError.
class AIService : public QObject {
    Q_OBJECT
public:
    // The result of the model choice for one run.
    struct ModelChoice {
        std::optional<QString> modelID;
        std::optional<bool> reasoningEnabled;
        AnalyticsModelTier modelTier = AnalyticsModelTier::basic;
    };

    // The backend and the rest of the program as the service uses them. Tests fill in the parts
    // they exercise; the composition root wires the program's own.
    struct Dependencies {
        // The streamed POST "/api/generate": non-empty content pieces go to onContent, "thinking"
        // lines to onThinking (when given). Throws BackendAPIError or CancellationError.
        std::function<QCoro::Task<void>(BackendGenerateRequest request, PreviewHandler onContent,
                                        std::function<void()> onThinking, CancellationToken token)>
            generate;
        // GET "/api/models". Throws what the backend client throws (NetworkError, CancellationError).
        std::function<QCoro::Task<std::vector<AvailableModel>>(CancellationToken token)> fetchModels;
        // The multipart body of "/api/speech-to-text" (throws when the file cannot be read).
        std::function<QByteArray(const QString& audioFilePath, const VoiceInputProcessingAction& action,
                                 const QString& boundary)>
            makeSpeechToTextBody;
        // The authenticated streamed POST of `path` with the body and the one extra header
        // "Content-Type"; content pieces go to onContent. Throws NetworkError or CancellationError.
        std::function<QCoro::Task<void>(QString path, QByteArray body, QString contentType,
                                        PreviewHandler onContent, CancellationToken token)>
            streamUpload;
        // The after-run refresh of the user status; its failures stay inside.
        std::function<QCoro::Task<void>()> refreshUserStatus;
        // A generation or speech request was refused for its credential (HTTP 401): the session
        // ends, as when the status refresh is refused. Called on the main thread after the run
        // failed; absent: the failure is only reported.
        std::function<void()> endRejectedSession;
        // The backend base URL of the current environment.
        std::function<QString()> baseURL;
        // Makes an idle realtime client; absent: no voice input (the factory throws notConnected).
        SpeechRealtimeClientBuilder makeRealtimeClient;
        // What writes the upload file of a dictation retried from the history.
        UploadAudioEncoder uploadEncoder;
        AppSettings* settings = nullptr;
        GenerationHistoryStore* historyStore = nullptr;
        AnalyticsService* analytics = nullptr;
        const Clock* clock = nullptr;

        // The backend parts over `api` (and its network client), with `refresh` as the after-run
        // refresh; settings, history and analytics are left to the caller.
        static Dependencies makeFor(APIService& api, std::function<QCoro::Task<void>()> refresh);
    };

    // The analytics of one generation: one "generation_started", then at most one outcome.
    struct GenerationAnalyticsContext {
        AnalyticsGenerationAction action = AnalyticsGenerationAction::rewrite;
        AnalyticsGenerationEntryPoint entryPoint = AnalyticsGenerationEntryPoint::unknown;
        std::optional<AnalyticsSurface> surface;
        bool hasSelection = false;
        qint64 textLength = 0;
        std::optional<QString> targetLanguage;
        AnalyticsModelTier modelTier = AnalyticsModelTier::basic;
        QDateTime startedAt;
        AnalyticsService* analytics = nullptr;
        const Clock* clock = nullptr;

        void trackStarted() const;
        void trackSucceeded() const;
        void trackFailed(const std::exception_ptr& error) const;
        // Milliseconds since startedAt, truncated; never negative.
        qint64 elapsedMilliseconds() const;
        AnalyticsGenerationProperties properties(std::optional<qint64> durationMs,
                                                 std::optional<QString> errorCode) const;
    };

    explicit AIService(Dependencies dependencies, QObject* parent = nullptr);
    ~AIService() override;

    // --- Text runs. The caller owns the history record; the runs never touch it. ---
    // Streams a rewrite of `text` (sent unchanged, not trimmed); every non-empty piece goes to
    // `onPreview` in arrival order. Throws AIServiceError (mapped backend errors), the model
    // choice's error unchanged, or CancellationError.
    QCoro::Task<void> rewrite(QString text, RewriteConfig configuration, AIServiceGenerationOptions options,
                              PreviewHandler onPreview, CancellationToken token = {});
    // The same for a translation into `targetLanguage` (a language code). Without a
    // configuration the request carries no slider configuration, context or reserved words.
    QCoro::Task<void> translate(QString text, QString targetLanguage,
                                std::optional<RewriteConfig> configuration,
                                AIServiceGenerationOptions options, PreviewHandler onPreview,
                                CancellationToken token = {});

    // --- Model choice (main thread). ---
    virtual QCoro::Task<ModelChoice> resolveModel(CancellationToken token = {});
    virtual QCoro::Task<std::optional<QString>> validateModel(QString id, bool advanced,
                                                              CancellationToken token = {});
    virtual std::optional<QString> defaultModel(bool advanced) const;
    virtual std::optional<bool> reasoningEnabled(const std::optional<QString>& modelID, bool advanced) const;
    // Loads the list once when it is empty and no load runs; failures are dropped.
    virtual QCoro::Task<void> reloadModels();
    virtual bool isAdvancedModel(const std::optional<QString>& id, bool fallback) const;
    const std::vector<AvailableModel>& availableModels() const { return m_availableModels; }
    bool isLoadingModels() const { return m_isLoadingModels; }

    // --- History retries: the outcome, failure and cancellation included, is written into the
    // same record. Returns the generated text untrimmed. ---
    QCoro::Task<QString>
    retryGeneration(QUuid id, bool allowSucceeded,
                    std::function<void(const GenerationHistoryIdentity&)> onHistoryStarted,
                    CancellationToken token = {});
    QCoro::Task<QString>
    retryGeneration(QUuid id, bool allowSucceeded,
                    std::function<void(const GenerationHistoryIdentity&)> onHistoryStarted,
                    PreviewHandler onPreview, CancellationToken token = {});

    // --- Speech-to-text upload of a recorded file (the caller makes and deletes the file). Every
    // content piece is appended to `text`, then handed to `onPreview` (when given). Throws
    // AIServiceError or CancellationError. ---
    QCoro::Task<void> uploadSpeechToText(QString audioFilePath, VoiceInputProcessingAction action,
                                         AIServiceGenerationOptions options,
                                         std::shared_ptr<StreamedText> text, PreviewHandler onPreview = {},
                                         CancellationToken token = {});

    // --- Voice input. ---
    // Builds and starts the realtime client of a new voice input and begins its history record
    // (onHistoryStarted is told its identity before this returns). Throws BackendAPIError coded
    // "ACCOUNT_DELETED" while an account deletion is being cleaned up.
    virtual std::shared_ptr<SpeechRealtimeClientInterface>
    makeRealtimeSpeechClient(std::optional<QString> inputLanguage, const AIServiceGenerationOptions& options);
    // Finishes a voice input: the realtime leg, else the upload fallback when the client allows
    // it; settles the history record. Generated pieces go to `onPreview`.
    virtual QCoro::Task<void> processVoiceInput(std::shared_ptr<SpeechRealtimeClientInterface> client,
                                                VoiceInputProcessingAction action,
                                                AIServiceGenerationOptions options, PreviewHandler onPreview,
                                                CancellationToken token = {});

    // --- Error mapping and failure codes. ---
    // The analytics failure code of any error ("network_error", "backend_rate_limited", ...).
    static QString failureCode(const std::exception_ptr& error);
    // What a text run throws for an error of the streamed call.
    static std::exception_ptr mapRunError(const std::exception_ptr& error);
    // What the upload throws for an error of its request.
    static std::exception_ptr mapUploadError(const std::exception_ptr& error);
    static AIServiceError makeBackendError(const SpeechRealtimeClientError& error);
    static QString mapTransportError(const SpeechRealtimeClientError& error);

    // Starts the after-run user-status refresh on the next turn of the main loop, unawaited.
    void startRefreshUserStatusTask();
    // Ends the session (endRejectedSession) when `failure` says the credential was refused.
    void endSessionIfCredentialRefused(const std::exception_ptr& failure);

    const Dependencies& dependencies() const { return m_dependencies; }
    // The voice subsystem installs its realtime client builder at start-up.
    void setRealtimeClientBuilder(SpeechRealtimeClientBuilder builder) {
        m_dependencies.makeRealtimeClient = std::move(builder);
    }

private:
    // The inputs of one rewrite or translation, from the panel or from a stored record.
    struct TextRun {
        AnalyticsGenerationAction action = AnalyticsGenerationAction::rewrite;
        QString text;
        std::optional<QString> targetLanguage;
        std::optional<RewriteConfig> configuration;
        AIServiceGenerationOptions options;
    };
    QCoro::Task<void> runText(TextRun run, PreviewHandler onContent, CancellationToken token);
    QCoro::Task<QString> runRetry(QUuid id, bool allowSucceeded,
                                  std::function<void(const GenerationHistoryIdentity&)> onHistoryStarted,
                                  PreviewHandler onPreview, CancellationToken token);
    QCoro::Task<std::vector<AvailableModel>> fetchModelList(CancellationToken token);
    GenerationAnalyticsContext makeAnalyticsContext(AnalyticsGenerationAction action, const QString& text,
                                                    std::optional<QString> targetLanguage,
                                                    AnalyticsModelTier tier, const QDateTime& startedAt,
                                                    const AIServiceGenerationOptions& options) const;

    Dependencies m_dependencies;
    std::vector<AvailableModel> m_availableModels;
    bool m_isLoadingModels = false;
};

} // namespace quorvane
