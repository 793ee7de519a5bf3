#pragma once

// The program's permanent presence: its icon in the desktop's tray and the icon's menu (home,
// history, check for updates, sign in or sign out, quit). The menu's entries are rebuilt each
// time it is about to open, so they always show the current sign-in state and update
// availability. On a desktop without a tray host the icon is not seen, but the program keeps
// running; starting it again opens its main window.
//
// Thread: main thread only. Ownership: one per program, owned by the shell; it references the
// account model and the router, which outlive it, and owns the tray icon and the menu.
// Nothing throws.

#include "settings/logic/SettingsSection.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace quorvane {

class AuthSessionModel;
class SettingsRevealModel;

class StatusItemController final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        AuthSessionModel& authSession;
        SettingsRevealModel& revealModel;
        // Sets the settings window's requested section and routes to the main window.
        std::function<void(SettingsSection)> openSettings;
        // The update controller; absent: there is nothing to check with.
        std::function<bool()> canCheckForUpdates;
        std::function<void()> checkForUpdates;
        std::function<void()> quit;
    };

    explicit StatusItemController(Dependencies dependencies, QObject* parent = nullptr);
    ~StatusItemController() override;

    // Creates the tray icon and its menu, or refreshes them.
    void install();
    bool isInstalled() const { return m_trayIcon != nullptr; }

    // The entries as they are now; rebuilt before every opening.
    QMenu* menu() const { return m_menu.get(); }
    void rebuildEntries();

    void openHome();
    void openHistory();
    void checkForUpdates();
    void openSignIn();
    void logout();
    void quit();
    // Opens the settings at the favourite translation languages.
    void revealFavoriteLanguages();

    static QIcon menuBarImage();

private:
    Dependencies m_dependencies;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
};

} // namespace quorvane
