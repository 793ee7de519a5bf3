/*
 * Lays out the account row and keeps it in step with the session. Changes to the login flag and to
 * the user record both lead to render(), which reads the two values afresh and updates the name,
 * picture and edit entry. The edit entry hands the current name to the shared editor model, and
 * the dialog built on that model does the rest. The full name stays in m_name, while the label
 * holds a version cut to the width at hand.
 */
#include "session/ui/SidebarAccountSummary.h"

#include "core/Localization.h"
#include "session/AccountSession.h"
#include "session/DisplayNameEditorModel.h"
#include "session/ui/DisplayNameEditorDialog.h"
#include "session/ui/SidebarAvatarView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace quorvane {
namespace {

// "ellipsis.circle", drawn in the palette's secondary colour.
QIcon ellipsisCircleIcon(const QPalette& palette) {
    // Drawn at twice the 16-pixel size the button shows, so strokes and dots appear at half these
    // measures. The dots sit at x = 9.5, 16 and 22.5, centred in the ring.
    QPixmap pixmap(QSize(32, 32));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = palette.color(QPalette::PlaceholderText);
    painter.setPen(QPen(colour, 2.4));
    painter.drawEllipse(QRectF(3, 3, 26, 26));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (int i = -1; i <= 1; ++i) {
        painter.drawEllipse(QPointF(16 + i * 6.5, 16), 2.0, 2.0);
    }
    return QIcon(pixmap);
}

} // namespace

// The login flag is tested first, so a user record that is still present while signed out does not
// show its name.
QString SidebarAccountSummary::displayedName(bool isLoggedIn, const std::optional<User>& user) {
    if (!isLoggedIn) {
        return L(QStringLiteral("mac.account.signed_out"));
    }
    if (user) {
        return user->resolvedDisplayName();
    }
    return L(QStringLiteral("mac.account.logged_in"));
}

// Only the start of the text is looked at; whether the result is a usable URL is left to
// avatarURL().
QString SidebarAccountSummary::normalizedAvatarAddress(const QString& address) {
    const QString trimmed = address.trimmed();
    if (trimmed.startsWith(QLatin1String("http://")) || trimmed.startsWith(QLatin1String("https://"))) {
        return trimmed;
    }
    return QStringLiteral("https://") + trimmed;
}

std::optional<QUrl> SidebarAccountSummary::avatarURL(const std::optional<User>& user) {
    if (!user || !user->avatarUrl) {
        return std::nullopt;
    }
    // Strict parsing refuses a malformed address instead of repairing it, so one with a space
    // inside gives no picture. Scheme and host are tested again by the avatar view before it sends
    // a request.
    const QUrl url(normalizedAvatarAddress(*user->avatarUrl), QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

SidebarAccountSummary::SidebarAccountSummary(AccountSession& session, QWidget* parent)
    : QWidget(parent), m_session(session), m_editor(std::make_shared<DisplayNameEditorModel>()) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    m_avatar = new SidebarAvatarView(this);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);

    m_nameLabel = new QLabel(this);
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setWordWrap(false);
    // With its width hint ignored, a long name cannot widen the sidebar; the label takes what the
    // avatar and button leave.
    m_nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont captionFont = m_nameLabel->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.9);
    captionFont.setWeight(QFont::Medium);
    m_nameLabel->setFont(captionFont);
    row->addWidget(m_nameLabel, 1, Qt::AlignVCenter);

    m_menuButton = new QToolButton(this);
    m_menuButton->setAutoRaise(true);
    m_menuButton->setFixedSize(28, 28);
    m_menuButton->setIconSize(QSize(16, 16));
    m_menuButton->setIcon(ellipsisCircleIcon(palette()));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    // An instant-popup button would otherwise draw a small arrow beside the icon.
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    m_menuButton->setToolTip(L(QStringLiteral("mac.common.more")));
    m_menuButton->setAccessibleName(L(QStringLiteral("mac.common.more")));
    row->addWidget(m_menuButton, 0, Qt::AlignVCenter);

    m_menu = new QMenu(this);
    m_editAction = m_menu->addAction(L(QStringLiteral("mac.account.edit_display_name.menu_title")));
    m_logoutAction = m_menu->addAction(L(QStringLiteral("mac.account.logout")));
    m_menuButton->setMenu(m_menu);

    m_dialog = new DisplayNameEditorDialog(m_editor, m_session, this);

    connect(m_editAction, &QAction::triggered, this, [this] {
        // Read at the moment of the click, so the editor starts from the latest name, or from none
        // when there is no record.
        const auto& user = m_session.accountUser().get();
        m_editor->present(user ? std::optional<QString>(user->resolvedDisplayName()) : std::nullopt);
    });
    connect(m_logoutAction, &QAction::triggered, this, [this] { m_session.logout(); });

    // render() uses the label, avatar and edit action, so subscribe only after all of them exist.
    m_loggedInSubscription = m_session.accountIsLoggedIn().subscribe([this](bool) { render(); });
    m_userSubscription = m_session.accountUser().subscribe([this](const std::optional<User>&) { render(); });
}

SidebarAccountSummary::~SidebarAccountSummary() = default;

// The flag and the record can change one after the other. Signed in with no record yet, for
// example, the row shows the general signed-in text and the placeholder picture until the record's
// own change calls this again.
void SidebarAccountSummary::render() {
    const bool loggedIn = m_session.accountIsLoggedIn().get();
    const auto& user = m_session.accountUser().get();
    m_name = displayedName(loggedIn, user);
    // Screen readers get the whole name even when the visible text is cut short.
    m_nameLabel->setAccessibleName(m_name);
    elideName();
    m_avatar->setLoggedIn(loggedIn);
    m_avatar->setUrl(avatarURL(user));
    m_editAction->setVisible(loggedIn);
}

// Cuts from m_name rather than from the label's text, so a name shortened in a narrow row grows
// back when the row widens. Before the first layout the width may be 0, which would leave no more
// than an ellipsis; 10000 stands in as room enough for the name.
void SidebarAccountSummary::elideName() {
    const int width = std::max(0, m_nameLabel->width());
    m_nameLabel->setText(
        m_nameLabel->fontMetrics().elidedText(m_name, Qt::ElideRight, width > 0 ? width : 10000));
}

void SidebarAccountSummary::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideName();
}

} // namespace quorvane
