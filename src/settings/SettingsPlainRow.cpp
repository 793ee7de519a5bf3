/*
 * Builds a row as a horizontal box of symbol, title, flexible gap and accessory. The constructor
 * adds them in that order and hands the accessory to setAccessory, which can also swap it later. A
 * new accessory is appended, so it has to stay the last item in the box.
 */
#include "settings/SettingsPlainRow.h"

#include "settings/ElidedText.h"
#include "settings/SettingsLook.h"
#include "settings/SymbolView.h"

#include <QHBoxLayout>

namespace quorvane {

SettingsPlainRow::SettingsPlainRow(const QString& title, std::optional<QString> systemImage,
                                   QWidget* accessory, QWidget* parent)
    : QWidget(parent) {
    setMinimumHeight(minimumRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    // Gaps are explicit: a layout spacing would also stand around the flexible gap.
    layout->setSpacing(0);
    // Without an image m_symbol stays null, and the title starts at the 12-pixel margin.
    if (systemImage) {
        m_symbol = new SymbolView(*systemImage, SymbolView::Tint::secondary, QSize(18, 18), 17, this);
        layout->addWidget(m_symbol, 0, Qt::AlignVCenter);
        layout->addSpacing(12);
    }
    m_title = new ElidedText(title, SettingsLook::font(SettingsLook::Text::body), SymbolView::Tint::primary,
                             Qt::ElideRight, this);
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
    // At least 24 pixels between the title and the accessory; the title gives way first.
    layout->addSpacerItem(new QSpacerItem(24, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    setAccessory(accessory);
}

void SettingsPlainRow::setAccessory(QWidget* accessory) {
    auto* box = static_cast<QHBoxLayout*>(layout());
    if (m_accessory) {
        box->removeWidget(m_accessory);
        // Deleted from the event loop, so an accessory can be replaced from a handler of its own
        // signal.
        m_accessory->deleteLater();
    }
    m_accessory = accessory;
    if (accessory) {
        accessory->setParent(this);
        box->addWidget(accessory, 0, Qt::AlignVCenter);
    }
}

} // namespace quorvane
