#pragma once

// The tutorial's side panel: the current task with its steps, the step's demonstration and the
// navigation controls.
//
//   top          finished: the finished summary ("header"); otherwise the header (the task's
//                position "n / 4" in the accent colour and its title, entering with a reveal
//                whenever the task changes; "header") and one OnboardingTaskRow per displayed
//                step ("steps")
//   spacer
//   illustration unless finished, 224 points high after 12 above ("illustration"): the
//                completion celebration while the next task waits, else the step's illustration
//   footer       practice: Skip (finishes at once), Previous (while the model can go back), Next
//                or, on the last task and the finished screen, Finish; onboarding: Skip tutorial
//                (asks first; not on the finished screen) and Continue (while a task is complete
//                or the tutorial finished) ("footer")
//
// Each section reports its height by name (OnboardingMinimumHeight.h), so the window never gets
// shorter than the sidebar needs. The sidebar follows the model's `changed` and the hot keys'
// published values. A row stays for as long as its step is displayed and shows a new state or
// hot key in place; only a step that comes in gets a new row (fading in). The header and the
// illustration are made anew only when what they show changed (a new step starts its
// demonstration afresh, a new task replays the header's entrance). The footer's buttons stay
// while the same ones are offered: Continue is enabled in place, and swells as it is.
//
// The demonstration, the celebration, the finished summary and the hot-key setup rows come from
// `Parts`, so the sidebar runs (and is tested) without them; an absent part leaves its place
// empty.
//
// Thread: main thread only. Ownership: the column is owned by the widget it is placed in; the
// session (and its model), the hot keys' values and the look outlive it. Nothing throws.

#include "core/Published.h"
#include "hotkeys/HotKeyConfiguration.h"
#include "hotkeys/HotKeyRecorderView.h"
#include "tutorial/OnboardingTutorialModel.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace quorvane {

class InteractionModel;
class LookAndFeel;
class OnboardingButton;
class OnboardingText;
class OnboardingTutorialSession;

// The two hot keys as the sidebar shows and edits them.
struct OnboardingTutorialHotKeys {
    Published<HotKeyConfiguration>& rewrite;
    Published<HotKeyConfiguration>& voice;
    Published<std::optional<QString>>& registrationError;
    HotKeyRecorderView::CaptureHandler onHotKeyCapture;
    HotKeyRecorderView::CaptureHandler onVoiceInputHotKeyCapture;
    HotKeyRecorderView::RecordingChangedHandler onHotKeyRecordingChanged;
    std::function<void()> onRefreshHotKey;

    // The interaction model's: a capture goes to the hot-key service unless it has no modifier
    // or its key is a modifier (the settings window's rule; the service's answer is not
    // needed), recording sessions begin and end there, refreshing refreshes the permission state.
    static OnboardingTutorialHotKeys of(InteractionModel& model);
};

struct OnboardingTutorialSidebarParts {
    struct Illustration {
        OnboardingTutorialStep step;
        QString hotKeyText;
        QString voiceHotKeyText;
        bool isAwaitingVoiceResult = false;
    };
    struct HotKeySetup {
        // "mac.onboarding.tutorial.hotkey.title" or "mac.onboarding.tutorial.voice_hotkey.title".
        QString titleKey;
        HotKeyConfiguration configuration;
        std::optional<QString> registrationError;
        HotKeyRecorderView::CaptureHandler onCapture;
        HotKeyRecorderView::RecordingChangedHandler onRecordingChanged;
        std::function<void()> onRefresh;
    };
    std::function<QWidget*(const Illustration&)> illustration;
    // Tells a shown illustration that a dictation's result is (no longer) awaited; without it
    // the illustration is made anew.
    std::function<void(QWidget* illustration, bool isAwaitingVoiceResult)> setAwaitingVoiceResult;
    std::function<QWidget*(const QString& text)> celebration;
    std::function<QWidget*(const QString& hotKeyText, const QString& voiceHotKeyText)> finishedSummary;
    std::function<QWidget*(const HotKeySetup&)> hotKeySetupRow;
    // Shows a changed hot key or registration error in a setup row `hotKeySetupRow` made; without
    // it the setup row is made anew.
    std::function<void(QWidget* row, const HotKeySetup&)> updateHotKeySetupRow;
    // The translate steps' language as the details name it, read anew for every row.
    std::function<QString()> languageName;
};

enum class OnboardingTaskState { completed, current };

// One step in the sidebar: its mark (a dot for the current step, a green check once completed)
// and title, its detail, and under the two invocation steps the hot-key setup row (in both
// states, so the hot key can still be changed). One accessible element: title and detail, plus
// the completed text for a completed row, joined by ", ".
class OnboardingTaskRow final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        OnboardingTutorialStep step;
        OnboardingTaskState state;
        QString hotKeyText;
        QString voiceHotKeyText;
        QString languageName;
        bool operator==(const Inputs&) const = default;
    };
    OnboardingTaskRow(LookAndFeel& look, Inputs inputs, const OnboardingTutorialSidebarParts& parts,
                      const OnboardingTutorialHotKeys& hotKeys, QWidget* parent = nullptr);

    const Inputs& inputs() const { return m_inputs; }
    // Shows new inputs of the same step in place: the row stays (no fade, no blink); a changed
    // state redraws its mark and texts, a changed hot key its setup row.
    void showInputs(const Inputs& inputs, const OnboardingTutorialSidebarParts& parts,
                    const OnboardingTutorialHotKeys& hotKeys);
    // The hot-key setup row, or null.
    QWidget* hotKeySetupRow() const { return m_setupRow; }
    static QString accessibleText(const Inputs& inputs);

private:
    void makeTexts();
    void updateSetupRow(const OnboardingTutorialSidebarParts& parts,
                        const OnboardingTutorialHotKeys& hotKeys);

    LookAndFeel& m_look;
    Inputs m_inputs;
    QVBoxLayout* m_column = nullptr;
    QHBoxLayout* m_titleLine = nullptr;
    QHBoxLayout* m_detailLine = nullptr;
    QHBoxLayout* m_setupLine = nullptr;
    QWidget* m_mark = nullptr;
    OnboardingText* m_title = nullptr;
    OnboardingText* m_detail = nullptr;
    QWidget* m_setupRow = nullptr;
    // What the setup row shows.
    std::optional<std::pair<HotKeyConfiguration, std::optional<QString>>> m_setupState;
};

class OnboardingTutorialSidebar final : public QWidget {
    Q_OBJECT
public:
    OnboardingTutorialSidebar(LookAndFeel& look, OnboardingTutorialModel& model,
                              OnboardingTutorialHotKeys hotKeys, OnboardingTutorialSidebarParts parts,
                              std::function<void()> onSkip, std::function<void()> onFinish,
                              QWidget* parent = nullptr);
    ~OnboardingTutorialSidebar() override;

    // What is shown, for tests.
    QWidget* headerSection() const { return m_header; }
    QWidget* stepsSection() const { return m_steps; }
    QWidget* illustrationSection() const { return m_illustration; }
    QWidget* footerSection() const { return m_footer; }
    QWidget* finishedSummary() const { return m_summary; }
    QWidget* illustrationContent() const { return m_illustrationContent; }
    QString counterText() const;
    std::vector<OnboardingTaskRow*> rows() const;
    // The footer's buttons, left to right.
    std::vector<OnboardingButton*> footerButtons() const;

    static constexpr int illustrationHeight = 224;
    static constexpr int illustrationTopPadding = 12;

    // Re-reads the model and the hot keys.
    void refresh();

private:
    void rebuildHeader();
    void rebuildRows();
    void rebuildIllustration();
    void rebuildFooter();
    QString hotKeyText() const;
    QString voiceHotKeyText() const;
    void continueAction();

    LookAndFeel& m_look;
    OnboardingTutorialModel& m_model;
    OnboardingTutorialHotKeys m_hotKeys;
    OnboardingTutorialSidebarParts m_parts;
    std::function<void()> m_onSkip;
    std::function<void()> m_onFinish;

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_steps = nullptr;
    QVBoxLayout* m_stepsLayout = nullptr;
    QWidget* m_summary = nullptr;
    QWidget* m_summaryHost = nullptr;
    QWidget* m_illustration = nullptr;
    QWidget* m_illustrationContent = nullptr;
    QWidget* m_footer = nullptr;
    QBoxLayout* m_footerLayout = nullptr;
    // Onboarding's Continue: enabled in place when a task completes, so that it swells.
    OnboardingButton* m_continue = nullptr;
    OnboardingText* m_counter = nullptr;

    // What the parts show now; a part is rebuilt when its key changes.
    std::optional<OnboardingTutorialTask> m_headerTask;
    std::vector<OnboardingTaskRow::Inputs> m_rowInputs;
    std::optional<std::tuple<int, OnboardingTutorialStep, QString, QString, bool>> m_illustrationKey;
    bool m_illustrationAwaiting = false;
    std::optional<std::tuple<bool, bool, bool, bool>> m_footerKey;
    std::optional<std::pair<QString, QString>> m_summaryKey;
    std::optional<std::pair<HotKeyConfiguration, std::optional<QString>>> m_hotKeyState;
    std::vector<Subscription> m_subscriptions;
};

// The sidebar of the run's session, with the interaction model's hot keys; finishing (Skip,
// Finish, Continue on the finished screen) is the session's finishTutorial with `onComplete`.
class OnboardingTutorialSidebarColumn final : public QWidget {
    Q_OBJECT
public:
    OnboardingTutorialSidebarColumn(LookAndFeel& look, OnboardingTutorialSession& session,
                                    OnboardingTutorialHotKeys hotKeys, OnboardingTutorialSidebarParts parts,
                                    std::function<void()> onComplete, QWidget* parent = nullptr);

    OnboardingTutorialSidebar* sidebar() const { return m_sidebar; }

private:
    OnboardingTutorialSidebar* m_sidebar;
};

} // namespace quorvane
