#pragma once

// Login items as XDG autostart entries: the desktop starts every entry in
// $XDG_CONFIG_HOME/autostart at login. This program's entry is "quorvane.desktop"; the legacy
// agent is the entry an older version wrote under its helper's name.
//
//   status       no entry, or one the user switched off (Hidden=true,
//                X-GNOME-Autostart-enabled=false): not registered. Our entry naming this
//                program: enabled; naming a program that is gone: not found; naming another
//                program, or unreadable: unknown. The legacy entry: enabled whenever it is on.
//                Never "requires approval": nobody approves an autostart entry.
//   register     writes our entry whole and atomically (a temporary file renamed over the old
//                one, mode 0600; a missing folder is made 0700), Exec= quoted by the desktop
//                entry rules, so a path with blanks, quotes, "$" or "%" runs as itself.
//   unregister   removes the entry.
//   adopt        at launch (adoptStaleEntries): an entry that is on but names a program that is
//                gone is rewritten for this program; the installed program (the path the
//                package installs it to, compiled in) also rewrites an entry that starts
//                another copy of the program ("quorvane" anywhere else). The URL-scheme handler
//                gets the same care: a build folder's handler entry ("quorvane-dev.desktop" in
//                $XDG_DATA_HOME/applications, written by scripts/run) that names a program that
//                is gone is pointed at this build, or removed when this is the installed
//                program; and where the build folder's entry is the user's default handler of
//                quorvane:// URLs ($XDG_CONFIG_HOME/mimeapps.list), the installed program makes
//                its own entry the default again. Entries that are off, entries that start
//                anything but a copy of the program, and other default handlers stay as they are.
//
// Thread: main thread. Errors: see LoginItems. Ownership: the composition root's.

#include "platform/LoginItems.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace quorvane {

class XdgAutostartLoginItems final : public LoginItems {
public:
    static inline const QString mainEntryName = QStringLiteral("quorvane.desktop");
    static inline const QString legacyEntryName =
        QStringLiteral("com.velquist.quorvane.mac.launchagent.desktop");
    // The URL-scheme handler: the installed desktop entry, and the one a build folder registers.
    static inline const QString installedHandlerEntryName = QStringLiteral("quorvane.desktop");
    static inline const QString developmentHandlerEntryName = QStringLiteral("quorvane-dev.desktop");
    static inline const QString schemeHandlerType = QStringLiteral("x-scheme-handler/quorvane");

    // Where the entries live and where the installed program is.
    struct Places {
        QString autostartFolder;
        // The program as the package installs it; empty: no installed place.
        QString installedExecutable;
        // The user's desktop entries (a build folder's handler entry).
        QString applicationsFolder;
        // The user's default handlers.
        QString mimeAppsList;
        // The user's places and the installed path this build was configured with.
        static Places user();
    };

    // `executablePath`: the program the entry starts (the running program's own file).
    // `autostartFolder`: where the entries live; the user's by default (the other places too).
    explicit XdgAutostartLoginItems(QString executablePath, QString autostartFolder = userAutostartFolder());
    XdgAutostartLoginItems(QString executablePath, Places places);

    // $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset).
    static QString userAutostartFolder();
    // The installed program's path from the information dictionary ("QuorvaneInstalledExecutable").
    static QString installedExecutablePath();
    // The whole entry that starts `executablePath`; none when the path cannot be written into
    // one (see DesktopEntryExec).
    static std::optional<QByteArray> entryFor(const QString& executablePath);

    QString entryPath(LoginItem item) const;
    const QString& executablePath() const { return m_executablePath; }

    LoginItemStatus status(LoginItem item) const override;
    void registerMainApplication() override;
    void unregisterItem(LoginItem item) override;
    bool isDevelopmentBuild() const override;
    void adoptStaleEntries() override;

private:
    void adoptLoginEntry();
    void adoptSchemeHandler();

    QString m_executablePath;
    Places m_places;
};

} // namespace quorvane
