#pragma once

// The onboarding window: welcome, permissions, the tutorial and sign-in, before the main window
// opens. The controller makes the program's windows show in the task bar while it is open, sizes
// the window from the screen and from the flow's reported minimum height, brings it in front,
// reacts to the flow's callbacks and, when the flow finished a run that asks for it, opens the
// main window.
//
// Its content is the onboarding flow, installed by the program's composition through
// setFlowFactory (without one the window stays empty). The window's own background is the flow's
// QPalette::Window colour, followed as the flow changes it (the flow keeps it at its palette's window
// background, so a switch between light and dark recolours the window too).
//
// The flow writes what it persists ("mac.onboarding.tutorial.completed") through the request's
// `defaults`, the same store the router and this controller read, so a run in the unit-test mode
// stays in its private suite. The desktop's window manager moves the window by its title bar;
// there is no moving by the background on X11, so a stage change asks nothing of the window.
//
// Only the router opens the window (show()). Thread: main thread only. Ownership: one per
// program, owned by the shell; the window is a top-level widget owned by this controller.
// Nothing throws.

#include "shell/ApplicationPresence.h"
#include "shell/StartupRouting.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>

namespace quorvane {

class AuthSessionModel;
class DefaultsDatabase;
class InteractionModel;

enum class OnboardingTutorialPresentationMode { onboarding, practice };

class OnboardingWindowController final : public QObject {
    Q_OBJECT
public:
    struct FlowCallbacks {
        std::function<void()> onPermissionsGranted;
        std::function<void(OnboardingStage)> onStageChanged;
        std::function<void(double)> onMinimumHeightChanged;
        std::function<void()> onFinish;
    };
    struct FlowRequest {
        InteractionModel* interactionModel = nullptr;
        AuthSessionModel* authSession = nullptr;
        // The settings store of the router and this controller.
        DefaultsDatabase* defaults = nullptr;
        std::function<bool()> isAccessibilityTrusted;
        OnboardingJourney journey;
        OnboardingTutorialPresentationMode tutorialMode = OnboardingTutorialPresentationMode::onboarding;
        OnboardingStage stage = OnboardingStage::welcome;
        bool showsSidebar = false;
        FlowCallbacks callbacks;
    };
    // Makes the flow's view (taken over by the window).
    using FlowFactory = std::function<QWidget*(const FlowRequest&)>;

    struct Dependencies {
        InteractionModel& interactionModel;
        AuthSessionModel& authSession;
        ApplicationPresence& presence;
        DefaultsDatabase& defaults;
        std::function<bool()> isAccessibilityTrusted;
        // Opens the main window through the router.
        std::function<void()> openMainWindow;
        // The virtual key code of a native key code; without it the window's hot-key guard
        // recognises no key.
        std::function<std::optional<std::uint32_t>(std::uint32_t)> virtualKeyCode = {};
    };

    explicit OnboardingWindowController(Dependencies dependencies, QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    void setFlowFactory(FlowFactory factory);

    void show(OnboardingJourney journey, OnboardingStage stage, bool opensMainWindowOnFinish);
    QWidget* window() const { return m_window; }
    bool isWindowVisible() const { return m_window && m_window->isVisible(); }
    QSize minimumContentSize() const { return m_minimumContentSize; }

    static constexpr QSize baseMinimumContentSize{960, 640};
    static constexpr QSize maximumContentSize{1240, 800};
    // The first size of the window on a screen whose free area is `available` (none: no screen).
    static QSize initialContentSize(std::optional<QSize> available);

    static constexpr std::chrono::milliseconds mainWindowDelay{150};

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    FlowCallbacks makeCallbacks();
    void minimumHeightChanged(double height);
    void windowClosed();

    Dependencies m_dependencies;
    FlowFactory m_flowFactory;
    ActivationPolicyLifecycle m_policyLifecycle;
    QPointer<QWidget> m_window;
    QSize m_minimumContentSize = baseMinimumContentSize;
    bool m_opensMainWindowOnFinish = false;
    bool m_didFinish = false;
};

} // namespace quorvane
