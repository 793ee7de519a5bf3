#pragma once

// The running program, composed in one place. main() makes one after the QApplication and keeps
// it until the event loop has returned. What it makes, in this order (and tears down in the
// reverse order, in the destructor):
//
//   practice text registry   where the root's capture and replacement reach the tutorial's editors
//   CompositionRoot          the platform implementations and the services (CompositionRoot.h)
//   tutorial event centre    what the panels tell a running tutorial (nothing when none runs)
//   look                     light or dark, motion; shared by every window and panel
//   LaunchAndUpdatesPart     launch at login, the update controller (the tray menu uses it)
//   ShellApplication         the tray, the interaction model, the router, the window controllers
//   RewritePanelPart         the floating rewrite panel                          (wiring flag)
//   VoicePanelsPart          the voice capsule, its result panel, the voice session (wiring flag)
//   dock visibility model    the main window's taskbar presence
//   SettingsViewPart         the settings window's content, made with each window (wiring flag)
//   OnboardingPart           the first-run window's content with the TutorialPart's runs; made when
//                            the onboarding window is first shown                  (wiring flag)
//
// The windows themselves are made when first shown and deleted first at teardown (they show
// the parts). A new part gets a file of its own here that says what it is made of and what it
// hands on, a member below in its place in the order, and its line in the destructor.
//
// Thread: main thread only. Nothing throws. In the unit-test mode (every launch flag off) only the
// root, the shell and the models exist.

#include "shared/ApplicationRuntimeMode.h"
#include "shell/AppLaunchFlags.h"

#include <QString>
#include <memory>
#include <optional>

namespace quorvane {

class CompositionRoot;
class DockVisibilityModel;
class InstanceListener;
class LaunchAndUpdatesPart;
class LookAndFeel;
class OnboardingPart;
class OnboardingTutorialEventCenter;
class PracticeTextViewRegistry;
class RewritePanelPart;
class ShellApplication;
class VoicePanelsPart;
struct SettingsViewPart;

class ProgramComposition final {
public:
    // `listener` (may be null) carries the requests of a second start; it outlives the composition.
    explicit ProgramComposition(ApplicationRuntimeMode mode = currentApplicationRuntimeMode(),
                                InstanceListener* listener = nullptr);
    ~ProgramComposition();
    ProgramComposition(const ProgramComposition&) = delete;
    ProgramComposition& operator=(const ProgramComposition&) = delete;

    // Starts the parts that reach outside the process and arms the shell; once the event loop
    // runs, the launch-finished steps follow and `url` (a sign-in callback) is opened.
    void start(std::optional<QString> url = std::nullopt);

    const AppLaunchFlags& flags() const { return m_flags; }
    CompositionRoot& root() { return *m_root; }
    ShellApplication& shell() { return *m_shell; }
    LookAndFeel& look() { return *m_look; }
    LaunchAndUpdatesPart& launchAndUpdates() { return *m_launchAndUpdates; }
    OnboardingTutorialEventCenter& tutorialEvents() { return *m_tutorialEvents; }
    PracticeTextViewRegistry& practiceTexts() { return *m_practiceTexts; }
    // Null without the wiring flag.
    RewritePanelPart* rewritePanel() { return m_rewritePanel.get(); }
    VoicePanelsPart* voicePanels() { return m_voicePanels.get(); }
    // Null until the onboarding window was first shown.
    OnboardingPart* onboarding() { return m_onboarding.get(); }

private:
    const AppLaunchFlags m_flags;
    std::unique_ptr<PracticeTextViewRegistry> m_practiceTexts;
    std::unique_ptr<CompositionRoot> m_root;
    std::unique_ptr<OnboardingTutorialEventCenter> m_tutorialEvents;
    std::unique_ptr<LookAndFeel> m_look;
    std::unique_ptr<LaunchAndUpdatesPart> m_launchAndUpdates;
    std::unique_ptr<ShellApplication> m_shell;
    std::unique_ptr<RewritePanelPart> m_rewritePanel;
    std::unique_ptr<VoicePanelsPart> m_voicePanels;
    std::unique_ptr<DockVisibilityModel> m_dock;
    std::unique_ptr<SettingsViewPart> m_settingsView;
    std::unique_ptr<OnboardingPart> m_onboarding;
};

} // namespace quorvane
