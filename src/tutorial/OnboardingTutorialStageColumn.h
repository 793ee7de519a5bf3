#pragma once

// The tutorial's stage pane: the practice area (the practice workbench) with the session's four
// practice texts, the skip confirmation, the keyboard focus of the practice text during the
// voice steps, and the practice session.
//
// While the column is shown the practice session is on (the hot keys work for a signed-out user
// as long as this program is in front); when it is hidden or destroyed the session ends: the
// flag is cleared, a visible rewrite panel is hidden and the voice capsule dismissed.
//
// Reactions, after the first display only:
//   the current task changes          the session's handleTaskChange
//   the session's focusRequest grows   refocus
//   the step becomes a focus step      refocus (focus steps: the four voice steps after an
//                                      invocation, during which dictation goes into the text)
//   the text loses the focus during a focus step    it takes it back one turn later
//   a window that is not a floating panel becomes active during a focus step   refocus
// Refocusing sets the focus flag false at once and true one turn later, so the practice text
// asks for the focus again even when the flag was already true.
//
// Thread: main thread only. Ownership: owned by the widget it is placed in; the session and the
// look outlive it. Nothing throws.

#include "tutorial/OnboardingTutorialModel.h"
#include "ui/Binding.h"
#include "ui/ExactTextEdit.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include <QMessageBox>

namespace quorvane {

class LookAndFeel;
class OnboardingTutorialSession;

// What the practice area is told and how it reaches the session.
struct OnboardingTutorialPracticeArea {
    struct Inputs {
        OnboardingTutorialTask task = OnboardingTutorialTask::rewriteEmail;
        OnboardingTutorialStep step = OnboardingTutorialStep::selectText;
        bool isDemoTextModified = false;
    };
    struct Bindings {
        Binding<QString> emailSource;
        Binding<QString> noteSource;
        Binding<QString> chatSource;
        Binding<QString> voiceChatSource;
        Binding<bool> isDemoInputFocused;
        std::function<void(const TextEditorSelection&)> onSelectionChange;
        std::function<void()> onResetText;
    };
    QWidget* widget = nullptr;
    std::function<void(const Inputs&)> setInputs;
    // Re-reads the texts and the focus flag from the bindings.
    std::function<void()> refresh;
};
using OnboardingTutorialPracticeAreaFactory = std::function<OnboardingTutorialPracticeArea(
    OnboardingTutorialPracticeArea::Bindings bindings, OnboardingTutorialPracticeArea::Inputs inputs,
    QWidget* parent)>;

// The steps during which the practice text keeps the keyboard focus.
bool isDemoInputFocusStep(OnboardingTutorialStep step);

class OnboardingTutorialStageColumn final : public QWidget {
    Q_OBJECT
public:
    OnboardingTutorialStageColumn(LookAndFeel& look, OnboardingTutorialSession& session,
                                  OnboardingTutorialPracticeAreaFactory practiceArea,
                                  std::function<void()> onComplete, QWidget* parent = nullptr);
    ~OnboardingTutorialStageColumn() override;

    bool isDemoInputFocused() const { return m_isDemoInputFocused; }
    void refocusDemoInput();
    // Ends the practice session (also when the column is hidden or destroyed).
    void endPracticeSession();
    // The skip confirmation while it is shown.
    QMessageBox* skipConfirmation() const { return m_confirmation; }
    QWidget* practiceArea() const { return m_area.widget; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setDemoInputFocused(bool focused);
    void updateArea();
    void stepChanged(OnboardingTutorialStep step);
    void showSkipConfirmation();

    LookAndFeel& m_look;
    QPointer<OnboardingTutorialSession> m_session;
    std::function<void()> m_onComplete;
    OnboardingTutorialPracticeArea m_area;
    OnboardingTutorialTask m_task;
    bool m_isDemoInputFocused = false;
    QPointer<QMessageBox> m_confirmation;
    std::vector<Subscription> m_subscriptions;
};

} // namespace quorvane
