#pragma once

#include "core/CancellationToken.h"
#include "core/Published.h"
#include "panel/ResultPreviewState.h"
#include "shared/RewriteConfig.h"
#include "textio/FocusedElementSnapshot.h"
#include "textio/TranslateTarget.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

class AppSettings;
class FloatingPanelControlling;
class GenerationActionServicing;
class OnboardingTutorialEventCenter;
class PracticeRunProvider;

// The action the panel's Apply starts: a translation when a target language is chosen.
enum class RewritePanelActionKind { rewrite, translate };

// The state behind the floating rewrite panel: the six slider positions, the translation
// target, the running action (pending while the selection is captured, processing while it is
// generated and pasted), the error line and a result the target application did not take. It
// runs one action at a time (capture through the panel controller, then the generation action
// service), keeps the rewrite defaults and the remembered target language up to date, and tells
// the tutorial about slider, language and apply events.
//
// Main thread. The panel controller owns it; its dependencies must outlive it. The published
// values are for reading and subscribing (the current value first); only the model assigns them; `changed()`
// follows every change of any of them, for views that redraw as a whole. Nothing here throws: failures become
// `applyErrorMessage` (the selection-required text of "MacPanel" for a failed capture, else the
// action service's wording), except an answer that broke off after part of it was pasted: that
// becomes `unappliedResult` holding the user's original selection with the service's notice.
// An answer that is not (wholly) in the target becomes `unappliedResult` too: what is not in
// the document, with a notice when the target was no longer in front or took only the start
// (then the whole answer is the second thing to copy). Cancellations end quietly.
class RewritePanelViewModel final : public QObject {
    Q_OBJECT
public:
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)>;

    struct Dependencies {
        AppSettings& settings;
        GenerationActionServicing& actions;
        FloatingPanelControlling& controller;
        PracticeRunProvider& practiceRuns;
        OnboardingTutorialEventCenter& tutorialEvents;
        // Waits of the copied mark; the event loop's timer when absent.
        Sleep sleep = {};
    };

    static constexpr std::chrono::milliseconds copiedMarkDuration{2000};

    // Loads the rewrite defaults (while remembering is on) and the remembered target language;
    // follows the favourite languages. Sends no tutorial event of its own.
    RewritePanelViewModel(FocusedElementSnapshot snapshot, Dependencies dependencies,
                          QObject* parent = nullptr);
    ~RewritePanelViewModel() override;

    // --- State. ---
    Published<RewriteConfig>& configuration() { return m_configuration; }
    const Published<RewriteConfig>& configuration() const { return m_configuration; }
    // Absent: Apply rewrites; present: Apply translates into it.
    Published<std::optional<TranslateTarget>>& targetLanguage() { return m_targetLanguage; }
    const Published<std::optional<TranslateTarget>>& targetLanguage() const { return m_targetLanguage; }
    // From a successful capture until the action ends.
    Published<bool>& isApplying() { return m_isApplying; }
    const Published<bool>& isApplying() const { return m_isApplying; }
    Published<std::optional<QString>>& applyErrorMessage() { return m_applyErrorMessage; }
    const Published<std::optional<QString>>& applyErrorMessage() const { return m_applyErrorMessage; }
    Published<std::optional<ResultPreviewState>>& unappliedResult() { return m_unappliedResult; }
    const Published<std::optional<ResultPreviewState>>& unappliedResult() const { return m_unappliedResult; }
    // The action Apply started whose selection is still being captured.
    Published<std::optional<RewritePanelActionKind>>& pendingAction() { return m_pendingAction; }
    const Published<std::optional<RewritePanelActionKind>>& pendingAction() const { return m_pendingAction; }
    // The action whose generation has started.
    Published<std::optional<RewritePanelActionKind>>& processingAction() { return m_processingAction; }
    const Published<std::optional<RewritePanelActionKind>>& processingAction() const {
        return m_processingAction;
    }

    bool isRunning() const { return m_isRunning; }
    // No action pending, processing or applying.
    bool canStartAction() const;
    bool hasUnappliedResult() const { return m_unappliedResult.get().has_value(); }
    // The id of the target language, empty for none (the language selector's value).
    QString selectedLanguageID() const;
    // The user's favourite languages, in their order: what the language selector offers.
    std::vector<TranslateTarget> availableTargetLanguages() const;
    const FocusedElementSnapshot& snapshot() const { return m_snapshot; }
    AppSettings& appSettings() const { return m_dependencies.settings; }

    // --- Operations. ---
    // Takes the snapshot; clears the error and the result unless an action is applying.
    void setSnapshot(FocusedElementSnapshot snapshot);
    // On every presentation from the hidden state: re-reads the configuration and the target
    // language, tells the tutorial both, then setSnapshot.
    void reloadConfiguration(FocusedElementSnapshot snapshot);
    // The slider binding of one dimension. Setting clamps; an unchanged configuration writes and
    // sends nothing, a changed one saves the rewrite default and sends sliderChanged.
    qint64 sliderIndex(RewriteSliderDimension dimension) const;
    void setSliderIndex(RewriteSliderDimension dimension, qint64 step);
    // The target language by id among the favourites; the empty (or an unknown) id means none.
    // Remembers the choice (while remembering is on) and sends translateLanguageChanged.
    void selectLanguage(const QString& id);
    // The default configuration (saved while remembering is on) and no target language.
    void resetDefaults();

    // The Apply button: nothing while an action is pending or processing. Otherwise marks the
    // action pending and runs it: for a practice run or a signed-in user `perform`, else the
    // controller's sign-in hand-off; both action marks are cleared at the end.
    void apply();
    // Cancels the running action (the Cancel button); it ends quietly.
    void cancelRunningAction();
    // Runs one action: capture, then rewrite or translate. `onStart` is called once the
    // selection is in hand. True exactly when the whole text went into the target; false when
    // an action already runs (nothing changes then), on failure, on cancellation and when text
    // was left over (it becomes `unappliedResult`).
    QCoro::Task<bool> perform(bool isPracticeRun, std::function<void()> onStart);

    // The unapplied text to put on the clipboard (what is not in the document): absent when
    // there is none or it is blank.
    std::optional<QString> copyableUnappliedText() const;
    // The whole answer, when only its end is the unapplied text; absent otherwise.
    std::optional<QString> copyableWholeAnswer() const;
    // After the caller put the text on the clipboard: the copied mark for 2 s (a second call
    // restarts the 2 s); the whole answer has a mark of its own, and either takes the other's.
    void copyUnappliedResult();
    void copyWholeAnswer();
    // The close button of the result box and the error overlay: cancels a running action, the
    // copied mark, and clears the result and the error.
    void dismissResultAndError();
    // Sign-out: an empty snapshot, no copied mark, no result, no error.
    void resetPanel();

Q_SIGNALS:
    void changed();

private:
    RewriteConfig loadConfiguration() const;
    std::optional<TranslateTarget> loadTargetLanguage() const;
    void sendTutorialLanguage();
    QCoro::Task<void> runApply(RewritePanelActionKind kind);
    void markCopied(bool whole);
    QCoro::Task<void> runCopiedMark(CancellationToken token);
    void cancelCopiedMark();
    template <typename T> void relay(Published<T>& value);

    Dependencies m_dependencies;
    FocusedElementSnapshot m_snapshot;
    Published<RewriteConfig> m_configuration;
    Published<std::optional<TranslateTarget>> m_targetLanguage{std::nullopt};
    Published<bool> m_isApplying{false};
    Published<std::optional<QString>> m_applyErrorMessage{std::nullopt};
    Published<std::optional<ResultPreviewState>> m_unappliedResult{std::nullopt};
    Published<std::optional<RewritePanelActionKind>> m_pendingAction{std::nullopt};
    Published<std::optional<RewritePanelActionKind>> m_processingAction{std::nullopt};
    bool m_isRunning = false;
    CancellationToken m_actionToken;
    std::optional<CancellationToken> m_copiedMarkToken;
    Subscription m_favorites;
    std::vector<Subscription> m_relays;
};

} // namespace quorvane
