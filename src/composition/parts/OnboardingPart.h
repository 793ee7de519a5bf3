#pragma once

// The onboarding part: the first-run window's content. Made of: the onboarding stages over the
// root's account, permission service, settings panes and analytics with the onboarding's own
// animation player, a microphone check that records the chosen microphone as voice input does
// (over the root's audio input and microphone permission, under its own analytics source), what
// the desktop asks before the hot keys work (the permission step's first row), and the
// tutorial part's run factory. Hands on: the flow factory to the shell's onboarding window
// controller.
//
// Made when the onboarding window is first shown (a returning user who only uses the hot keys
// never makes it), destroyed after that window. Main thread; the root, the shell and the look
// outlive it.

#include "composition/DesktopPlatform.h"
#include "onboarding/OnboardingInputAccess.h"
#include "onboarding/OnboardingTutorialParts.h"
#include "onboarding/RlottieAnimationPlayer.h"
#include "shell/OnboardingWindowController.h"

#include <memory>

namespace quorvane {

class CompositionRoot;
class LookAndFeel;
class OnboardingFlowStages;
class ShellApplication;

class OnboardingPart {
public:
    OnboardingPart(CompositionRoot& root, ShellApplication& shell, LookAndFeel& look,
                   OnboardingTutorialRunFactory tutorialRuns);
    ~OnboardingPart();
    OnboardingPart(const OnboardingPart&) = delete;
    OnboardingPart& operator=(const OnboardingPart&) = delete;

    // What the permission step asks of the user on each desktop.
    static OnboardingInputAccess inputAccessOf(DesktopPlatform::Kind desktop);

    // The flow for one showing of the onboarding window.
    QWidget* makeFlow(const OnboardingWindowController::FlowRequest& request);

private:
    LookAndFeel& m_look;
    // The stages' logo: the compiled-in animations, drawn through rlottie once it loads.
    RlottieAnimationPlayer m_animations;
    std::shared_ptr<OnboardingFlowStages> m_stages;
    OnboardingTutorialRunFactory m_tutorialRuns;
};

} // namespace quorvane
