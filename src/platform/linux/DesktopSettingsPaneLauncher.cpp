/*
 * Opens a settings pane by starting a separate program: the command depends on the pane and the
 * current desktop's name, and false comes back when there is no command or its program cannot be
 * found.
 */
#include "platform/SettingsPaneLauncher.h"

#include <QProcess>
#include <QStandardPaths>

namespace quorvane {

namespace {

class DesktopSettingsPaneLauncher final : public SettingsPaneLauncher {
public:
    bool open(SettingsPane pane) override {
        const auto command = commandFor(pane, qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
        if (!command || QStandardPaths::findExecutable(command->program).isEmpty()) {
            return false;
        }
        return QProcess::startDetached(command->program, command->arguments);
    }
};

} // namespace

SettingsPaneLauncher& desktopSettingsPaneLauncher() {
    static DesktopSettingsPaneLauncher launcher;
    return launcher;
}

} // namespace quorvane
