/*
 * Assembles what the onboarding flow needs from the root, the shell and the look, and makes a flow
 * view on request. The constructor builds one set of stages, passing most services as they are and
 * the rest as callbacks that ask the root or the shell when called. Each flow is then made over
 * those same stages and the tutorial run factory. The kind of desktop is read once, at
 * construction, and decides which input access the permission step presents.
 */
#include "composition/parts/OnboardingPart.h"

#include "composition/CompositionRoot.h"
#include "core/Clock.h"
#include "hotkeys/PermissionService.h"
#include "onboarding/OnboardingFlowStages.h"
#include "onboarding/OnboardingFlowView.h"
#include "onboarding/OnboardingMicrophoneCheckModel.h"
#include "platform/AudioInput.h"
#include "session/AuthSessionModel.h"
#include "shared/AnalyticsService.h"
#include "shell/ShellApplication.h"
#include "voice/VoiceInputAudioCapture.h"
#include "voice/VoiceInputRecorder.h"

namespace quorvane {

namespace {
// The unit-test mode detects no desktop; its permission step reads as on X11.
DesktopPlatform::Kind desktopKind(CompositionRoot& root) {
    const DesktopPlatform* desktop = root.desktopPlatform();
    return desktop ? desktop->kind() : DesktopPlatform::Kind::x11;
}
} // namespace

OnboardingPart::OnboardingPart(CompositionRoot& root, ShellApplication& shell, LookAndFeel& look,
                               OnboardingTutorialRunFactory tutorialRuns)
    : m_look(look), m_tutorialRuns(std::move(tutorialRuns)) {
    // The stages are given m_animations, which is declared before m_stages so that it is destroyed
    // after this part's hold on them.
    m_stages = std::make_shared<OnboardingFlowStages>(
        m_look, m_animations, OnboardingSignInSession::of(root.authSessionModel()),
        OnboardingPermissionServices{
            .refreshPermissionState = [&shell] { shell.interactionModel().refreshPermissionState(); },
            .isAccessibilityTrusted = [&root] { return root.isAccessibilityTrusted(); },
            .isMicrophoneAuthorized = [] { return true; }, // no microphone permission outside a sandbox
            .permissionService = root.permissionService(),
            .analytics = &root.analytics(),
            .settingsPanes = root.settingsPaneLauncher(),
            .makeMicrophoneCheckRecorder =
                [&root] {
                    // Runs per call, so each recorder gets a capture and an audio input of its
                    // own, while the devices, the permission and the settings are the root's
                    // shared ones.
                    return std::make_unique<VoiceInputRecorder>(
                        OnboardingMicrophoneCheckModel::analyticsSource,
                        std::make_unique<VoiceInputAudioCapture>(
                            root.makeAudioInput(), root.microphoneDevices(), *root.userDefaults()),
                        root.microphonePermission(), &root.analytics(), Clock::system());
                },
            .inputAccess = inputAccessOf(desktopKind(root)),
        });
}

OnboardingInputAccess OnboardingPart::inputAccessOf(DesktopPlatform::Kind desktop) {
    // There is no default label, so a compiler can warn when a new desktop kind is not handled.
    // otherWayland leaves the switch and ends as unavailable.
    switch (desktop) {
    case DesktopPlatform::Kind::x11:
        return OnboardingInputAccess::assistiveTechnologies;
    case DesktopPlatform::Kind::sway:
        return OnboardingInputAccess::accessibilityBus;
    case DesktopPlatform::Kind::kwin:
        return OnboardingInputAccess::modifierTapConsent;
    case DesktopPlatform::Kind::gnome:
        return OnboardingInputAccess::keybindingConsent;
    case DesktopPlatform::Kind::otherWayland:
        break;
    }
    return OnboardingInputAccess::unavailable;
}

OnboardingPart::~OnboardingPart() = default;

QWidget* OnboardingPart::makeFlow(const OnboardingWindowController::FlowRequest& request) {
    return OnboardingFlowView::forRequest(request, m_look, m_stages, m_tutorialRuns);
}

} // namespace quorvane
