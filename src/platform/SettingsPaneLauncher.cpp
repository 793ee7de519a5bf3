/*
 * Looks up which settings program to run for a pane, from a fixed table matched against the names
 * in the desktop list. It only builds the command and starts nothing.
 */
#include "SettingsPaneLauncher.h"

namespace quorvane {

std::optional<SettingsPaneCommand> SettingsPaneLauncher::commandFor(SettingsPane pane,
                                                                    const QString& currentDesktop) {
    struct Entry {
        const char* desktop;
        const char* program;
        const char* accessibility;
        const char* microphone;
    };
    // Each desktop's own settings program with its pane argument; never a shell line.
    static const Entry table[] = {
        {"GNOME", "gnome-control-center", "universal-access", "sound"},
        {"Unity", "gnome-control-center", "universal-access", "sound"},
        {"Budgie", "gnome-control-center", "universal-access", "sound"},
        {"KDE", "systemsettings", "kcm_access", "kcm_pulseaudio"},
        {"XFCE", "xfce4-accessibility-settings", "", nullptr},
        {"MATE", "mate-at-properties", "", nullptr},
        {"X-Cinnamon", "cinnamon-settings", "universal-access", "sound"},
    };
    // "ubuntu:GNOME" gives two names: ubuntu matches no row, then GNOME does. Empty parts are
    // dropped, so an empty list ends in no command.
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& desktop : desktops) {
        for (const Entry& entry : table) {
            if (desktop.compare(QLatin1String(entry.desktop), Qt::CaseInsensitive) != 0) {
                continue;
            }
            const char* argument =
                pane == SettingsPane::accessibility ? entry.accessibility : entry.microphone;
            // Null means no pane to open, and the search ends here without trying later names. An
            // empty string instead means the program runs without an argument, as for XFCE
            // accessibility.
            if (argument == nullptr) {
                return std::nullopt;
            }
            SettingsPaneCommand command{QString::fromLatin1(entry.program), {}};
            if (*argument != '\0') {
                command.arguments.append(QString::fromLatin1(argument));
            }
            return command;
        }
    }
    return std::nullopt;
}

} // namespace quorvane
