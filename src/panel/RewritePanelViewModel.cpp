/*
 * Carries a press of Apply from the selected text to its outcome and publishes each stage for the
 * panel. `apply` marks the action pending, `runApply` decides between running and sign-in, and
 * `perform` captures the selection, calls the generation service and turns the outcome into a
 * leftover result, an error line or a tutorial event. `m_isRunning` keeps two runs from
 * overlapping, and `m_actionToken` cancels the current one. The coroutines hold a QPointer and
 * check it before touching members after a wait, because the model can be destroyed meanwhile.
 * Slider and language choices go to the settings and the tutorial.
 */
#include "panel/RewritePanelViewModel.h"

#include "core/Async.h"
#include "core/Error.h"
#include "core/Localization.h"
#include "generation/GenerationActionService.h"
#include "panel/FloatingPanelControlling.h"
#include "panel/PracticeRunProvider.h"
#include "shared/AppSettings.h"
#include "shared/RewriteDefaults.h"
#include "tutorialevents/OnboardingTutorialEvent.h"

#include <QPointer>

namespace quorvane {

namespace {

const QString panelTable = QStringLiteral("MacPanel");

// The result box for what of an answer is not in the document: the rest to copy, under a line
// saying why when the user could not tell (the target left, or took only the start), with the
// whole answer as the second choice when its start is in the document.
ResultPreviewState resultStateOf(const UnappliedAnswer& answer) {
    ResultPreviewState state{answer.rest, ResultPreviewState::Kind::result, false};
    using Reason = UnappliedAnswer::Reason;
    // An answer that is not partial and whose target did not leave gets no notice: the box shows
    // just the text.
    if (answer.isPartial()) {
        state.wholeText = answer.answer;
        state.notice = LT(panelTable, answer.reason == Reason::targetLeft
                                          ? QStringLiteral("mac.rewrite_panel.unapplied.partial.target_left")
                                          : QStringLiteral("mac.rewrite_panel.unapplied.partial.stopped"));
    } else if (answer.reason == Reason::targetLeft) {
        state.notice = LT(panelTable, QStringLiteral("mac.rewrite_panel.unapplied.target_left"));
    }
    return state;
}

} // namespace

template <typename T> void RewritePanelViewModel::relay(Published<T>& value) {
    // ChangesOnly leaves out the current value, so subscribing emits no `changed()`. The callback
    // holds a bare `this`; `m_relays` is declared after the published values and is therefore
    // destroyed before them.
    m_relays.push_back(
        value.subscribe([this](const T&) { Q_EMIT changed(); }, Published<T>::Delivery::ChangesOnly));
}

RewritePanelViewModel::RewritePanelViewModel(FocusedElementSnapshot snapshot, Dependencies dependencies,
                                             QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)), m_snapshot(std::move(snapshot)) {
    if (!m_dependencies.sleep) {
        m_dependencies.sleep = [](std::chrono::milliseconds duration, CancellationToken token) {
            return sleepFor(duration, token);
        };
    }
    // Loaded before the relays are connected, so these first values do not emit `changed()`.
    m_configuration.set(loadConfiguration());
    m_targetLanguage.set(loadTargetLanguage());
    relay(m_configuration);
    relay(m_targetLanguage);
    relay(m_isApplying);
    relay(m_applyErrorMessage);
    relay(m_unappliedResult);
    relay(m_pendingAction);
    relay(m_processingAction);
    // A favourite removed in the settings stops being the target; the remembered choice stays
    // stored (it counts only while it is a favourite).
    QPointer<RewritePanelViewModel> self(this);
    m_favorites = m_dependencies.settings.favoriteTranslateLanguageIDs.subscribe([self](
                                                                                     const QStringList& ids) {
        if (!self) {
            return;
        }
        const auto& target = self->m_targetLanguage.get();
        if (target && !ids.contains(target->id)) {
            // Assigned directly, not through `selectLanguage`, which would also overwrite the
            // remembered choice in the settings.
            self->m_targetLanguage.set(std::nullopt);
            self->m_dependencies.tutorialEvents.send(OnboardingTutorialEvent::translateLanguageChanged({}));
        }
    });
}

RewritePanelViewModel::~RewritePanelViewModel() {
    // Ends the waits still under way; their coroutines can resume later, find the QPointer null
    // and leave without using members.
    cancelCopiedMark();
    m_actionToken.cancel();
}

RewriteConfig RewritePanelViewModel::loadConfiguration() const {
    AppSettings& settings = m_dependencies.settings;
    return settings.rememberLastRewriteConfig.get() ? loadRewriteDefaults(settings.userDefaults())
                                                    : RewriteConfig::defaults();
}

std::optional<TranslateTarget> RewritePanelViewModel::loadTargetLanguage() const {
    if (auto language = m_dependencies.settings.lastTranslateTargetLanguage()) {
        return TranslateTarget::from(*language);
    }
    return std::nullopt;
}

bool RewritePanelViewModel::canStartAction() const {
    return !m_pendingAction.get() && !m_processingAction.get() && !m_isApplying.get();
}

QString RewritePanelViewModel::selectedLanguageID() const {
    const auto& target = m_targetLanguage.get();
    return target ? target->id : QString();
}

std::vector<TranslateTarget> RewritePanelViewModel::availableTargetLanguages() const {
    return TranslateTarget::available(m_dependencies.settings);
}

void RewritePanelViewModel::setSnapshot(FocusedElementSnapshot snapshot) {
    m_snapshot = std::move(snapshot);
    // During an action the error and the result belong to that run and may already hold a preview.
    // Replacing `m_snapshot` does not change the text being processed, because `perform` passes on
    // its own captured copy.
    if (!m_isApplying.get()) {
        m_applyErrorMessage.setIfChanged(std::nullopt);
        m_unappliedResult.setIfChanged(std::nullopt);
    }
}

void RewritePanelViewModel::reloadConfiguration(FocusedElementSnapshot snapshot) {
    m_configuration.setIfChanged(loadConfiguration());
    m_targetLanguage.setIfChanged(loadTargetLanguage());
    // Sent even when the reload changed nothing, so the tutorial learns the current state at each
    // presentation.
    m_dependencies.tutorialEvents.send(OnboardingTutorialEvent::sliderChanged(m_configuration.get()));
    sendTutorialLanguage();
    setSnapshot(std::move(snapshot));
}

void RewritePanelViewModel::sendTutorialLanguage() {
    m_dependencies.tutorialEvents.send(
        OnboardingTutorialEvent::translateLanguageChanged(selectedLanguageID()));
}

qint64 RewritePanelViewModel::sliderIndex(RewriteSliderDimension dimension) const {
    return m_configuration.get().index(dimension);
}

void RewritePanelViewModel::setSliderIndex(RewriteSliderDimension dimension, qint64 step) {
    RewriteConfig next = m_configuration.get();
    next.setIndex(step, dimension);
    // Compared after `setIndex` has clamped: with a slider at its highest step, a request for a
    // higher one gives an equal configuration and ends here.
    if (next == m_configuration.get()) {
        return;
    }
    m_configuration.set(next);
    saveRewriteDefault(dimension, next, m_dependencies.settings);
    m_dependencies.tutorialEvents.send(OnboardingTutorialEvent::sliderChanged(next));
}

void RewritePanelViewModel::selectLanguage(const QString& id) {
    // Looked up among the favourites, so an id that is not one of them clears the target, and the
    // settings are then handed nullopt as well.
    m_targetLanguage.setIfChanged(TranslateTarget::find(availableTargetLanguages(), id));
    const auto& target = m_targetLanguage.get();
    m_dependencies.settings.storeLastTranslateTargetLanguageID(
        target ? TranslateLanguage::language(target->id) : std::nullopt);
    sendTutorialLanguage();
}

void RewritePanelViewModel::resetDefaults() {
    const RewriteConfig defaults = RewriteConfig::defaults();
    m_configuration.setIfChanged(defaults);
    for (RewriteSliderDimension dimension : allRewriteSliderDimensions()) {
        saveRewriteDefault(dimension, defaults, m_dependencies.settings);
    }
    // Sends the language event, so the tutorial hears of the language before the sliders. Both
    // events go out even if everything already stood at its default.
    selectLanguage(QString());
    m_dependencies.tutorialEvents.send(OnboardingTutorialEvent::sliderChanged(defaults));
}

void RewritePanelViewModel::apply() {
    // A run started directly through `perform` may have set neither mark. `perform` then refuses
    // the second run by returning false, and `runApply` clears the pending mark again.
    if (m_pendingAction.get() || m_processingAction.get()) {
        return;
    }
    const RewritePanelActionKind kind =
        m_targetLanguage.get() ? RewritePanelActionKind::translate : RewritePanelActionKind::rewrite;
    // Must precede `runApply`: a QCoro task starts at once, and the sign-in path finishes before
    // the call returns. A mark set afterwards would never be cleared.
    m_pendingAction.set(kind);
    runApply(kind);
}

QCoro::Task<void> RewritePanelViewModel::runApply(RewritePanelActionKind kind) {
    QPointer<RewritePanelViewModel> self(this);
    // Read once, so the whole run keeps the same answer even if the practice session ends
    // meanwhile.
    const bool isPracticeRun = m_dependencies.practiceRuns.isPracticeRunActive();
    if (isPracticeRun || m_dependencies.controller.isSignedIn()) {
        // Called by `perform` once the selection is captured; moves the action from pending to
        // processing.
        auto onStart = [self, kind] {
            if (self) {
                self->m_pendingAction.setIfChanged(std::nullopt);
                self->m_processingAction.setIfChanged(kind);
            }
        };
        auto performed = perform(isPracticeRun, onStart);
        co_await std::move(performed);
        if (!self) {
            co_return;
        }
    } else {
        m_dependencies.controller.requestSignIn();
    }
    // Clears both marks because either can be set here: after a failed capture or the sign-in
    // hand-off `onStart` never ran and the action is still pending.
    m_pendingAction.setIfChanged(std::nullopt);
    m_processingAction.setIfChanged(std::nullopt);
}

void RewritePanelViewModel::cancelRunningAction() {
    m_actionToken.cancel();
}

QCoro::Task<bool> RewritePanelViewModel::perform(bool isPracticeRun, std::function<void()> onStart) {
    if (m_isRunning) {
        co_return false;
    }
    QPointer<RewritePanelViewModel> self(this);
    // Set before the first wait, so a second call during the capture is turned away too.
    m_isRunning = true;
    // A fresh token, since the previous one may have been cancelled and would stop this run at
    // once. The local copy stays usable after the model is gone.
    m_actionToken = CancellationToken();
    const CancellationToken token = m_actionToken;
    m_applyErrorMessage.setIfChanged(std::nullopt);
    m_unappliedResult.setIfChanged(std::nullopt);

    std::optional<FocusedElementSnapshot> captured;
    try {
        auto capture = m_dependencies.controller.captureSelection(token);
        captured = co_await std::move(capture);
    } catch (...) {
        // Every capture failure, a cancellation included, reads as "nothing selected".
    }
    if (!self) {
        co_return false;
    }
    // `isApplying` has not been set yet, so this exit has just `m_isRunning` to reset.
    if (!captured) {
        m_applyErrorMessage.set(LT(panelTable, QStringLiteral("mac.rewrite_panel.selection_required")));
        m_isRunning = false;
        co_return false;
    }
    m_snapshot = *captured;
    // Set before `onStart` removes the pending mark, so `canStartAction` stays false during the
    // change from pending to processing.
    m_isApplying.set(true);
    if (onStart) {
        onStart();
    }

    // Copied so that a slider or language change during generation does not affect this run; the
    // success event and the error wording below use the same target.
    const std::optional<TranslateTarget> target = m_targetLanguage.get();
    const RewriteConfig configuration = m_configuration.get();
    // Shows text that did not reach the target while the action is still running; a leftover
    // returned at the end replaces it.
    auto onPreview = [self](const UnappliedAnswer& answer) {
        if (self) {
            self->m_unappliedResult.set(resultStateOf(answer));
        }
    };
    std::optional<UnappliedAnswer> leftOver;
    std::exception_ptr failure;
    try {
        if (target) {
            auto translated = m_dependencies.actions.translate(*captured, *target, configuration,
                                                               isPracticeRun, onPreview, token);
            leftOver = co_await std::move(translated);
        } else {
            auto rewritten =
                m_dependencies.actions.rewrite(*captured, configuration, isPracticeRun, onPreview, token);
            leftOver = co_await std::move(rewritten);
        }
    } catch (...) {
        // Kept for later so that the check for a destroyed model comes first, on failure as on
        // success.
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    bool tookEverything = false;
    if (!failure) {
        if (leftOver) {
            m_unappliedResult.set(resultStateOf(*leftOver));
        } else {
            // No leftover and no failure means the whole text went in; the event's empty id stands
            // for a rewrite.
            tookEverything = true;
            m_dependencies.tutorialEvents.send(
                OnboardingTutorialEvent::applySucceeded(target ? target->id : QString()));
        }
    } else if (token.isCancelled() || isCancellation(failure)) {
        m_unappliedResult.setIfChanged(std::nullopt);
    } else if (const auto* partly = errorAs<GenerationActionError>(failure);
               partly && partly->kind() == GenerationActionError::Kind::partlyReplaced) {
        // Part of the answer replaced the user's words: they get their words back to copy,
        // under a line that says what happened.
        m_unappliedResult.set(ResultPreviewState{partly->originalText(), ResultPreviewState::Kind::result,
                                                 false, partly->message()});
    } else {
        const bool translating = target.has_value();
        const QString network = L(translating ? QStringLiteral("mac.error.translate.network")
                                              : QStringLiteral("mac.error.rewrite.network"));
        const QString fallback = L(translating ? QStringLiteral("mac.error.translate.fallback")
                                               : QStringLiteral("mac.error.rewrite.fallback"));
        m_applyErrorMessage.set(GenerationActionService::userMessage(failure, network, fallback));
    }
    // Success, leftover and failure all meet here; the earlier exits for a destroyed model skip it
    // because these members no longer exist.
    m_isApplying.set(false);
    m_isRunning = false;
    co_return tookEverything;
}

std::optional<QString> RewritePanelViewModel::copyableUnappliedText() const {
    const auto& result = m_unappliedResult.get();
    if (!result || isBlankText(result->text)) {
        return std::nullopt;
    }
    return result->text;
}

void RewritePanelViewModel::cancelCopiedMark() {
    if (m_copiedMarkToken) {
        m_copiedMarkToken->cancel();
        m_copiedMarkToken.reset();
    }
}

std::optional<QString> RewritePanelViewModel::copyableWholeAnswer() const {
    const auto& result = m_unappliedResult.get();
    if (!result || !result->wholeText || isBlankText(*result->wholeText)) {
        return std::nullopt;
    }
    return result->wholeText;
}

void RewritePanelViewModel::copyUnappliedResult() {
    markCopied(false);
}

void RewritePanelViewModel::copyWholeAnswer() {
    markCopied(true);
}

void RewritePanelViewModel::markCopied(bool whole) {
    if (!m_unappliedResult.get()) {
        return;
    }
    // Stops the earlier wait so it cannot remove the new mark: with copies at 0 ms and 1500 ms the
    // mark goes at 3500 ms, not at 2000 ms.
    cancelCopiedMark();
    // Changed in a copy and set as a whole, so subscribers are told of the new mark.
    ResultPreviewState marked = *m_unappliedResult.get();
    marked.isCopied = !whole;
    marked.isWholeCopied = whole;
    m_unappliedResult.set(marked);
    m_copiedMarkToken = CancellationToken();
    runCopiedMark(*m_copiedMarkToken);
}

QCoro::Task<void> RewritePanelViewModel::runCopiedMark(CancellationToken token) {
    QPointer<RewritePanelViewModel> self(this);
    try {
        auto slept = m_dependencies.sleep(copiedMarkDuration, token);
        co_await std::move(slept);
    } catch (...) {
        co_return;
    }
    // A supplied `sleep` may return normally although its token was cancelled; without this check
    // it would clear the mark of a newer copy.
    if (!self || token.isCancelled()) {
        co_return;
    }
    // Read again because the result may have been cleared or replaced during the wait; a new
    // result without a mark is left alone.
    const auto& result = self->m_unappliedResult.get();
    if (result && (result->isCopied || result->isWholeCopied)) {
        ResultPreviewState unmarked = *result;
        unmarked.isCopied = false;
        unmarked.isWholeCopied = false;
        self->m_unappliedResult.set(unmarked);
    }
}

void RewritePanelViewModel::dismissResultAndError() {
    // Just asks the action to stop: `m_isRunning` stays true until `perform` itself ends, and a
    // new run is refused until then.
    m_actionToken.cancel();
    cancelCopiedMark();
    m_unappliedResult.setIfChanged(std::nullopt);
    m_applyErrorMessage.setIfChanged(std::nullopt);
}

void RewritePanelViewModel::resetPanel() {
    setSnapshot(FocusedElementSnapshot{});
    cancelCopiedMark();
    // Needed although `setSnapshot` clears the same values, because it skips them while an action
    // is applying.
    m_unappliedResult.setIfChanged(std::nullopt);
    m_applyErrorMessage.setIfChanged(std::nullopt);
}

} // namespace quorvane
