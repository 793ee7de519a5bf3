#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace quorvane {

// The desktop's settings panes the program may send the user to.
enum class SettingsPane { accessibility, microphone };

// One fixed desktop command: a program and its arguments, run without a shell.
struct SettingsPaneCommand {
    QString program;
    QStringList arguments;
    bool operator==(const SettingsPaneCommand&) const = default;
};

// Opens a settings pane of the running desktop. Tests replace it with a recording fake.
class SettingsPaneLauncher {
public:
    virtual ~SettingsPaneLauncher() = default;
    // False when this desktop has no such pane or the command could not be started.
    virtual bool open(SettingsPane pane) = 0;

    // The command for `pane` on the desktop named by `currentDesktop` (the
    // XDG_CURRENT_DESKTOP list, e.g. "ubuntu:GNOME"); nothing for an unknown desktop.
    static std::optional<SettingsPaneCommand> commandFor(SettingsPane pane, const QString& currentDesktop);
};

// Runs the fixed command for the running desktop with QProcess::startDetached
// (src/platform/linux). Only the composition root calls it; subsystems are handed a launcher.
SettingsPaneLauncher& desktopSettingsPaneLauncher();

} // namespace quorvane
