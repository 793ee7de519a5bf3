/*
 * Paints the sidebar column and its checkable section rows. A click on a row runs
 * setSelectedSection, which checks that row and unchecks the others, and then emits
 * sectionClicked. A selection made from outside also uses setSelectedSection and emits no click,
 * so the owner can answer sectionClicked by setting the selection again without a loop. Each row
 * recolours its symbol when its checked state changes and paints its own fill.
 */
#include "settings/SettingsSidebar.h"

#include "core/Localization.h"
#include "settings/ElidedText.h"
#include "settings/QuorvaneLogoView.h"
#include "settings/SettingsLook.h"
#include "settings/SymbolView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvane {

SidebarNavigationRow::SidebarNavigationRow(SettingsSection section, QWidget* parent)
    : QAbstractButton(parent), m_section(section) {
    setCheckable(true);
    setMinimumHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Makes Qt repaint the row when the pointer enters or leaves, which the hover fill depends on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title(section));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(10);
    m_symbol = new SymbolView(symbolName(section), SymbolView::Tint::secondary, QSize(18, 18), 17, this);
    layout->addWidget(m_symbol);
    auto* text = new ElidedText(title(section), SettingsLook::font(SettingsLook::Text::body),
                                SymbolView::Tint::primary, Qt::ElideRight, this);
    // Mouse events pass through the text to the row, so the button gets the click.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(text, 1);
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        m_symbol->setTint(checked ? SymbolView::Tint::accent : SymbolView::Tint::secondary);
    });
}

void SidebarNavigationRow::paintEvent(QPaintEvent*) {
    // A row neither selected nor hovered paints nothing and shows the sidebar's background.
    if (!isChecked() && !underMouse()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const SettingsLook& look = SettingsLook::of(this);
    // Selection wins over hover.
    painter.setBrush(isChecked() ? look.selectionFill : look.hoverFill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

SidebarBrandView::SidebarBrandView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* logo = new QuorvaneLogoView(132, 48, this);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    setAccessibleName(L(QStringLiteral("Quorvane")));
}

SettingsSidebar::SettingsSidebar(QWidget* accountSummary, QWidget* parent) : QWidget(parent) {
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    resize(idealWidth, height());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 30, 12, 10);
    layout->setSpacing(0);
    layout->addWidget(new SidebarBrandView(this));
    layout->addSpacing(24);
    for (const auto section : allSettingsSections()) {
        auto* row = new SidebarNavigationRow(section, this);
        m_rows.emplace(section, row);
        layout->addWidget(row);
        layout->addSpacing(4);
        // A checkable button flips itself before clicked arrives, so a click on the selected row
        // has just unchecked it; setSelectedSection checks it again.
        connect(row, &QAbstractButton::clicked, this, [this, section] {
            // A click never clears the selection: the clicked row stays selected.
            setSelectedSection(section);
            Q_EMIT sectionClicked(section);
        });
    }
    // The stretch takes the spare height and keeps the account summary at the foot.
    layout->addStretch(1);
    m_account = accountSummary;
    if (m_account) {
        m_account->setParent(this);
        layout->addWidget(m_account);
    }
}

void SettingsSidebar::setSelectedSection(SettingsSection section) {
    for (auto& [candidate, row] : m_rows) {
        // Fires toggled only on rows whose state changes, and never clicked.
        row->setChecked(candidate == section);
        row->update();
    }
}

void SettingsSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const SettingsLook& look = SettingsLook::of(this);
    painter.fillRect(rect(), look.sidebarBackground);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), look.sidebarEdge);
}

} // namespace quorvane
