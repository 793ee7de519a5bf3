/*
 * Creates the stage widgets on request from one stored set of dependencies. Each call passes no
 * parent, so the caller receives the widget to place and own; the stored session and services stay
 * usable for later calls because they are passed on, not moved out.
 */
#include "OnboardingFlowStages.h"

#include "onboarding/OnboardingPermissionStage.h"
#include "onboarding/OnboardingWelcomeStage.h"

namespace quorvane {

OnboardingFlowStages::OnboardingFlowStages(LookAndFeel& look, VectorAnimationPlayer& animations,
                                           OnboardingSignInSession signIn,
                                           OnboardingPermissionServices permissions)
    : m_look(look), m_animations(animations), m_signIn(std::move(signIn)),
      m_permissions(std::move(permissions)) {}

QWidget* OnboardingFlowStages::makeWelcomeStage(std::function<void()> onContinue) {
    return new OnboardingWelcomeStage(m_look, m_animations, std::move(onContinue));
}

QWidget* OnboardingFlowStages::makePermissionStage(std::function<void()> onGranted,
                                                   std::function<void()> onContinue) {
    // A check that was not supplied counts as not granted; testing it first also keeps an empty
    // std::function from throwing when called. Both answers are taken anew for each widget.
    const bool accessibilityGranted =
        m_permissions.isAccessibilityTrusted && m_permissions.isAccessibilityTrusted();
    const bool microphoneGranted =
        m_permissions.isMicrophoneAuthorized && m_permissions.isMicrophoneAuthorized();
    return new OnboardingPermissionStage(m_look, m_permissions, accessibilityGranted, microphoneGranted,
                                         std::move(onGranted), std::move(onContinue));
}

QWidget* OnboardingFlowStages::makeSignInStage() {
    return new OnboardingSignInStage(m_look, m_animations, m_signIn);
}

} // namespace quorvane
