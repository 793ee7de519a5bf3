/*
 * Hides both built-in scroll bars and drives the vertical one from a second bar that lies on top.
 * The hidden bar keeps the real scroll position: its range, page step and value are copied to the
 * overlay, and dragging the overlay writes the value back. Each resize puts the overlay at the
 * right edge again. SettingsPageColumn is a plain top-aligned column of blocks.
 */
#include "settings/SettingsScrollArea.h"

#include "settings/SettingsLook.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorvane {

SettingsScrollArea::SettingsScrollArea(QWidget* page, QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("SettingsScrollArea"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The built-in bar would take its width from the page; ours floats over it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->setObjectName(QStringLiteral("SettingsScrollContent"));
    page->setAutoFillBackground(false);
    setWidget(page);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);

    m_overlay = new QScrollBar(Qt::Vertical, this);
    m_overlay->setObjectName(QStringLiteral("SettingsOverlayScroller"));
    markSettingsControl(m_overlay);
    QScrollBar* inner = verticalScrollBar();
    // A page that fits has max equal to min, and the overlay hides.
    connect(inner, &QScrollBar::rangeChanged, m_overlay, [this](int min, int max) {
        m_overlay->setRange(min, max);
        m_overlay->setPageStep(verticalScrollBar()->pageStep());
        m_overlay->setVisible(max > min);
    });
    connect(inner, &QScrollBar::valueChanged, m_overlay, &QScrollBar::setValue);
    // The two connections do not loop, since setValue emits nothing when the value is unchanged.
    connect(m_overlay, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    m_overlay->setVisible(false);
    m_overlay->raise();
}

void SettingsScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    placeOverlay();
}

void SettingsScrollArea::placeOverlay() {
    const int width = 10;
    m_overlay->setGeometry(this->width() - width, 0, width, height());
    m_overlay->setPageStep(verticalScrollBar()->pageStep());
    m_overlay->raise();
}

void SettingsScrollArea::centerOn(QWidget* target) {
    if (!target || !widget() || !widget()->isAncestorOf(target)) {
        return;
    }
    const QPoint topLeft = target->mapTo(widget(), QPoint(0, 0));
    const int middle = topLeft.y() + target->height() / 2;
    // For a target at y 900, 40 high, in a 600-pixel view, middle is 920 and the value 620;
    // setValue clamps it near the ends of the page.
    verticalScrollBar()->setValue(middle - viewport()->height() / 2);
}

SettingsPageColumn::SettingsPageColumn(int spacing, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(26, 18, 26, 18);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
}

void SettingsPageColumn::addBlock(QWidget* block) {
    block->setParent(this);
    static_cast<QVBoxLayout*>(layout())->addWidget(block);
}

} // namespace quorvane
