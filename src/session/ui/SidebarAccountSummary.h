#pragma once

#include "backend/User.h"
#include "core/Published.h"

#include <QString>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

namespace quorvane {

class AccountSession;
class DisplayNameEditorDialog;
class DisplayNameEditorModel;
class SidebarAvatarView;

// The account row at the foot of the settings sidebar: avatar, name and a menu to edit the
// display name or log out. It follows the session's published values and hosts the
// display-name editor.
class SidebarAccountSummary : public QWidget {
    Q_OBJECT
public:
    explicit SidebarAccountSummary(AccountSession& session, QWidget* parent = nullptr);
    ~SidebarAccountSummary() override;

    // "mac.account.signed_out" while signed out; the user's resolved name; else
    // "mac.account.logged_in" (signed in, no user record yet).
    static QString displayedName(bool isLoggedIn, const std::optional<User>& user);
    // The picture address of a user record: trimmed, "https://" put in front unless it already
    // begins with "http://" or "https://" (case-sensitive), and absent when it does not parse.
    static std::optional<QUrl> avatarURL(const std::optional<User>& user);
    static QString normalizedAvatarAddress(const QString& address);

    QString nameText() const { return m_name; }
    SidebarAvatarView* avatar() const { return m_avatar; }
    QToolButton* menuButton() const { return m_menuButton; }
    QMenu* menu() const { return m_menu; }
    QAction* editDisplayNameAction() const { return m_editAction; }
    QAction* logoutAction() const { return m_logoutAction; }
    const std::shared_ptr<DisplayNameEditorModel>& displayNameEditor() const { return m_editor; }
    DisplayNameEditorDialog* editorDialog() const { return m_dialog; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void elideName();

    AccountSession& m_session;
    std::shared_ptr<DisplayNameEditorModel> m_editor;
    SidebarAvatarView* m_avatar = nullptr;
    QLabel* m_nameLabel = nullptr;
    QString m_name;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_editAction = nullptr;
    QAction* m_logoutAction = nullptr;
    DisplayNameEditorDialog* m_dialog = nullptr;
    Subscription m_loggedInSubscription;
    Subscription m_userSubscription;
};

} // namespace quorvane
