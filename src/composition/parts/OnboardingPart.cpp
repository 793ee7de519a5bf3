#include "composition/parts/OnboardingPart.h"

#include "composition/CompositionRoot.h"
#include "core/Clock.h"
#include "hotkeys/PermissionService.h"
#include "onboarding/OnboardingFlowStages.h"
#include "onboarding/OnboardingFlowView.h"
#include "onboarding/OnboardingMicrophoneCheckModel.h"
#include "platform/linux/PulseAudioInput.h"
#include "session/AuthSessionModel.h"
#include "shared/AnalyticsService.h"
#include "shell/ShellApplication.h"
#include "voice/VoiceInputAudioCapture.h"
#include "voice/VoiceInputRecorder.h"

namespace quorvane {

OnboardingPart::OnboardingPart(CompositionRoot& root, ShellApplication& shell, LookAndFeel& look,
                               OnboardingTutorialRunFactory tutorialRuns)
    : m_look(look), m_tutorialRuns(std::move(tutorialRuns)) {
    m_stages = std::make_shared<OnboardingFlowStages>(
        m_look, OnboardingSignInSession::of(root.authSessionModel()),
        OnboardingPermissionServices{[&shell] { shell.interactionModel().refreshPermissionState(); },
                                     [&root] { return root.isAccessibilityTrusted(); },
                                     [] { return true; }, // no microphone permission outside a sandbox
                                     root.permissionService(), &root.analytics(), root.settingsPaneLauncher(),
                                     [this, &root] {
                                         return std::make_unique<VoiceInputRecorder>(
                                             OnboardingMicrophoneCheckModel::analyticsSource,
                                             std::make_unique<VoiceInputAudioCapture>(
                                                 std::make_unique<PulseAudioInput>(),
                                                 root.microphoneDevices(), *root.userDefaults()),
                                             m_microphonePermission, &root.analytics(), Clock::system());
                                     }});
}

OnboardingPart::~OnboardingPart() = default;

QWidget* OnboardingPart::makeFlow(const OnboardingWindowController::FlowRequest& request) {
    return OnboardingFlowView::forRequest(request, m_look, m_stages, m_tutorialRuns);
}

} // namespace quorvane
