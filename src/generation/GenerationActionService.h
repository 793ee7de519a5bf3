#pragma once

#include "core/Clock.h"
#include "core/Error.h"
#include "core/Published.h"
#include "generation/GenerationActionServicing.h"
#include "shared/AnalyticsEvent.h"
#include "shared/VoiceInputProcessingAction.h"

#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace quorvane {

class AIService;
class AnalyticsService;
class AppSettings;
class SessionManager;
class TextReplacementService;

// A panel action that could not start, produced nothing, or broke off after part of its answer
// had gone into the target. The message is already localized (looked up when the action
// started) and is also the error's description.
class GenerationActionError final : public Error {
public:
    enum class Kind { missingSelection, emptyResult, partlyReplaced };

    static GenerationActionError missingSelection(QString message) {
        return GenerationActionError(Kind::missingSelection, std::move(message));
    }
    static GenerationActionError emptyResult(QString message) {
        return GenerationActionError(Kind::emptyResult, std::move(message));
    }
    // The generation failed after the target took the first paste: the user's words are gone
    // from the document, replaced by the part that arrived. `originalText` is the selection as
    // captured, for the user to copy; `cause` the generation's own failure.
    static GenerationActionError partlyReplaced(QString message, QString originalText,
                                                std::exception_ptr cause) {
        GenerationActionError error(Kind::partlyReplaced, std::move(message));
        error.m_originalText = std::move(originalText);
        error.m_cause = std::move(cause);
        return error;
    }

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    // partlyReplaced only: the user's words before the action, and what made the answer stop.
    const QString& originalText() const { return m_originalText; }
    const std::exception_ptr& cause() const { return m_cause; }
    QString localizedDescription() const override { return m_message; }

private:
    GenerationActionError(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}
    Kind m_kind;
    QString m_message;
    QString m_originalText;
    std::exception_ptr m_cause;
};

// The panel's rewrite and translate actions: checks the selection, takes the text around it as
// context, opens a paced paste stream, runs the AI service inside a history record (none for a
// practice run), forwards every streamed piece to the stream, guards the run against an account
// deletion, waits for the last paste and reports the outcome to analytics ("entryPoint"
// "mac_panel", or "mac_onboarding" for a practice run).
//
// Main thread. Holds references to its collaborators, which must outlive it; keeps no state
// between actions, so actions may run one after another on one instance. Errors: see
// GenerationActionServicing.
class GenerationActionService final : public GenerationActionServicing {
public:
    // Subscribes `handler` to the session's notices of an accepted account deletion, for as long
    // as the returned subscription lives.
    using AccountDeletionNotices = std::function<Subscription(std::function<void()> handler)>;

    // The history record goes to the store the AI service was made with.
    GenerationActionService(AIService& aiService, const TextReplacementService& replacementService,
                            AppSettings& settings, AnalyticsService& analytics,
                            AccountDeletionNotices accountDeletionNotices,
                            const Clock& clock = Clock::system());

    // The notices of `session` (its accountDeletionAccepted signal).
    static AccountDeletionNotices accountDeletionNotices(SessionManager& session);

    QCoro::Task<std::optional<UnappliedAnswer>> rewrite(FocusedElementSnapshot snapshot,
                                                        RewriteConfig configuration, bool isPracticeRun,
                                                        PreviewHandler onPreview,
                                                        CancellationToken token) override;
    QCoro::Task<std::optional<UnappliedAnswer>>
    translate(FocusedElementSnapshot snapshot, TranslateTarget targetLanguage, RewriteConfig configuration,
              bool isPracticeRun, PreviewHandler onPreview, CancellationToken token) override;

    // The selection trimmed of white space and line breaks; throws missingSelection with
    // `missingSelectionMessage` when nothing is left.
    static QString validatedSelection(const QString& selectedText, const QString& missingSelectionMessage);

    // What the panel shows for a failed action (not for a cancellation): the action error's own
    // message, a backend error's description, `networkMessage` for transport failures, else
    // `fallbackMessage`.
    static QString userMessage(const std::exception_ptr& error, const QString& networkMessage,
                               const QString& fallbackMessage);

    // The "errorCode" of a failed paste's analytics event.
    static QString replacementErrorCode(const std::exception_ptr& error);

private:
    struct Action;
    using Generation = std::function<QCoro::Task<void>(std::shared_ptr<Action> action)>;

    QCoro::Task<std::optional<UnappliedAnswer>> runAction(VoiceInputProcessingAction::Kind kind,
                                                          FocusedElementSnapshot snapshot,
                                                          std::optional<TranslateTarget> targetLanguage,
                                                          RewriteConfig configuration, bool isPracticeRun,
                                                          PreviewHandler onPreview, CancellationToken token);
    QCoro::Task<void> runGeneration(std::shared_ptr<Action> action);
    qint64 deletionGeneration() const;
    void trackReplacementSucceeded(AnalyticsGenerationEntryPoint entryPoint);
    void trackReplacementFailed(const QString& errorCode, AnalyticsGenerationEntryPoint entryPoint);

    AIService& m_aiService;
    const TextReplacementService& m_replacementService;
    AppSettings& m_settings;
    AnalyticsService& m_analytics;
    AccountDeletionNotices m_accountDeletionNotices;
    const Clock& m_clock;
};

} // namespace quorvane
