/*
 * Paints a checkable button as a rounded track with a round knob, left for off and right for on.
 * The checked state lives in QAbstractButton; painting only reads it.
 */
#include "settings/SettingsSwitch.h"

#include "settings/SettingsLook.h"

#include <QPainter>

namespace quorvane {

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const SettingsLook& look = SettingsLook::of(this);
    QColor track = isChecked() ? look.accent : look.switchOff;
    if (!isEnabled()) {
        track.setAlphaF(track.alphaF() * 0.45);
    }
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const double inset = 2.0;
    const double knob = box.height() - 2 * inset;
    // At 36 by 20 the box is 35 by 19 and the knob 15 wide, so x is 2.5 when off and 18.5 when on.
    const double x = isChecked() ? box.right() - inset - knob : box.left() + inset;
    // A faint shadow, 0.6 pixels lower, drawn first so the knob covers it.
    painter.setBrush(QColor(0, 0, 0, 30));
    painter.drawEllipse(QRectF(x, box.top() + inset + 0.6, knob, knob));
    QColor knobColor(255, 255, 255);
    if (!isEnabled()) {
        knobColor = look.isDark() ? QColor(170, 170, 174) : QColor(250, 250, 250);
    }
    painter.setBrush(knobColor);
    painter.drawEllipse(QRectF(x, box.top() + inset, knob, knob));
}

} // namespace quorvane
