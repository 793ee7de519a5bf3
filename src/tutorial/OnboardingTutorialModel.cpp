/*
 * Runs the tutorial from a table with one row per step, and judges progress by facts collected
 * from events. An event first goes to the panel or the voice handler, which only records what
 * happened. advanceTutorial() then tests the current step against those records, adds it to
 * completedSteps and takes the first step missing from that set, repeating while the tests hold.
 * The current task is derived from currentStep, so the order in which a step is prepared and
 * published matters. Moves through startTutorialTask() wipe every recorded fact, while ordinary
 * advancing into another task keeps some of them.
 */
#include "tutorial/OnboardingTutorialModel.h"

#include "core/Localization.h"
#include "shared/TranslateLanguage.h"
#include "textio/TranslateTarget.h"

#include <QLocale>
#include <QPointer>
#include <algorithm>

namespace quorvane {

namespace {

using Step = OnboardingTutorialStep;
using Task = OnboardingTutorialTask;

// The table name that text() passes on for rows whose flag of the same name,
// StepRow::onboardingTable, is set.
const QString onboardingTable = QStringLiteral("MacOnboarding");

// Tells detail() which of its three text arguments goes into a step's format; with none the text
// is returned unfilled.
enum class DetailArgument { none, hotKey, voiceHotKey, languageName };

// The pointers refer to string literals, so rows own nothing and stay valid for the whole run.
struct StepRow {
    // Must have the same number as the row's index, because rowOf() looks rows up by position and
    // does not compare this field.
    Step step;
    Task task;
    const char* rawValue;
    const char* analyticsID;
    // Keys need not be unique: invokePanel and invokePanelForTranslate share one title and one
    // detail format.
    const char* titleKey;
    const char* detailKey;
    DetailArgument argument;
    // The title and the detail are in the "MacOnboarding" table, not the default one.
    bool onboardingTable;
};

// The tutorial's steps in tutorial order; every property of a step is read from here.
const StepRow stepRows[] = {
    {Step::selectText, Task::rewriteEmail, "selectText", "mac_tutorial_select_text",
     "mac.onboarding.tutorial.step.select.title", "mac.onboarding.tutorial.step.select.detail",
     DetailArgument::none, false},
    {Step::invokePanel, Task::rewriteEmail, "invokePanel", "mac_tutorial_invoke_panel",
     "mac.onboarding.tutorial.step.invoke.title", "mac.onboarding.tutorial.step.invoke.detail_format",
     DetailArgument::hotKey, false},
    {Step::adjustSlider, Task::rewriteEmail, "adjustSlider", "mac_tutorial_adjust_slider",
     "mac.onboarding.tutorial.step.slider.title", "mac.onboarding.tutorial.step.slider.detail",
     DetailArgument::none, false},
    {Step::applyRewrite, Task::rewriteEmail, "applyRewrite", "mac_tutorial_apply_rewrite",
     "mac.onboarding.tutorial.step.apply.title", "mac.onboarding.tutorial.step.apply.detail",
     DetailArgument::none, false},
    {Step::invokeVoice, Task::voiceNote, "invokeVoice", "mac_tutorial_voice_start",
     "mac.onboarding.tutorial.step.voice_invoke.title",
     "mac.onboarding.tutorial.step.voice_invoke.detail_format", DetailArgument::voiceHotKey, false},
    {Step::adjustVoiceSlider, Task::voiceNote, "adjustVoiceSlider", "mac_tutorial_voice_slider",
     "mac.onboarding.tutorial.step.voice_slider.title", "mac.onboarding.tutorial.step.voice_slider.detail",
     DetailArgument::none, false},
    {Step::dictateVoice, Task::voiceNote, "dictateVoice", "mac_tutorial_voice_dictate",
     "mac.onboarding.tutorial.step.voice_dictate.title",
     "mac.onboarding.tutorial.step.voice_dictate.detail_format", DetailArgument::voiceHotKey, true},
    {Step::selectTranslateText, Task::translateChat, "selectTranslateText",
     "mac_tutorial_select_translate_text", "mac.onboarding.tutorial.step.select.title",
     "mac.onboarding.tutorial.step.select_translate.detail", DetailArgument::none, false},
    {Step::invokePanelForTranslate, Task::translateChat, "invokePanelForTranslate",
     "mac_tutorial_invoke_translate_panel", "mac.onboarding.tutorial.step.invoke.title",
     "mac.onboarding.tutorial.step.invoke.detail_format", DetailArgument::hotKey, false},
    {Step::selectTranslateLanguage, Task::translateChat, "selectTranslateLanguage",
     "mac_tutorial_select_translate_language", "mac.onboarding.tutorial.step.translate_language.title",
     "mac.onboarding.tutorial.step.translate_language.detail_format", DetailArgument::languageName, false},
    {Step::applyTranslate, Task::translateChat, "applyTranslate", "mac_tutorial_translate",
     "mac.onboarding.tutorial.step.translate_apply.title",
     "mac.onboarding.tutorial.step.translate_apply.detail", DetailArgument::none, false},
    {Step::invokeVoiceForTranslate, Task::voiceTranslateChat, "invokeVoiceForTranslate",
     "mac_tutorial_voice_translate_start", "mac.onboarding.tutorial.step.voice_invoke.title",
     "mac.onboarding.tutorial.step.voice_invoke.detail_format", DetailArgument::voiceHotKey, false},
    {Step::selectVoiceTranslateLanguage, Task::voiceTranslateChat, "selectVoiceTranslateLanguage",
     "mac_tutorial_voice_translate_language", "mac.onboarding.tutorial.step.voice_translate_language.title",
     "mac.onboarding.tutorial.step.voice_translate_language.detail_format", DetailArgument::languageName,
     false},
    {Step::dictateVoiceTranslate, Task::voiceTranslateChat, "dictateVoiceTranslate",
     "mac_tutorial_voice_translate_dictate", "mac.onboarding.tutorial.step.voice_dictate.title",
     "mac.onboarding.tutorial.step.voice_dictate.detail_format", DetailArgument::voiceHotKey, true},
};

const StepRow& rowOf(Step step) {
    // The enumerator's number is the row's index: invokeVoice is 4 and finds the fifth row. There
    // is no bounds check, so a step added to the enum needs its row at the same place in the
    // table.
    return stepRows[static_cast<int>(step)];
}

QString text(const StepRow& row, const char* key) {
    const QString k = QString::fromLatin1(key);
    return row.onboardingTable ? LT(onboardingTable, k) : L(k);
}

} // namespace

QString rawValue(OnboardingTutorialTask task) {
    switch (task) {
    case Task::rewriteEmail:
        return QStringLiteral("rewriteEmail");
    case Task::voiceNote:
        return QStringLiteral("voiceNote");
    case Task::translateChat:
        return QStringLiteral("translateChat");
    case Task::voiceTranslateChat:
        return QStringLiteral("voiceTranslateChat");
    }
    // Reached only by a value that is none of the enumerators.
    return QString();
}

QString rawValue(OnboardingTutorialStep step) {
    return QString::fromLatin1(rowOf(step).rawValue);
}

QString rawValue(OnboardingTutorialPresentationMode mode) {
    return mode == OnboardingTutorialPresentationMode::practice ? QStringLiteral("practice")
                                                                : QStringLiteral("onboarding");
}

// The order has to match the enum's, since positionOf() returns the enumerator's number and the
// skip and back operations use it as an index into this list.
const std::vector<OnboardingTutorialTask>& allTutorialTasks() {
    static const std::vector<Task> tasks{Task::rewriteEmail, Task::voiceNote, Task::translateChat,
                                         Task::voiceTranslateChat};
    return tasks;
}

const std::vector<OnboardingTutorialStep>& allTutorialSteps() {
    // Built from the table on the first call and then shared, so callers may keep the reference.
    // Its order is what nextIncompleteStep() takes as the tutorial's order.
    static const std::vector<Step> steps = [] {
        std::vector<Step> all;
        for (const StepRow& row : stepRows) {
            all.push_back(row.step);
        }
        return all;
    }();
    return steps;
}

OnboardingTutorialTask taskOf(OnboardingTutorialStep step) {
    return rowOf(step).task;
}

// Each task has at least one row in the table, which startTutorialTask() relies on when it takes
// the front of this list without checking.
std::vector<OnboardingTutorialStep> stepsOf(OnboardingTutorialTask task) {
    std::vector<Step> steps;
    for (const StepRow& row : stepRows) {
        if (row.task == task) {
            steps.push_back(row.step);
        }
    }
    return steps;
}

int positionOf(OnboardingTutorialTask task) {
    return static_cast<int>(task);
}

bool isPanelTask(OnboardingTutorialTask task) {
    return task == Task::rewriteEmail || task == Task::translateChat;
}

bool isPanelInvocation(OnboardingTutorialStep step) {
    return step == Step::invokePanel || step == Step::invokePanelForTranslate;
}

bool isVoiceInvocation(OnboardingTutorialStep step) {
    return step == Step::invokeVoice || step == Step::invokeVoiceForTranslate;
}

QString analyticsID(OnboardingTutorialStep step) {
    return QString::fromLatin1(rowOf(step).analyticsID);
}

QString title(OnboardingTutorialTask task) {
    // The keys count tasks from 1 and positions from 0, so rewriteEmail at position 0 reads
    // "onboarding.tutorial.v2.task1.title".
    return L(QStringLiteral("onboarding.tutorial.v2.task%1.title").arg(positionOf(task) + 1));
}

QString title(OnboardingTutorialStep step) {
    const StepRow& row = rowOf(step);
    return text(row, row.titleKey);
}

QString detail(OnboardingTutorialStep step, const QString& hotKeyText, const QString& voiceHotKeyText,
               const QString& languageName) {
    const StepRow& row = rowOf(step);
    const QString format = text(row, row.detailKey);
    switch (row.argument) {
    case DetailArgument::none:
        return format;
    case DetailArgument::hotKey:
        return Localization::fill(format, {hotKeyText});
    case DetailArgument::voiceHotKey:
        return Localization::fill(format, {voiceHotKeyText});
    case DetailArgument::languageName:
        return Localization::fill(format, {languageName});
    }
    // Not reached for the four enumerators; it gives the function a result for any other value.
    return format;
}

TutorialLocale TutorialLocale::program() {
    return {{Localization::language()}, QLocale::system().uiLanguages()};
}

// With the localization "en-GB" the default is "es-ES": favourites {"fr-FR"} give "fr-FR", while
// {"fr-FR", "es-ES"} give "es-ES" although it comes second. With "de" the default is "en-US".
QString tutorialTargetLanguageID(const QStringList& favoriteLanguageIDs, const TutorialLocale& locale) {
    QString preferred = QStringLiteral("en");
    if (!locale.localizations.isEmpty()) {
        preferred = locale.localizations.first();
    } else if (!locale.languages.isEmpty()) {
        preferred = locale.languages.first();
    }
    // Lower-casing makes the prefix test ignore case, and the prefix lets "en", "en-US" and
    // "en-GB" all count as English.
    const QString defaultTarget = preferred.toLower().startsWith(QStringLiteral("en"))
                                      ? QStringLiteral("es-ES")
                                      : QStringLiteral("en-US");
    // The comparison is for the whole ID, so a favourite "es" does not stand for "es-ES" and the
    // first favourite is used instead.
    if (!favoriteLanguageIDs.isEmpty() && !favoriteLanguageIDs.contains(defaultTarget)) {
        return favoriteLanguageIDs.first();
    }
    return defaultTarget;
}

QString tutorialTargetLanguageID(const QStringList& favoriteLanguageIDs) {
    return tutorialTargetLanguageID(favoriteLanguageIDs, TutorialLocale::program());
}

// Takes the ID from the program's locale, not from a model's own, so it can differ from
// targetLanguageID() of a model that was constructed with another TutorialLocale.
QString tutorialTargetLanguageName(const QStringList& favoriteLanguageIDs) {
    const QString id = tutorialTargetLanguageID(favoriteLanguageIDs);
    const auto target = TranslateTarget::find(TranslateTarget::all(), id);
    if (!target) {
        return id;
    }
    return localizedLanguageName(target->code, QLocale().name());
}

OnboardingTutorialModel::OnboardingTutorialModel(OnboardingTutorialEventCenter& eventCenter,
                                                 OnboardingTutorialPresentationMode mode,
                                                 bool advancesTasksAutomatically,
                                                 QStringList favoriteLanguageIDs, Capture capture,
                                                 TutorialLocale locale, QObject* parent)
    : QObject(parent), m_advancesTasksAutomatically(advancesTasksAutomatically),
      m_favoriteLanguageIDs(std::move(favoriteLanguageIDs)), m_mode(mode), m_capture(std::move(capture)),
      m_locale(std::move(locale)) {
    // The callback holds a guarded pointer, which turns null when the model is destroyed; an event
    // delivered after that is dropped instead of reaching a dead object.
    QPointer<OnboardingTutorialModel> self(this);
    m_subscription = eventCenter.subscribe([self](const OnboardingTutorialEvent& event) {
        if (self) {
            self->handleTutorialEvent(event);
        }
    });
    // The initial step never passes through enterStep(), so its view is reported here. It comes
    // last because it needs m_capture and the set of viewed steps.
    reportStepViewed();
}

OnboardingTutorialModel::~OnboardingTutorialModel() = default;

bool OnboardingTutorialModel::canGoBack() const {
    // A finished tutorial may go back whatever its current task; otherwise the first task has
    // nothing before it.
    return m_mode == OnboardingTutorialPresentationMode::practice &&
           (isFinished.get() || currentTask() != Task::rewriteEmail);
}

std::vector<OnboardingTutorialStep> OnboardingTutorialModel::displayedSteps() const {
    std::vector<Step> steps = stepsOf(currentTask());
    if (isFinished.get() || pendingNextTaskStep.get()) {
        return steps;
    }
    // At adjustSlider the list is cut after its third entry, leaving selectText, invokePanel and
    // adjustSlider; applyRewrite stays hidden until it is current.
    const auto current = std::find(steps.begin(), steps.end(), currentStep.get());
    if (current != steps.end()) {
        steps.erase(current + 1, steps.end());
    }
    return steps;
}

QString OnboardingTutorialModel::targetLanguageID() const {
    return tutorialTargetLanguageID(m_favoriteLanguageIDs, m_locale);
}

void OnboardingTutorialModel::handleTutorialEvent(const OnboardingTutorialEvent& event) {
    using Kind = OnboardingTutorialEvent::Kind;
    // Recording comes before advancing, so that the step tests already see this event. Events are
    // recorded even while a next task is held or the tutorial is finished, though
    // advanceTutorial() then does nothing.
    switch (event.kind) {
    case Kind::hotKeyPresentationRequested:
    case Kind::hotKeyPresentationSucceeded:
    case Kind::hotKeyPresentationFailed:
    case Kind::selectionChanged:
    case Kind::sliderChanged:
    case Kind::translateLanguageChanged:
    case Kind::applySucceeded:
    case Kind::panelHidden:
        handlePanelEvent(event);
        break;
    case Kind::voiceConfigurationChanged:
    case Kind::voiceSucceeded:
    case Kind::voiceStarted:
    case Kind::voiceStopped:
    case Kind::voiceEnded:
        handleVoiceEvent(event);
        break;
    }
    advanceTutorial();
    Q_EMIT changed();
}

void OnboardingTutorialModel::handlePanelEvent(const OnboardingTutorialEvent& event) {
    using Kind = OnboardingTutorialEvent::Kind;
    switch (event.kind) {
    case Kind::hotKeyPresentationRequested:
        // Only the latest attempt is remembered. If a second request arrives before the first is
        // answered, the answer to the first no longer matches and is ignored.
        m_pendingHotKeyPresentationID = event.attemptID;
        break;
    case Kind::hotKeyPresentationSucceeded:
        if (m_pendingHotKeyPresentationID && event.attemptID == m_pendingHotKeyPresentationID) {
            m_pendingHotKeyPresentationID.reset();
            // The task is stored rather than a flag, so an invocation made for rewriteEmail cannot
            // satisfy the invocation step of translateChat. During voice tasks the earlier value
            // is left alone.
            if (isPanelTask(currentTask())) {
                m_hotKeyInvokedTask = currentTask();
            }
        }
        break;
    case Kind::hotKeyPresentationFailed:
        if (m_pendingHotKeyPresentationID && event.attemptID == m_pendingHotKeyPresentationID) {
            m_pendingHotKeyPresentationID.reset();
        }
        break;
    case Kind::selectionChanged:
        m_hasSelectedText = event.hasText;
        break;
    case Kind::sliderChanged:
        if (event.configuration) {
            m_currentToneIndex = event.configuration->toneIndex;
        }
        break;
    case Kind::translateLanguageChanged:
        m_currentTranslateLanguageID = event.languageID;
        break;
    case Kind::applySucceeded:
        m_appliedTargetLanguageID = event.languageID;
        break;
    case Kind::panelHidden:
        // Forgets the open attempt, so a success reported for it after the panel was hidden does
        // not count.
        m_pendingHotKeyPresentationID.reset();
        break;
    default:
        break;
    }
}

void OnboardingTutorialModel::handleVoiceEvent(const OnboardingTutorialEvent& event) {
    // Voice use during a panel task is not recorded at all. This also holds while a voice task is
    // pending, because currentStep still belongs to the panel task until the user continues.
    if (isPanelTask(currentTask())) {
        return;
    }
    using Kind = OnboardingTutorialEvent::Kind;
    switch (event.kind) {
    case Kind::voiceConfigurationChanged:
        if (event.voice) {
            m_currentVoiceSnapshot = *event.voice;
        }
        break;
    case Kind::voiceStarted:
        // A new recording discards the stop and success of the one before, so a dictation step is
        // judged by a single recording from start to result.
        m_didStartVoice = true;
        m_didStopVoice = false;
        m_didVoiceSucceed = false;
        isAwaitingVoiceResult.setIfChanged(false);
        break;
    case Kind::voiceStopped:
        // A stop without a recorded start belongs to a recording begun before the last reset and
        // must not show the waiting state.
        if (m_didStartVoice) {
            m_didStopVoice = true;
            isAwaitingVoiceResult.setIfChanged(true);
        }
        break;
    case Kind::voiceSucceeded:
        isAwaitingVoiceResult.setIfChanged(false);
        // The waiting state ends with any result, but the result counts only after a start and a
        // stop seen since the last reset, and only when it carries a snapshot.
        if (m_didStartVoice && m_didStopVoice && event.voice) {
            m_lastSuccessfulVoiceSnapshot = *event.voice;
            m_didVoiceSucceed = true;
        }
        break;
    case Kind::voiceEnded:
        // Ends the waiting state alone. The start and stop flags stay, so a success that arrives
        // after this event is still accepted.
        isAwaitingVoiceResult.setIfChanged(false);
        break;
    default:
        break;
    }
}

// Used both for the live settings and for a finished result. Structured index 2 with tone index 3
// passes; tone index 2 fails, as does any other structured index.
bool OnboardingTutorialModel::rewriteResultMatches(const OnboardingVoiceSnapshot& snapshot) const {
    return snapshot.structuredIndex == 2 && snapshot.toneIndex > 2;
}

bool OnboardingTutorialModel::dictationMatches(const QString& translateLanguageID) const {
    if (!m_didVoiceSucceed || !m_didStartVoice || !m_didStopVoice) {
        return false;
    }
    const OnboardingVoiceSnapshot& result = m_lastSuccessfulVoiceSnapshot;
    // The mode stored with the result chooses the test: a rewrite is judged by its two indexes and
    // the language argument is ignored, any other mode by its language ID.
    if (result.mode == VoiceInputMode::rewrite) {
        return rewriteResultMatches(result);
    }
    return result.languageID == translateLanguageID;
}

// Only reads the recorded fields; completing the step is left to advanceTutorial(), so this can be
// called at any time without side effects.
bool OnboardingTutorialModel::isStepSatisfied(OnboardingTutorialStep step) const {
    switch (step) {
    case Step::selectText:
    case Step::selectTranslateText:
        return m_hasSelectedText;
    case Step::invokePanel:
        return m_hotKeyInvokedTask == Task::rewriteEmail;
    case Step::adjustSlider:
        // The recorded index starts at 2 and is reset to 2, so the step needs a slider event with
        // at least 3.
        return m_currentToneIndex > 2;
    case Step::applyRewrite:
        // An optional without a value does not equal a string, so nothing passes before an apply
        // was recorded. An apply that carried a language ID such as "en-US" does not pass either.
        return m_appliedTargetLanguageID == QString();
    case Step::invokeVoice:
    case Step::invokeVoiceForTranslate:
        return m_didStartVoice;
    case Step::adjustVoiceSlider:
        // Tests the settings as they are now, whereas dictateVoice tests the snapshot that came
        // with the result. Moving the slider after a dictation therefore completes this step but
        // not the next one.
        return rewriteResultMatches(m_currentVoiceSnapshot);
    case Step::dictateVoice:
        // The note task asks for no language: a translation counts only into the default one.
        return dictationMatches(tutorialTargetLanguageID({}, m_locale));
    case Step::invokePanelForTranslate:
        return m_hotKeyInvokedTask == Task::translateChat;
    case Step::selectTranslateLanguage:
        // The chosen language survives advancing from one task to the next, so this step can be
        // complete as soon as it is entered if the target was picked earlier.
        return m_currentTranslateLanguageID == targetLanguageID();
    case Step::applyTranslate:
        return m_appliedTargetLanguageID == targetLanguageID();
    case Step::selectVoiceTranslateLanguage:
        return m_currentVoiceSnapshot.mode == VoiceInputMode::translate &&
               m_currentVoiceSnapshot.languageID == targetLanguageID();
    case Step::dictateVoiceTranslate:
        return dictationMatches(targetLanguageID());
    }
    return false;
}

// Searches from the very first step, not from the current one. Skipped tasks are passed over
// because their steps are in the set, but a gap left before the current task is returned first.
std::optional<OnboardingTutorialStep> OnboardingTutorialModel::nextIncompleteStep() const {
    const OnboardingTutorialStepSet& completed = completedSteps.get();
    for (const Step step : allTutorialSteps()) {
        if (!completed.contains(step)) {
            return step;
        }
    }
    return std::nullopt;
}

void OnboardingTutorialModel::advanceTutorial() {
    // While a next task is held the current step is already complete, and testing it again would
    // repeat the move.
    if (isFinished.get() || pendingNextTaskStep.get()) {
        return;
    }
    // If the hot key was used before any text was selected, the selection event completes
    // selectText and then invokePanel in one call and stops at adjustSlider while the tone index
    // is 2. The loop ends because each round adds its step to the set and continues only with one
    // that is not in it.
    while (isStepSatisfied(currentStep.get())) {
        const Step done = currentStep.get();
        reportStepCompleted(done);
        OnboardingTutorialStepSet completed = completedSteps.get();
        completed.insert(done);
        completedSteps.setIfChanged(std::move(completed));
        const std::optional<Step> next = nextIncompleteStep();
        if (!next) {
            finish();
            return;
        }
        // Leaves the loop at a task boundary: either the next task is held, or moveToNextTask()
        // has already advanced through it with a call of its own.
        if (taskOf(*next) != taskOf(done)) {
            moveToNextTask(*next);
            return;
        }
        enterStep(*next);
    }
}

void OnboardingTutorialModel::moveToNextTask(OnboardingTutorialStep step) {
    if (m_advancesTasksAutomatically) {
        // The new task may start with facts that already hold, so its steps are tested at once
        // instead of waiting for the next event.
        enterStep(step);
        advanceTutorial();
        return;
    }
    setPendingNextTaskStep(step);
}

void OnboardingTutorialModel::enterStep(OnboardingTutorialStep step) {
    // Has to run before currentStep changes. It compares the new step's task with the current one,
    // and after the change the two would be equal and nothing would be reset.
    prepareForStep(step);
    currentStep.setIfChanged(step);
    reportStepViewed();
}

void OnboardingTutorialModel::continueToPendingTask() {
    const std::optional<Step> held = pendingNextTaskStep.get();
    if (!held) {
        return;
    }
    // Cleared before advancing, since advanceTutorial() returns at once while a step is held; the
    // local copy keeps the step for enterStep().
    setPendingNextTaskStep(std::nullopt);
    enterStep(*held);
    advanceTutorial();
    Q_EMIT changed();
}

void OnboardingTutorialModel::prepareForStep(OnboardingTutorialStep step) {
    if (taskOf(step) == currentTask()) {
        return;
    }
    // A selection or an apply from the last task must not complete steps of the new one. The tone
    // index, the chosen translate language and the invoked task are kept.
    m_hasSelectedText = false;
    m_appliedTargetLanguageID.reset();
    // Entering a panel task leaves the voice fields as they are: no panel step reads them, and the
    // next voice task clears them on entry.
    if (!isPanelTask(taskOf(step))) {
        resetVoiceState();
    }
}

void OnboardingTutorialModel::resetVoiceState() {
    m_didStartVoice = false;
    m_didStopVoice = false;
    m_didVoiceSucceed = false;
    isAwaitingVoiceResult.setIfChanged(false);
    m_currentVoiceSnapshot = OnboardingVoiceSnapshot::initial();
    m_lastSuccessfulVoiceSnapshot = OnboardingVoiceSnapshot::initial();
}

// The full reset behind skipping, going back and starting a task; unlike prepareForStep() it also
// clears the open attempt, the invoked task, the tone index and the translate language.
void OnboardingTutorialModel::resetInteractionState() {
    m_pendingHotKeyPresentationID.reset();
    m_hotKeyInvokedTask.reset();
    m_hasSelectedText = false;
    m_currentToneIndex = 2;
    m_currentTranslateLanguageID.clear();
    m_appliedTargetLanguageID.reset();
    resetVoiceState();
}

// Does not clear a held next step; goBack() and goToNextTask() do that first, because a step left
// there would keep advanceTutorial() from running. The new step is not tested here either, but on
// the next event.
void OnboardingTutorialModel::startTutorialTask(OnboardingTutorialTask task) {
    isFinished.setIfChanged(false);
    resetInteractionState();
    currentStep.setIfChanged(stepsOf(task).front());
    reportStepViewed();
    Q_EMIT changed();
}

void OnboardingTutorialModel::skipCurrentTask() {
    const Task task = currentTask();
    OnboardingTutorialStepSet completed = completedSteps.get();
    for (const Step step : stepsOf(task)) {
        completed.insert(step);
    }
    // Publishing the steps as completed keeps nextIncompleteStep() from returning to the skipped
    // task later.
    completedSteps.setIfChanged(std::move(completed));
    const auto& tasks = allTutorialTasks();
    const int position = positionOf(task);
    // For the last task the position is 3, and 4 is not below the list's size of 4, so the
    // tutorial finishes instead.
    if (position + 1 < static_cast<int>(tasks.size())) {
        startTutorialTask(tasks[position + 1]);
        return;
    }
    finish();
    Q_EMIT changed();
}

// Removes the steps from the completed set and from both report sets, so that a replayed task is
// reported to analytics again.
void OnboardingTutorialModel::forgetTask(OnboardingTutorialTask task) {
    OnboardingTutorialStepSet completed = completedSteps.get();
    for (const Step step : stepsOf(task)) {
        completed.erase(step);
        m_reportedCompletedSteps.erase(step);
        m_viewedSteps.erase(step);
    }
    completedSteps.setIfChanged(std::move(completed));
}

void OnboardingTutorialModel::goToPreviousTask() {
    if (isFinished.get()) {
        isFinished.setIfChanged(false);
        forgetTask(Task::voiceTranslateChat);
        startTutorialTask(Task::voiceTranslateChat);
        return;
    }
    const Task task = currentTask();
    const int position = positionOf(task);
    if (position == 0) {
        return;
    }
    // Position 0 has already returned, so the index is at least 0.
    const Task previous = allTutorialTasks()[position - 1];
    // The task being left is forgotten too. Going back from translateChat with two steps done
    // would otherwise let the end of voiceNote jump to its third step, selectTranslateLanguage.
    forgetTask(task);
    forgetTask(previous);
    startTutorialTask(previous);
}

bool OnboardingTutorialModel::goBack() {
    if (!canGoBack()) {
        return false;
    }
    setPendingNextTaskStep(std::nullopt);
    goToPreviousTask();
    return true;
}

bool OnboardingTutorialModel::goToNextTask() {
    if (m_mode != OnboardingTutorialPresentationMode::practice || isFinished.get()) {
        return false;
    }
    // With a next task held, the current task is the one just completed. Skipping it marks the
    // same steps again and starts the task that was being held.
    setPendingNextTaskStep(std::nullopt);
    skipCurrentTask();
    return true;
}

// Leaves currentStep where it is, so displayedSteps() goes on showing that step's task. Emitting
// changed is up to the callers.
void OnboardingTutorialModel::finish() {
    isFinished.setIfChanged(true);
    reportTutorialCompleted();
}

void OnboardingTutorialModel::setPendingNextTaskStep(std::optional<OnboardingTutorialStep> step) {
    pendingNextTaskStep.setIfChanged(step);
}

void OnboardingTutorialModel::reportStepViewed() {
    const Step step = currentStep.get();
    // The insertion reports whether the step was new, which makes the set both the memory and the
    // test. A step entered again is silent unless forgetTask() removed it.
    if (m_viewedSteps.insert(step).second) {
        report(AnalyticsEvent::onboardingStepViewed, analyticsID(step));
    }
}

void OnboardingTutorialModel::reportStepCompleted(OnboardingTutorialStep step) {
    if (m_reportedCompletedSteps.insert(step).second) {
        report(AnalyticsEvent::onboardingStepCompleted, analyticsID(step));
    }
}

void OnboardingTutorialModel::reportTutorialCompleted() {
    if (m_mode != OnboardingTutorialPresentationMode::onboarding || m_didReportTutorialCompleted) {
        return;
    }
    // forgetTask() does not touch this flag, so finishing again after going back reports nothing
    // more.
    m_didReportTutorialCompleted = true;
    report(AnalyticsEvent::onboardingCompleted, QStringLiteral("mac_tutorial"));
}

void OnboardingTutorialModel::report(AnalyticsEvent event, const QString& step) {
    // An empty std::function would throw when called, so a model without a capture runs normally
    // and reports nothing.
    if (m_capture) {
        m_capture(event, AnalyticsSurface::macMenuBar, AnalyticsProperties{{QStringLiteral("step"), step}});
    }
}

} // namespace quorvane
