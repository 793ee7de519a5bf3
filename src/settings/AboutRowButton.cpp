/*
 * Lays out a settings row as a button and decides what a click on it does. The base class builds
 * symbols, title and detail as child widgets, paints just the hover or pressed background behind
 * them, and runs an action if it was given one. The link row gives no action and connects its own
 * click handler instead, while the action row passes its action up.
 */
#include "settings/AboutRowButton.h"

#include "platform/UrlOpener.h"
#include "settings/ElidedText.h"
#include "settings/SettingsLook.h"
#include "settings/SymbolView.h"
#include "settings/logic/AboutPageRules.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quorvane {

AboutRowButton::AboutRowButton(QString title, std::optional<QString> detail,
                               std::optional<QString> leadingSystemImage,
                               std::optional<QString> trailingSystemImage, bool destructive,
                               std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_title(std::move(title)), m_detail(std::move(detail)) {
    setFixedHeight(46);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // The parameters have been moved from by now, so the members are read here and below.
    setAccessibleName(accessibilityLabel(m_title, m_detail));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(0);
    if (leadingSystemImage) {
        layout->addWidget(new SymbolView(
            *leadingSystemImage, destructive ? SymbolView::Tint::destructive : SymbolView::Tint::secondary,
            QSize(20, 20), 16, this));
        layout->addSpacing(12);
    }
    m_titleText = new ElidedText(m_title, SettingsLook::font(SettingsLook::Text::body),
                                 destructive ? SymbolView::Tint::destructive : SymbolView::Tint::primary,
                                 Qt::ElideRight, this);
    // Lets the mouse pass through the text to the button, so the row reacts as one surface.
    m_titleText->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_titleText);
    layout->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    if (m_detail) {
        m_detailText = new ElidedText(*m_detail, SettingsLook::font(SettingsLook::Text::body),
                                      SymbolView::Tint::secondary, Qt::ElideMiddle, this);
        m_detailText->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_detailText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(m_detailText);
    }
    if (trailingSystemImage) {
        layout->addSpacing(12);
        layout->addWidget(
            new SymbolView(*trailingSystemImage, SymbolView::Tint::tertiary, QSize(12, 14), 11, this));
    }
    // Calling an empty std::function throws, so the click is connected only when there is an
    // action.
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

QString AboutRowButton::accessibilityLabel(const QString& title, const std::optional<QString>& detail) {
    return detail ? title + QStringLiteral(", ") + *detail : title;
}

// Paints nothing while the row is neither hovered nor pressed, and pressed wins over hovered.
// WA_Hover, set in the constructor, makes Qt repaint as the pointer enters and leaves. In the 46
// pixel high row the fill is 46 - 2 - 2 = 42 pixels high.
void AboutRowButton::paintEvent(QPaintEvent*) {
    if (!underMouse() && !isDown()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const SettingsLook& look = SettingsLook::of(this);
    painter.setBrush(isDown() ? look.selectionFill : look.hoverFill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(3, 2, -3, -2), 7, 7);
}

AboutLinkRow::AboutLinkRow(QString title, std::optional<QString> detail, QString urlString, UrlOpener& opener,
                           QWidget* parent)
    : AboutRowButton(std::move(title), std::move(detail), std::nullopt, QStringLiteral("chevron.right"),
                     false, {}, parent),
      m_urlString(std::move(urlString)), m_opener(opener) {
    connect(this, &QAbstractButton::clicked, this, [this] { openLink(); });
}

// Works out the target anew at each call and stops if the address may not be opened. True means
// handed over, even when the opener then refuses: its result is dropped here, and on the about
// page the ReportingOpener tells the user.
bool AboutLinkRow::openLink() {
    const auto target = aboutLinkTarget(m_urlString);
    if (!target) {
        return false;
    }
    m_opener.open(*target);
    return true;
}

AboutActionRow::AboutActionRow(QString title, std::optional<QString> detail, std::function<void()> action,
                               QWidget* parent)
    : AboutRowButton(std::move(title), std::move(detail), std::nullopt, QStringLiteral("chevron.right"),
                     false, std::move(action), parent) {}

} // namespace quorvane
