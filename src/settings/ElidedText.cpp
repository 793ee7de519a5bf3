/*
 * Draws one line of text, shortened to the widget's present width at each paint, while the full
 * text stays stored for the size hint and the accessible name.
 */
#include "settings/ElidedText.h"

#include "settings/SettingsLook.h"

#include <QPainter>

namespace quorvane {

ElidedText::ElidedText(QString text, QFont font, SymbolView::Tint tint, Qt::TextElideMode elide,
                       QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_tint(tint), m_elide(elide) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(m_text);
}

void ElidedText::setText(const QString& text) {
    // An unchanged text returns early and so causes no new layout pass or repaint.
    if (text == m_text) {
        return;
    }
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedText::setTint(SymbolView::Tint tint) {
    m_tint = tint;
    update();
}

void ElidedText::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

// Computed afresh from the width and never cached, so a resize needs no extra bookkeeping.
QString ElidedText::shownText() const {
    return fontMetrics().elidedText(m_text, m_elide, width());
}

QSize ElidedText::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(m_text) + 2, metrics.height() + 2};
}

// Room for the ellipsis alone, which lets a layout squeeze the widget far below the full width
// asked for by sizeHint().
QSize ElidedText::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(QStringLiteral("…")) + 2, metrics.height() + 2};
}

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const SettingsLook& look = SettingsLook::of(this);
    painter.setPen(isEnabled() ? SymbolView::color(look, m_tint) : look.tertiary);
    painter.drawText(rect(), int(m_alignment), shownText());
}

} // namespace quorvane
