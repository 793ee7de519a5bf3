#pragma once

// The settings view part: the content of the main window, made each time a settings window is
// made (the shell's settings window controller asks through the content factory). Made of: the
// root's settings, account, hot keys, microphones, history store and link opener, the shared
// look, the rewrite panel's scale settings, the launch and update part's models and the dock
// visibility model. Hands on: the content factory to the shell's settings window controller.
//
// Main thread. Everything it refers to outlives the settings window: ProgramComposition deletes
// the window before any of it.

#include "shell/SettingsWindowController.h"

namespace quorvane {

class CompositionRoot;
class DockVisibilityModel;
class LaunchAndUpdatesPart;
class LookAndFeel;
class RewritePanelScaleSettings;
class ShellApplication;

struct SettingsViewPart {
    CompositionRoot& root;
    ShellApplication& shell;
    LookAndFeel& look;
    RewritePanelScaleSettings& scale;
    LaunchAndUpdatesPart& launchAndUpdates;
    DockVisibilityModel& dock;

    SettingsWindowController::ContentFactory contentFactory() const;
};

} // namespace quorvane
