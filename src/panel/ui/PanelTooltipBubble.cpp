/*
 * Draws one line of text in a glass capsule and keeps the widget as large as that text needs. Both
 * setters store their value, resize to sizeHint and repaint; sizeHint rounds up what sizeFor
 * measures. sizeFor and paintEvent build the same font from fontSize and the scale, so a change to
 * one has to be made in the other.
 */
#include "PanelTooltipBubble.h"

#include "core/Localization.h"
#include "ui/GlassPainter.h"
#include "ui/PanelFont.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quorvane {

PanelTooltipBubble::PanelTooltipBubble(LookAndFeel& look, QString text, qreal scale, QWidget* parent)
    : PaintedWidget(look, parent), m_text(std::move(text)), m_scale(scale) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A bubble made empty waits hidden for its text, and is sized with it: measuring now would
    // load the font database into a program that has shown no text yet (the panels are made at
    // start).
    if (!m_text.isEmpty()) {
        resize(sizeHint());
    }
}

PanelTooltipBubble* PanelTooltipBubble::forKey(LookAndFeel& look, const QString& key, qreal scale,
                                               QWidget* parent) {
    return new PanelTooltipBubble(look, L(key), scale, parent);
}

void PanelTooltipBubble::setText(QString text) {
    m_text = std::move(text);
    // updateGeometry tells a parent layout about the new hint; resize serves a host that places
    // the bubble by hand.
    updateGeometry();
    resize(sizeHint());
    update();
}

void PanelTooltipBubble::setScale(qreal scale) {
    m_scale = scale;
    updateGeometry();
    resize(sizeHint());
    update();
}

// Text measures are rounded up before the scaled padding is added. At scale 0.75, text 40.2 wide
// and 12.3 high gives 41 + 15 = 56 by 13 + 7.5 = 20.5, which sizeHint turns into 56 by 21.
QSizeF PanelTooltipBubble::sizeFor(const QString& text, qreal scale) {
    const QFontMetricsF metrics(panelFont(fontSize * scale, QFont::Medium));
    return QSizeF(std::ceil(metrics.horizontalAdvance(text)) + 2 * horizontalPadding * scale,
                  std::ceil(metrics.height()) + 2 * verticalPadding * scale);
}

QSize PanelTooltipBubble::sizeHint() const {
    const QSizeF size = sizeFor(m_text, m_scale);
    return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
}

void PanelTooltipBubble::paintEvent(QPaintEvent*) {
    const auto& palette = panelPalette();
    QPainter painter(this);
    const QRectF bounds(rect());
    glass::fillGlass(painter, glass::capsule(bounds), palette, palette.glassFillTint);
    painter.setFont(panelFont(fontSize * m_scale, QFont::Medium));
    painter.setPen(palette.primaryLabel);
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, m_text);
}

} // namespace quorvane
