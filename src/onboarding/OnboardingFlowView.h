#pragma once

// The whole content of the onboarding window: it leads the user through the stages welcome,
// permissions, tutorial and sign-in, asking nextOnboardingStage for each next stage from the
// live state (accessibility trust, signed in, the journey), so a stage is skipped only by that
// rule and the stage never moves backwards.
//
// A stage change (advanceStage, from a stage's Continue, the tutorial's completion, the sign-in
// observer or the end of a reveal): a request during a change is dropped, not queued. The
// permission state is refreshed, the next stage chosen; none finishes the run (onFinish, once).
// Otherwise the curtain (the window background) fades in over the old stage with an ease-in of
// 0.16 s while the side panel's content fades out and sinks 12 points; under the closed curtain
// the tutorial run is made when the tutorial is entered for the first time, onStageChanged is
// called and the new stage view replaces the old one; then the curtain lifts on
// OnboardingMotion::stageEntranceCurve (0.6 s) while the side panel slides in or out and its
// content fades in and rises. With reduce motion: 0.1 s, then an ease-out of 0.15 s, and the
// side content only fades. When the reveal is over, a sign-in stage whose user is already
// signed in finishes the run at once. While a change runs, the stage and the side content
// ignore the pointer (and default-action keys of onboarding buttons).
//
// The tutorial comes in through OnboardingTutorialRunFactory (OnboardingTutorialParts.h): the
// flow makes at most one run, on first entering the tutorial stage (at once when it opens
// there), and keeps it until the flow ends. Its stage column fills the stage pane and its
// sidebar column the side panel while the tutorial stage shows; without a factory the
// tutorial's panes stay empty. Completing the tutorial (either column's onComplete) stores
// "mac.onboarding.tutorial.completed" = true in the flow's defaults database (the one the
// router and the window controller read; never another store) before the next stage is chosen.
//
// At its first show the flow starts one session refresh (its outcome arrives through
// isLoggedIn), and reports the minimum height it holds then; afterwards it calls
// onMinimumHeightChanged with the sum of the named heights of its subtree (see
// OnboardingMinimumHeight.h) whenever that changes. A user who signs in (a change of isLoggedIn
// to true, not its value at the start) while the sign-in stage shows finishes the run; signing
// out sends nobody back. Closing the window mid-run calls no callback: the view just ends.
//
// Stage views come from an OnboardingStageFactory (the program's real stages; tests give fakes).
// Thread: main thread only. Ownership: a widget owned by the onboarding window; it owns its
// stage views, the tutorial run and the stage factory's share. The services outlive it.

#include "core/Published.h"
#include "onboarding/OnboardingTutorialParts.h"
#include "shell/OnboardingWindowController.h"
#include "ui/Animation.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

class DefaultsDatabase;
class InteractionModel;
class LookAndFeel;
class OnboardingMinimumHeights;
class OnboardingSplitLayout;

// Builds the flow's stage views (the tutorial's come from the tutorial run). Each call makes a
// new view, owned by the caller; the callbacks belong to the flow and do nothing once it is gone.
class OnboardingStageFactory {
public:
    virtual ~OnboardingStageFactory() = default;
    virtual QWidget* makeWelcomeStage(std::function<void()> onContinue) = 0;
    // Reads the two permissions as they are at this moment for the stage's initial state.
    virtual QWidget* makePermissionStage(std::function<void()> onGranted,
                                         std::function<void()> onContinue) = 0;
    virtual QWidget* makeSignInStage() = 0;
};

class OnboardingFlowView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double hideDuration = 0.16;
    static constexpr double reducedHideDuration = 0.1;
    static constexpr double reducedRevealDuration = 0.15;
    // How far the side panel's content sinks while the stage is hidden.
    static constexpr double sideContentDrop = 12.0;

    struct Services {
        LookAndFeel& look;
        // The store the router and the window controller read the tutorial flag from.
        DefaultsDatabase& defaults;
        // The application model's permission refresh, before every stage choice.
        std::function<void()> refreshPermissionState;
        std::function<bool()> isAccessibilityTrusted;
        Published<bool>& isLoggedIn;
        // Empty: no refresh at first show.
        std::function<QCoro::Task<void>()> refreshSession;
        std::shared_ptr<OnboardingStageFactory> stages;
        // Empty, or no interaction model: the tutorial's panes stay empty.
        OnboardingTutorialRunFactory tutorialRuns;
        InteractionModel* interactionModel = nullptr;
    };
    struct Inputs {
        OnboardingJourney journey;
        OnboardingTutorialPresentationMode tutorialMode = OnboardingTutorialPresentationMode::onboarding;
        OnboardingStage stage = OnboardingStage::welcome;
        OnboardingWindowController::FlowCallbacks callbacks;

        static Inputs of(const OnboardingWindowController::FlowRequest& request);
    };

    OnboardingFlowView(Services services, Inputs inputs, QWidget* parent = nullptr);
    // The flow of a window request: the request's models, store and trust check, `look`, the
    // stages and the tutorial runs (may be empty).
    static OnboardingFlowView* forRequest(const OnboardingWindowController::FlowRequest& request,
                                          LookAndFeel& look, std::shared_ptr<OnboardingStageFactory> stages,
                                          OnboardingTutorialRunFactory tutorialRuns);
    ~OnboardingFlowView() override;

    OnboardingStage stage() const { return m_stage; }
    bool isChangingStage() const { return m_isChangingStage; }
    bool isStageVisible() const { return m_isStageVisible; }
    bool showsSidebar() const { return m_showsSidebar; }
    bool isFinished() const { return m_isFinished; }
    // 1 while the curtain hides the stage, 0 while the stage shows.
    double curtainOpacity() const;
    OnboardingTutorialRun* tutorialRun() const { return m_tutorialRun.get(); }
    QWidget* stageView() const { return m_stageView; }
    QWidget* sideColumn() const { return m_sideColumn; }
    OnboardingSplitLayout* splitLayout() const { return m_split; }
    OnboardingMinimumHeights* minimumHeights() const { return m_heights; }

    // The stage views' and the columns' entry points (see the header comment).
    void advanceStage();
    void completeTutorial();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Curtain;
    class Pane;

    bool reduceMotion() const;
    void beginHide(OnboardingStage next);
    void commitStageChange(OnboardingStage next);
    void beginReveal();
    void stageDidAppear();
    void finish();
    void buildStageView();
    void ensureTutorialRun();
    void setIgnoresInput(bool ignores);
    void animateVisibility(double target, const Animation& animation, std::function<void()> completion);
    void applyVisibility();
    void startSessionRefresh();
    std::function<void()> guarded(void (OnboardingFlowView::*action)());

    Services m_services;
    Inputs m_inputs;
    OnboardingStage m_stage;
    bool m_showsSidebar;
    bool m_isStageVisible = true;
    bool m_isChangingStage = false;
    bool m_isFinished = false;
    bool m_hasShown = false;
    bool m_lastLoggedIn;
    bool m_sideContentDrops = true;
    std::unique_ptr<OnboardingTutorialRun> m_tutorialRun;
    OnboardingMinimumHeights* m_heights;
    OnboardingSplitLayout* m_split;
    Pane* m_stagePane;
    Pane* m_sidePane;
    Curtain* m_curtain;
    QPointer<QWidget> m_stageView;
    QPointer<QWidget> m_sideColumn;
    AnimatedValue m_visibility{1.0};
    std::function<void()> m_visibilityDone;
    Subscription m_frames;
    Subscription m_loggedIn;
};

} // namespace quorvane
