/*
 * Paints the panel's buttons by hand and turns raw clicks into actions. PanelPaintedButton listens
 * to its own clicked signal and passes it on as triggered while the action is enabled, so owners
 * should connect to triggered. Its setters store layout, enabled state and opacity and request a
 * repaint when the value differs; the subclasses read them in paintEvent, along with the palette's
 * current colours. The reset button adds a delayed tooltip request, which entering starts and
 * leaving or pressing ends.
 */
#include "panel/ui/PanelButtons.h"

#include "core/Localization.h"
#include "ui/GlassPainter.h"
#include "ui/LookAndFeel.h"
#include "ui/PlainText.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace quorvane {

PanelCapsuleButtonStyle PanelCapsuleButtonStyle::applyButton(const PanelPalette& palette) {
    QColor disabled = palette.isDark() ? QColor::fromRgbF(0.388, 0.388, 0.4) : QColor(Qt::white);
    // The alpha comes to about 0.49, so the disabled fill lets what lies behind it show through in
    // both appearances.
    disabled.setAlphaF(0.72 * 0.68);
    return {palette.systemBlue, QColor(Qt::white), disabled, palette.secondaryLabel};
}

PanelPaintedButton::PanelPaintedButton(LookAndFeel& look, QWidget* parent)
    : QAbstractButton(parent), m_look(look) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // The widget stays enabled for Qt when the action is off, so clicked still arrives; this check
    // is what drops it.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_actionEnabled) {
            Q_EMIT triggered();
        }
    });
    // QWidget::update has several overloads, so the one without arguments must be picked. A
    // repaint is enough, because colours are fetched while painting.
    connect(&m_look, &LookAndFeel::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void PanelPaintedButton::setPanelLayout(PanelLayout layout) {
    if (layout == m_layout) {
        return;
    }
    m_layout = layout;
    update();
}

void PanelPaintedButton::setActionEnabled(bool enabled) {
    if (enabled == m_actionEnabled) {
        return;
    }
    m_actionEnabled = enabled;
    update();
}

void PanelPaintedButton::setContentOpacity(qreal opacity) {
    // qFuzzyCompare is relative, so 0 matches nothing but 0. The last step of a fade to fully
    // transparent is therefore stored, however small it is.
    if (qFuzzyCompare(opacity, m_opacity)) {
        return;
    }
    m_opacity = opacity;
    update();
}

void PanelPaintedButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        update();
    }
}

// --- Apply title ---------------------------------------------------------------------------

ActionCapsuleButton::ActionCapsuleButton(LookAndFeel& look, QWidget* parent)
    : PanelPaintedButton(look, parent) {
    setObjectName(QStringLiteral("applyButton"));
}

// The title is looked up here and kept as text, so showing it in another language takes another
// call.
void ActionCapsuleButton::setTitleKey(const QString& key) {
    const QString title = L(key);
    setText(title);
    setAccessibleName(title);
    update();
}

// QAbstractButton asks this before it accepts a press, so the corners outside the rounded ends do
// not click.
bool ActionCapsuleButton::hitButton(const QPoint& position) const {
    return glass::capsule(QRectF(rect())).contains(QPointF(position));
}

void ActionCapsuleButton::paintEvent(QPaintEvent*) {
    if (m_opacity <= 0.0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(m_opacity);
    const auto style = PanelCapsuleButtonStyle::applyButton(m_look.palette());
    painter.setPen(m_actionEnabled ? style.enabledText : style.disabledText);
    painter.setFont(panelFont(14 * componentScale(), QFont::Medium));
    const QString title = painter.fontMetrics().elidedText(text(), Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, title);
}

// --- Reset or cancel -----------------------------------------------------------------------

PanelResetDefaultsButton::PanelResetDefaultsButton(LookAndFeel& look, QWidget* parent)
    : PanelPaintedButton(look, parent) {
    setObjectName(QStringLiteral("resetDefaultsButton"));
    updateTexts();
}

void PanelResetDefaultsButton::setShowsCancel(bool showsCancel) {
    if (showsCancel == m_showsCancel) {
        return;
    }
    m_showsCancel = showsCancel;
    // Must follow the assignment, since tooltipText chooses its text by m_showsCancel.
    updateTexts();
    update();
}

QString PanelResetDefaultsButton::tooltipText() const {
    return L(m_showsCancel ? QStringLiteral("toolbar.button.cancel")
                           : QStringLiteral("panel.reset_defaults"));
}

void PanelResetDefaultsButton::updateTexts() {
    setAccessibleName(tooltipText());
}

void PanelResetDefaultsButton::paintEvent(QPaintEvent*) {
    if (m_opacity <= 0.0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity * (m_actionEnabled ? 1.0 : 0.5));
    const qreal s = componentScale();
    // The frame hugs the right edge and is centred vertically: at scale 0.75 in a widget 100 wide
    // it is 36 x 30 and starts at x 64.
    const QRectF frame(width() - 48 * s, (height() - 40 * s) / 2, 48 * s, 40 * s);
    const qreal side = look().symbols().boxSideForFontSize(16 * s);
    const QRectF box(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
    look().symbols().paint(painter,
                           m_showsCancel ? QStringLiteral("xmark")
                                         : QStringLiteral("arrow.trianglehead.counterclockwise.rotate.90"),
                           box, look().palette().secondaryLabel);
}

void PanelResetDefaultsButton::enterEvent(QEnterEvent* event) {
    PanelPaintedButton::enterEvent(event);
    // m_hover holds the pending wait, which is why leaving and pressing reset it: a tooltip must
    // not appear after either.
    m_hover = look().ticker().schedule(hoverDelaySeconds, [this] {
        // Where the pointer is when the delay runs out, not where it entered.
        const QPointF local = mapFromGlobal(QCursor::pos());
        // The x is counted from the right edge: in a widget 100 wide, a pointer at 70 is reported
        // as 30.
        Q_EMIT tooltipAnchorChanged(QPointF(width() - local.x(), local.y()));
    });
}

void PanelResetDefaultsButton::leaveEvent(QEvent* event) {
    PanelPaintedButton::leaveEvent(event);
    m_hover.reset();
    Q_EMIT tooltipAnchorChanged(std::nullopt);
}

void PanelResetDefaultsButton::mousePressEvent(QMouseEvent* event) {
    // The tooltip goes at once, before the action runs.
    m_hover.reset();
    Q_EMIT tooltipAnchorChanged(std::nullopt);
    PanelPaintedButton::mousePressEvent(event);
}

// --- Close ---------------------------------------------------------------------------------

PanelCloseButton::PanelCloseButton(LookAndFeel& look, qreal designSide, qreal designSymbolSize,
                                   QWidget* parent)
    : PanelPaintedButton(look, parent), m_designSide(designSide), m_designSymbolSize(designSymbolSize) {
    // Looked up once, at construction, for both the accessible name and the tooltip.
    const QString title = L(QStringLiteral("common.close"));
    setAccessibleName(title);
    setToolTip(plainToolTip(title));
}

bool PanelCloseButton::hitButton(const QPoint& position) const {
    const QPointF center = QRectF(rect()).center();
    // The shorter side sets the circle, so a 30 x 24 button takes clicks within 12 of its centre.
    // Comparing squares avoids a square root.
    const qreal radius = std::min(width(), height()) / 2.0;
    const QPointF d = QPointF(position) - center;
    return d.x() * d.x() + d.y() * d.y() <= radius * radius;
}

void PanelCloseButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    const qreal s = componentScale();
    if (underMouse()) {
        QColor hover = look().palette().primaryLabel;
        hover.setAlphaF(0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        // Drawn one pixel inside the widget, so the smoothed edge of the circle is not clipped.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    const qreal side = look().symbols().boxSideForFontSize(m_designSymbolSize * s);
    const QRectF box(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    look().symbols().paint(painter, QStringLiteral("xmark"), box, look().palette().secondaryLabel);
    Q_UNUSED(m_designSide);
}

} // namespace quorvane
