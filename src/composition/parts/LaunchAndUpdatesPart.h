#pragma once

// Launch at login and the update check. Made of: the login item service over the root's
// autostart entries, its settings model, and the release-feed update controller over the root's
// network client and settings database. Hands on: the update controller to the tray menu's
// "Check for Updates" and to the settings' update section, the launch-at-login model to the
// settings' launch section.
//
// Main thread. Made before the shell (its tray menu checks for updates); start() only once the
// program reaches outside the process (the services flag). The root outlives it.

#include "launch/LaunchAtLoginModel.h"
#include "launch/LoginItemService.h"
#include "launch/UpdateController.h"
#include "settings/UpdateCheckOutcomeWindow.h"

namespace quorvane {

class CompositionRoot;

class LaunchAndUpdatesPart {
public:
    explicit LaunchAndUpdatesPart(CompositionRoot& root);
    LaunchAndUpdatesPart(const LaunchAndUpdatesPart&) = delete;
    LaunchAndUpdatesPart& operator=(const LaunchAndUpdatesPart&) = delete;

    // Moves an entry of an earlier version to today's place and starts the periodic check.
    void start();

    LaunchAtLoginModel& launchAtLogin() { return m_launchAtLogin; }
    UpdateController& updates() { return m_updates; }
    // The tray's "Check for Updates": the check, and a window with its outcome.
    UpdateCheckOutcomeWindow& updateOutcome() { return m_updateOutcome; }

private:
    LoginItemService m_loginItems;
    LaunchAtLoginModel m_launchAtLogin;
    UpdateController m_updates;
    UpdateCheckOutcomeWindow m_updateOutcome;
};

} // namespace quorvane
