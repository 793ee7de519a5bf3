/*
 * Draws a slider's step label as a capsule and shows it in a small window of its own that follows
 * the thumb. An event enters through handle, which either hides the window or passes text, centre
 * and scale to show. There the view gets its content and the window its size from sizeFor, which
 * the view's size hint uses too, so both agree. Whether windows can be translucent is fixed at
 * construction and decides both the opaque base and the cutting of the window.
 */
#include "SliderValueLabelPanel.h"

#include "ui/GlassPainter.h"
#include "ui/PanelFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace quorvane {

SliderValueLabelView::SliderValueLabelView(LookAndFeel& look, QString text, qreal scale, QWidget* parent)
    : PaintedWidget(look, parent), m_text(std::move(text)), m_scale(scale) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Text and scale both feed sizeHint, so the layout has to be told with updateGeometry; update
// alone would only repaint.
void SliderValueLabelView::setContent(QString text, qreal scale) {
    m_text = std::move(text);
    m_scale = scale;
    updateGeometry();
    update();
}

void SliderValueLabelView::setOpacity(qreal opacity) {
    if (opacity != m_opacity) {
        m_opacity = opacity;
        update();
    }
}

void SliderValueLabelView::setOpaqueBase(bool opaque) {
    m_opaqueBase = opaque;
    update();
}

// At scale 1 a text 40 wide gives 28 + 40 = 68 by 38. A text 5 wide would give 33 and is widened
// to 38, which makes the capsule a circle.
QSizeF SliderValueLabelView::sizeFor(const QString& text, qreal scale) {
    const QFontMetricsF metrics(panelFont(fontSize * scale));
    const qreal textWidth = std::ceil(metrics.horizontalAdvance(text));
    return QSizeF(std::max(labelHeight * scale, 2 * horizontalPadding * scale + textWidth),
                  labelHeight * scale);
}

void SliderValueLabelView::paintLabel(QPainter& painter, const QRectF& rect, const QString& text, qreal scale,
                                      const PanelPalette& palette, bool opaqueBase) {
    // The solid capsule goes beneath the glass fill, and save and restore keep its pen and brush
    // from affecting what is drawn next.
    if (opaqueBase) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.panelBackgroundSolid);
        painter.drawPath(glass::capsule(rect));
        painter.restore();
    }
    glass::fillGlass(painter, glass::capsule(rect), palette, palette.glassFillTint);
    painter.save();
    // TextDontClip keeps a glyph that reaches slightly past the padded rectangle from being cut.
    painter.setFont(panelFont(fontSize * scale));
    painter.setPen(palette.primaryLabel);
    // drawText never reads markup: the step label is shown exactly as given.
    painter.drawText(rect.adjusted(horizontalPadding * scale, 0, -horizontalPadding * scale, 0),
                     Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text);
    painter.restore();
}

QSize SliderValueLabelView::sizeHint() const {
    return sizeFor(m_text, m_scale).toSize();
}

void SliderValueLabelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    paintLabel(painter, QRectF(rect()), m_text, m_scale, panelPalette(), m_opaqueBase);
}

SliderValueLabelPanel::SliderValueLabelPanel(LookAndFeel& look, bool translucent)
    : m_translucent(translucent) {
    // A tool window that never takes the focus and lets every click through to what is below.
    m_window =
        std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                               Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                                               Qt::NoDropShadowWindowHint | Qt::BypassWindowManagerHint);
    m_window->setObjectName(QStringLiteral("SliderValueLabelWindow"));
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window->setAttribute(Qt::WA_TranslucentBackground, translucent);
    m_window->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_window->setFocusPolicy(Qt::NoFocus);
    // Without margins the view fills the window, so setting the window's geometry in show is
    // enough to size the capsule.
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SliderValueLabelView(look, QString(), 1.0, m_window.get());
    m_view->setOpaqueBase(!translucent);
    layout->addWidget(m_view);
}

SliderValueLabelPanel::~SliderValueLabelPanel() = default;

QWidget* SliderValueLabelPanel::window() const {
    return m_window.get();
}

// A label of 68 by 38 centred on (100, 50) gets its corner at (66, 31). The position is rounded to
// the nearest pixel but the size is rounded up, so the window is not smaller than the label.
void SliderValueLabelPanel::show(const QString& text, QPointF screenCenter, qreal scale) {
    m_view->setContent(text, scale);
    const QSizeF size = SliderValueLabelView::sizeFor(text, scale);
    const QRectF frame(screenCenter.x() - size.width() / 2, screenCenter.y() - size.height() / 2,
                       size.width(), size.height());
    // Whole pixels for the window; the capsule fills it.
    m_window->setGeometry(
        QRect(static_cast<int>(std::lround(frame.left())), static_cast<int>(std::lround(frame.top())),
              static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))));
    if (!m_translucent) {
        // Without a compositor the corners cannot blend: cut the window to the capsule.
        const QRectF local(QPointF(0, 0), m_window->size());
        // Made again at each call, since the capsule's size changes with the text and the scale.
        m_window->setMask(QRegion(glass::capsule(local).toFillPolygon().toPolygon()));
    }
    if (!m_window->isVisible()) {
        m_window->show();
    }
    m_window->raise();
    m_view->update();
}

void SliderValueLabelPanel::hide() {
    m_window->hide();
}

void SliderValueLabelPanel::handle(const SliderValueLabelEvent& event) {
    if (const auto* shown = event.showEvent()) {
        show(shown->text, shown->screenCenter, shown->scale);
    } else {
        hide();
    }
}

} // namespace quorvane
