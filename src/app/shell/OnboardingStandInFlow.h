#pragma once

// The onboarding flow that stands in until the full one (animated welcome, permission checks
// with the microphone, the interactive tutorial) is installed: one plain page per stage, moved
// by nextOnboardingStage, with a working sign-in page over the account model. Its tutorial page
// has no practice to offer; continuing past it marks the tutorial as done, so the router stops
// sending a set-up user back to the onboarding.
//
// Thread: main thread only. Ownership: a widget owned by the onboarding window. Nothing throws.

#include "app/shell/OnboardingWindowController.h"
#include "core/Published.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace quorvane {

class OnboardingStandInFlow final : public QWidget {
    Q_OBJECT
public:
    OnboardingStandInFlow(OnboardingWindowController::FlowRequest request, DefaultsDatabase& defaults,
                          std::function<bool()> isAccessibilityTrusted, QWidget* parent = nullptr);
    ~OnboardingStandInFlow() override;

    std::optional<OnboardingStage> stage() const { return m_stage; }

private:
    void showStage(OnboardingStage stage);
    void advance();
    void refreshSignInState();
    void startSignIn();

    OnboardingWindowController::FlowRequest m_request;
    DefaultsDatabase& m_defaults;
    std::function<bool()> m_isAccessibilityTrusted;
    std::optional<OnboardingStage> m_stage;
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_primary = nullptr;
    std::vector<Subscription> m_subscriptions;
};

} // namespace quorvane
