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
//
// Thread: main thread. Errors: see LoginItems. Ownership: the composition root's.

#include "platform/LoginItems.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorvane {

class XdgAutostartLoginItems final : public LoginItems {
public:
    static inline const QString mainEntryName = QStringLiteral("quorvane.desktop");
    static inline const QString legacyEntryName =
        QStringLiteral("com.velquist.quorvane.mac.launchagent.desktop");

    // `executablePath`: the program the entry starts (the running program's own file).
    // `autostartFolder`: where the entries live; the user's by default.
    explicit XdgAutostartLoginItems(QString executablePath, QString autostartFolder = userAutostartFolder());

    // $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset).
    static QString userAutostartFolder();
    // The whole entry that starts `executablePath`; none when the path cannot be written into
    // one (see DesktopEntryExec).
    static std::optional<QByteArray> entryFor(const QString& executablePath);

    QString entryPath(LoginItem item) const;
    const QString& executablePath() const { return m_executablePath; }

    LoginItemStatus status(LoginItem item) const override;
    void registerMainApplication() override;
    void unregisterItem(LoginItem item) override;

private:
    QString m_executablePath;
    QString m_folder;
};

} // namespace quorvane
