#include "StatusItemController.h"

#include "core/Localization.h"
#include "session/AuthSessionModel.h"
#include "settings/logic/SettingsRevealModel.h"

#include <QCursor>
#include <QFile>
#include <QMenu>
#include <QSystemTrayIcon>

namespace quorvane {

namespace {

QIcon symbol(const QString& name) {
    const QString path = QStringLiteral(":/quorvane/symbols/%1.svg").arg(name);
    if (!QFile::exists(path)) {
        return {};
    }
    QIcon icon(path);
    icon.setIsMask(true);
    return icon;
}

} // namespace

StatusItemController::StatusItemController(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {
    m_menu = std::make_unique<QMenu>();
    m_menu->setTitle(QStringLiteral("Quorvane"));
    m_menu->setObjectName(QStringLiteral("StatusMenu"));
    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusItemController::rebuildEntries);
    rebuildEntries();
}

StatusItemController::~StatusItemController() {
    if (m_trayIcon) {
        m_trayIcon->hide();
    }
}

QIcon StatusItemController::menuBarImage() {
    QIcon icon(QStringLiteral(":/quorvane/shell/icons/quorvane-tray.svg"));
    if (!icon.isNull()) {
        return icon;
    }
    return symbol(QStringLiteral("wand.and.sparkles"));
}

void StatusItemController::install() {
    if (!m_trayIcon) {
        m_trayIcon = std::make_unique<QSystemTrayIcon>();
        m_trayIcon->setIcon(menuBarImage());
        m_trayIcon->setToolTip(QStringLiteral("Quorvane"));
        m_trayIcon->setContextMenu(m_menu.get());
        // A left click opens the menu as well: the icon has nothing else to do.
        connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger) {
                        m_menu->popup(QCursor::pos());
                    }
                });
    }
    m_trayIcon->setContextMenu(m_menu.get());
    rebuildEntries();
    m_trayIcon->show();
}

void StatusItemController::rebuildEntries() {
    m_menu->clear();
    auto add = [this](const char* key, const char* symbolName, void (StatusItemController::*action)(),
                      bool enabled) {
        QAction* entry =
            m_menu->addAction(symbol(QString::fromLatin1(symbolName)), L(QString::fromLatin1(key)));
        entry->setObjectName(QString::fromLatin1(key));
        entry->setEnabled(enabled);
        entry->setShortcut({});
        connect(entry, &QAction::triggered, this, action);
    };
    add("tab.home", "house", &StatusItemController::openHome, true);
    add("mac.menu.history", "clock.arrow.circlepath", &StatusItemController::openHistory, true);
    add("mac.menu.check_for_updates", "arrow.triangle.2.circlepath", &StatusItemController::checkForUpdates,
        m_dependencies.canCheckForUpdates && m_dependencies.canCheckForUpdates());
    if (m_dependencies.authSession.isLoggedIn()) {
        add("mac.menu.logout", "person.crop.circle.badge.xmark", &StatusItemController::logout, true);
    } else {
        add("mac.menu.login", "person.crop.circle.badge.checkmark", &StatusItemController::openSignIn, true);
    }
    m_menu->addSeparator();
    add("mac.menu.quit", "power", &StatusItemController::quit, true);
}

void StatusItemController::openHome() {
    m_dependencies.openSettings(SettingsSection::configuration);
}

void StatusItemController::openHistory() {
    m_dependencies.openSettings(SettingsSection::history);
}

void StatusItemController::openSignIn() {
    // Signing in happens on the onboarding's sign-in page, where the router sends a signed-out user.
    m_dependencies.openSettings(SettingsSection::configuration);
}

void StatusItemController::checkForUpdates() {
    if (m_dependencies.canCheckForUpdates && m_dependencies.canCheckForUpdates() &&
        m_dependencies.checkForUpdates) {
        m_dependencies.checkForUpdates();
    }
}

void StatusItemController::logout() {
    m_dependencies.authSession.logout();
}

void StatusItemController::quit() {
    if (m_dependencies.quit) {
        m_dependencies.quit();
    }
}

void StatusItemController::revealFavoriteLanguages() {
    m_dependencies.revealModel.requestFavoriteLanguages();
    m_dependencies.openSettings(SettingsSection::configuration);
}

} // namespace quorvane
