#pragma once

// The interactive tutorial as the onboarding flow plugs it in: one run holds the tutorial
// session (and its model) and makes the stage column (the practice workbench) and the sidebar
// column (steps, demonstration, controls) on demand. The practice session flag it switches is
// the interaction model's; the rewrite panel and the voice capsule it hides at every way out
// are the program's.
//
// Thread: main thread only. Ownership: the flow owns each run; the services handed to the
// factory (look, event centre, settings, registry, panels) outlive every run. Nothing throws.

#include "onboarding/OnboardingTutorialParts.h"
#include "tutorial/OnboardingTutorialModel.h"
#include "tutorial/OnboardingTutorialSidebarColumn.h"
#include "tutorial/OnboardingTutorialStageColumn.h"

#include <functional>
#include <memory>

namespace quorvane {

class AppSettings;
class LookAndFeel;
class OnboardingTutorialSession;
class PracticeTextViewRegistry;

struct OnboardingTutorialRunServices {
    LookAndFeel& look;
    OnboardingTutorialEventCenter& events;
    AppSettings& settings;
    OnboardingTutorialModel::Capture capture;
    // Hides the floating rewrite panel when it exists and is visible.
    std::function<void()> hideRewritePanelIfVisible;
    // Dismisses the voice capsule.
    std::function<void()> dismissVoicePanel;
    // Where the shown practice editors are put for capture and replacement (may be null).
    PracticeTextViewRegistry* practiceTexts = nullptr;
    // Empty: the practice workbench and the program's demonstration parts.
    OnboardingTutorialPracticeAreaFactory practiceArea;
    std::optional<OnboardingTutorialSidebarParts> sidebarParts;
};

// The practice workbench as the stage column's practice area.
OnboardingTutorialPracticeAreaFactory practiceWorkbenchArea(LookAndFeel& look,
                                                            PracticeTextViewRegistry* registry);
// The program's demonstration, celebration, finished summary and hot-key setup rows.
OnboardingTutorialSidebarParts programSidebarParts(LookAndFeel& look, AppSettings& settings);

class OnboardingTutorialProgramRun final : public OnboardingTutorialRun {
public:
    OnboardingTutorialProgramRun(std::shared_ptr<const OnboardingTutorialRunServices> services,
                                 InteractionModel& interactionModel, OnboardingTutorialPresentationMode mode);
    ~OnboardingTutorialProgramRun() override;

    QWidget* makeStageColumn(std::function<void()> onComplete) override;
    QWidget* makeSidebarColumn(std::function<void()> onComplete) override;

    OnboardingTutorialSession& session() { return *m_session; }

private:
    std::shared_ptr<const OnboardingTutorialRunServices> m_services;
    InteractionModel& m_interactionModel;
    std::unique_ptr<OnboardingTutorialSession> m_session;
};

// The factory the program gives the flow. `services` is copied into the factory.
OnboardingTutorialRunFactory makeOnboardingTutorialRunFactory(OnboardingTutorialRunServices services);

} // namespace quorvane
