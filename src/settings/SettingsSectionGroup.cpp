/*
 * Stacks a headline label over a painted card and puts the content in a layout inside the card.
 * The card looks up the colours of its marked window at each paint, so a change of scheme needs
 * only a repaint. settingsRowColumn builds a column of rows that can serve as the content.
 */
#include "settings/SettingsSectionGroup.h"

#include "settings/SettingsLook.h"
#include "settings/SettingsSeparator.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvane {

SettingsSectionGroup::SettingsSectionGroup(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(SettingsLook::font(SettingsLook::Text::headline));
    m_title->setContentsMargins(4, 0, 0, 0);
    layout->addWidget(m_title);
    m_card = new SettingsGroupCard(this);
    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 2, 0, 2);
    cardLayout->setSpacing(0);
    // Without content the card is still added, empty apart from its margins.
    if (content) {
        cardLayout->addWidget(content);
    }
    layout->addWidget(m_card);
}

SettingsGroupCard::SettingsGroupCard(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void SettingsGroupCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const SettingsLook& look = SettingsLook::of(this);
    // Half a pixel in, the 1-pixel pen covers whole pixels and stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    painter.fillPath(path, look.groupFill);
    painter.setPen(QPen(look.groupEdge, 1));
    painter.drawPath(path);
}

QWidget* settingsRowColumn(const QList<QWidget*>& widgets, QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bool first = true;
    for (auto* widget : widgets) {
        if (!widget) {
            continue;
        }
        // The separator goes before each non-null widget but the first, so null entries leave no
        // stray line: a, null, b gives a, separator, b.
        if (!first) {
            layout->addWidget(new SettingsSeparator(column));
        }
        layout->addWidget(widget);
        first = false;
    }
    return column;
}

} // namespace quorvane
