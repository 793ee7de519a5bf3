#pragma once

// One run of the interactive tutorial: its model, the four practice texts the workbench shows
// and edits, the skip confirmation, a focus-request counter and whether the run was finished.
// It turns the practice texts' selections into tutorial events, prepares the practice
// environment at every task change, and lets the flow's completion run only once.
//
// The practice session (the hot keys working for a signed-out user while this program is in
// front) is switched on by the stage column while it is shown and off when it goes; the
// session also switches it off, hides the rewrite panel and dismisses the voice capsule when it
// is destroyed while it is still on, so that no way out (stage change, window closed mid-run,
// the program ending) leaves a signed-out user with the hot keys' practice access.
//
// Thread: main thread only; events are sent synchronously. Ownership: the tutorial run owns the
// session, the session owns its model; the dependencies outlive it. Nothing throws. Nothing is
// persisted; the only stored value it touches is the remembered translation target, which it
// removes (while the remembering is on) so that the panel and voice input start without one.

#include "core/Published.h"
#include "shell/OnboardingWindowController.h"
#include "tutorial/OnboardingTutorialModel.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace quorvane {

class AppSettings;

class OnboardingTutorialSession final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        OnboardingTutorialEventCenter& events;
        AppSettings& settings;
        OnboardingTutorialModel::Capture capture;
        // The interaction model's practice flag.
        std::function<void(bool)> setPracticeSessionEnabled;
        // Hides the floating rewrite panel when it exists and is visible.
        std::function<void()> hideRewritePanelIfVisible;
        // Dismisses the voice capsule (also when it is not shown).
        std::function<void()> dismissVoicePanel;
        TutorialLocale locale = TutorialLocale::program();
    };

    OnboardingTutorialSession(OnboardingTutorialPresentationMode mode, Dependencies dependencies,
                              QObject* parent = nullptr);
    ~OnboardingTutorialSession() override;

    OnboardingTutorialPresentationMode presentationMode() const { return m_mode; }
    OnboardingTutorialModel& tutorialModel() { return *m_model; }
    const OnboardingTutorialModel& tutorialModel() const { return *m_model; }

    // The practice texts of the four tasks.
    Published<QString> emailSource;
    Published<QString> noteSource;
    Published<QString> chatSource;
    Published<QString> voiceChatSource;
    // The skip confirmation is shown.
    Published<bool> isConfirmingSkip{false};
    // Raised by one to ask for the keyboard focus back in the practice text.
    Published<int> focusRequest{0};

    bool didComplete() const { return m_didComplete; }
    // The starting text of a task's practice text (looked up anew).
    static QString initialText(OnboardingTutorialTask task);
    Published<QString>& textOf(OnboardingTutorialTask task);
    const Published<QString>& textOf(OnboardingTutorialTask task) const;
    // The current task's practice text differs from its starting text.
    bool isDemoTextModified() const;

    // Restores the current task's practice text.
    void resetDemoText();
    // The visible practice text's selection; only whether it holds more than white space counts.
    void handleSelectionChange(const QString& selectedText);
    void handleTaskChange(OnboardingTutorialTask task);
    // Asks for the skip confirmation; only its confirm button finishes.
    void requestSkip();
    // Ends the run once: a second call does nothing.
    void finishTutorial(const std::function<void()>& onComplete);

    // The practice session, on while the stage column is shown.
    void beginPracticeSession();
    void endPracticeSession();
    bool isPracticeSessionActive() const { return m_isPracticeSessionActive; }

    // Forgets the remembered translation target while "rewrite_rememberLastConfig" is on.
    static void clearRememberedTargetLanguage(AppSettings& settings);

private:
    void post(const OnboardingTutorialEvent& event);

    const OnboardingTutorialPresentationMode m_mode;
    Dependencies m_dependencies;
    std::unique_ptr<OnboardingTutorialModel> m_model;
    bool m_didComplete = false;
    bool m_isPracticeSessionActive = false;
};

} // namespace quorvane
