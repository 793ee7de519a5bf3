/*
 * Draws a faint ring with a brighter arc over it and turns the arc while the widget is shown.
 * Showing requests frames from the ticker, each frame derives the angle from the time since that
 * show, and hiding drops the subscription.
 */
#include "ui/BusyIndicator.h"

#include "ui/LookAndFeel.h"

#include <QPainter>
#include <QPointer>
#include <cmath>
#include <utility>

namespace quorvane {

BusyIndicator::BusyIndicator(LookAndFeel& look, int side, ColorSource color, QWidget* parent)
    : QWidget(parent), m_look(look), m_color(std::move(color)) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_look, &LookAndFeel::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_look.reduceMotion()) {
        return;
    }
    // The callback may be called after the widget is gone, so it holds a guarded pointer and
    // returns false in that case.
    QPointer<BusyIndicator> self(this);
    const double start = m_look.now();
    m_frames = m_look.ticker().requestFrames([self, start](double now) {
        if (!self) {
            return false;
        }
        // One turn a second.
        self->m_angle = std::fmod((now - start) * 360.0, 360.0);
        self->update();
        return true;
    });
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_frames.reset();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color(*this);
    const double stroke = qMax(1.6, width() / 9.0);
    // The pen straddles the outline, so the inset keeps the whole stroke inside the widget.
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    QColor faint = color;
    faint.setAlphaF(color.alphaF() * 0.25);
    painter.setPen(QPen(faint, stroke, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(box);
    painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree anticlockwise from three o'clock: angle 0 starts at twelve,
    // 90 at three, and the negative span runs clockwise.
    painter.drawArc(box, int((90.0 - m_angle) * 16), -100 * 16);
}

} // namespace quorvane
