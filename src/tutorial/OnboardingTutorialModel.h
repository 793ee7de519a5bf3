#pragma once

// The state machine of the interactive tutorial: four practice tasks of 4, 3, 4 and 3 steps,
// each step with a completion test over what the hot keys, the floating panel, voice input and
// the practice texts told the tutorial event centre. After every event it completes the steps
// whose test holds (several at once when their conditions already hold), holds the next task
// until the user continues, lets the user skip a task or go back one, and reports step views
// and completions to analytics, each at most once per model (going back forgets the reports of
// the tasks it resets). The tutorial's completion is reported once, and never in practice mode.
//
// Thread: main thread only; events arrive synchronously inside the sender's send().
// Ownership: the tutorial session owns one model per run; its subscription to the centre ends
// with it, and the centre may be destroyed first. Nothing is persisted; nothing throws.
//
// Views observe the published fields and `changed`, which fires once after every event and
// every operation that may have changed something; they animate that change with the
// tutorial's one spring.

#include "core/Published.h"
#include "shared/AnalyticsEvent.h"
#include "shell/OnboardingWindowController.h"
#include "tutorialevents/OnboardingTutorialEvent.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace quorvane {

enum class OnboardingTutorialTask { rewriteEmail, voiceNote, translateChat, voiceTranslateChat };

// In tutorial order.
enum class OnboardingTutorialStep {
    selectText,
    invokePanel,
    adjustSlider,
    applyRewrite,
    invokeVoice,
    adjustVoiceSlider,
    dictateVoice,
    selectTranslateText,
    invokePanelForTranslate,
    selectTranslateLanguage,
    applyTranslate,
    invokeVoiceForTranslate,
    selectVoiceTranslateLanguage,
    dictateVoiceTranslate,
};

using OnboardingTutorialStepSet = std::set<OnboardingTutorialStep>;

QString rawValue(OnboardingTutorialTask task);
QString rawValue(OnboardingTutorialStep step);
QString rawValue(OnboardingTutorialPresentationMode mode);

const std::vector<OnboardingTutorialTask>& allTutorialTasks();
const std::vector<OnboardingTutorialStep>& allTutorialSteps();
OnboardingTutorialTask taskOf(OnboardingTutorialStep step);
// The task's steps, in tutorial order.
std::vector<OnboardingTutorialStep> stepsOf(OnboardingTutorialTask task);
// 0 to 3.
int positionOf(OnboardingTutorialTask task);
// rewriteEmail and translateChat are practised with the floating panel, the others by voice.
bool isPanelTask(OnboardingTutorialTask task);
bool isPanelInvocation(OnboardingTutorialStep step);
bool isVoiceInvocation(OnboardingTutorialStep step);

QString analyticsID(OnboardingTutorialStep step);
QString title(OnboardingTutorialTask task);
QString title(OnboardingTutorialStep step);
// The step's detail; a format takes the one argument its step names (the rewrite hot key's
// text, the voice hot key's text or the target language's name), the others are ignored.
QString detail(OnboardingTutorialStep step, const QString& hotKeyText, const QString& voiceHotKeyText,
               const QString& languageName);

// Which languages the program's texts and the user prefer, first first.
struct TutorialLocale {
    // The localizations of the program's own texts that fit the user best.
    QStringList localizations;
    // The user's preferred languages.
    QStringList languages;

    // This program: its string tables' language, the system's UI languages.
    static TutorialLocale program();
};

// The language the translate steps ask for: the first favourite unless the favourites are
// empty or hold the default target, which is "es-ES" for an English first localization
// (language when there is none, "en" when neither) and "en-US" otherwise.
QString tutorialTargetLanguageID(const QStringList& favoriteLanguageIDs, const TutorialLocale& locale);
QString tutorialTargetLanguageID(const QStringList& favoriteLanguageIDs);
// Its display name in the current locale; the id itself when the catalogue does not know it.
QString tutorialTargetLanguageName(const QStringList& favoriteLanguageIDs);

class OnboardingTutorialModel final : public QObject {
    Q_OBJECT
public:
    using Capture =
        std::function<void(AnalyticsEvent, std::optional<AnalyticsSurface>, const AnalyticsProperties&)>;

    // Subscribes to `eventCenter` and reports the first step as viewed.
    OnboardingTutorialModel(OnboardingTutorialEventCenter& eventCenter,
                            OnboardingTutorialPresentationMode mode, bool advancesTasksAutomatically,
                            QStringList favoriteLanguageIDs, Capture capture,
                            TutorialLocale locale = TutorialLocale::program(), QObject* parent = nullptr);
    ~OnboardingTutorialModel() override;

    Published<OnboardingTutorialStepSet> completedSteps;
    Published<OnboardingTutorialStep> currentStep{OnboardingTutorialStep::selectText};
    Published<bool> isFinished{false};
    // The first step of the next task, held until the user continues.
    Published<std::optional<OnboardingTutorialStep>> pendingNextTaskStep;
    // A recording was stopped and its result is still being processed.
    Published<bool> isAwaitingVoiceResult{false};

    OnboardingTutorialPresentationMode mode() const { return m_mode; }
    OnboardingTutorialTask currentTask() const { return taskOf(currentStep.get()); }
    // Practice only: once finished, or past the first task.
    bool canGoBack() const;
    // The current task's steps the sidebar shows: all once finished or while the next task is
    // pending, otherwise those up to the current step.
    std::vector<OnboardingTutorialStep> displayedSteps() const;
    // The translate steps' language, for this model's favourites.
    QString targetLanguageID() const;

    void handleTutorialEvent(const OnboardingTutorialEvent& event);
    // Moves into the held next task; nothing without one.
    void continueToPendingTask();
    // Marks the current task done (without reporting its steps completed) and starts the next;
    // after the last one the tutorial is finished.
    void skipCurrentTask();
    // One task back (resetting it and the one the user was on); from the finished screen, back
    // into the last task.
    void goToPreviousTask();
    // The task's first step becomes current with every interaction field reset; steps already
    // completed stay so.
    void startTutorialTask(OnboardingTutorialTask task);
    // The step's test over what the events recorded.
    bool isStepSatisfied(OnboardingTutorialStep step) const;

    // The sidebar's back control: when the user may go back, drops a pending next task and goes
    // back one task. Returns whether it did.
    bool goBack();
    // The sidebar's next control (practice, not finished): drops a pending next task and skips
    // the current one. Returns whether it did.
    bool goToNextTask();

    // What the events recorded (read by tests and the demonstrations).
    std::optional<QUuid> pendingHotKeyPresentationID() const { return m_pendingHotKeyPresentationID; }
    std::optional<OnboardingTutorialTask> hotKeyInvokedTask() const { return m_hotKeyInvokedTask; }
    bool hasSelectedText() const { return m_hasSelectedText; }
    qint64 currentToneIndex() const { return m_currentToneIndex; }
    QString currentTranslateLanguageID() const { return m_currentTranslateLanguageID; }
    std::optional<QString> appliedTargetLanguageID() const { return m_appliedTargetLanguageID; }
    bool didStartVoice() const { return m_didStartVoice; }
    bool didStopVoice() const { return m_didStopVoice; }
    bool didVoiceSucceed() const { return m_didVoiceSucceed; }
    const OnboardingVoiceSnapshot& currentVoiceSnapshot() const { return m_currentVoiceSnapshot; }
    const OnboardingVoiceSnapshot& lastSuccessfulVoiceSnapshot() const {
        return m_lastSuccessfulVoiceSnapshot;
    }

Q_SIGNALS:
    void changed();

private:
    void handlePanelEvent(const OnboardingTutorialEvent& event);
    void handleVoiceEvent(const OnboardingTutorialEvent& event);
    void advanceTutorial();
    void moveToNextTask(OnboardingTutorialStep step);
    void prepareForStep(OnboardingTutorialStep step);
    void enterStep(OnboardingTutorialStep step);
    void resetInteractionState();
    void resetVoiceState();
    void forgetTask(OnboardingTutorialTask task);
    void finish();
    std::optional<OnboardingTutorialStep> nextIncompleteStep() const;
    bool rewriteResultMatches(const OnboardingVoiceSnapshot& snapshot) const;
    bool dictationMatches(const QString& translateLanguageID) const;
    void setPendingNextTaskStep(std::optional<OnboardingTutorialStep> step);

    void reportStepViewed();
    void reportStepCompleted(OnboardingTutorialStep step);
    void reportTutorialCompleted();
    void report(AnalyticsEvent event, const QString& step);

    std::optional<QUuid> m_pendingHotKeyPresentationID;
    std::optional<OnboardingTutorialTask> m_hotKeyInvokedTask;
    bool m_hasSelectedText = false;
    qint64 m_currentToneIndex = 2;
    QString m_currentTranslateLanguageID;
    std::optional<QString> m_appliedTargetLanguageID;
    bool m_didStartVoice = false;
    bool m_didStopVoice = false;
    bool m_didVoiceSucceed = false;
    OnboardingVoiceSnapshot m_currentVoiceSnapshot;
    OnboardingVoiceSnapshot m_lastSuccessfulVoiceSnapshot;
    OnboardingTutorialStepSet m_viewedSteps;
    OnboardingTutorialStepSet m_reportedCompletedSteps;
    bool m_didReportTutorialCompleted = false;
    Subscription m_subscription;
    const bool m_advancesTasksAutomatically;
    const QStringList m_favoriteLanguageIDs;
    const OnboardingTutorialPresentationMode m_mode;
    const Capture m_capture;
    const TutorialLocale m_locale;
};

} // namespace quorvane
