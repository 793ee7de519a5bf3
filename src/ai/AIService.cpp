/*
 * Runs rewrite and translate requests through injected backend calls, and turns their failures
 * into the error types and analytics codes the app uses. Both public text calls fill a TextRun for
 * runText, which first awaits a model choice, then builds the request and awaits generation. The
 * model choice reads the settings and a cached model list, filled by reloadModels or by the first
 * choice whose id is not in it. The service can be destroyed while a coroutine is suspended, so
 * the coroutines that touch members after an await hold a QPointer and test it first.
 */
#include "ai/AIService.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "history/GenerationHistoryStore.h"
#include "shared/AIServiceError.h"
#include "shared/AnalyticsService.h"
#include "shared/AppSettings.h"
#include "shared/BackendAPIError.h"
#include "shared/ErrorContract.h"

#include <QPointer>
#include <QTextBoundaryFinder>

namespace quorvane {

namespace {

// What a person counts as characters: grapheme clusters, so an emoji or a letter with its
// combining accent counts once.
qint64 characterCount(const QString& text) {
    if (text.isEmpty()) {
        return 0;
    }
    // The finder starts at 0 and each step lands on the end of a cluster. For "e", a combining
    // accent and "!" the steps give 2, 3 and then -1, so the count is 2 although the string has 3
    // UTF-16 units.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

// Gives analytics a fixed code for each kind of backend failure, so no message text from the error
// gets into the event.
QString backendFailureCode(const BackendAPIError& error) {
    switch (error.kind()) {
    case BackendAPIError::Kind::networkError:
        return QStringLiteral("network_error");
    case BackendAPIError::Kind::invalidRequest:
        return QStringLiteral("backend_invalid_request");
    case BackendAPIError::Kind::authenticationRequired:
        return QStringLiteral("backend_authentication_required");
    case BackendAPIError::Kind::permissionDenied:
        return QStringLiteral("backend_permission_denied");
    case BackendAPIError::Kind::modelNotAvailable:
        return QStringLiteral("backend_model_not_available");
    case BackendAPIError::Kind::coded:
        // Both throttling codes are reported as one; every other coded error is counted together
        // with plain server errors.
        if (error.payload() == ErrorCode::rateLimited || error.payload() == ErrorCode::tooManyRequests) {
            return QStringLiteral("backend_rate_limited");
        }
        return QStringLiteral("backend_server_error");
    case BackendAPIError::Kind::serverError:
        return QStringLiteral("backend_server_error");
    case BackendAPIError::Kind::unknownError:
        return QStringLiteral("backend_unknown_error");
    }
    return QStringLiteral("backend_unknown_error");
}

// Takes the function by value so the coroutine frame owns it through the await, after the lambda
// that started it has gone. No one awaits this task, so exceptions end here.
QCoro::Task<void> refreshDetached(std::function<QCoro::Task<void>()> refresh) {
    try {
        co_await refresh();
    } catch (...) {
        // A failed refresh is the session's business; the run has already returned.
    }
}

} // namespace

// --- Construction ---

AIService::AIService(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {
    // Later code calls the clock without a null check and relies on this default.
    if (!m_dependencies.clock) {
        m_dependencies.clock = &Clock::system();
    }
}

AIService::~AIService() = default;

// --- Analytics ---

qint64 AIService::GenerationAnalyticsContext::elapsedMilliseconds() const {
    const QDateTime now = (clock ? *clock : Clock::system()).now();
    const qint64 elapsed = startedAt.msecsTo(now);
    // The wall clock can be set back during a run: a start at 10:00:00.000 and an end at
    // 09:59:59.500 give -500, reported as 0.
    return elapsed < 1 ? 0 : elapsed;
}

// A started event passes neither duration nor error code, a succeeded one only the duration, a
// failed one both.
AnalyticsGenerationProperties
AIService::GenerationAnalyticsContext::properties(std::optional<qint64> durationMs,
                                                  std::optional<QString> errorCode) const {
    AnalyticsGenerationProperties properties;
    properties.action = action;
    properties.entryPoint = entryPoint;
    properties.hasSelection = hasSelection;
    properties.textLength = textLength;
    properties.targetLanguage = targetLanguage;
    properties.modelTier = modelTier;
    properties.durationMs = durationMs;
    properties.errorCode = std::move(errorCode);
    return properties;
}

void AIService::GenerationAnalyticsContext::trackStarted() const {
    if (analytics) {
        analytics->captureGeneration(AnalyticsEvent::generationStarted,
                                     properties(std::nullopt, std::nullopt), surface);
    }
}

void AIService::GenerationAnalyticsContext::trackSucceeded() const {
    if (analytics) {
        analytics->captureGeneration(AnalyticsEvent::generationSucceeded,
                                     properties(elapsedMilliseconds(), std::nullopt), surface);
    }
}

void AIService::GenerationAnalyticsContext::trackFailed(const std::exception_ptr& error) const {
    if (analytics) {
        analytics->captureGeneration(AnalyticsEvent::generationFailed,
                                     properties(elapsedMilliseconds(), failureCode(error)), surface);
    }
}

// Collects what the events need into a value that does not refer back to the service, so runText
// can still report after the service is destroyed. The analytics and clock objects must outlive
// the run.
AIService::GenerationAnalyticsContext
AIService::makeAnalyticsContext(AnalyticsGenerationAction action, const QString& text,
                                std::optional<QString> targetLanguage, AnalyticsModelTier tier,
                                const QDateTime& startedAt, const AIServiceGenerationOptions& options) const {
    GenerationAnalyticsContext context;
    context.action = action;
    // The caller's entry point wins, then the analytics default; with neither, the context keeps
    // its initial value.
    if (options.analyticsEntryPoint) {
        context.entryPoint = *options.analyticsEntryPoint;
    } else if (m_dependencies.analytics) {
        context.entryPoint = m_dependencies.analytics->defaultGenerationEntryPoint();
    }
    context.surface = options.analyticsSurface;
    // Blank text counts as no selection, but its length is still reported: three spaces give false
    // and 3.
    context.hasSelection = !text.trimmed().isEmpty();
    context.textLength = characterCount(text);
    context.targetLanguage = std::move(targetLanguage);
    context.modelTier = tier;
    context.startedAt = startedAt;
    context.analytics = m_dependencies.analytics;
    context.clock = m_dependencies.clock;
    return context;
}

// Looks for the service's own error first, because runText passes errors that mapRunError has
// already wrapped. A bare backend error gets the same code as a wrapped one, and anything
// unrecognised becomes "unknown_error".
QString AIService::failureCode(const std::exception_ptr& error) {
    if (const auto* ai = errorAs<AIServiceError>(error)) {
        switch (ai->kind()) {
        case AIServiceError::Kind::backend:
            return backendFailureCode(*ai->backendError());
        case AIServiceError::Kind::apiError:
            return QStringLiteral("api_error");
        case AIServiceError::Kind::networkError:
            return QStringLiteral("network_error");
        case AIServiceError::Kind::streamError:
            return QStringLiteral("stream_error");
        case AIServiceError::Kind::invalidURL:
            return QStringLiteral("invalid_url");
        case AIServiceError::Kind::noData:
            return QStringLiteral("no_data");
        case AIServiceError::Kind::invalidResponse:
            return QStringLiteral("invalid_response");
        }
    }
    if (const auto* backend = errorAs<BackendAPIError>(error)) {
        return backendFailureCode(*backend);
    }
    return QStringLiteral("unknown_error");
}

// Cancellation has to be tested first, or the last line would turn it into a network error. A
// backend error of the network kind is raised to the service's network error, so callers have one
// kind to test for lost connections; other backend errors keep their detail inside the wrapper.
std::exception_ptr AIService::mapRunError(const std::exception_ptr& error) {
    if (isCancellation(error)) {
        return std::make_exception_ptr(CancellationError());
    }
    if (const auto* backend = errorAs<BackendAPIError>(error)) {
        if (backend->kind() == BackendAPIError::Kind::networkError) {
            return std::make_exception_ptr(AIServiceError::networkError(std::make_exception_ptr(*backend)));
        }
        return std::make_exception_ptr(AIServiceError::backend(*backend));
    }
    return std::make_exception_ptr(AIServiceError::networkError(error));
}

// Brings speech connection errors into the same type as text runs. An empty result and a
// cancellation both become noData, so a caller that must tell them apart has to look at the
// original kind first.
AIServiceError AIService::makeBackendError(const SpeechRealtimeClientError& error) {
    using Kind = SpeechRealtimeClientError::Kind;
    switch (error.kind()) {
    case Kind::invalidURL:
    case Kind::bufferLimitExceeded:
        return AIServiceError::backend(BackendAPIError::coded(ErrorCode::invalidRequest));
    case Kind::notConnected:
        return AIServiceError::networkError(std::make_exception_ptr(error));
    case Kind::emptyResult:
    case Kind::cancelled:
        return AIServiceError::noData();
    case Kind::responseTimedOut:
        return AIServiceError::backend(BackendAPIError::coded(ErrorCode::upstreamTimeout));
    case Kind::server: {
        // The server's own wording is not passed on; its code decides.
        const BackendAPIError backend = BackendAPIError::fromStatus(500, QString(), error.code());
        // The same split as in mapRunError: a code that means a network failure must not come out
        // as a backend refusal.
        if (backend.kind() == BackendAPIError::Kind::networkError) {
            return AIServiceError::networkError(std::make_exception_ptr(backend));
        }
        return AIServiceError::backend(backend);
    }
    }
    return AIServiceError::noData();
}

// Falls back to the internal error's standard message, so an error without a description still
// gives the user some text.
QString AIService::mapTransportError(const SpeechRealtimeClientError& error) {
    const QString description = error.localizedDescription();
    if (!description.isEmpty()) {
        return description;
    }
    return errorContractMessage(ErrorCode::internalError);
}

void AIService::startRefreshUserStatusTask() {
    // Copied to a local so that the posted lambda owns the function and does not reach through
    // this service for it.
    auto refresh = m_dependencies.refreshUserStatus;
    if (!refresh) {
        return;
    }
    // The task is dropped, not awaited: the run finishes without waiting for the refresh and
    // cannot fail because of it.
    postToMain(this, [refresh] { refreshDetached(refresh); });
}

// Ends the session only for the unauthorized code; other refusals and cancellations leave it
// alone. Nothing happens when no handler was supplied.
void AIService::endSessionIfCredentialRefused(const std::exception_ptr& failure) {
    if (!m_dependencies.endRejectedSession || isCancellation(failure) ||
        errorContractCode(failure) != ErrorCode::unauthorized) {
        return;
    }
    postToMain(this, [end = m_dependencies.endRejectedSession] { end(); });
}

// --- Text runs ---

QCoro::Task<void> AIService::rewrite(QString text, RewriteConfig configuration,
                                     AIServiceGenerationOptions options, PreviewHandler onPreview,
                                     CancellationToken token) {
    TextRun run;
    run.action = AnalyticsGenerationAction::rewrite;
    run.text = std::move(text);
    // Always set for a rewrite, so runText also sends the surrounding context and the reserved
    // words.
    run.configuration = configuration;
    run.options = std::move(options);
    co_await runText(std::move(run), std::move(onPreview), token);
}

QCoro::Task<void> AIService::translate(QString text, QString targetLanguage,
                                       std::optional<RewriteConfig> configuration,
                                       AIServiceGenerationOptions options, PreviewHandler onPreview,
                                       CancellationToken token) {
    TextRun run;
    run.action = AnalyticsGenerationAction::translate;
    run.text = std::move(text);
    run.targetLanguage = std::move(targetLanguage);
    // May be empty. Then the context and reserved words in the options are not sent.
    run.configuration = configuration;
    run.options = std::move(options);
    co_await runText(std::move(run), std::move(onPreview), token);
}

// The shared path of both text runs. Arguments are taken by value because they must live in the
// coroutine frame across the awaits. In each run that gets past the model choice step with the
// service alive, a started event comes before any succeeded or failed one.
QCoro::Task<void> AIService::runText(TextRun run, PreviewHandler onContent, CancellationToken token) {
    QPointer<AIService> self(this);
    // No const locals across awaits: GCC 12 may keep them outside the coroutine frame.
    QDateTime startedAt = m_dependencies.clock->now();

    ModelChoice choice;
    std::exception_ptr choiceFailure;
    try {
        choice = co_await resolveModel(token);
    } catch (...) {
        // Kept for later, since handling it reads members and the service has to be known alive
        // first.
        choiceFailure = std::current_exception();
    }
    if (!self) {
        throw CancellationError();
    }
    if (choiceFailure) {
        // Reported as a failed generation, and thrown as the choice threw it (it mapped its own
        // fetch errors already).
        auto context = makeAnalyticsContext(run.action, run.text, run.targetLanguage,
                                            AnalyticsModelTier::basic, startedAt, run.options);
        // No model was chosen, so the tier is reported as basic. Started is sent here too, to keep
        // the failed event paired.
        context.trackStarted();
        context.trackFailed(choiceFailure);
        std::rethrow_exception(choiceFailure);
    }

    // Made only now because it needs the tier, but with the start time taken before the choice: a
    // 300 ms list fetch and 900 ms of generation are reported as at least 1,200 ms.
    auto context = makeAnalyticsContext(run.action, run.text, run.targetLanguage, choice.modelTier, startedAt,
                                        run.options);
    context.trackStarted();

    auto onWaitPhase = run.options.onWaitPhase;
    // The value is an optional bool. Testing it without "== true" would also pass when it holds
    // false.
    if (choice.reasoningEnabled == true && onWaitPhase) {
        onWaitPhase(GenerationWaitPhase::waiting);
    }
    std::function<void()> onThinking;
    // Without a wait handler, onThinking stays an empty function and is passed on that way.
    if (onWaitPhase) {
        onThinking = [onWaitPhase] { onWaitPhase(GenerationWaitPhase::thinking); };
    }

    BackendGenerateRequest request;
    // Every action except rewrite is sent as "translate", so a new action needs its own branch
    // here.
    request.type = run.action == AnalyticsGenerationAction::rewrite ? QStringLiteral("rewrite")
                                                                    : QStringLiteral("translate");
    request.text = run.text;
    request.modelId = choice.modelID;
    request.reasoningEnabled = choice.reasoningEnabled;
    if (run.action == AnalyticsGenerationAction::translate) {
        request.targetLanguage = run.targetLanguage;
    }
    // The context and reserved words go along only with a configuration, even if the options
    // contain them.
    if (run.configuration) {
        request.config = BackendRewriteConfig::from(*run.configuration);
        request.contextBefore = run.options.rewriteContext.before;
        request.contextAfter = run.options.rewriteContext.after;
        request.reservedWords = run.options.reservedWords;
    }

    std::exception_ptr failure;
    try {
        // The request and both handlers are moved away here and must not be used afterwards.
        co_await m_dependencies.generate(std::move(request), std::move(onContent), std::move(onThinking),
                                         token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // If the service has gone by now, only the refresh is skipped. The text was delivered, so
        // the run still counts as succeeded, unlike the check after the model choice, which
        // cancels.
        if (self) {
            self->startRefreshUserStatusTask();
        }
        context.trackSucceeded();
        co_return;
    }
    // Ends without a failed event, and the caller sees one cancellation type whatever form it
    // arrived in.
    if (isCancellation(failure)) {
        throw CancellationError();
    }
    // Mapped once, so that analytics, the session check and the caller all judge the same error.
    auto mapped = mapRunError(failure);
    context.trackFailed(mapped);
    if (self) {
        self->endSessionIfCredentialRefused(mapped);
    }
    std::rethrow_exception(mapped);
}

// --- Model choice ---

QCoro::Task<AIService::ModelChoice> AIService::resolveModel(CancellationToken token) {
    QPointer<AIService> self(this);
    AppSettings& settings = *m_dependencies.settings;
    // The mode and the selected id are read together before the await, so changing the switch
    // during a fetch cannot pair one mode with the other's id.
    bool advanced = settings.isAdvancedModelEnabled.get();
    QString selected =
        advanced ? settings.selectedAdvancedModelId.get() : settings.selectedBasicModelId.get();
    std::optional<QString> modelID = co_await validateModel(selected, advanced, token);
    if (!self) {
        throw CancellationError();
    }
    ModelChoice choice;
    choice.modelID = modelID;
    // Runs after validateModel, which may have just loaded the list that this lookup and the tier
    // lookup search.
    choice.reasoningEnabled = reasoningEnabled(modelID, advanced);
    // The tier follows the model actually chosen, not the switch: with advanced on and a list of
    // only basic models, the default is a basic model and basic is reported.
    choice.modelTier =
        isAdvancedModel(modelID, advanced) ? AnalyticsModelTier::advanced : AnalyticsModelTier::basic;
    co_return choice;
}

// Throws its errors unmapped: validateModel maps them for the run, while reloadModels drops them.
QCoro::Task<std::vector<AvailableModel>> AIService::fetchModelList(CancellationToken token) {
    if (!m_dependencies.fetchModels) {
        throw AIServiceError::invalidURL();
    }
    co_return co_await m_dependencies.fetchModels(token);
}

// Returns the selected id if it can be used, otherwise a default from the list. An empty id gives
// no model at all and causes no fetch.
QCoro::Task<std::optional<QString>> AIService::validateModel(QString id, bool advanced,
                                                             CancellationToken token) {
    if (id.isEmpty()) {
        co_return std::nullopt;
    }
    // The outer optional says whether the id is in the list, the bool inside whether that model is
    // pro-only. It reads members, so after the await it may be called only once the service is
    // known to be alive.
    auto find = [&]() -> std::optional<bool> {
        for (const auto& model : m_availableModels) {
            if (model.id() == id) {
                return model.proOnly;
            }
        }
        return std::nullopt;
    };
    std::optional<bool> foundProOnly = find();
    // Fetches only when the id is missing from the cache, so a known id costs no request. An id
    // that the fetched list lacks too is fetched for again on each run before the default replaces
    // it.
    if (!foundProOnly) {
        QPointer<AIService> self(this);
        std::vector<AvailableModel> fetched;
        std::exception_ptr failure;
        try {
            fetched = co_await fetchModelList(token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            throw CancellationError();
        }
        if (failure) {
            std::rethrow_exception(mapRunError(failure));
        }
        m_availableModels = std::move(fetched);
        foundProOnly = find();
    }
    if (foundProOnly) {
        // A model that is not pro-only does not satisfy the advanced mode, so the advanced default
        // takes its place.
        if (advanced && !*foundProOnly) {
            co_return defaultModel(true);
        }
        co_return id;
    }
    co_return defaultModel(advanced);
}

// Tries, in advanced mode, the pro-only default, then the first pro-only model; after that, in
// both modes, the basic default and the first basic model. With A (pro-only), B (pro-only,
// default) and C (basic), advanced gives B and basic gives C.
std::optional<QString> AIService::defaultModel(bool advanced) const {
    const auto& models = m_availableModels;
    if (advanced && !models.empty()) {
        for (const auto& model : models) {
            if (model.proOnly && model.isDefault()) {
                return model.id();
            }
        }
        for (const auto& model : models) {
            if (model.proOnly) {
                return model.id();
            }
        }
    }
    // Must come before front(), which is undefined on an empty list.
    if (models.empty()) {
        return std::nullopt;
    }
    for (const auto& model : models) {
        if (!model.proOnly && model.isDefault()) {
            return model.id();
        }
    }
    for (const auto& model : models) {
        if (!model.proOnly) {
            return model.id();
        }
    }
    // Reached only in basic mode when the whole list is pro-only.
    return models.front().id();
}

// Three answers: true or false is sent with the request, while no value means that the choice does
// not apply, because there is no model, it is not in the list, or it does not support reasoning.
std::optional<bool> AIService::reasoningEnabled(const std::optional<QString>& modelID, bool advanced) const {
    if (!modelID) {
        return std::nullopt;
    }
    for (const auto& model : m_availableModels) {
        if (model.id() != *modelID) {
            continue;
        }
        switch (reasoningMode(model.reasoning())) {
        case ModelReasoningMode::alwaysOn:
            return true;
        case ModelReasoningMode::configurable:
            // The switch picks which setting is read, not the model's own pro-only flag.
            return advanced ? m_dependencies.settings->advancedModelReasoningEnabled.get()
                            : m_dependencies.settings->basicModelReasoningEnabled.get();
        case ModelReasoningMode::unsupported:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// No model is never advanced, whatever the fallback; the fallback is used only for an id that the
// list does not contain.
bool AIService::isAdvancedModel(const std::optional<QString>& id, bool fallback) const {
    if (!id) {
        return false;
    }
    for (const auto& model : m_availableModels) {
        if (model.id() == *id) {
            return model.proOnly;
        }
    }
    return fallback;
}

QCoro::Task<void> AIService::reloadModels() {
    // A filled list is kept as it is, and the flag stops a second reload while the first is
    // suspended. It does not hold back a fetch made by validateModel.
    if (!m_availableModels.empty() || m_isLoadingModels) {
        co_return;
    }
    QPointer<AIService> self(this);
    m_isLoadingModels = true;
    std::optional<std::vector<AvailableModel>> fetched;
    try {
        fetched = co_await fetchModelList({});
    } catch (...) {
        // Dropped: the next choice that needs the list fetches it again.
    }
    if (!self) {
        co_return;
    }
    if (fetched) {
        m_availableModels = std::move(*fetched);
    }
    // Cleared after a failed fetch as well; left set, it would make every later reload return at
    // once.
    m_isLoadingModels = false;
}

} // namespace quorvane
