/*
 * Holds the state of one tutorial run and translates between the practice texts, the tutorial
 * model and the surrounding panels. Selections and resets go out as events through the event
 * centre, while the focus counter and the skip flag are published for the views to observe.
 * Practice access is a switch that is turned on and off in pairs, with the destructor as the last
 * place to turn it off. Completion passes through one gate, so the flow's callback runs at most
 * once.
 */
#include "tutorial/OnboardingTutorialSession.h"

#include "core/Localization.h"
#include "platform/DefaultsDatabase.h"
#include "shared/AppSettings.h"
#include "textio/FocusedElementSnapshot.h"

#include <utility>

namespace quorvane {

namespace {

const QString rememberedTargetKey = QStringLiteral("composer_lastConfig_targetLanguageID");

} // namespace

OnboardingTutorialSession::OnboardingTutorialSession(OnboardingTutorialPresentationMode mode,
                                                     Dependencies dependencies, QObject* parent)
    : QObject(parent), emailSource(initialText(OnboardingTutorialTask::rewriteEmail)),
      noteSource(initialText(OnboardingTutorialTask::voiceNote)),
      chatSource(initialText(OnboardingTutorialTask::translateChat)),
      voiceChatSource(initialText(OnboardingTutorialTask::voiceTranslateChat)), m_mode(mode),
      m_dependencies(std::move(dependencies)) {
    // The model reads from m_dependencies because the constructor's parameter has already been
    // moved from.
    m_model = std::make_unique<OnboardingTutorialModel>(
        m_dependencies.events, m_mode, false, m_dependencies.settings.favoriteTranslateLanguageIDs.get(),
        m_dependencies.capture, m_dependencies.locale);
    // A target stored before this run would otherwise already be chosen when the first task
    // starts.
    clearRememberedTargetLanguage(m_dependencies.settings);
}

OnboardingTutorialSession::~OnboardingTutorialSession() {
    // Does nothing when practice was already ended, so the panels are not dismissed a second time.
    endPracticeSession();
}

QString OnboardingTutorialSession::initialText(OnboardingTutorialTask task) {
    switch (task) {
    case OnboardingTutorialTask::rewriteEmail:
        return L(QStringLiteral("onboarding.tutorial.v2.task1.prefill"));
    case OnboardingTutorialTask::translateChat:
        return L(QStringLiteral("onboarding.tutorial.v2.task3.prefill"));
    case OnboardingTutorialTask::voiceNote:
    case OnboardingTutorialTask::voiceTranslateChat:
        break;
    }
    return QString();
}

Published<QString>& OnboardingTutorialSession::textOf(OnboardingTutorialTask task) {
    // The const overload holds the one mapping. Casting const away is valid because this object is
    // not const here.
    return const_cast<Published<QString>&>(std::as_const(*this).textOf(task));
}

const Published<QString>& OnboardingTutorialSession::textOf(OnboardingTutorialTask task) const {
    switch (task) {
    case OnboardingTutorialTask::rewriteEmail:
        return emailSource;
    case OnboardingTutorialTask::voiceNote:
        return noteSource;
    case OnboardingTutorialTask::translateChat:
        return chatSource;
    // Leaves the switch for the return below it, so every path yields a reference.
    case OnboardingTutorialTask::voiceTranslateChat:
        break;
    }
    return voiceChatSource;
}

bool OnboardingTutorialSession::isDemoTextModified() const {
    const OnboardingTutorialTask task = m_model->currentTask();
    // Compares contents instead of keeping an edited flag: typing a letter and deleting it again
    // makes the text unmodified.
    return textOf(task).get() != initialText(task);
}

void OnboardingTutorialSession::resetDemoText() {
    const OnboardingTutorialTask task = m_model->currentTask();
    textOf(task).setIfChanged(initialText(task));
    post(OnboardingTutorialEvent::selectionChanged(false));
    // The counter goes up even when the text was already the starting one, since observers react
    // to a change of number: 3 becomes 4, and the focus is asked for again.
    focusRequest.set(focusRequest.get() + 1);
}

void OnboardingTutorialSession::handleSelectionChange(const QString& selectedText) {
    post(OnboardingTutorialEvent::selectionChanged(!isBlankText(selectedText)));
}

void OnboardingTutorialSession::handleTaskChange(OnboardingTutorialTask task) {
    // The selection belonged to the text being left, so the model is told it is gone before the
    // new task is prepared.
    post(OnboardingTutorialEvent::selectionChanged(false));
    auto dismissVoice = [this] {
        if (m_dependencies.dismissVoicePanel) {
            m_dependencies.dismissVoicePanel();
        }
    };
    switch (task) {
    case OnboardingTutorialTask::rewriteEmail:
        clearRememberedTargetLanguage(m_dependencies.settings);
        dismissVoice();
        break;
    case OnboardingTutorialTask::voiceNote:
        clearRememberedTargetLanguage(m_dependencies.settings);
        // The voice note task is the one that hides the rewrite panel; the other three dismiss the
        // voice capsule instead.
        if (m_dependencies.hideRewritePanelIfVisible) {
            m_dependencies.hideRewritePanelIfVisible();
        }
        break;
    case OnboardingTutorialTask::translateChat:
        dismissVoice();
        break;
    case OnboardingTutorialTask::voiceTranslateChat:
        dismissVoice();
        // This text is emptied at every entry to the task, so returning to it starts blank, while
        // the other three texts keep what was typed.
        voiceChatSource.setIfChanged(QString());
        break;
    }
    focusRequest.set(focusRequest.get() + 1);
}

void OnboardingTutorialSession::requestSkip() {
    isConfirmingSkip.setIfChanged(true);
}

void OnboardingTutorialSession::finishTutorial(const std::function<void()>& onComplete) {
    if (m_didComplete) {
        return;
    }
    // Set before the callback runs, so a second call made from inside onComplete already returns
    // early.
    m_didComplete = true;
    clearRememberedTargetLanguage(m_dependencies.settings);
    if (onComplete) {
        onComplete();
    }
}

void OnboardingTutorialSession::beginPracticeSession() {
    m_isPracticeSessionActive = true;
    if (m_dependencies.setPracticeSessionEnabled) {
        m_dependencies.setPracticeSessionEnabled(true);
    }
}

void OnboardingTutorialSession::endPracticeSession() {
    // The flag is cleared before any callback, so a nested or repeated call finds practice already
    // ended. The panels are closed only by the call that really switched it off.
    if (!std::exchange(m_isPracticeSessionActive, false)) {
        return;
    }
    if (m_dependencies.setPracticeSessionEnabled) {
        m_dependencies.setPracticeSessionEnabled(false);
    }
    if (m_dependencies.hideRewritePanelIfVisible) {
        m_dependencies.hideRewritePanelIfVisible();
    }
    if (m_dependencies.dismissVoicePanel) {
        m_dependencies.dismissVoicePanel();
    }
}

void OnboardingTutorialSession::clearRememberedTargetLanguage(AppSettings& settings) {
    // With remembering off, the stored value is left untouched.
    if (!settings.rememberLastRewriteConfig.get()) {
        return;
    }
    DefaultsDatabase& defaults = settings.userDefaults();
    defaults.removeObject(rememberedTargetKey);
    defaults.synchronize();
}

void OnboardingTutorialSession::post(const OnboardingTutorialEvent& event) {
    m_dependencies.events.send(event);
}

} // namespace quorvane
