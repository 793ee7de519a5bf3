/*
 * Rewrites or translates selected text with the AI service and pastes the answer into the window
 * it came from while it is still arriving. Both entry points go through runAction, which prepares
 * the paste stream and the cancellation, awaits runGeneration, then waits for the last paste and
 * judges the outcome. runGeneration feeds each streamed piece to the paste stream and keeps the
 * history record in step. The two share one Action object, which callbacks hold only weakly. The
 * deletion generation read at the start is compared again after each wait in runAction, so an
 * account deletion in between ends the action as cancelled.
 */
#include "generation/GenerationActionService.h"

#include "ai/AIService.h"
#include "core/Localization.h"
#include "history/GenerationHistoryStore.h"
#include "session/SessionManager.h"
#include "shared/AIServiceError.h"
#include "shared/AnalyticsErrorCategory.h"
#include "shared/AnalyticsService.h"
#include "shared/AppSettings.h"
#include "shared/BackendAPIError.h"
#include "shared/ErrorContract.h"
#include "shared/URLError.h"
#include "textio/SelectionContext.h"
#include "textio/TextReplacementService.h"

#include <QPointer>

namespace quorvane {

namespace {

struct ActionTexts {
    QString missingSelectionKey;
    QString emptyResultKey;
    QString partlyReplacedKey;
};

// Any kind other than translate gets the rewrite texts.
ActionTexts textsFor(VoiceInputProcessingAction::Kind kind) {
    if (kind == VoiceInputProcessingAction::Kind::translate) {
        return {QStringLiteral("mac.error.translate.missing_selection"),
                QStringLiteral("mac.error.translate.empty_result"),
                QStringLiteral("mac.error.translate.partly_replaced")};
    }
    return {QStringLiteral("mac.error.rewrite.missing_selection"),
            QStringLiteral("mac.error.rewrite.empty_result"),
            QStringLiteral("mac.error.rewrite.partly_replaced")};
}

// What of the stream's text is not in the target, and why.
UnappliedAnswer unappliedAnswerOf(const TextReplacementStream& stream) {
    // Until the target has taken the start, the whole answer counts as missing. For the answer
    // "Good morning" with " morning" unapplied, the rest is " morning" if the start was consumed
    // and "Good morning" if not.
    const bool startWentIn = stream.outcome() == PasteOutcome::consumed;
    UnappliedAnswer answer;
    answer.answer = stream.text();
    answer.rest = startWentIn ? stream.unappliedText() : stream.text();
    // Leaving the target takes precedence over a stopped paste. If neither applies, the reason
    // keeps its default.
    if (stream.hasLeftTarget()) {
        answer.reason = UnappliedAnswer::Reason::targetLeft;
    } else if (startWentIn) {
        answer.reason = UnappliedAnswer::Reason::targetStopped;
    }
    return answer;
}

// Cancels the paste stream on every way out of an action, so no piece still arriving is pasted.
struct StreamCancelGuard {
    std::shared_ptr<TextReplacementStream> stream;
    ~StreamCancelGuard() {
        if (stream) {
            stream->cancel();
        }
    }
};

} // namespace

// What one action holds while it runs.
struct GenerationActionService::Action {
    VoiceInputProcessingAction::Kind kind = VoiceInputProcessingAction::Kind::rewrite;
    // The trimmed selection, as sent to the AI service and written to the history.
    QString selection;
    VoiceInputRewriteContext context;
    std::optional<TranslateTarget> target;
    RewriteConfig configuration;
    bool isPracticeRun = false;
    AnalyticsGenerationEntryPoint entryPoint = AnalyticsGenerationEntryPoint::macPanel;
    std::shared_ptr<TextReplacementStream> stream;
    // The baseline for spotting an account deletion: a different value later means one happened
    // during this action.
    qint64 startingDeletionGeneration = 0;
    // Cancelled with the action, and by an account deletion.
    CancellationToken generationToken;
    // Set only once a history record has begun. While it is empty, runGeneration leaves the
    // history alone.
    std::optional<GenerationHistoryIdentity> identity;
    // Everything the AI service streamed, including pieces that were not passed on to the paste
    // stream after a deletion.
    QString generated;
};

GenerationActionService::GenerationActionService(AIService& aiService,
                                                 const TextReplacementService& replacementService,
                                                 AppSettings& settings, AnalyticsService& analytics,
                                                 AccountDeletionNotices accountDeletionNotices,
                                                 const Clock& clock)
    : m_aiService(aiService), m_replacementService(replacementService), m_settings(settings),
      m_analytics(analytics), m_accountDeletionNotices(std::move(accountDeletionNotices)), m_clock(clock) {}

GenerationActionService::AccountDeletionNotices
GenerationActionService::accountDeletionNotices(SessionManager& session) {
    // The returned function may be called after the session is gone. It then hands back an
    // inactive subscription instead of connecting.
    QPointer<SessionManager> sessionPointer(&session);
    return [sessionPointer](std::function<void()> handler) {
        if (!sessionPointer) {
            return Subscription();
        }
        const QMetaObject::Connection connection = QObject::connect(
            sessionPointer.data(), &SessionManager::accountDeletionAccepted, std::move(handler));
        // The connection has no receiver object to end it, so the caller must keep this
        // subscription for as long as it wants notices and drop it before whatever the handler
        // uses goes away.
        return Subscription([connection] { QObject::disconnect(connection); });
    };
}

QCoro::Task<std::optional<UnappliedAnswer>>
GenerationActionService::rewrite(FocusedElementSnapshot snapshot, RewriteConfig configuration,
                                 bool isPracticeRun, PreviewHandler onPreview, CancellationToken token) {
    // The missing target matters: runGeneration chooses between rewriting and translating by
    // whether a target is set, not by the kind.
    return runAction(VoiceInputProcessingAction::Kind::rewrite, std::move(snapshot), std::nullopt,
                     configuration, isPracticeRun, std::move(onPreview), std::move(token));
}

QCoro::Task<std::optional<UnappliedAnswer>>
GenerationActionService::translate(FocusedElementSnapshot snapshot, TranslateTarget targetLanguage,
                                   RewriteConfig configuration, bool isPracticeRun, PreviewHandler onPreview,
                                   CancellationToken token) {
    return runAction(VoiceInputProcessingAction::Kind::translate, std::move(snapshot),
                     std::move(targetLanguage), configuration, isPracticeRun, std::move(onPreview),
                     std::move(token));
}

// Reads the stored value afresh on every call, which is what lets a comparison with an earlier
// reading reveal a deletion.
qint64 GenerationActionService::deletionGeneration() const {
    return m_settings.userDefaults().integerValue(SessionManager::deletionGenerationKey);
}

// Returns nothing when the target took the complete answer, and the unapplied answer when some or
// all of it is missing there. Failures and cancellation are thrown. The callbacks set up here
// capture this, so the service has to outlive a running action.
QCoro::Task<std::optional<UnappliedAnswer>>
GenerationActionService::runAction(VoiceInputProcessingAction::Kind kind, FocusedElementSnapshot snapshot,
                                   std::optional<TranslateTarget> targetLanguage, RewriteConfig configuration,
                                   bool isPracticeRun, PreviewHandler onPreview, CancellationToken token) {
    assertMainThread("GenerationActionService::runAction");
    const ActionTexts texts = textsFor(kind);
    auto action = std::make_shared<Action>();
    action->kind = kind;
    // Throws for a blank selection before a paste stream, a history record or an AI request
    // exists.
    action->selection = validatedSelection(snapshot.selectedText, L(texts.missingSelectionKey));
    action->context = selectionContext(action->selection, snapshot, selectionContextLength, false);
    const QString emptyResultMessage = L(texts.emptyResultKey);
    const QString partlyReplacedMessage = L(texts.partlyReplacedKey);
    // Kept untrimmed, because a partlyReplaced error hands the user's words back exactly as they
    // were selected.
    const QString originalText = snapshot.selectedText;
    action->target = std::move(targetLanguage);
    action->configuration = configuration;
    action->isPracticeRun = isPracticeRun;
    action->entryPoint = isPracticeRun ? AnalyticsGenerationEntryPoint::macOnboarding
                                       : AnalyticsGenerationEntryPoint::macPanel;
    const AnalyticsGenerationEntryPoint entryPoint = action->entryPoint;

    // The action owns the stream, and the stream is given this callback. A strong pointer here
    // could make the two keep each other alive.
    std::weak_ptr<Action> previewedAction = action;
    auto streamPreview = [previewedAction, onPreview = std::move(onPreview)](const QString&) {
        auto running = previewedAction.lock();
        // The stream is still null until makeStream has returned, so a preview before that point
        // is dropped.
        if (running && running->stream && onPreview) {
            onPreview(unappliedAnswerOf(*running->stream));
        }
    };
    // Every paste goes only into the window the selection was read from.
    action->stream = m_replacementService.makeStream(
        std::move(streamPreview),
        [this, entryPoint](std::exception_ptr error) {
            trackReplacementFailed(replacementErrorCode(error), entryPoint);
        },
        snapshot.targetWindowIdentifier);
    // Also covers the normal returns, by which time finish() has been awaited.
    StreamCancelGuard streamGuard{action->stream};
    // Cancelling the action also stops a paste loop still working off the last pieces.
    QObject cancelScope;
    token.onCancel(&cancelScope, [stream = action->stream] { stream->cancel(); });
    // Must be read before the generation starts, or a deletion early in the run would become the
    // baseline and go unnoticed.
    action->startingDeletionGeneration = deletionGeneration();
    // A deletion notice cancels this token, not the caller's. That is why the later checks compare
    // the deletion generation as well as asking the caller's token.
    action->generationToken = token.child();

    // The session raises the deletion generation before it sends the notice.
    Subscription deletionNotices;
    // Without a notice source a deletion is still caught, but only at the next streamed piece or
    // the next comparison below.
    if (m_accountDeletionNotices) {
        std::weak_ptr<Action> weakAction = action;
        deletionNotices = m_accountDeletionNotices([this, weakAction] {
            auto running = weakAction.lock();
            // A notice that comes with an unchanged deletion generation is ignored.
            if (running && deletionGeneration() != running->startingDeletionGeneration) {
                running->generationToken.cancel();
                running->stream->cancel();
            }
        });
    }

    std::exception_ptr generationFailure;
    try {
        auto generation = runGeneration(action);
        co_await std::move(generation);
    } catch (...) {
        // C++ does not allow co_await inside a catch block, so the error is kept and handled
        // below, where the paste can be awaited.
        generationFailure = std::current_exception();
    }
    if (generationFailure) {
        // Only a real failure waits for the paste. After a cancellation or a deletion the error
        // goes straight to the caller, and the guard cancels the stream.
        if (!token.isCancelled() && !isCancellation(generationFailure) &&
            deletionGeneration() == action->startingDeletionGeneration) {
            // A paste under way goes on to its end (the document then holds what arrived), so
            // the outcome says whether the user's words were replaced.
            auto pasted = action->stream->finish();
            co_await std::move(pasted);
            // If the network fails after three pieces and the target has taken the first, the
            // selection is already overwritten, so the error carries the original text. If the
            // target took nothing, the words are still in place and the plain failure is rethrown.
            if (action->stream->outcome() == PasteOutcome::consumed) {
                throw GenerationActionError::partlyReplaced(partlyReplacedMessage, originalText,
                                                            generationFailure);
            }
        }
        std::rethrow_exception(generationFailure);
    }
    // The generation can end normally although a deletion came in meanwhile, so a normal end alone
    // does not count as success.
    if (deletionGeneration() != action->startingDeletionGeneration) {
        throw CancellationError();
    }
    token.throwIfCancelled();
    // Judges the text that reached the paste stream, whereas runGeneration checks the text it
    // received from the AI service.
    if (isBlankText(action->stream->text())) {
        throw GenerationActionError::emptyResult(emptyResultMessage);
    }
    auto lastPaste = action->stream->finish();
    co_await std::move(lastPaste);
    // The wait for the last paste gives a cancellation time to arrive, so the token is asked again
    // before the outcome is reported.
    token.throwIfCancelled();
    // A deletion that arrived during the last paste stopped it: that is no success either.
    if (deletionGeneration() != action->startingDeletionGeneration) {
        throw CancellationError();
    }

    const TextReplacementStream& stream = *action->stream;
    // Success needs both conditions: the target took the start, and nothing of the answer is left
    // over.
    if (stream.outcome() == PasteOutcome::consumed) {
        if (!stream.unappliedText().isEmpty()) {
            // Pasting stopped after the target took the start: the rest is missing from the
            // target. Its failure event was sent when it happened; this is no success.
            co_return unappliedAnswerOf(stream);
        }
        trackReplacementSucceeded(entryPoint);
        co_return std::nullopt;
    }
    // The target did not take the paste. The caller gets the whole answer back as a value instead
    // of an error, so the generated text is not lost.
    trackReplacementFailed(QStringLiteral("paste_not_consumed"), entryPoint);
    co_return unappliedAnswerOf(stream);
}

// Begins the history record before the request, streams the answer, then finishes or discards the
// record. A failure is rethrown only after the record has been dealt with.
QCoro::Task<void> GenerationActionService::runGeneration(std::shared_ptr<Action> action) {
    AIServiceGenerationOptions options;
    options.analyticsEntryPoint = action->entryPoint;
    options.analyticsSurface = AnalyticsSurface::macPanel;
    options.rewriteContext = action->context;

    VoiceInputProcessingAction historyAction;
    historyAction.kind = action->kind;
    historyAction.rewriteConfig = action->configuration;
    if (action->target) {
        // The record names the target by the code the backend received.
        historyAction.translateLanguage =
            TranslateLanguage{action->target->code, QString(), action->target->name, action->target->code};
    }
    historyAction.rewriteContext = action->context;
    const QDateTime now = m_clock.now();
    // Seconds with the milliseconds as a fraction: 1500 ms becomes 1.5. The same instant is passed
    // to beginRecord.
    historyAction.createdAt = static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0;

    // May be null. The later uses depend on the identity, which is set only after the null check
    // below.
    GenerationHistoryStore* history = m_aiService.dependencies().historyStore;
    // A practice run may run for a signed-out user and must leave the history as it was: it
    // begins no record, so nothing below can finish, fail or discard one.
    if (!action->isPracticeRun) {
        if (!history) {
            // Thrown before the AI service is asked, so an action that should be recorded does not
            // run without a history store.
            throw GenerationHistoryError(GenerationHistoryError::Code::unavailable);
        }
        const QString input = action->selection;
        // Not inside a withLock of its own: a folder whose lock cannot be taken would fail the
        // action here, where beginRecord skips the record instead.
        const GenerationHistoryRecord record = history->beginRecord(input, historyAction, now);
        action->identity = record.identity();
    }

    std::weak_ptr<Action> weakAction = action;
    // The AI service's handler of each streamed piece (not the panel's preview of this class).
    quorvane::PreviewHandler onPiece = [this, weakAction](const QString& piece) {
        // A piece that arrives after the action has ended is dropped.
        auto running = weakAction.lock();
        if (!running) {
            return;
        }
        running->generated += piece;
        // Compares on every piece, so a deletion stops the pasting even if its notice has not been
        // handled yet.
        if (deletionGeneration() == running->startingDeletionGeneration) {
            running->stream->append(piece);
        } else {
            running->stream->cancel();
        }
    };

    std::exception_ptr failure;
    try {
        if (action->target) {
            auto translated =
                m_aiService.translate(action->selection, action->target->code, action->configuration, options,
                                      onPiece, action->generationToken);
            co_await std::move(translated);
        } else {
            auto rewritten = m_aiService.rewrite(action->selection, action->configuration, options, onPiece,
                                                 action->generationToken);
            co_await std::move(rewritten);
        }
        // The AI service may return normally although the token was cancelled. Throwing here sends
        // such a run to the discard path instead of recording it as finished.
        action->generationToken.throwIfCancelled();
        // A blank answer counts as a failure, so the record is finished with an error and not with
        // an empty result.
        if (isBlankText(action->generated)) {
            throw AIServiceError::noData();
        }
        if (action->identity) {
            const GenerationHistoryIdentity identity = *action->identity;
            const QString result = action->generated;
            // The inner try keeps a history error away from the outer catch, which would turn a
            // good answer into a failed action.
            try {
                history->withLock([&](const QString&) {
                    history->finishAttempt(identity, result, std::nullopt, std::nullopt);
                });
            } catch (...) {
                // The action's result does not depend on the history.
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    if (action->identity) {
        const GenerationHistoryIdentity identity = *action->identity;
        // Either sign is enough: the token may be cancelled while the error is of another type, or
        // a cancellation error may arrive with the token untouched.
        const bool cancelled = action->generationToken.isCancelled() || isCancellation(failure);
        try {
            history->withLock([&](const QString&) {
                if (cancelled) {
                    // A cancelled attempt is discarded, while a failed one stays in the history
                    // with its message and error code.
                    history->discardAttempt(identity);
                } else {
                    history->finishAttempt(identity, QString(), localizedErrorMessage(failure),
                                           errorContractCode(failure));
                }
            });
        } catch (...) {
            // The action's result does not depend on the history.
        }
    }
    // Rethrows the generation's own error, even when updating the history has failed as well.
    std::rethrow_exception(failure);
}

// Whitespace alone counts as no selection. "  Hello \n" is passed on as "Hello".
QString GenerationActionService::validatedSelection(const QString& selectedText,
                                                    const QString& missingSelectionMessage) {
    const QString trimmed = selectedText.trimmed();
    if (trimmed.isEmpty()) {
        throw GenerationActionError::missingSelection(missingSelectionMessage);
    }
    return trimmed;
}

// Goes from the most specific error to the most general: an action's own message, then the AI
// service's kinds, then bare network and backend errors. An action error with an empty message
// ends at the fallback text.
QString GenerationActionService::userMessage(const std::exception_ptr& error, const QString& networkMessage,
                                             const QString& fallbackMessage) {
    if (const auto* action = errorAs<GenerationActionError>(error); action && !action->message().isEmpty()) {
        return action->message();
    }
    if (const auto* ai = errorAs<AIServiceError>(error)) {
        switch (ai->kind()) {
        case AIServiceError::Kind::backend:
            // A backend error without details has no description of its own to show, so the
            // fallback text is used.
            if (ai->backendError()) {
                return ai->backendError()->localizedDescription();
            }
            return fallbackMessage;
        case AIServiceError::Kind::apiError:
            return fallbackMessage;
        case AIServiceError::Kind::networkError:
            return networkMessage;
        default:
            return fallbackMessage;
        }
    }
    if (errorAs<URLError>(error)) {
        return networkMessage;
    }
    if (const auto* backend = errorAs<BackendAPIError>(error)) {
        return backend->localizedDescription();
    }
    return fallbackMessage;
}

// Turns an error into the code sent with a replacement failure event. Errors that match no case
// become "replacement_failed".
QString GenerationActionService::replacementErrorCode(const std::exception_ptr& error) {
    if (errorAs<BackendAPIError>(error)) {
        return rawValue(analyticsErrorCategory(error));
    }
    if (const auto* action = errorAs<GenerationActionError>(error)) {
        switch (action->kind()) {
        case GenerationActionError::Kind::missingSelection:
            return QStringLiteral("missing_selection");
        case GenerationActionError::Kind::emptyResult:
            return QStringLiteral("empty_result");
        case GenerationActionError::Kind::partlyReplaced:
            // Reports what caused the partial replacement: one caused by an AI service network
            // error gives "network_error".
            return replacementErrorCode(action->cause());
        }
    }
    if (const auto* ai = errorAs<AIServiceError>(error)) {
        switch (ai->kind()) {
        case AIServiceError::Kind::backend:
            if (ai->backendError()) {
                // Wraps the carried backend error again so that it gets the same category as one
                // thrown directly.
                return rawValue(analyticsErrorCategory(std::make_exception_ptr(*ai->backendError())));
            }
            break;
        case AIServiceError::Kind::apiError:
            return QStringLiteral("api_error");
        case AIServiceError::Kind::networkError:
            return QStringLiteral("network_error");
        default:
            break;
        }
    }
    return QStringLiteral("replacement_failed");
}

void GenerationActionService::trackReplacementSucceeded(AnalyticsGenerationEntryPoint entryPoint) {
    m_analytics.capture(AnalyticsEvent::macTextReplacementSucceeded, AnalyticsSurface::macPanel,
                        {{QStringLiteral("entryPoint"), rawValue(entryPoint)}});
}

// The code comes from replacementErrorCode for an error reported by the paste stream, or is
// "paste_not_consumed" when the stream finished without the target taking the text.
void GenerationActionService::trackReplacementFailed(const QString& errorCode,
                                                     AnalyticsGenerationEntryPoint entryPoint) {
    m_analytics.capture(
        AnalyticsEvent::macTextReplacementFailed, AnalyticsSurface::macPanel,
        {{QStringLiteral("entryPoint"), rawValue(entryPoint)}, {QStringLiteral("errorCode"), errorCode}});
}

} // namespace quorvane
