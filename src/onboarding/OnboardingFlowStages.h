#pragma once

// The program's onboarding stages, as the flow builds them: the welcome stage, the permission
// stage (over the permission services, reading both permissions as they are when it is built)
// and the sign-in stage over the account session (OnboardingSignInSession::of the program's).
//
//     auto stages = std::make_shared<OnboardingFlowStages>(look, animations,
//                                                          OnboardingSignInSession::of(authSession),
//                                                          permissionServices);
//
// Thread: main thread. Ownership: shared by the flows made with it; the look, the animation
// player, the session and the services behind `permissions` outlive them.

#include "onboarding/OnboardingFlowView.h"
#include "onboarding/OnboardingPermissionServices.h"
#include "onboarding/OnboardingSignInStage.h"

namespace quorvane {

class LookAndFeel;
class VectorAnimationPlayer;

class OnboardingFlowStages final : public OnboardingStageFactory {
public:
    // `animations` plays the stages' logo and outlives them.
    OnboardingFlowStages(LookAndFeel& look, VectorAnimationPlayer& animations, OnboardingSignInSession signIn,
                         OnboardingPermissionServices permissions);

    QWidget* makeWelcomeStage(std::function<void()> onContinue) override;
    QWidget* makePermissionStage(std::function<void()> onGranted, std::function<void()> onContinue) override;
    QWidget* makeSignInStage() override;

private:
    LookAndFeel& m_look;
    VectorAnimationPlayer& m_animations;
    OnboardingSignInSession m_signIn;
    OnboardingPermissionServices m_permissions;
};

} // namespace quorvane
