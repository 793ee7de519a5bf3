#pragma once

// The practice area of the tutorial stage: one mock desktop window of an everyday application
// holding the practice text of the current task, on which the user tries the task with the real
// hot keys, the real floating panel and real voice input.
//
//   task                 window                           practice text
//   rewriteEmail         mail composer                    emailSource, the message body
//   voiceNote            notes application                noteSource, the note body
//   translateChat        chat application                 chatSource, the composer (auto-sizing)
//   voiceTranslateChat   chat application, a second one   voiceChatSource, the composer
//
// In each window exactly one text is editable; everything else is scenery (MockDesktopScenery).
// The window takes the space it is given up to 600 × 480, centred, with at least 44 around it.
// While `isDemoTextModified` is true a reset button sits in the top-left corner; it calls
// `onResetText` once per press.
//
// The workbench keeps no state of the tutorial's: the texts and the focus flag live with their
// owners (the session, the stage column) and are reached through `Bindings`; what the user
// types goes straight into the binding, every selection report goes to `onSelectionChange`
// unchanged. The owner hands the current task, step and modified flag in with `setInputs`
// whenever they may have changed, and calls `refresh` after a practice text or the focus flag
// changed from outside. A new task replaces the window (the old one fades out, the new one in,
// on the tutorial's spring; the two chat tasks use two separate windows); a new step keeps the
// window and its text; the reset button fades in and out on the same spring. On its first
// appearance the workbench sets the focus flag one turn later, so the practice text takes the
// keyboard focus.
//
// Practice editors are put in the `PracticeTextViewRegistry` (when given) while they are shown
// and taken out when their window leaves, so that capture can read and replace the focused
// practice text directly. Accessible names: the practice texts are named by
// "tutorial.workbench.*.accessibility_label" (default table), the reset button by its label.
//
// Thread: main thread only. Ownership: a child of the stage column; the LookAndFeel and the
// registry must outlive it. Nothing fails.

#include "tutorial/OnboardingTutorialModel.h"
#include "tutorial/PracticeTextView.h"
#include "ui/Animation.h"
#include "ui/Binding.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QGraphicsOpacityEffect;

namespace quorvane {

class LookAndFeel;
class OnboardingButton;
class PracticeTextViewRegistry;

enum class PracticeWindowKind { mailComposer, notes, chat, voiceChat };

// The window a task is practised in.
PracticeWindowKind practiceWindowFor(OnboardingTutorialTask task);

class OnboardingTutorialWorkbench final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        OnboardingTutorialTask task = OnboardingTutorialTask::rewriteEmail;
        // The model's current step: only a trigger of the stage animation.
        OnboardingTutorialStep step = OnboardingTutorialStep::selectText;
        bool isDemoTextModified = false;
        bool operator==(const Inputs&) const = default;
    };

    struct Bindings {
        Binding<QString> emailSource;
        Binding<QString> noteSource;
        Binding<QString> chatSource;
        Binding<QString> voiceChatSource;
        // True asks the shown practice text for the keyboard focus; the text writes back
        // whether it is being edited.
        Binding<bool> isDemoInputFocused;
        std::function<void(const TextEditorSelection&)> onSelectionChange;
        std::function<void()> onResetText;
    };

    static constexpr int maximumWindowWidth = 600;
    static constexpr int maximumWindowHeight = 480;
    static constexpr int margin = 44;

    OnboardingTutorialWorkbench(LookAndFeel& look, Bindings bindings, Inputs inputs,
                                PracticeTextViewRegistry* registry = nullptr, QWidget* parent = nullptr);
    ~OnboardingTutorialWorkbench() override;

    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return m_inputs; }
    // Takes the shown practice text and the focus flag from the bindings again.
    void refresh();

    // Where the window goes in a stage of `size`.
    static QRect windowFrame(QSize size);

    // What is on screen, for the column and for tests.
    PracticeWindowKind shownWindow() const { return m_window.kind; }
    QWidget* currentWindow() const { return m_window.widget; }
    ExactTextEdit* practiceText() const { return m_window.editor; }
    // The windows still fading out after a task change (deleted once faded).
    std::vector<QWidget*> leavingWindows() const;
    OnboardingButton* resetButton() const { return m_resetButton; }
    // As drawn now (0 to 1).
    double windowOpacity(const QWidget* window) const;
    double resetButtonOpacity() const;
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct ShownWindow {
        PracticeWindowKind kind = PracticeWindowKind::mailComposer;
        QPointer<QWidget> widget;
        QPointer<ExactTextEdit> editor;
        QPointer<PracticeTextLink> link;
        QGraphicsOpacityEffect* effect = nullptr;
        AnimatedValue opacity{1.0};
    };

    ShownWindow makeWindow(PracticeWindowKind kind);
    PracticeTextBindings practiceBindings(PracticeWindowKind kind) const;
    void replaceWindow(PracticeWindowKind kind);
    void showResetButton(bool shown, bool animated);
    void startFrames();
    bool advance(double now);
    void layoutChildren();

    LookAndFeel& m_look;
    Bindings m_bindings;
    Inputs m_inputs;
    QPointer<PracticeTextViewRegistry> m_registry;
    ShownWindow m_window;
    std::vector<ShownWindow> m_leaving;
    OnboardingButton* m_resetButton = nullptr;
    QGraphicsOpacityEffect* m_resetEffect = nullptr;
    AnimatedValue m_resetOpacity{0.0};
    bool m_appeared = false;
    Subscription m_frames;
};

} // namespace quorvane
